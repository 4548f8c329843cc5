// Runs every tests/e2e/*.e2e.mjs file: each exports `tests`, a list of { name, run(browser) }.
// With TALVEK_E2E_CLAIMS naming a folder shared by several runners, each runner takes the files
// that no other has claimed yet (largest first), so that runners started together share the work.
import { closeSync, openSync, readdirSync, mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT, SCREENSHOTS, launchBrowser } from './harness.mjs';

const TIMEOUT_MS = 90_000;
const filter = process.argv[2];
const folder = join(ROOT, 'tests', 'e2e');
mkdirSync(SCREENSHOTS, { recursive: true });

const claims = process.env.TALVEK_E2E_CLAIMS;
const files = readdirSync(folder).filter((name) => name.endsWith('.e2e.mjs')).sort();
if (claims) files.sort((a, b) => statSync(join(folder, b)).size - statSync(join(folder, a)).size);

/** Whether this runner takes `file`: always alone, else only when no other runner took it first. */
function claim(file) {
  if (!claims) return true;
  try {
    closeSync(openSync(join(claims, file), 'wx'));
    return true;
  } catch {
    return false;
  }
}
const browser = await launchBrowser();
let passed = 0;
let failed = 0;
try {
  for (const file of files) {
    if (!claim(file)) continue;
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
// A runner that shares the files may find every one taken; the runners' sum must still count some.
process.exit(failed === 0 && (passed > 0 || claims) ? 0 : 1);
