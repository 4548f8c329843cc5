// A stored picture whose decoding overstayed its time is remembered by its content, so that the
// next start does not decode it again for nothing: the engine may go on decoding long after its
// worker is ended. One refused as too slow from its bytes (a JPEG of too many scans) is remembered
// the same way, though no worker ever decoded it. It stays stored, and the settings name it, until
// another is chosen.
import type { FoyoraDatabase } from '../../storage/db';
import { active_primitives } from '../../storage/crypto_primitives';
import type { PictureRedraw } from '../../storage/pictures';
import { bytes_to_hex } from '../../storage/security';
import { PictureTooSlow, TOO_SLOW_MESSAGE } from './settings_image';

/** In `meta`: the SHA-256 (hexadecimal) of each stored picture found too slow to decode. */
export const SLOW_PICTURES_META_KEY = 'images_trop_lentes';

export const picture_digest = async (octets: Uint8Array): Promise<string> => bytes_to_hex(await active_primitives().sha256(octets));

export async function read_slow_pictures(db: FoyoraDatabase): Promise<Set<string>> {
  const valeur = (await db.meta.get(SLOW_PICTURES_META_KEY))?.valeur;
  return new Set(Array.isArray(valeur) ? valeur.filter((v): v is string => typeof v === 'string') : []);
}

/** Keeps exactly these: a picture no longer stored is forgotten. */
export async function write_slow_pictures(db: FoyoraDatabase, empreintes: ReadonlySet<string>): Promise<void> {
  if (empreintes.size === 0) await db.meta.delete(SLOW_PICTURES_META_KEY);
  else await db.meta.put({ cle: SLOW_PICTURES_META_KEY, valeur: [...empreintes].sort() });
}

/**
 * The same drawing, refusing at once, as too slow, a picture whose content is among `connues`;
 * `trop_lentes` gathers every picture refused as too slow through it, remembered or found so now.
 */
export function remembering_slow(redraw: PictureRedraw, connues: ReadonlySet<string>): { redraw: PictureRedraw; trop_lentes: Set<string> } {
  const trop_lentes = new Set<string>();
  return {
    trop_lentes,
    async redraw(octets, format) {
      const empreinte = await picture_digest(octets);
      if (connues.has(empreinte)) {
        trop_lentes.add(empreinte);
        throw new PictureTooSlow(TOO_SLOW_MESSAGE);
      }
      try {
        return await redraw(octets, format);
      } catch (e) {
        if (e instanceof PictureTooSlow) trop_lentes.add(empreinte);
        throw e;
      }
    },
  };
}
