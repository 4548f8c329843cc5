// One browser and the tests the runner hands over, one at a time, in a process of its own: a test
// that hangs or crashes is ended with everything it started (pages, test hosts), and the next test
// starts in a fresh worker. Messages from the runner: { run: key }, { shoot: prefix }, { close: true }.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { SCREENSHOTS, closeLanBrowser, launchBrowser } from './harness.mjs';
import { E2E_FOLDER } from './suite.mjs';

let browser = null;

/** The test a key names: its file, a dot, and its place in the file's list. */
async function test_of(key) {
  const dot = key.lastIndexOf('.');
  const { tests } = await import(pathToFileURL(join(E2E_FOLDER, key.slice(0, dot))).href);
  const test = tests[Number(key.slice(dot + 1))];
  if (!test) throw new Error(`no test ${key}`);
  return test;
}

async function current_browser() {
  if (!browser?.isConnected()) browser = await launchBrowser();
  return browser;
}

const say = (message) => new Promise((resolve) => process.send(message, resolve));

/** Screenshots of every page still open, for a test the runner is about to end. */
async function shoot(prefix) {
  const saved = [];
  if (!browser?.isConnected()) return saved;
  let n = 0;
  for (const context of browser.contexts()) {
    for (const page of context.pages()) {
      n += 1;
      const path = join(SCREENSHOTS, `${prefix}-${n}.png`);
      try {
        await page.screenshot({ path, timeout: 5_000 });
        saved.push(path);
      } catch {
        // A page too busy to draw says as much by its absence.
      }
    }
  }
  return saved;
}

// A promise a test left behind that fails later is that test's fault, not the runner's end.
process.on('unhandledRejection', (error) => {
  void say({ stray: String(error?.stack ? error.stack : error) });
});

process.on('message', async (message) => {
  if (message.run) {
    try {
      const test = await test_of(message.run);
      await test.run(await current_browser());
      await say({ done: message.run, ok: true });
    } catch (error) {
      await say({ done: message.run, ok: false, error: String(error?.stack ? error.stack : error) });
    }
  } else if (message.shoot) {
    await say({ shot: await shoot(message.shoot) });
  } else if (message.close) {
    await browser?.close().catch(() => {});
    await closeLanBrowser();
    process.disconnect();
  }
});
await say({ ready: true });
