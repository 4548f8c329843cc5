// Per-device preferences kept as JSON in local storage: never backed up nor shared. Any failure
// to reach the storage reads as absent, and a write that fails is dropped.

/** Local storage when the page has it; any failure to reach it reads as absent. */
export function local_storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function read_local_json(cle: string): unknown {
  try {
    const texte = local_storage()?.getItem(cle);
    return texte == null ? undefined : JSON.parse(texte);
  } catch {
    return undefined;
  }
}

export function write_local_json(cle: string, valeur: unknown): void {
  try {
    local_storage()?.setItem(cle, JSON.stringify(valeur));
  } catch {
    // The in-memory value stays in use for the rest of the screen's life.
  }
}
