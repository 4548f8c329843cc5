import { describe, expect, it, vi } from 'vitest';
import { RELEASE_NOTES, filter_test_id, filtered_notes, points_label, release_notes_info } from './release_notes';
import { post_update_card_props } from './use_post_update';
import {
  INITIAL_UPDATES_STATE,
  check_finished,
  check_started,
  install_finished,
  install_started,
  progress_figures,
  progress_width,
  size_suffix,
} from './updates_screen_state';

const manifeste = { latest_version: '2.3.0', sha256_binaire: 'ab'.repeat(32) };
const offert = { ok: true, miseAJourDisponible: true, versionActuelle: '2.2.0', derniereVersion: '2.3.0', manifeste, message: 'Nouvelle version' };
const a_jour = { ok: true, miseAJourDisponible: false, versionActuelle: '2.2.0', derniereVersion: '2.2.0', message: 'À jour' };
const echec = { ok: false, miseAJourDisponible: false, versionActuelle: '2.2.0', derniereVersion: '2.2.0', message: 'Connexion indisponible' };

describe('updates screen transitions', () => {
  it('holds the manifest of a newer verified version, drops it after a check finding none, keeps it after a failed check', () => {
    const tenu = check_finished(check_started(INITIAL_UPDATES_STATE), offert);
    expect(tenu).toMatchObject({ manifeste, statut: 'Nouvelle version', erreur: '' });
    expect(check_finished(tenu, echec)).toMatchObject({ manifeste, statut: '', erreur: 'Connexion indisponible' });
    expect(check_finished(tenu, a_jour)).toMatchObject({ manifeste: null, statut: 'À jour' });
    expect(check_started({ ...tenu, erreur: 'x' })).toMatchObject({ verification: true, erreur: '', statut: 'Vérification ponctuelle auprès de TALVEK en cours…' });
  });

  it('keeps the manifest after a refused installation so it can be retried, and holds a launch the phone must permit', () => {
    const tenu = install_started({ ...INITIAL_UPDATES_STATE, manifeste, erreur: 'ancienne' });
    expect(tenu).toMatchObject({ installation: true, erreur: '' });
    expect(install_finished(tenu, { ok: false, permissionRequise: false, message: 'Refus' })).toMatchObject({ manifeste, erreur: 'Refus' });
    expect(install_finished(tenu, { ok: true, permissionRequise: true, cheminLocal: '/f.apk', message: 'Autorisez' })).toMatchObject({
      lancementEnAttente: { chemin: '/f.apk', sha256: manifeste.sha256_binaire },
      statut: 'Autorisez',
    });
    expect(install_finished(tenu, { ok: true, permissionRequise: false, cheminLocal: '/f.exe', message: 'Lancé' }).lancementEnAttente).toBeNull();
  });

  it.each([
    [{ pct: 42, recuMo: 3.5, totalMo: 12.25, etape: '' }, '42 % (3.5 Mo / 12.25 Mo)'],
    [{ pct: 60, recuMo: 1.5, totalMo: 0, etape: '' }, '60 % (1.5 Mo)'],
    [{ pct: 20, recuMo: 0, totalMo: 0, etape: '' }, '20 %'],
  ])('shows %j as %s', (p, texte) => {
    expect(progress_figures(p)).toBe(texte);
  });

  it('keeps the bar between 2 % and 100 % and shows the size with one decimal', () => {
    expect([0, 50, 140].map(progress_width)).toEqual(['2%', '50%', '100%']);
    expect(size_suffix({ size_bytes: 12_900_000 })).toBe(' · Taille : 12.3 Mo');
    expect(size_suffix({ size_bytes: 0 })).toBe('');
    expect(size_suffix({})).toBe('');
  });
});

describe('release notes', () => {
  it('names the installed version in the newest block', () => {
    const { garantie, notes } = release_notes_info('2.5.1');
    expect(garantie).toBe('Installer une nouvelle version garde tous vos dossiers et vos réglages.');
    expect(notes[0].version).toBe('2.5.1');
    expect(RELEASE_NOTES[0].version).toBe('2.2.0');
  });

  it.each([
    ['Tout', 6, '6 points'],
    ['Nouveautés', 4, '4 points'],
    ['Améliorations', 1, '1 point'],
    ['Corrections', 1, '1 point'],
  ] as const)('filter %s leaves %s changes', (filtre, n, badge) => {
    const [bloc] = filtered_notes(RELEASE_NOTES, filtre);
    expect(bloc.changements).toHaveLength(n);
    expect(points_label(bloc.changements.length)).toBe(badge);
  });

  it('drops a block with no change passing the filter, and names the tabs without accents', () => {
    expect(filtered_notes([{ ...RELEASE_NOTES[0], changements: [{ categorie: 'Corrections', texte: 'x' }] }], 'Nouveautés')).toEqual([]);
    expect(filter_test_id('Améliorations')).toBe('filtre-maj-ameliorations');
    expect(filter_test_id('Nouveautés')).toBe('filtre-maj-nouveautes');
  });
});

describe('post-update card', () => {
  it('acknowledges before opening the updates screen, and offers only to close in collaborator mode', () => {
    const ordre: string[] = [];
    const acquitter = vi.fn(() => ordre.push('acquitter'));
    const ouvrir = vi.fn(() => ordre.push('ouvrir'));
    expect(post_update_card_props(null, acquitter, ouvrir, false)).toBeNull();
    post_update_card_props('2.3.0', acquitter, ouvrir, false)!.onLireJournal!();
    expect(ordre).toEqual(['acquitter', 'ouvrir']);
    const collaborateur = post_update_card_props('2.3.0', acquitter, ouvrir, true)!;
    expect(collaborateur.onLireJournal).toBeUndefined();
    collaborateur.onFermer();
    expect(ouvrir).toHaveBeenCalledTimes(1);
    expect(acquitter).toHaveBeenCalledTimes(2);
  });
});
