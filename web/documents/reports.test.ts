import { describe, expect, it } from 'vitest';
import { MODULES } from '../catalogue/catalogue';
import type { Account } from '../storage/accounts';
import type { JournalEntry } from '../storage/journal_entry';
import { default_structure_settings } from '../storage/settings';
import {
  audit_options,
  report_file_name,
  SYNTHESIS_REPORT,
  synthesis_device,
  synthesis_figures,
  synthesis_options,
  team_access_options,
  team_access_rows,
} from './reports';

const ENFANTS = MODULES[0];
const NBSP = '\u00A0';
const examples = (m = ENFANTS) => m.exemples.map((e, i) => ({ ...e, id: `ex-${m.id}-${i + 1}`, est_exemple: true, est_formation: false }));

describe('synthesis report', () => {
  it('computes the indicators on the examples until one real record exists, while counting both', () => {
    const seuls = synthesis_figures({ [ENFANTS.table]: examples() }, 'FCFA');
    expect(seuls.lignes[0].slice(0, 3)).toEqual([ENFANTS.nom, ENFANTS.objetCentral, '3']);
    expect(seuls.lignes[0][3]).toContain('Total enfants : 3');
    expect(seuls.lignes[0][3]).not.toContain(`Total budget mensuel estimé : 0${NBSP}`);

    const reel = { id: 'r1', cout_mensuel_charge: 12500, statut_accueil: 'x', est_exemple: false, est_formation: false };
    const mixte = synthesis_figures({ [ENFANTS.table]: [...examples(), reel] }, 'FCFA');
    expect(mixte.lignes[0][2]).toBe('4');
    expect(mixte.lignes[0][3]).toBe(
      `Total budget mensuel estimé : 12${NBSP}500 FCFA · Enfants (Présent & Suivi complet) : 0 · Total enfants : 1`,
    );
    expect(mixte.total).toBe(4);
  });

  it('leaves training rows out and lists every module in catalogue order with its total', () => {
    const formation = { ...examples()[0], id: 'f1', est_exemple: false, est_formation: true };
    const tables = Object.fromEntries(MODULES.map((m) => [m.table, examples(m)]));
    tables[ENFANTS.table] = [...tables[ENFANTS.table], formation];
    const figures = synthesis_figures(tables, 'FCFA');
    expect(figures.lignes.map((l) => l[0])).toEqual(MODULES.map((m) => m.nom));
    expect(figures.lignes.map((l) => l[2])).toEqual(['3', '3', '3', '3', '3']);
    expect(figures.total).toBe(15);

    const structure = { ...default_structure_settings(), nomOrganisme: 'Foyer Espérance' };
    const options = synthesis_options(structure, figures, synthesis_device(false), 'portrait');
    expect(options.titre).toBe('Rapport de synthèse — Foyer Espérance');
    expect(options.sousTitre).toBe('TALVEK Foyora (v2.2.0)');
    expect(options.reference).toBe('SYN-FYR');
    expect(options.pairesFiche?.map((p) => [p.libelle, p.valeur])).toEqual([
      ['Entreprise / Structure', 'Foyer Espérance'],
      ['Appareil', 'Local'],
      ['Total enregistrements', '15 dossier(s)'],
    ]);
    expect(options.ligneTotaux).toEqual(['TOTAL GÉNÉRAL', '', '15', '']);
    expect(options.alignements).toEqual(['left', 'left', 'right', 'left']);
    expect(options.signable).toBe(true);
  });

  it('names the device for collaborators and without an identifier, and its file per orientation', () => {
    expect(synthesis_device(true, 'abc')).toBe('Équipe Wi-Fi');
    expect(synthesis_device(false, 'pc-7f3a')).toBe('pc-7f3a');
    expect(synthesis_device(false, '')).toBe('Local');
    expect(report_file_name(SYNTHESIS_REPORT)).toBe('Synthese-fyr-portrait.pdf');
    expect(report_file_name({ ...SYNTHESIS_REPORT, orientation: 'landscape' })).toBe('Synthese-fyr-landscape.pdf');
  });
});

const entry = (i: number): JournalEntry => ({
  id: `id-${i}`,
  horodatage: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(),
  utilisateur: 'Directeur',
  action: 'CREATION',
  cible: `table:${i}`,
  details: 'version=1',
  hash_precedent: '0'.repeat(64),
  hash_courant: `${String(i).padStart(4, '0')}${'ab'.repeat(30)}`,
});

describe('audit journal report', () => {
  const newest80 = Array.from({ length: 120 }, (_, i) => entry(i)).reverse().slice(0, 80);

  it('lists the entries it is given, newest first, cut to the second and to 16 hash characters', () => {
    const options = audit_options(newest80, '', default_structure_settings(), 'landscape');
    expect(options.lignes).toHaveLength(80);
    expect(options.lignes[0]).toEqual(['2026-01-01 00:01:59', 'Directeur', 'CREATION', 'table:119', `0119${'ab'.repeat(6)}`]);
    expect(options.lignes[79][3]).toBe('table:40');
    expect(options.reference).toBe('AUD-FYR');
    expect(options.entetes).toEqual(['Horodatage UTC', 'Utilisateur', 'Action', 'Cible', 'Empreinte SHA-256']);
    expect(options.alignements).toEqual(['left', 'left', 'left', 'left', 'left']);
  });

  it.each([
    ['', '80 opération(s) horodatées et scellées'],
    ['Chaîne SHA-256 intacte (120 entrées).', 'Chaîne SHA-256 intacte (120 entrées).'],
    ["Anomalie détectée à l'index 7.", "Anomalie détectée à l'index 7."],
  ])('subtitle with the check message %j', (message, attendu) => {
    expect(audit_options(newest80, message, default_structure_settings(), 'landscape').sousTitre).toBe(attendu);
  });
});

describe('team access report', () => {
  const compte = (identifiant: string, role: string, actif: boolean, premier_acces?: boolean): Account => ({
    id: identifiant,
    identifiant,
    nom_affiche: identifiant,
    nom_complet: `Nom ${identifiant}`,
    role,
    sel_hex: '',
    pin_hash_hex: '',
    actif,
    premier_acces,
    cree_le: '',
  });

  it('labels roles, first access and status; the owner never awaits a first access', () => {
    const rows = team_access_rows([
      compte('Directeur', 'proprietaire', true, true),
      compte('awa', 'gestionnaire', true, true),
      compte('paul', 'operateur', false, false),
      compte('lea', 'lecteur', true),
      compte('x', 'inconnu', true),
    ]);
    expect(rows).toEqual([
      ['Directeur', 'Nom Directeur', 'Propriétaire', '—', 'Actif'],
      ['awa', 'Nom awa', 'Gestionnaire', 'À personnaliser', 'Actif'],
      ['paul', 'Nom paul', 'Opérateur', 'Personnalisé', 'Révoqué'],
      ['lea', 'Nom lea', 'Lecteur', 'Personnalisé', 'Actif'],
      ['x', 'Nom x', 'Lecteur', 'Personnalisé', 'Actif'],
    ]);
  });

  it('states whether the team server runs', () => {
    const s = default_structure_settings();
    expect(team_access_options([], { actif: true, url_base: 'http://192.168.1.5:47820' }, s, 'portrait').sousTitre).toBe(
      'Serveur Wi-Fi actif : http://192.168.1.5:47820',
    );
    const arrete = team_access_options([], { actif: false, url_base: 'http://x' }, s, 'portrait');
    expect(arrete.sousTitre).toBe('Serveur Wi-Fi local arrêté');
    expect(arrete.reference).toBe('EQP-FYR');
    expect(arrete.alignements).toEqual(['left', 'left', 'center', 'center', 'center']);
  });
});
