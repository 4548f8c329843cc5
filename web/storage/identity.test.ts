import { describe, expect, it } from 'vitest';
import config from '../../app.config.json';
import { APP_CONFIG, CERTIFICATE_ISSUER } from './app_config';
import { COUNTRIES, country_by_code, country_mentions } from './countries';
import {
  STRUCTURE_LEVELS_MAX,
  STRUCTURE_TEXT_LIMITS,
  bound_structure_settings,
  default_structure_settings,
  read_structure_settings,
  structure_with_defaults,
  write_structure_settings,
} from './settings';
import { test_database } from './testing';

describe('application identity', () => {
  it('comes from the configuration file', () => {
    expect(APP_CONFIG).toEqual({
      nom: config.productName,
      finalite: config.finalite,
      identifiantPaquet: 'com.talvek.foyora',
      prefixeProduit: 'FYR',
      version: config.version,
      clesPubliquesBase64Url: config.updatePublicKeysBase64Url,
    });
    expect(APP_CONFIG.nom).toBe('TALVEK Foyora');
    for (const cle of APP_CONFIG.clesPubliquesBase64Url) expect(cle).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });

  it('gives the publisher support digits and PNG images', () => {
    expect(CERTIFICATE_ISSUER.telephoneSupportChiffres).toMatch(/^\d+$/);
    expect(CERTIFICATE_ISSUER.portailUrl).toBe(`https://${config.publisherHost}/`);
    for (const image of [CERTIFICATE_ISSUER.logoPng, CERTIFICATE_ISSUER.signaturePng, CERTIFICATE_ISSUER.cachetPng]) {
      expect(Buffer.from(image.replace('data:image/png;base64,', ''), 'base64').subarray(1, 4).toString()).toBe('PNG');
    }
  });
});

describe('countries', () => {
  it('lists the thirteen countries in order', () => {
    expect(COUNTRIES.map((c) => c.code)).toEqual(['CM', 'CF', 'CG', 'GA', 'TD', 'BJ', 'BF', 'CI', 'ML', 'NE', 'SN', 'TG', 'CD']);
    expect(country_by_code('CD')).toEqual({
      nom: 'République démocratique du Congo',
      code: 'CD',
      indicatif: '+243',
      devise: 'CDF',
      deviseAffichee: 'CDF',
    });
  });

  it.each([['FR'], [''], [undefined], [null], ['cg']])('falls back to the Republic of the Congo for %s', (code) => {
    expect(country_by_code(code).code).toBe('CG');
  });

  it('writes the mentions text', () => {
    expect(country_mentions(country_by_code('CG'))).toBe('République du Congo\nDevise : FCFA (XAF)');
    expect(country_mentions(country_by_code('SN'))).toBe('Sénégal\nDevise : FCFA (XOF)');
  });
});

describe('organisation settings', () => {
  it('has the documented defaults', () => {
    expect(default_structure_settings()).toEqual({
      nomOrganisme: 'Mon Entreprise',
      niveaux: [],
      paysCode: 'CG',
      devise: 'FCFA',
      mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)',
      villeSignature: 'Brazzaville',
      signataireTitre: '',
      signataireNom: '',
      signataireFonction: 'Le Responsable',
      afficherLogo: false,
      apposerSignature: false,
      apposerCachet: false,
    });
  });

  it('lays a stored object over the defaults', async () => {
    const db = test_database();
    expect(await read_structure_settings(db)).toEqual(default_structure_settings());
    const { villeSignature: _, ...sans_ville } = { ...default_structure_settings(), nomOrganisme: 'Foyer Espoir' };
    await write_structure_settings(db, sans_ville as never);
    const lu = await read_structure_settings(db);
    expect(lu.villeSignature).toBe('Brazzaville');
    expect(lu.nomOrganisme).toBe('Foyer Espoir');
    expect(structure_with_defaults(null)).toEqual(default_structure_settings());
    expect(structure_with_defaults('x')).toEqual(default_structure_settings());
  });

  const defaults = default_structure_settings();
  const name_limit = STRUCTURE_TEXT_LIMITS.nomOrganisme;

  it.each<[string, Record<string, unknown>, Partial<typeof defaults>, string[]]>([
    ['a name over its limit, cut', { nomOrganisme: 'a'.repeat(name_limit + 1) }, { nomOrganisme: 'a'.repeat(name_limit) }, ['nomOrganisme']],
    ['a name at its limit, kept', { nomOrganisme: 'a'.repeat(name_limit) }, { nomOrganisme: 'a'.repeat(name_limit) }, []],
    // An emoji is two UTF-16 units: the cut never keeps half of one.
    ['a name whose limit falls inside an emoji', { nomOrganisme: `${'a'.repeat(name_limit - 1)}😀` }, { nomOrganisme: 'a'.repeat(name_limit - 1) }, ['nomOrganisme']],
    ['header mentions over their limit', { mentionsDroite: 'L\n'.repeat(1000) }, { mentionsDroite: 'L\n'.repeat(200) }, ['mentionsDroite']],
    ['fields of another type, which take their defaults', { nomOrganisme: 5, villeSignature: null, afficherLogo: 'oui', niveaux: 'Ministère' }, {}, []],
    [
      'too many header lines, a long one and one that is no text',
      { niveaux: ['Ministère', 7, 'x'.repeat(500), 'c', 'd', 'e', 'f', 'g'] },
      { niveaux: ['Ministère', 'x'.repeat(name_limit), 'c', 'd', 'e', 'f'].slice(0, STRUCTURE_LEVELS_MAX) },
      ['niveaux'],
    ],
    ['images and flags as stored', { logoDataUrl: 'data:image/png;base64,AA', afficherLogo: true }, { logoDataUrl: 'data:image/png;base64,AA', afficherLogo: true }, []],
  ])('keeps the settings within bounds: %s', (_, stocke, attendu, raccourcis) => {
    expect(bound_structure_settings(stocke)).toEqual({ structure: { ...defaults, ...attendu }, raccourcis });
  });

  it('drops the keys the settings do not have, wherever they are read or written', async () => {
    const db = test_database();
    const stocke = await write_structure_settings(db, { ...defaults, cle_inconnue: 'x'.repeat(8_000_000) } as never);
    expect(Object.keys(stocke).sort()).toEqual(Object.keys(defaults).sort());
    expect(Object.keys(structure_with_defaults({ cle_inconnue: 1 })).sort()).toEqual(Object.keys(defaults).sort());
    expect(JSON.stringify(await db.parametres.get('structure')).length).toBeLessThan(1000);
  });
});
