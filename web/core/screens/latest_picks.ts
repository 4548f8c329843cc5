// A picture takes seconds to read: each picker keeps only its last pick. Picking again abandons
// the reading before it, whose result is then neither stored nor announced. Each picker keeps its
// own: a logo and a signature picked together are both kept.

/** One pick of one picker; its signal is aborted once another pick of the same picker replaces it. */
export interface PickTicket<K> {
  cle: K;
  signal: AbortSignal;
}

export class LatestPicks<K> {
  private readonly enCours = new Map<K, AbortController>();

  /** A new pick for this picker: the one it replaces, still reading, is abandoned. */
  start(cle: K): PickTicket<K> {
    this.enCours.get(cle)?.abort();
    const controle = new AbortController();
    this.enCours.set(cle, controle);
    return { cle, signal: controle.signal };
  }

  /** Still the picker's last pick: its result may be stored and announced. */
  is_current(choix: PickTicket<K>): boolean {
    return this.enCours.get(choix.cle)?.signal === choix.signal;
  }

  /** The pick is over; a pick already replaced leaves its picker's later one reading. */
  end(choix: PickTicket<K>): void {
    if (this.is_current(choix)) this.enCours.delete(choix.cle);
  }

  /** The pickers whose last pick is still being read. */
  reading(): K[] {
    return [...this.enCours.keys()];
  }
}
