// The few update facts kept in local storage: the last successful check, the reminder's anchor
// and the version change seen at start-up. Storage may be missing or refuse access: every
// function here then answers as if nothing were stored.
import { APP_CONFIG } from '../storage/app_config';
import { compare_versions } from './versions';

export const LAST_UPDATE_CHECK_KEY = 'talvek-last-update-check-ms';
export const UPDATE_ANCHOR_KEY = 'talvek-update-anchor-init-ms';
export const LAST_SEEN_VERSION_KEY = 'talvek-last-seen-app-version';
export const POST_UPDATE_VERSION_KEY = 'talvek-post-update-welcome-version';

/** 720 hours. */
export const UPDATE_REMINDER_INTERVAL_MS = 2_592_000_000;

export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The page's local storage; throws where there is none or access is refused. */
export function page_storage(): KeyValueStorage {
  const storage = globalThis.localStorage;
  if (!storage) throw new Error('stockage local indisponible');
  return storage;
}

function stored_instant(storage: KeyValueStorage, cle: string): number | null {
  const texte = storage.getItem(cle);
  if (texte === null || texte === '') return null;
  const valeur = Number(texte);
  return Number.isFinite(valeur) && valeur > 0 ? valeur : null;
}

export function record_update_check(now: number, storage: () => KeyValueStorage = page_storage): void {
  try {
    storage().setItem(LAST_UPDATE_CHECK_KEY, String(now));
  } catch {
    // The check still counts for this session's message; only the reminder will not know of it.
  }
}

export function update_reminder_due(now: number = Date.now(), storage: () => KeyValueStorage = page_storage): boolean {
  try {
    const s = storage();
    const derniere = stored_instant(s, LAST_UPDATE_CHECK_KEY);
    if (derniere !== null) return now - derniere > UPDATE_REMINDER_INTERVAL_MS;
    const ancre = s.getItem(UPDATE_ANCHOR_KEY);
    if (ancre === null || ancre === '') {
      s.setItem(UPDATE_ANCHOR_KEY, String(now));
      return false;
    }
    const debut = stored_instant(s, UPDATE_ANCHOR_KEY);
    return debut !== null && now - debut > UPDATE_REMINDER_INTERVAL_MS;
  } catch {
    return false;
  }
}

/** "JJ/MM/AAAA" of the last successful check, in the device's local time. */
export function last_update_check_date(storage: () => KeyValueStorage = page_storage): string | null {
  try {
    const instant = stored_instant(storage(), LAST_UPDATE_CHECK_KEY);
    if (instant === null) return null;
    const d = new Date(instant);
    const deux = (n: number) => String(n).padStart(2, '0');
    return `${deux(d.getDate())}/${deux(d.getMonth() + 1)}/${String(d.getFullYear()).padStart(4, '0')}`;
  } catch {
    return null;
  }
}

/** The version whose post-update card is due at this start, or null. */
export function post_update_version(
  current: string = APP_CONFIG.version,
  storage: () => KeyValueStorage = page_storage,
): string | null {
  try {
    const s = storage();
    if (s.getItem(POST_UPDATE_VERSION_KEY) === current) return current;
    const precedente = s.getItem(LAST_SEEN_VERSION_KEY);
    s.setItem(LAST_SEEN_VERSION_KEY, current);
    if (precedente && precedente !== current && compare_versions(current, precedente) === 1) {
      s.setItem(POST_UPDATE_VERSION_KEY, current);
      return current;
    }
    return null;
  } catch {
    return null;
  }
}

export function acknowledge_post_update(current: string = APP_CONFIG.version, storage: () => KeyValueStorage = page_storage): void {
  try {
    const s = storage();
    s.removeItem(POST_UPDATE_VERSION_KEY);
    s.setItem(LAST_SEEN_VERSION_KEY, current);
  } catch {
    // The card may then show once more at the next start.
  }
}
