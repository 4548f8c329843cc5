// Pictures stored by an earlier version, before pictures were bounded (a PNG or JPEG of any weight,
// or whatever an older restore kept): each is drawn again once within the bounds, as the picker
// draws a picked file, so that members and documents get it. One that cannot be drawn stays stored
// as it is, and the settings screen names it until another is chosen; one too slow to decode is
// not decoded again at the next start (slow_pictures).
import type { FoyoraDatabase } from '../../storage/db';
import { bound_pictures, type PictureKey, type PictureRedraw } from '../../storage/pictures';
import { STRUCTURE_SETTINGS_KEY, structure_with_defaults, write_structure_settings, type StructureSettings } from '../../storage/settings';
import { redraw_picture } from './settings_image';
import { read_slow_pictures, remembering_slow, write_slow_pictures } from './slow_pictures';

export interface StoredPicturesBounded {
  /** The pictures drawn again, each with the stored value it replaced. */
  redessinees: { cle: PictureKey; avant: string; apres: string }[];
}

const same_set = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((x) => b.has(x));

/**
 * Draws again the stored pictures out of bounds and stores those drawn, unless a picture was
 * chosen meanwhile. No journal entry: each picture is the one the owner chose, only smaller.
 */
export async function bound_stored_pictures(db: FoyoraDatabase, redraw: PictureRedraw = redraw_picture): Promise<StoredPicturesBounded> {
  const lue = structure_with_defaults((await db.parametres.get(STRUCTURE_SETTINGS_KEY))?.valeur);
  const connues = await read_slow_pictures(db);
  const memoire = remembering_slow(redraw, connues);
  const { structure: bornee, ajustees } = await bound_pictures(lue, memoire.redraw);
  if (!same_set(connues, memoire.trop_lentes)) await write_slow_pictures(db, memoire.trop_lentes);
  const redessinees = ajustees.map((cle) => ({ cle, avant: lue[cle] as string, apres: bornee[cle] as string }));
  if (redessinees.length === 0) return { redessinees };
  // Drawn before the write: the database's transaction may await nothing else.
  return db.transaction('rw', db.parametres, async () => {
    const actuelle = structure_with_defaults((await db.parametres.get(STRUCTURE_SETTINGS_KEY))?.valeur);
    const encore = redessinees.filter((r) => actuelle[r.cle] === r.avant);
    if (encore.length > 0) {
      const nouvelle: StructureSettings = { ...actuelle };
      for (const r of encore) nouvelle[r.cle] = r.apres;
      await write_structure_settings(db, nouvelle);
    }
    return { redessinees: encore };
  });
}

/** The settings in use with the pictures drawn again, where they still hold what was stored. */
export function with_bounded_pictures(structure: StructureSettings, { redessinees }: StoredPicturesBounded): StructureSettings {
  const encore = redessinees.filter((r) => structure[r.cle] === r.avant);
  if (encore.length === 0) return structure;
  const nouvelle = { ...structure };
  for (const r of encore) nouvelle[r.cle] = r.apres;
  return nouvelle;
}
