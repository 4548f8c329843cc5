import { describe, expect, it } from 'vitest';
import { format_amount } from './amounts';

const points = (t: string) => [...t].map((c) => c.codePointAt(0)!.toString(16).padStart(4, '0'));
// N marks the no-break space U+00A0, _ the ordinary space.
const attendu = (motif: string) => motif.replace(/N/g, '\u00A0').replace(/_/g, ' ');

describe('format_amount', () => {
  it.each<[unknown, string | undefined, string]>([
    [0, undefined, '0_FCFA'],
    [999, undefined, '999_FCFA'],
    [1000, undefined, '1N000_FCFA'],
    [-1500, undefined, '-1N500_FCFA'],
    [1234567.4, 'FCFA', '1N234N567_FCFA'],
    [2.5, undefined, '3_FCFA'],
    [-2.5, undefined, '-2_FCFA'],
    [-0.4, undefined, '0_FCFA'],
    [-0, undefined, '0_FCFA'],
    ['abc', undefined, '0_FCFA'],
    ['', undefined, '0_FCFA'],
    [undefined, undefined, '0_FCFA'],
    [null, undefined, '0_FCFA'],
    [NaN, undefined, '0_FCFA'],
    [Infinity, undefined, '0_FCFA'],
    [-Infinity, undefined, '0_FCFA'],
    ['45000', undefined, '45N000_FCFA'],
    [150000, 'CDF', '150N000_CDF'],
    [1e21, undefined, '1N000N000N000N000N000N000N000_FCFA'],
  ])('%s %s', (valeur, devise, motif) => {
    const texte = devise === undefined ? format_amount(valeur) : format_amount(valeur, devise);
    expect(points(texte)).toEqual(points(attendu(motif)));
  });

  it('never uses the narrow no-break space of the locale formatter', () => {
    expect(format_amount(123456789)).not.toContain('\u202F');
  });
});
