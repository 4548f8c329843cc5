// The module view mounted on its own in the page served by the test host, for browser tests and
// the list benchmark.
import { bundleEntry } from './storage_bundle.mjs';

/** Injects the bundle and mounts the view on the given module. */
export async function mountModuleView(page, options = {}) {
  await page.addScriptTag({ content: await bundleEntry('module_view_entry.tsx', 'foyoraView') });
  await page.waitForFunction(() => Boolean(window.__FOYORA_VIEW__));
  await page.evaluate((o) => window.__FOYORA_VIEW__.mount(o), options);
}
