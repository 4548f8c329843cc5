// The characters the embedded Roboto faces can draw. pdfmake prints any other character as
// nothing at all, so a name in Arabic or an emoji would vanish from a PDF without a trace; such
// characters are printed as the replacement mark instead, which the fonts do have.

/** Code points drawn by all four embedded faces (a test checks this list against the fonts). */
export const DRAWABLE_RANGES =
  '0020-007E 00A0-017F 018F 0192 01A0-01A1 01AF-01B0 01F0 01FA-01FF 0218-021B 0237 0259 02BC 02C6-02C7 02C9 02D8-02DD ' +
  '02F3 0300-0301 0303 0309 030F 0323 0384-038A 038C 038E-03A1 03A3-03CE 03D1-03D2 03D6 0400-0486 0488-0513 1E00-1E01 ' +
  '1E3E-1E3F 1E80-1E85 1E9E 1EA0-1EF9 1F4D 2000-200B 2010-2011 2013-2015 2017-201E 2020-2022 2025-2027 2030 2032-2033 ' +
  '2039-203A 203C 2044 2070 2074-208E 20A3-20A4 20A6-20AC 20B1 20B9-20BA 20BC-20BD 20C1 2105 2113 2116 2122 2126 212E ' +
  '215B-215E 2202 2206 220F 2211-2212 221A 221E 222B 2248 2260 2264-2265 25A0 25CA-25CB 25CF EE01-EE02 F6C3 FB01-FB04 ' +
  'FEFF FFFC-FFFD';

export const REPLACEMENT_MARK = '\uFFFD';

const class_ranges = DRAWABLE_RANGES.split(' ')
  .map((r) => r.split('-').map((h) => `\\u{${h}}`).join('-'))
  .join('');
// Tabs and line breaks are layout for pdfmake, not glyphs.
const UNDRAWABLE = new RegExp(`[^\\t\\n\\r${class_ranges}]+`, 'gu');
const HAS_UNDRAWABLE = new RegExp(`[^\\t\\n\\r${class_ranges}]`, 'u');

const segmenter =
  typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter('fr', { granularity: 'grapheme' }) : null;

/** One mark per character as a reader sees it: an emoji built of several code points is one. */
function marks_for(run: string): string {
  const count = segmenter ? [...segmenter.segment(run)].length : [...run].length;
  return REPLACEMENT_MARK.repeat(count);
}

export function drawable_text(text: string): string {
  // A letter and its accent typed as two code points print as the one composed letter.
  const composed = text.normalize('NFC');
  return HAS_UNDRAWABLE.test(composed) ? composed.replace(UNDRAWABLE, marks_for) : composed;
}
