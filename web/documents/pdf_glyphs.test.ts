// Every character the documents print must exist in the embedded fonts, or the PDF shows a blank.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import vfs from 'pdfmake/build/vfs_fonts.js';
import { MODULES } from '../modules/catalogue';
import { pdf_text } from './pdf_builder';

// fontkit comes with the PDF engine (pinned by the lock file); it reads the fonts' character maps.
const fontkit = createRequire(import.meta.url)('@foliojs-fork/fontkit') as {
  create(buffer: Buffer): { hasGlyphForCodePoint(cp: number): boolean };
};
const FONTS = ['Roboto-Regular.ttf', 'Roboto-Medium.ttf', 'Roboto-Italic.ttf'].map((name) => ({
  name,
  font: fontkit.create(Buffer.from((vfs as Record<string, string>)[name], 'base64')),
}));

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

function missing(texts: string[]): string[] {
  const chars = new Set<string>();
  for (const t of texts) for (const ch of pdf_text(t)) if (ch >= ' ') chars.add(ch);
  const absent: string[] = [];
  for (const ch of chars) {
    for (const { name, font } of FONTS) {
      if (!font.hasGlyphForCodePoint(ch.codePointAt(0)!)) absent.push(`${name}: U+${ch.codePointAt(0)!.toString(16).toUpperCase()} ${ch}`);
    }
  }
  return absent;
}

describe('glyph coverage of the embedded fonts', () => {
  it('covers every fixed text of the documents', () => {
    const files = ['pdf_builder.ts', 'document_style.ts', 'module_documents.ts', 'amount_words.ts', 'document_prefs.ts'];
    expect(missing(files.flatMap(literals))).toEqual([]);
  });

  it("covers the catalogue's labels, choices and example values", () => {
    expect(missing(catalogue_texts())).toEqual([]);
  });

  it('catches a character the fonts lack', () => {
    expect(missing(['\u25B4'])).toHaveLength(FONTS.length);
  });
});
