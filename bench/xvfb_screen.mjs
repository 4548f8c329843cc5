// An Xvfb display whose screen can be read without asking the X server: started with -fbdir, Xvfb
// keeps its frame buffer in a memory-mapped file (XWD format), so reading the pixels costs the
// watching process a copy and takes none of the server's time away from the program being watched.
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readSync, rmSync } from 'node:fs';
import { join } from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The layout of an XWD file's pixels, from its big-endian header. */
function xwdLayout(header) {
  const field = (i) => header.readUInt32BE(i * 4);
  const [headerSize, depth, width, height, byteOrder, bitsPerPixel, bytesPerLine, ncolors] = [
    field(0), field(3), field(4), field(5), field(7), field(11), field(12), field(19),
  ];
  if (bitsPerPixel !== 32 || byteOrder !== 0) throw new Error(`frame buffer of ${bitsPerPixel} bits per pixel, byte order ${byteOrder}`);
  return { depth, width, height, bytesPerLine, offset: headerSize + ncolors * 12 };
}

/**
 * Starts Xvfb on the first free display from :90 with one 24-bit screen of width × height, and
 * waits until its frame buffer file is there.
 */
export async function startXvfb(width, height, directory) {
  for (let n = 90; n < 140; n += 1) {
    const display = `:${n}`;
    const fbdir = mkdtempSync(join(directory, 'xvfb-'));
    const child = spawn('Xvfb', [display, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-fbdir', fbdir], {
      stdio: 'ignore',
    });
    const deadline = Date.now() + 5000;
    while (Date.now() < deadline && child.exitCode === null) {
      try {
        const fd = openSync(join(fbdir, 'Xvfb_screen0'), 'r');
        const header = Buffer.alloc(100);
        if (readSync(fd, header, 0, 100, 0) === 100 && header.readUInt32BE(0) >= 100) {
          const layout = xwdLayout(header);
          if (layout.width !== width || layout.height !== height) throw new Error('unexpected frame buffer size');
          const pixels = Buffer.alloc(layout.bytesPerLine * height);
          return {
            display,
            child,
            /** The screen now, 4 bytes per pixel: blue, green, red, unused. */
            capture() {
              readSync(fd, pixels, 0, pixels.length, layout.offset);
              return pixels;
            },
            stop() {
              closeSync(fd);
              child.kill('SIGTERM');
              rmSync(fbdir, { recursive: true, force: true });
            },
          };
        }
        closeSync(fd);
      } catch (error) {
        if (error.code !== 'ENOENT') throw error;
      }
      await sleep(50);
    }
    child.kill('SIGKILL');
    rmSync(fbdir, { recursive: true, force: true });
  }
  throw new Error('no free X display for Xvfb');
}
