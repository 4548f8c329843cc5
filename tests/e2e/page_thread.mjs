// How long a page's own work holds its thread. A timer's longest gap tells how long the page could
// not answer, but on a machine shared with other work it also counts the time the system gave to
// other processes; chromium's trace tells each task of the page's main thread with the time that
// thread actually ran, which is the page's own doing whatever else the machine runs.
import { startHeartbeat, stopHeartbeat } from './app_steps.mjs';
import { assert } from './harness.mjs';

const TASKS = new Set(['RunTask', 'ThreadControllerImpl::RunTask']);

/**
 * Runs `step` while the page is traced and a timer ticks every `tick` ms in it. Resolves to
 * `{ task, gap }`: the longest task of the page's main thread, in the time that thread ran, and the
 * longest gap between two ticks, in the time that went by (both in ms).
 * @param {import('playwright-core').Page} page
 */
export async function threadHeld(page, step, tick = 10) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['disabled-by-default-devtools.timeline', 'toplevel', '__metadata'] },
    transferMode: 'ReportEvents',
  });
  await startHeartbeat(page, tick);
  let gap;
  try {
    await step();
    gap = await stopHeartbeat(page);
  } finally {
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    await complete;
    await cdp.detach();
  }
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.ph === 'X' && TASKS.has(e.name) && mains.has(`${e.pid}:${e.tid}`) && typeof e.tdur === 'number');
  assert(tasks.length > 0, "the trace holds the tasks of the page's main thread, with their thread time");
  // Tens of thousands of tasks in a long trace: folded, never spread as arguments.
  const longest = tasks.reduce((most, e) => Math.max(most, e.tdur), 0);
  return { task: Math.round(longest / 1000), gap };
}
