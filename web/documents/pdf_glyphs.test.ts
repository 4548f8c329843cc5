// Every character the documents print must exist in the embedded fonts, or the PDF shows a blank.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import vfs from 'pdfmake/build/vfs_fonts.js';
import { MODULES } from '../catalogue/catalogue';
import { WIDEST_GLYPH_EM, text_width_em } from './cell_bounds';
import { DRAWABLE_RANGES, REPLACEMENT_MARK, drawable_text } from './font_coverage';
import { pdf_text } from './pdf_builder';

// fontkit comes with the PDF engine (pinned by the lock file); it reads the fonts' character maps.
const fontkit = createRequire(import.meta.url)('@foliojs-fork/fontkit') as {
  create(buffer: Buffer): {
    hasGlyphForCodePoint(cp: number): boolean;
    glyphForCodePoint(cp: number): { advanceWidth: number };
    unitsPerEm: number;
    characterSet: number[];
  };
};
const FONTS = ['Roboto-Regular.ttf', 'Roboto-Medium.ttf', 'Roboto-Italic.ttf'].map((name) => ({
  name,
  font: fontkit.create(Buffer.from((vfs as Record<string, string>)[name], 'base64')),
}));

/** All four faces the PDF engine is given, bold italic included. */
const FACES = ['Roboto-Regular.ttf', 'Roboto-Medium.ttf', 'Roboto-Italic.ttf', 'Roboto-MediumItalic.ttf'].map((name) =>
  fontkit.create(Buffer.from((vfs as Record<string, string>)[name], 'base64')),
);

/** The texts of the document code: every string and template literal of these files. */
function literals(file: string): string[] {
  const source = readFileSync(join(__dirname, file), 'utf8').replace(/^\s*\/\/.*$/gm, '').replace(/\/\*[\s\S]*?\*\//g, '');
  return [...source.matchAll(/'((?:[^'\\\n]|\\.)*)'|`((?:[^`\\]|\\.)*)`|"((?:[^"\\\n]|\\.)*)"/g)].map((m) => m[1] ?? m[2] ?? m[3] ?? '');
}

function catalogue_texts(): string[] {
  const texts: string[] = [];
  for (const m of MODULES) {
    texts.push(m.nom, m.objetCentral);
    for (const f of m.champs) texts.push(f.libelle, ...(f.options ?? []));
    for (const e of m.exemples) for (const v of Object.values(e)) if (typeof v === 'string') texts.push(v);
  }
  return texts;
}

/** Characters of the texts that print as nothing, or as the replacement mark standing for one the fonts lack. */
function missing(texts: string[]): string[] {
  const chars = new Set<string>();
  for (const t of texts) for (const ch of t) if (ch >= ' ') chars.add(ch);
  const absent: string[] = [];
  for (const ch of chars) {
    const printed = pdf_text(ch);
    const replaced = printed === REPLACEMENT_MARK && ch !== REPLACEMENT_MARK;
    for (const { name, font } of FONTS) {
      if (replaced || ![...printed].every((p) => font.hasGlyphForCodePoint(p.codePointAt(0)!))) {
        absent.push(`${name}: U+${ch.codePointAt(0)!.toString(16).toUpperCase()} ${ch}`);
      }
    }
  }
  return absent;
}

describe('glyph coverage of the embedded fonts', () => {
  it('covers every fixed text of the documents', () => {
    const files = ['pdf_builder.ts', 'document_style.ts', 'module_documents.ts', 'amount_words.ts', 'document_prefs.ts', '../modules/table_alignment.ts'];
    expect(missing(files.flatMap(literals))).toEqual([]);
  });

  it("covers the catalogue's labels, choices and example values", () => {
    expect(missing(catalogue_texts())).toEqual([]);
  });

  it('catches a character the fonts lack', () => {
    expect(missing(['\u25B4'])).toHaveLength(FONTS.length);
  });

  it('lists exactly the printable characters all four faces draw', () => {
    const listed = new Set<number>();
    for (const range of DRAWABLE_RANGES.split(' ')) {
      const [from, to = from] = range.split('-').map((h) => parseInt(h, 16));
      for (let cp = from; cp <= to; cp += 1) listed.add(cp);
    }
    const drawn = FACES[0].characterSet.filter(
      (cp) => cp >= 0x20 && FACES.every((f) => f.hasGlyphForCodePoint(cp)),
    );
    expect([...listed].sort((a, b) => a - b)).toEqual([...new Set(drawn)].sort((a, b) => a - b));
  });

  it.each([
    ['Arabic', 'مرحبا', 5],
    ['Hebrew', 'שלום', 4],
    ['an emoji family', '👨‍👩‍👧', 1],
    ['a gift emoji', '🎁', 1],
    ['a control character', '\u0007', 1],
  ])('prints %s as visible replacement marks', (_, text, marks) => {
    expect(drawable_text(`a ${text} b`)).toBe(`a ${REPLACEMENT_MARK.repeat(marks)} b`);
  });

  it('keeps what the fonts draw, composing accents typed apart', () => {
    expect(drawable_text('École Noël — 12\u00A0500 € × →')).toBe(`École Noël — 12\u00A0500 € × ${REPLACEMENT_MARK}`);
    expect(drawable_text('E\u0301cole\nligne\tfin')).toBe('École\nligne\tfin');
  });

  it('never underestimates how wide a word prints, in any face', () => {
    const too_narrow: string[] = [];
    for (const face of FACES) {
      for (const cp of face.characterSet) {
        if (cp < 0x20 || !face.hasGlyphForCodePoint(cp)) continue;
        const advance = face.glyphForCodePoint(cp).advanceWidth / face.unitsPerEm;
        if (text_width_em(String.fromCodePoint(cp)) < advance) too_narrow.push(`U+${cp.toString(16)}`);
      }
    }
    expect(too_narrow).toEqual([]);
    expect(WIDEST_GLYPH_EM).toBeGreaterThanOrEqual(1.18);
  });
});
