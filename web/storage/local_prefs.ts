// The page's own storage (local or session): per-device preferences, drafts and session marks,
// never backed up nor shared. Any failure to reach the storage reads as absent, and a write that
// fails is reported by its result or dropped.

export type BrowserStorageKind = 'local' | 'session';

/** The page's local (or session) storage when it has it; any failure to reach it reads as absent. */
export function browser_storage(kind: BrowserStorageKind = 'local'): Storage | null {
  try {
    return (kind === 'local' ? globalThis.localStorage : globalThis.sessionStorage) ?? null;
  } catch {
    return null;
  }
}

/** The text kept under a key, or null when there is none or the storage cannot be read. */
export function stored_text(kind: BrowserStorageKind, cle: string): string | null {
  try {
    return browser_storage(kind)?.getItem(cle) ?? null;
  } catch {
    return null;
  }
}

/** Keeps a text under a key (null removes it). False when the storage is missing, full or refused: it then keeps what it had. */
export function store_text(kind: BrowserStorageKind, cle: string, valeur: string | null): boolean {
  try {
    const s = browser_storage(kind);
    if (!s) return false;
    if (valeur === null) s.removeItem(cle);
    else s.setItem(cle, valeur);
    return true;
  } catch {
    return false;
  }
}

export function read_local_json(cle: string): unknown {
  try {
    const texte = stored_text('local', cle);
    return texte == null ? undefined : JSON.parse(texte);
  } catch {
    return undefined;
  }
}

/** A failed write is dropped: the in-memory value stays in use for the rest of the screen's life. */
export function write_local_json(cle: string, valeur: unknown): void {
  store_text('local', cle, JSON.stringify(valeur));
}
