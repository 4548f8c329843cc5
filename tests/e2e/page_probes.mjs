// What a page does while a test waits on it: a heartbeat (a 50 ms timer counting its ticks), the
// mouse moves that reach it, and a hold on one table's record reads, released by the test. A page
// that freezes stops its heartbeat and leaves input unread; a test shows it never froze by what the page
// answers meanwhile, not by timing it.
import { ECONOMAT_TABLE } from './app_steps.mjs';

// How long a test waits for a page to answer: a wait, never a speed figure (speeds are measured in
// bench/). A page stuck in its work never answers.
export const ANSWER_MS = 45_000;

/** Installs the probes in the page as it stands; `table`'s reads can then be held. */
export function installProbes(page, table = ECONOMAT_TABLE) {
  return page.evaluate((held_table) => {
    const probe = { beats: 0, moves: 0, holding: false, held: [] };
    probe.release = () => {
      probe.holding = false;
      for (const deliver of probe.held.splice(0)) deliver();
    };
    window.__probe = probe;
    setInterval(() => {
      probe.beats += 1;
    }, 50);
    // The mouse, unlike a key, reaches the page whichever window holds the focus (a print dialog).
    const on_move = () => {
      probe.moves += 1;
    };
    addEventListener('mousemove', on_move, true);
    // The pointer may stand over a frame of the page. Added at each look, since a frame written
    // afresh loses its listeners; the same listener is never counted twice.
    probe.count_frame_moves = () => {
      for (const frame of document.querySelectorAll('iframe')) {
        try {
          frame.contentWindow?.addEventListener('mousemove', on_move, true);
        } catch {
          // A frame of another origin is none of the page's.
        }
      }
    };
    const getAll = IDBObjectStore.prototype.getAll;
    IDBObjectStore.prototype.getAll = function (...args) {
      const request = getAll.apply(this, args);
      if (!probe.holding || this.name !== held_table) return request;
      let handler = null;
      Object.defineProperty(request, 'onsuccess', { get: () => handler, set: (f) => { handler = f; } });
      request.addEventListener('success', (event) => {
        const deliver = () => handler?.call(request, event);
        if (probe.holding) probe.held.push(deliver);
        else deliver();
      });
      return request;
    };
  }, table);
}

/** From now on the table's reads wait for releaseReads(). */
export const holdReads = (page) =>
  page.evaluate(() => {
    window.__probe.holding = true;
  });

/** Resolves once a read of the table is being held. */
export const readsHeld = (page) => page.waitForFunction(() => window.__probe.held.length > 0, null, { timeout: ANSWER_MS });

/** Lets the held reads through just after this call returns: a page that freezes on them must not hold the test's call. */
export const releaseReads = (page) => page.evaluate(() => setTimeout(() => window.__probe.release(), 0));

let nudge = 0;

/**
 * The page answers: its heartbeat goes on and a mouse move made now reaches it. After "Imprimer"
 * the browser's print dialog holds the input, so there only the heartbeat is asked (`input: false`).
 */
export async function answers(page, where, { input = true } = {}) {
  try {
    const counted = await page.waitForFunction(
      () => {
        window.__probe.count_frame_moves();
        return { beats: window.__probe.beats, moves: window.__probe.moves };
      },
      null,
      { timeout: ANSWER_MS },
    );
    const before = await counted.jsonValue();
    if (input) {
      nudge = 1 - nudge;
      await page.mouse.move(2 + nudge, 2 + nudge);
    } else before.moves = -1;
    await page.waitForFunction(([b, m]) => window.__probe.beats > b && window.__probe.moves > m, [before.beats, before.moves], { timeout: ANSWER_MS });
  } catch (error) {
    throw new Error(`the page does not answer ${where}: ${error.message.split('\n')[0]}`, { cause: error });
  }
}

/** Waits for `locator` as a step the page must finish, and names the step when it does not. */
export async function shown(locator, what) {
  try {
    await locator.waitFor({ timeout: ANSWER_MS });
  } catch (error) {
    throw new Error(`${what} does not show: ${error.message.split('\n')[0]}`, { cause: error });
  }
}
