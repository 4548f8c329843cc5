// Bundles a page-side test entry (the record store, the module view) into one classic script that
// a test injects into the page served by the test host, so the real code runs on the browser's own IndexedDB.
import { build } from 'vite';
import { join } from 'node:path';
import { ROOT } from './harness.mjs';

const cache = new Map();

/** One test entry bundled into a classic script (kept for the whole run). */
export function bundleEntry(entry, name) {
  if (!cache.has(entry)) {
    cache.set(
      entry,
      build({
        configFile: false,
        logLevel: 'warn',
        root: ROOT,
        define: { 'process.env.NODE_ENV': JSON.stringify('production') },
        build: {
          write: false,
          minify: false,
          target: 'es2020',
          lib: { entry: join(ROOT, 'tests', 'e2e', entry), formats: ['iife'], name },
        },
      }).then((result) => {
        const outputs = Array.isArray(result) ? result : [result];
        const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === 'chunk');
        if (!chunk) throw new Error(`${entry}: no bundle output`);
        return chunk.code;
      }),
    );
  }
  return cache.get(entry);
}

export const storageBundle = () => bundleEntry('storage_entry.ts', 'foyoraStorage');

/** Injects the bundle into the page and waits until the store is reachable. */
export async function injectStorage(page) {
  await page.addScriptTag({ content: await storageBundle() });
  await page.waitForFunction(() => Boolean(window.__FOYORA_STORAGE__));
}
