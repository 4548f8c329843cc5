// A JPEG of more scans than any encoder writes costs a minute of processor to decode, which ending
// its worker does not stop: the restore and the start refuse it from its bytes, with no worker,
// while an ordinary progressive photo beside it is still drawn.
import { describe, expect, it } from 'vitest';
import { encrypt_backup } from '../../storage/backup';
import { answering_workers, data_url, jpeg_bytes } from '../../storage/picture_testing';
import { data_url_bytes, picture_verdict, type PictureRedraw } from '../../storage/pictures';
import { STRUCTURE_SETTINGS_KEY, default_structure_settings, read_structure_settings } from '../../storage/settings';
import { test_database } from '../../storage/testing';
import { restore_backup_text } from './backup_flow';
import { BACKUP_MESSAGES } from './backup_rules';
import { redraw_picture } from './settings_image';
import { SLOW_PICTURES_META_KEY, picture_digest } from './slow_pictures';
import { bound_stored_pictures } from './stored_pictures';

const CRAFTED = data_url('image/jpeg', jpeg_bytes(5000, 5000, { sof: 0xc2, scans: 2647 }));
// libjpeg's progressive script: 10 scans for a colour photo.
const PHOTO = data_url('image/jpeg', jpeg_bytes(4000, 3000, { sof: 0xc2, scans: 10 }));

/** The application's drawing with workers that answer at once, counting the workers made. */
function drawing(): { redraw: PictureRedraw; faits: () => number } {
  const { make_worker, faits } = answering_workers(jpeg_bytes(1600, 1200));
  return { redraw: (octets, format) => redraw_picture(octets, format, { make_worker }), faits };
}

describe('a JPEG of thousands of scans', () => {
  it('is left out of a restore and named, with no worker, while the photo beside it is drawn', async () => {
    const db = test_database();
    const structure = { ...default_structure_settings(), villeSignature: 'Kinkala', logoDataUrl: CRAFTED, signatureDataUrl: PHOTO };
    const texte = JSON.stringify(await encrypt_backup({ structure, enfants_pensionnaires_orphelinat: [] }, 'phrase sûre', 1000));
    const { redraw, faits } = drawing();
    const sortie = await restore_backup_text(db, texte, 'phrase sûre', 'Directeur', redraw);
    if (!sortie.ok) throw new Error(sortie.erreur);
    expect(BACKUP_MESSAGES.restauree(sortie.resultat)).toBe(
      'Sauvegarde restaurée : 1 module(s), 0 fiche(s). Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : «\u00A0Signature\u00A0». Visuel(s) non repris (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : «\u00A0Logo\u00A0».',
    );
    expect(faits()).toBe(1);
    const reglages = await read_structure_settings(db);
    expect([reglages.villeSignature, reglages.logoDataUrl, picture_verdict(reglages.signatureDataUrl)]).toEqual(['Kinkala', undefined, 'garder']);
  });

  it('stored by an earlier version, is refused at the start with no worker and stays stored, remembered; the photo is drawn', async () => {
    const db = test_database();
    await db.parametres.put({ cle: STRUCTURE_SETTINGS_KEY, valeur: { ...default_structure_settings(), apposerCachet: true, cachetDataUrl: CRAFTED, logoDataUrl: PHOTO } });
    const { redraw, faits } = drawing();
    const { redessinees } = await bound_stored_pictures(db, redraw);
    expect(redessinees.map((r) => r.cle)).toEqual(['logoDataUrl']);
    expect(faits()).toBe(1);
    const reglages = await read_structure_settings(db);
    expect([reglages.cachetDataUrl, picture_verdict(reglages.logoDataUrl)]).toEqual([CRAFTED, 'garder']);
    expect((await db.meta.get(SLOW_PICTURES_META_KEY))?.valeur).toEqual([await picture_digest(data_url_bytes(CRAFTED)!)]);
  });
});
