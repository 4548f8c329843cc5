import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MODULES } from '../../catalogue/catalogue';
import { rights_for_role, type Account } from '../../storage/accounts';
import { decrypt_backup, encrypt_backup } from '../../storage/backup';
import { build_pdf_definition } from '../../documents/pdf_builder';
import { build_print_html } from '../../documents/print_html';
import { record_sheet_options } from '../../documents/module_documents';
import { STRUCTURE_TEXT_LIMITS, default_structure_settings, read_structure_settings } from '../../storage/settings';
import { build_team_snapshot } from '../../team/snapshot';
import { drawn } from '../../storage/picture_testing';
import { data_url_bytes } from '../../storage/pictures';
import { test_database } from '../../storage/testing';
import { count_local_records, count_records_in_tables } from '../record_counts';
import { install_desktop_invoker, remove_native_layers } from '../../bridge/testing';
import { NOT_PERMITTED, backup_file, restore_backup_text, submit_backup } from './backup_flow';
import { BACKUP_MESSAGES, passphrase_error } from './backup_rules';
import { load_examples_for, offers_examples, total_records } from './dashboard';
import { choose_country, next_tab } from './settings';
import { PictureTooSlow } from './settings_image';
import { SLOW_PICTURES_META_KEY, picture_digest } from './slow_pictures';

const compte = (id: string, role: string, actif = true): Account => ({
  id,
  identifiant: id,
  nom_affiche: id,
  nom_complet: id,
  role,
  sel_hex: '',
  pin_hash_hex: '',
  actif,
  cree_le: '2026-01-01T00:00:00.000Z',
});

let db: ReturnType<typeof test_database>;
beforeEach(async () => {
  db = test_database();
  await db.comptes.bulkPut([compte('Directeur', 'proprietaire'), compte('lea', 'lecteur'), compte('ancien', 'operateur', false)]);
});

describe('dashboard', () => {
  it('offers the examples on an empty device, loads 3 per module, then offers them no more', async () => {
    const droits = rights_for_role('proprietaire');
    const vide = await count_local_records(db);
    expect(total_records(vide)).toBe(0);
    expect(offers_examples(vide, false, droits)).toBe(true);

    expect(await load_examples_for(db, compte('Directeur', 'proprietaire'), false)).toBe(15);
    const comptes = await count_local_records(db);
    expect(MODULES.map((m) => comptes[m.id])).toEqual([3, 3, 3, 3, 3]);
    expect(total_records(comptes)).toBe(15);
    expect(offers_examples(comptes, false, droits)).toBe(false);
    expect((await db.journal.toArray()).map((e) => e.action)).toEqual(['GENERATION_EXEMPLES']);
  });

  it('never offers the examples to a reader or a collaborator, even on an empty device', () => {
    const vide = count_records_in_tables({});
    expect(offers_examples(vide, false, rights_for_role('lecteur'))).toBe(false);
    expect(offers_examples(vide, true, rights_for_role('proprietaire'))).toBe(false);
  });

  it.each([
    ['a reader', compte('lea', 'lecteur'), false],
    ['a revoked account', compte('ancien', 'operateur'), false],
    ['an account whose role changed since the screen was drawn', compte('lea', 'proprietaire'), false],
    ['a collaborator', compte('Directeur', 'proprietaire'), true],
  ])('writes nothing for %s when the action runs', async (_cas, qui, collaborateur) => {
    expect(await load_examples_for(db, qui, collaborateur)).toBeNull();
    expect(total_records(await count_local_records(db))).toBe(0);
    expect(await db.journal.count()).toBe(0);
  });
});

describe('settings', () => {
  it('a country choice sets its currency and replaces the typed header mentions', () => {
    const avant = { ...default_structure_settings(), mentionsDroite: 'Texte saisi à la main', devise: 'CDF', paysCode: 'CD' };
    const apres = choose_country(avant, 'SN');
    expect(apres).toMatchObject({ paysCode: 'SN', devise: 'FCFA', mentionsDroite: 'Sénégal\nDevise : FCFA (XOF)' });
    expect(avant.mentionsDroite).toBe('Texte saisi à la main');
    expect(choose_country(avant, 'ZZ')).toMatchObject({ paysCode: 'CG', mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)' });
  });

  it('pressing the current tab returns to all sections', () => {
    expect(next_tab('tous', 'visuels')).toBe('visuels');
    expect(next_tab('visuels', 'visuels')).toBe('tous');
    expect(next_tab('visuels', 'identite')).toBe('identite');
  });
});

describe('backup passphrase', () => {
  it.each([
    ['abcde', undefined, BACKUP_MESSAGES.phraseCourte],
    ['      ', undefined, ''],
    ['abcdef', 'abcdef', ''],
    ['abcdef', 'abcdeg', 'Les deux phrases secrètes ne correspondent pas.'],
    ['abc', 'abd', BACKUP_MESSAGES.phraseCourte],
    ['😀😀😀', '😀😀😀', ''],
  ])('%j confirmed by %j', (phrase, confirmation, attendu) => {
    expect(passphrase_error(phrase, confirmation)).toBe(attendu);
  });
});

describe('backup and restore', () => {
  const ENFANTS = MODULES[0].table;

  it('exports every module row with the unsaved settings and restores them', async () => {
    await load_examples_for(db, compte('Directeur', 'proprietaire'), false);
    const structure = { ...default_structure_settings(), nomOrganisme: 'Non enregistré' };
    const { nom, octets } = await backup_file(db, structure, 'phrase sûre', 1000);
    const texte = new TextDecoder().decode(octets);
    expect(nom).toMatch(/^fyr-sauvegarde-\d+\.talvek\.json$/);
    expect(texte.split('\n')[1]).toMatch(/^ {2}"/);
    const payload = (await decrypt_backup(JSON.parse(texte), 'phrase sûre')) as Record<string, unknown>;
    expect(payload.application).toBe('com.talvek.foyora');
    expect((payload.structure as { nomOrganisme: string }).nomOrganisme).toBe('Non enregistré');
    expect(MODULES.map((m) => (payload[m.table] as unknown[]).length)).toEqual([3, 3, 3, 3, 3]);
    expect(Object.keys(payload)).not.toContain('comptes');

    await db.module_table(ENFANTS).clear();
    const sortie = await restore_backup_text(db, texte, 'phrase sûre', 'Directeur');
    expect(sortie).toMatchObject({ ok: true, resultat: { tablesRestaurees: 5, lignesRestaurees: 15 } });
    expect(BACKUP_MESSAGES.restauree((sortie as { resultat: { tablesRestaurees: number; lignesRestaurees: number } }).resultat)).toBe(
      'Sauvegarde restaurée : 5 module(s), 15 fiche(s).',
    );
    expect(await db.module_table(ENFANTS).count()).toBe(3);
  });

  const unchanged = async (texte: string, phrase: string, attendu: string) => {
    await db.module_table(ENFANTS).put({ id: 'garde', op_uuid: 'o', version_enregistrement: 1, cree_le: '', modifie_le: '', est_exemple: false, est_formation: false });
    const journal = await db.journal.count();
    expect(await restore_backup_text(db, texte, phrase, 'Directeur')).toEqual({ ok: false, erreur: attendu });
    expect((await db.module_table(ENFANTS).toArray()).map((r) => r.id)).toEqual(['garde']);
    expect(await db.journal.count()).toBe(journal);
  };

  it('leaves every table as it was for a wrong passphrase, an altered file, a non-JSON file or a bad row', async () => {
    const bon = JSON.stringify(await encrypt_backup({ structure: {}, [ENFANTS]: [] }, 'phrase sûre', 1000));
    await unchanged(bon, 'mauvaise', BACKUP_MESSAGES.invalide);
    const altere = JSON.parse(bon);
    altere.donnees[0] ^= 1;
    await unchanged(JSON.stringify(altere), 'phrase sûre', BACKUP_MESSAGES.invalide);
    await unchanged('pas du JSON', 'phrase sûre', BACKUP_MESSAGES.invalide);
    const sansId = JSON.stringify(await encrypt_backup({ [ENFANTS]: [{ nom: 'sans identifiant' }] }, 'phrase sûre', 1000));
    await unchanged(sansId, 'phrase sûre', BACKUP_MESSAGES.invalide);
  });

  // A picture as the application draws it: its own drawings are kept by every door.
  const PNG_1PX = drawn('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==');
  const restore_of = (payload: Record<string, unknown>) => encrypt_backup(payload, 'phrase sûre', 1000).then((e) => JSON.stringify(e));

  it.each<[string, Record<string, unknown>]>([
    ['a city that is a number', { villeSignature: 5 }],
    ['a name that is null', { nomOrganisme: null }],
    ['a flag written as text', { afficherLogo: 'oui' }],
    ['header lines that are no list', { niveaux: 'Ministère' }],
    ['a header line that is no text', { niveaux: ['Ministère', { x: 1 }] }],
  ])('refuses settings with %s, and every document still builds from the settings kept', async (_n, faute) => {
    await db.parametres.put({ cle: 'structure', valeur: { ...default_structure_settings(), villeSignature: 'Pointe-Noire' } });
    const parametres = await db.parametres.toArray();
    await unchanged(await restore_of({ structure: { ...default_structure_settings(), ...faute }, [ENFANTS]: [] }), 'phrase sûre', BACKUP_MESSAGES.invalide);
    expect(await db.parametres.toArray()).toEqual(parametres);
    const ctx = { module: MODULES[0], structure: await read_structure_settings(db), date: '14/12/2026' };
    const options = record_sheet_options(ctx, MODULES[0].exemples[0], 'Fiche', 'portrait');
    expect(JSON.stringify(build_pdf_definition(options))).toContain('Fait à Pointe-Noire');
    expect(build_print_html(options)).toContain('Fait à Pointe-Noire');
  });

  it('restores settings whose images are PNG or empty and whose fields are partly missing', async () => {
    const texte = await restore_of({ structure: { nomOrganisme: 'Foyer Saint-Joseph', logoDataUrl: PNG_1PX, afficherLogo: true, signatureDataUrl: '' } });
    expect(await restore_backup_text(db, texte, 'phrase sûre', 'Directeur')).toMatchObject({ ok: true });
    expect(await read_structure_settings(db)).toMatchObject({ nomOrganisme: 'Foyer Saint-Joseph', logoDataUrl: PNG_1PX, villeSignature: 'Brazzaville' });
  });

  // The drawing needs a page: here it stands in for it, turning WEBP into the 1-pixel PNG.
  const redraw = async (_o: Uint8Array, format: string) => {
    if (format === 'webp') return PNG_1PX;
    throw new Error('illisible');
  };
  const WEBP = `data:image/webp;base64,${Buffer.from('RIFF\0\0\0\0WEBPVP8 ').toString('base64')}`;

  it.each<[string, Record<string, unknown>, string]>([
    ['an image that is no image', { logoDataUrl: 'javascript:alert(1)' }, '«\u00A0Logo\u00A0»'],
    ['a PNG data URL holding other bytes', { signatureDataUrl: 'data:image/png;base64,PGh0bWw+PC9odG1sPg==' }, '«\u00A0Signature\u00A0»'],
    ['an image that is a number', { cachetDataUrl: 12 }, '«\u00A0Cachet\u00A0»'],
    ['a picture that cannot be drawn', { logoDataUrl: `data:image/png;base64,${Buffer.from('\x89PNG\r\n\x1a\n').toString('base64')}` }, '«\u00A0Logo\u00A0»'],
  ])('restores every record and setting of a file with %s, leaves the picture out and names it', async (_n, image, nom) => {
    const ligne = { id: 'r1', op_uuid: 'o', version_enregistrement: 2, nom_enfant: 'Ama' };
    const texte = await restore_of({ structure: { ...default_structure_settings(), villeSignature: 'Dolisie', logoDataUrl: PNG_1PX, ...image }, [ENFANTS]: [ligne] });
    const sortie = await restore_backup_text(db, texte, 'phrase sûre', 'Directeur', redraw);
    if (!sortie.ok) throw new Error(sortie.erreur);
    expect(BACKUP_MESSAGES.restauree(sortie.resultat)).toBe(
      `Sauvegarde restaurée : 1 module(s), 1 fiche(s). Visuel(s) non repris (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : ${nom}.`,
    );
    expect((await db.module_table(ENFANTS).toArray()).map((r) => r.id)).toEqual(['r1']);
    const reglages = await read_structure_settings(db);
    expect(reglages.villeSignature).toBe('Dolisie');
    const cle = Object.keys(image)[0] as 'logoDataUrl';
    expect(reglages[cle]).toBeUndefined();
    if (cle !== 'logoDataUrl') expect(reglages.logoDataUrl).toBe(PNG_1PX);
  });

  it('restores a WEBP logo drawn again as PNG and says so', async () => {
    const texte = await restore_of({ structure: { ...default_structure_settings(), logoDataUrl: WEBP, afficherLogo: true }, [ENFANTS]: [] });
    const sortie = await restore_backup_text(db, texte, 'phrase sûre', 'Directeur', redraw);
    if (!sortie.ok) throw new Error(sortie.erreur);
    expect(sortie.resultat.ajustees).toEqual(['logoDataUrl']);
    expect(BACKUP_MESSAGES.restauree(sortie.resultat)).toBe(
      'Sauvegarde restaurée : 1 module(s), 0 fiche(s). Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : «\u00A0Logo\u00A0».',
    );
    expect(await read_structure_settings(db)).toMatchObject({ logoDataUrl: PNG_1PX, afficherLogo: true });
  });

  it('serves members the stored settings without a picture beyond the bounds', async () => {
    const lourd = `data:image/png;base64,${Buffer.concat([Buffer.from(PNG_1PX.split(',')[1], 'base64'), Buffer.alloc(600 * 1024)]).toString('base64')}`;
    await db.parametres.put({ cle: 'structure', valeur: { ...default_structure_settings(), logoDataUrl: lourd, signatureDataUrl: PNG_1PX } });
    const snapshot = await build_team_snapshot(db, { structure: default_structure_settings(), invitations: [] });
    expect(snapshot.length).toBeLessThan(20_000);
    expect(JSON.parse(snapshot).structure).toMatchObject({ signatureDataUrl: PNG_1PX });
    expect(JSON.parse(snapshot).structure.logoDataUrl).toBeUndefined();
  });

  it.each<[string, Record<string, unknown>]>([
    ['an amount beyond the limit', { cout_mensuel_charge: 1e16 }],
    ['a version of 1e300', { version_enregistrement: 1e300 }],
    ['a version that is no whole number', { version_enregistrement: 2.5 }],
    ['an object in a field', { nom_enfant: { prenom: 'Ama' } }],
    ['a record larger than 1 MiB', { observations: 'x'.repeat(1_100_000) }],
  ])('refuses a file with a row holding %s', async (_n, faute) => {
    const ligne = { id: 'r1', op_uuid: 'o', version_enregistrement: 2, nom_enfant: 'Ama', cout_mensuel_charge: 45000 };
    await unchanged(await restore_of({ [ENFANTS]: [ligne, { ...ligne, id: 'r2', ...faute }] }), 'phrase sûre', BACKUP_MESSAGES.invalide);
    expect(await restore_backup_text(db, await restore_of({ [ENFANTS]: [ligne] }), 'phrase sûre', 'Directeur')).toMatchObject({ ok: true });
  });

  // About a megabyte each, the most a record may hold: larger values make the file slower to read,
  // not the test stronger.
  it('restores a backup whose name is 1 MB and which holds an unknown key of over 1 MiB: the name cut, the key dropped, documents and snapshot small', async () => {
    const nom = 'Foyer Espérance de Brazzaville '.repeat(33_000);
    expect(nom.length).toBeGreaterThan(1_000_000);
    const texte = await restore_of({
      structure: { ...default_structure_settings(), nomOrganisme: nom, cle_inconnue: 'x'.repeat(1_100_000) },
      [ENFANTS]: MODULES[0].exemples.map((e, i) => ({ ...e, id: `r${i}`, op_uuid: `o${i}`, version_enregistrement: 1 })),
    });
    const sortie = await restore_backup_text(db, texte, 'phrase sûre', 'Directeur');
    if (!sortie.ok) throw new Error(sortie.erreur);
    expect(BACKUP_MESSAGES.restauree(sortie.resultat)).toBe(
      'Sauvegarde restaurée : 1 module(s), 3 fiche(s). Texte(s) trop long(s) raccourci(s) : «\u00A0Entreprise\u00A0».',
    );
    const reglages = await read_structure_settings(db);
    expect(reglages.nomOrganisme).toBe(nom.slice(0, STRUCTURE_TEXT_LIMITS.nomOrganisme));
    expect(JSON.stringify(await db.parametres.get('structure')).length).toBeLessThan(2000);

    const ctx = { module: MODULES[0], structure: reglages, date: '14/12/2026' };
    const options = record_sheet_options(ctx, MODULES[0].exemples[0], 'Fiche', 'portrait');
    const html = build_print_html(options);
    expect(html.length).toBeLessThan(30_000);
    expect(html).toContain(`<div class="org">${reglages.nomOrganisme.slice(0, 40)}`);
    expect(JSON.stringify(build_pdf_definition(options)).length).toBeLessThan(30_000);

    const snapshot = await build_team_snapshot(db, { structure: reglages, invitations: [] });
    expect(snapshot.length).toBeLessThan(20_000);
    expect(JSON.parse(snapshot).structure).toEqual(reglages);
  });

  it('tells a database refusal apart from a bad passphrase, and changes nothing', async () => {
    const texte = JSON.stringify(await encrypt_backup({ [ENFANTS]: [{ id: 'a' }] }, 'phrase sûre', 1000));
    db.close();
    await expect(restore_backup_text(db, texte, 'phrase sûre', 'Directeur')).resolves.toEqual({ ok: false, erreur: BACKUP_MESSAGES.baseRefusee });
  });
});

describe('a backup export ends with a message, whatever happens', () => {
  afterEach(() => remove_native_layers());

  const png = (largeur: number, hauteur: number, taille: number) => {
    const octets = new Uint8Array(taille);
    octets.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    new DataView(octets.buffer).setUint32(16, largeur);
    new DataView(octets.buffer).setUint32(20, hauteur);
    return `data:image/png;base64,${Buffer.from(octets).toString('base64')}`;
  };
  // As the previous version stored them: a 1.5 MB logo within 1,600 px, which can be drawn again,
  // and a 3.7 MB stamp declaring 16,000 × 16,000 pixels, which cannot.
  const LOGO = png(1200, 1030, 1_500_000);
  const CACHET = png(16000, 16000, 3_700_000);
  const DESSIN = drawn('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==');
  const redraw = async (octets: Uint8Array) => {
    if (new DataView(octets.buffer, octets.byteOffset).getUint32(16) > 1600) throw new Error('trop grande');
    return DESSIN;
  };
  const structure = { ...default_structure_settings(), afficherLogo: true, logoDataUrl: LOGO, apposerCachet: true, cachetDataUrl: CACHET };
  const exporter = (qui: Account) => submit_backup({ db, compte: qui, collaborateur: false, structure, mode: 'export', phrase: 'phrase sûre' }, redraw);

  it('saves the file with the pictures as documents use them, says where, and names the one left out', async () => {
    const appels = install_desktop_invoker((_cmd, args) => `/docs/TALVEK Foyora/${String(args?.nomFichier)}`);
    const issue = await exporter(compte('Directeur', 'proprietaire'));
    expect(appels).toHaveLength(1);
    const nom = String(appels[0].args?.nomFichier);
    expect(issue).toEqual({
      message: `Sauvegarde chiffrée AES-256-GCM créée. Fichier enregistré dans : /docs/TALVEK Foyora/${nom} Visuel(s) non sauvegardé(s) (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : «\u00A0Cachet\u00A0».`,
    });
    const fichier = Buffer.from(String(appels[0].args?.contenuBase64), 'base64').toString('utf8');
    const payload = (await decrypt_backup(JSON.parse(fichier), 'phrase sûre')) as { structure: Record<string, unknown> };
    expect([payload.structure.logoDataUrl, 'cachetDataUrl' in payload.structure, payload.structure.apposerCachet]).toEqual([DESSIN, false, true]);
  });

  it('leaves out at once a stored picture already found too slow to decode, and remembers one found so now', async () => {
    const appels = install_desktop_invoker((_cmd, args) => `/docs/TALVEK Foyora/${String(args?.nomFichier)}`);
    const lent = png(1000, 1000, 600_000);
    const dessine = vi.fn(async (octets: Uint8Array) => {
      if (octets.length === 600_000) throw new PictureTooSlow('trop lente');
      return redraw(octets);
    });
    const exporte = () => submit_backup({ db, compte: compte('Directeur', 'proprietaire'), collaborateur: false, structure: { ...structure, signatureDataUrl: lent }, mode: 'export', phrase: 'phrase sûre' }, dessine);
    await exporte();
    expect(dessine).toHaveBeenCalledTimes(3);
    expect((await db.meta.get(SLOW_PICTURES_META_KEY))?.valeur).toEqual([await picture_digest(data_url_bytes(lent)!)]);
    dessine.mockClear();
    expect(await exporte()).toHaveProperty('message', expect.stringMatching(/à importer de nouveau : «\u00A0Signature\u00A0», «\u00A0Cachet\u00A0»\.$/));
    // The logo and the stamp are tried again; the signature is not decoded again.
    expect(dessine).toHaveBeenCalledTimes(2);
    expect(appels).toHaveLength(2);
  });

  it.each<[string, () => unknown, Account, Record<string, string>]>([
    [
      'the save refused',
      () => {
        throw 'Écriture fichier impossible : No space left on device';
      },
      compte('Directeur', 'proprietaire'),
      { message: "Échec d'enregistrement Windows : Écriture fichier impossible : No space left on device" },
    ],
    ['an account that may not manage the settings', () => '/x', compte('lea', 'lecteur'), { message: NOT_PERMITTED }],
  ])('says why with %s', async (_n, enregistrer, qui, attendu) => {
    install_desktop_invoker(enregistrer);
    expect(await exporter(qui)).toEqual(attendu);
  });

  it('keeps the dialog open with its error when the database cannot be read', async () => {
    const appels = install_desktop_invoker(() => '/x');
    db.close();
    expect(await exporter(compte('Directeur', 'proprietaire'))).toEqual({ erreur: BACKUP_MESSAGES.echecSauvegarde });
    expect(appels).toEqual([]);
  });
});
