import { describe, expect, it } from 'vitest';
import { AMOUNT_LIMIT, RECORD_MAX_BYTES, record_problem, type RecordProblem } from './record_check';

const regles = { montants: ['montant_verse'] };
const base = { id: 'r1', nom: 'Ama', montant_verse: 1000, version_enregistrement: 3 };
// The JSON of { id: 'r1', t: '' } is 18 bytes: pad the text up to a given total.
const of_json_bytes = (total: number, caractere = 'a', octets = 1) => ({ id: 'r1', t: caractere.repeat((total - 18) / octets) });

describe('record_problem', () => {
  it.each<[string, unknown, RecordProblem | null]>([
    ['a plain record', base, null],
    ['null, text, booleans and an absent value', { ...base, a: null, b: 'x', c: false, d: undefined }, null],
    ['a list', [base], { motif: 'forme' }],
    ['null', null, { motif: 'forme' }],
    ['an object value', { ...base, nom: { texte: 'Ama' } }, { motif: 'valeur', cle: 'nom' }],
    ['a list value', { ...base, nom: ['Ama'] }, { motif: 'valeur', cle: 'nom' }],
    ['an id that is an object', { ...base, id: { $gt: '' } }, { motif: 'valeur', cle: 'id' }],
    ['a number that is not finite', { ...base, nom: Number.NaN }, { motif: 'valeur', cle: 'nom' }],
    ['the largest amount', { ...base, montant_verse: AMOUNT_LIMIT }, null],
    ['the smallest amount', { ...base, montant_verse: -AMOUNT_LIMIT }, null],
    ['one more', { ...base, montant_verse: AMOUNT_LIMIT + 1 }, { motif: 'montant', cle: 'montant_verse' }],
    ['one less', { ...base, montant_verse: -AMOUNT_LIMIT - 1 }, { motif: 'montant', cle: 'montant_verse' }],
    ['1e308', { ...base, montant_verse: 1e308 }, { motif: 'montant', cle: 'montant_verse' }],
    ['1e300 as text', { ...base, montant_verse: '1e300' }, { motif: 'montant', cle: 'montant_verse' }],
    ['a text beyond any number', { ...base, montant_verse: '1e400' }, { motif: 'montant', cle: 'montant_verse' }],
    ['a grouped text beyond the limit', { ...base, montant_verse: '1 000 000 000 000 000' }, { motif: 'montant', cle: 'montant_verse' }],
    ['a text that is no number', { ...base, montant_verse: 'beaucoup' }, null],
    ['a huge number in a field that is no amount', { ...base, nom: 1e300 }, null],
    ['no version', { id: 'r1' }, null],
    ['version 1', { ...base, version_enregistrement: 1 }, null],
    ['version 2^53 - 1', { ...base, version_enregistrement: Number.MAX_SAFE_INTEGER }, null],
    ['version 2^53', { ...base, version_enregistrement: 2 ** 53 }, { motif: 'version' }],
    ['version 1e300', { ...base, version_enregistrement: 1e300 }, { motif: 'version' }],
    ['version 0', { ...base, version_enregistrement: 0 }, { motif: 'version' }],
    ['version 1.5', { ...base, version_enregistrement: 1.5 }, { motif: 'version' }],
    ['version as text', { ...base, version_enregistrement: '3' }, { motif: 'version' }],
    ['version null', { ...base, version_enregistrement: null }, { motif: 'version' }],
  ])('%s', (_n, record, attendu) => {
    expect(record_problem(record, regles)).toEqual(attendu);
  });

  it('requires the version where the door asks for it', () => {
    expect(record_problem({ id: 'r1' }, { montants: [], versionRequise: true })).toEqual({ motif: 'version' });
    expect(record_problem({ id: 'r1', version_enregistrement: 2 }, { montants: [], versionRequise: true })).toBeNull();
  });

  it.each<[string, number, string, number, RecordProblem | null]>([
    ['1 MiB of ASCII', RECORD_MAX_BYTES, 'a', 1, null],
    ['one byte more', RECORD_MAX_BYTES + 1, 'a', 1, { motif: 'taille', cle: 't' }],
    // Half as many characters as bytes: counted as UTF-8 bytes, not as characters.
    ['1 MiB of two-byte letters', RECORD_MAX_BYTES, 'é', 2, null],
    ['two-byte letters just over', RECORD_MAX_BYTES + 2, 'é', 2, { motif: 'taille', cle: 't' }],
    ['four-byte emoji just over', RECORD_MAX_BYTES + 2, '😀', 4, { motif: 'taille', cle: 't' }],
  ])('%s', (_n, total, caractere, octets, attendu) => {
    const record = of_json_bytes(total, caractere, octets);
    expect(new TextEncoder().encode(JSON.stringify(record)).length).toBe(total);
    expect(record_problem(record, regles)).toEqual(attendu);
  });
});
