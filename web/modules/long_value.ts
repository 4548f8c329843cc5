// How much of a stored value the screens draw. A record may hold megabytes of text (a paste, an
// import, a peer's record); drawn whole in a table cell, a sheet or a title, it holds the page for
// seconds on each layout. The screens draw a cut; the sheet reads the whole value on demand.

/** Characters of one value drawn in a list cell or a label. */
export const CELL_CHARS = 300;
/** Characters of one value drawn in the record sheet before the user asks for the whole. */
export const SHEET_CHARS = 600;

/** The text's first `at` units followed by "…"; a character written as two units is never split. */
export function cut_at(text: string, at: number): string {
  let end = Math.max(0, at);
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end).trimEnd()}…`;
}

/** The text cut to at most `max` characters, "…" included, when it is longer. */
export function cut_text(text: string, max: number): string {
  return text.length <= max ? text : cut_at(text, max - 1);
}

export interface LongValue {
  /** What is drawn. */
  shown: string;
  /** The characters not drawn: 0 when the whole value is shown. */
  hidden: number;
}

/** The part of a value the sheet draws, and how much of it waits for "Lire en entier". */
export function sheet_value(text: string, max = SHEET_CHARS): LongValue {
  const shown = cut_text(text, max);
  return { shown, hidden: shown === text ? 0 : text.length - (shown.length - 1) };
}

/** Characters of one block of a value read whole. */
export const CHUNK_CHARS = 4_000;
/** How far back from a block's end a space is looked for, so that words stay whole. */
const WORD_REACH = 200;

/**
 * The value in blocks of at most `size` characters, in order, cut after a space where one lies near
 * the end of a block and never inside a character of two units. Drawn as blocks that the browser
 * lays out only once they scroll into view, megabytes read whole without holding the page.
 */
export function value_chunks(text: string, size = CHUNK_CHARS): string[] {
  const chunks: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(text.length, start + size);
    if (end < text.length) {
      const space = text.slice(Math.max(start + 1, end - WORD_REACH), end).search(/\s\S*$/u);
      if (space >= 0) end = Math.max(start + 1, end - WORD_REACH) + space + 1;
      else {
        const last = text.charCodeAt(end - 1);
        if (last >= 0xd800 && last <= 0xdbff) end -= 1;
      }
    }
    chunks.push(text.slice(start, end));
    start = end;
  }
  return chunks;
}

/**
 * Beyond this many characters the form edits a value part by part. A text box lays out its whole
 * text whenever it is drawn: a megabyte holds the page for seconds, this much a tenth of one.
 */
export const LONG_TEXT_CHARS = 20_000;
/** Characters of one part of a long value in the form: its box is laid out in a few milliseconds. */
export const PART_CHARS = 5_000;

/** Whether the form edits the value part by part rather than in one text box. */
export const is_long_text = (text: string): boolean => text.length > LONG_TEXT_CHARS;

/** The parts of a long value edited one at a time; together, in order, they give back the value. */
export function text_parts(text: string): string[] {
  const parts = value_chunks(text, PART_CHARS);
  return parts.length > 0 ? parts : [''];
}

/** The value once part `index` reads `part`, the others unchanged. */
export function with_part(parts: readonly string[], index: number, part: string): string[] {
  const next = parts.slice();
  next[index] = part;
  return next;
}

/** The part holding a position of the whole value, and the position within that part. */
export function part_at(parts: readonly string[], position: number): { index: number; offset: number } {
  let debut = 0;
  for (let index = 0; index < parts.length; index += 1) {
    if (position <= debut + parts[index].length || index === parts.length - 1) return { index, offset: Math.min(Math.max(0, position - debut), parts[index].length) };
    debut += parts[index].length;
  }
  return { index: 0, offset: 0 };
}
