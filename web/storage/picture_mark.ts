// Writes the application's mark into a picture it has just drawn (picture_encoding reads it). Kept
// apart from the reading, which every page needs at its start: only drawing a picture needs this.
import { JPEG_MARK_DATA, PNG_AFTER_HEADER, PNG_MARK_CHUNK, is_jpeg, is_png, u16 } from './picture_encoding';

/** Where a JPEG's comment goes: after JFIF's own segment, which must come first, else after the start. */
function jpeg_mark_place(o: Uint8Array): number {
  return o[3] === 0xe0 && o.length >= 6 ? 4 + u16(o, 4) : 2;
}

/** Bytes the mark adds to a drawing. */
export const DRAWN_MARK_BYTES = Math.max(PNG_MARK_CHUNK.length, 4 + JPEG_MARK_DATA.length);

/** A drawing with the application's mark: a text chunk after a PNG's header, a comment in a JPEG's header. */
export function mark_as_drawn(octets: Uint8Array): Uint8Array {
  let place: number;
  let mark: Uint8Array;
  if (is_png(octets)) {
    place = PNG_AFTER_HEADER;
    mark = PNG_MARK_CHUNK;
  } else if (is_jpeg(octets)) {
    place = jpeg_mark_place(octets);
    mark = new Uint8Array(4 + JPEG_MARK_DATA.length);
    mark.set([0xff, 0xfe, (mark.length - 2) >> 8, (mark.length - 2) & 0xff]);
    mark.set(JPEG_MARK_DATA, 4);
  } else {
    throw new Error('neither PNG nor JPEG');
  }
  const sortie = new Uint8Array(octets.length + mark.length);
  sortie.set(octets.subarray(0, place));
  sortie.set(mark, place);
  sortie.set(octets.subarray(place), place + mark.length);
  return sortie;
}
