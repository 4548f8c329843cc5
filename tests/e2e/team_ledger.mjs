// The ledger of a team story: every save or deletion a member was told done (saved, queued, sent
// by a conflict's choice, handed to the owner) is noted as it is told; at the end the owner must
// hold it, once, or offer it by that member's name in its conflicts, unless the owner has answered
// it (a choice in its dialog). A later save of the same member made from her own earlier one takes
// the fields it sets over (she saw them and kept what she did not change).
import { readTable } from './app_steps.mjs';

const same = (a, b) => String(a ?? '') === String(b ?? '');

export class SaveLedger {
  /** @type {{ auteur: string, table: string, id: string, type: 'upsert' | 'delete', valeurs: Record<string, unknown>, quoi: string, repondue: boolean }[]} */
  saves = [];

  /**
   * Notes a change its member was told done. `valeurs`: the fields this save set; `depuis_sienne`:
   * the save was made from her own earlier version of the record (shown to her), whose fields it
   * sets are then its own to carry.
   */
  told({ auteur, table, id, type = 'upsert', valeurs = {}, quoi = '', depuis_sienne = false }) {
    if (depuis_sienne) {
      for (const s of this.saves) {
        if (s.auteur !== auteur || s.table !== table || s.id !== id || s.repondue) continue;
        for (const cle of Object.keys(valeurs)) delete s.valeurs[cle];
      }
    }
    this.saves.push({ auteur, table, id, type, valeurs: { ...valeurs }, quoi: quoi || `${type} ${id} ${JSON.stringify(valeurs)}`, repondue: false });
  }

  /** The owner answered the record's conflict by a choice in its dialog: what it held is settled. */
  answered(table, id) {
    for (const s of this.saves) if (s.table === table && s.id === id) s.repondue = true;
  }

  /** What is missing on the owner's device now, one line per save; empty when every save stands. */
  async missing(owner) {
    const tables = new Map();
    const rows = async (table) => {
      if (!tables.has(table)) tables.set(table, await readTable(owner, table));
      return tables.get(table);
    };
    const conflits = await readTable(owner, 'conflits_proprietaire');
    const waiting = await readTable(owner, 'reception_equipe');
    const out = [];
    for (const s of this.saves) {
      if (s.repondue) continue;
      const stored = (await rows(s.table)).filter((r) => r.id === s.id);
      if (stored.length > 1) {
        out.push(`${s.quoi}: ${stored.length} copies on the owner`);
        continue;
      }
      const tient = (r) => r && Object.entries(s.valeurs).every(([k, v]) => same(r[k], v));
      const on_owner = s.type === 'delete' ? stored.length === 0 : tient(stored[0]);
      const conflit = conflits.find((c) => c.table === s.table && c.id === s.id)?.conflit;
      const offered = (conflit?.versions ?? []).some((v) => v.auteur === s.auteur && (s.type === 'delete' ? v.suppression === true : !v.suppression && tient(v.record)));
      if (on_owner || offered) continue;
      out.push(`${s.quoi} (by ${s.auteur}): neither on the owner nor offered by name (${waiting.length} change(s) still waiting to be applied)`);
    }
    return out;
  }

  /** Waits for the owner to have taken every save in (or offered it), then fails naming what is lost. */
  async check(owner, ms = 30_000) {
    const end = Date.now() + ms;
    let manque;
    for (;;) {
      manque = await this.missing(owner);
      if (manque.length === 0) return;
      if (Date.now() > end) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    throw new Error(`saves told done but lost:\n- ${manque.join('\n- ')}`);
  }
}
