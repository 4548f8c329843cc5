// Test support: renders a PDF definition in Node and reads it back with poppler-utils,
// so tests check the file a reader would open, not the definition that describes it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { PdfDefinition } from './pdf_builder';
import { render_pdf_base64 } from './pdf_engine';

/**
 * The limit of a test that renders a real PDF: the first one in each worker loads pdfmake, its
 * fonts and the images it decodes with its own code, then poppler reads the file back. Twice the
 * common limit, so that a machine shared with another suite still finishes it.
 */
export const PDF_TEST_LIMIT_MS = 60_000;

/** The bytes the application's own renderer writes. */
export async function render_pdf_bytes(definition: PdfDefinition): Promise<Buffer> {
  return Buffer.from(await render_pdf_base64(definition), 'base64');
}

export interface PopplerReading {
  pages: number;
  pageSize: string;
  text: string;
}

/** `pdfinfo` and `pdftotext -layout` of the bytes. */
export function read_with_poppler(bytes: Uint8Array, keep_as?: string): PopplerReading {
  const folder = mkdtempSync(join(tmpdir(), 'talvek-pdf-'));
  try {
    const file = join(folder, keep_as ?? 'document.pdf');
    writeFileSync(file, bytes);
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    const pages = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1] ?? NaN);
    const pageSize = /^Page size:\s+(.+)$/m.exec(info)?.[1]?.trim() ?? '';
    return { pages, pageSize, text };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
