// Bundles tests/e2e/storage_entry.ts into one classic script that a test injects into the page
// served by the test host, so the real record store runs on the browser's own IndexedDB.
import { build } from 'vite';
import { join } from 'node:path';
import { ROOT } from './harness.mjs';

let cached;

export async function storageBundle() {
  cached ??= build({
    configFile: false,
    logLevel: 'warn',
    root: ROOT,
    build: {
      write: false,
      minify: false,
      target: 'es2020',
      lib: { entry: join(ROOT, 'tests', 'e2e', 'storage_entry.ts'), formats: ['iife'], name: 'foyoraStorage' },
    },
  }).then((result) => {
    const outputs = Array.isArray(result) ? result : [result];
    const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === 'chunk');
    if (!chunk) throw new Error('storage bundle: no output');
    return chunk.code;
  });
  return cached;
}

/** Injects the bundle into the page and waits until the store is reachable. */
export async function injectStorage(page) {
  await page.addScriptTag({ content: await storageBundle() });
  await page.waitForFunction(() => Boolean(window.__FOYORA_STORAGE__));
}
