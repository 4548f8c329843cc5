// Runs every tests/e2e/*.e2e.mjs file: each exports `tests`, a list of { name, run(browser) }.
import { readdirSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT, SCREENSHOTS, launchBrowser } from './harness.mjs';

const TIMEOUT_MS = 90_000;
const filter = process.argv[2];
const folder = join(ROOT, 'tests', 'e2e');
mkdirSync(SCREENSHOTS, { recursive: true });

const files = readdirSync(folder).filter((name) => name.endsWith('.e2e.mjs')).sort();
const browser = await launchBrowser();
let passed = 0;
let failed = 0;
try {
  for (const file of files) {
    const { tests } = await import(pathToFileURL(join(folder, file)).href);
    for (const test of tests) {
      const name = `${file} › ${test.name}`;
      if (filter && !name.includes(filter)) continue;
      const started = Date.now();
      let timer;
      try {
        await Promise.race([
          test.run(browser),
          new Promise((_, reject) => {
            timer = setTimeout(() => reject(new Error(`timed out after ${TIMEOUT_MS} ms`)), TIMEOUT_MS);
          }),
        ]);
        passed += 1;
        console.log(`  ✓ ${name} (${Date.now() - started} ms)`);
      } catch (error) {
        failed += 1;
        console.log(`  ✗ ${name}\n    ${String(error && error.stack ? error.stack : error).split('\n').join('\n    ')}`);
      } finally {
        clearTimeout(timer);
      }
    }
  }
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
