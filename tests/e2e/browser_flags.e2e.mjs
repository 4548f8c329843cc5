// The browser the tests drive: it keeps every feature playwright-core turns off at a launch (the
// tests' own --disable-features replaces playwright's), and a context's page opens no page of the
// browser's own beside it (the address bar's popups) nor a spare renderer.
import { readFileSync, readdirSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, assert, assertEqual } from './harness.mjs';

/** Each process's parent and command line, read from /proc (chromium's children rewrite theirs as one line). */
function processes() {
  const found = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      found.set(Number(entry), { parent, line: readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').join(' ') });
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

/** The command lines of the processes below `root`. */
function below(root) {
  const all = processes();
  const found = [];
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.shift();
    for (const [child, { parent, line }] of all) {
      if (parent !== pid) continue;
      found.push(line);
      queue.push(child);
    }
  }
  return found;
}

/** This process's children now. */
const children = () => new Set([...processes()].filter(([, p]) => p.parent === process.pid).map(([pid]) => pid));

/**
 * A browser launched with `args` opens one context with one page: the features its renderers are
 * told are off, the browser's own pages beside the test's, and how many renderers run.
 */
async function one_page(args) {
  const before = children();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  // This browser's own process, apart from any other this worker runs.
  const [root] = [...children()].filter((pid) => !before.has(pid) && processes().get(pid)?.line.includes('chromium'));
  try {
    assert(root !== undefined, "the launched browser's process is found");
    const cdp = await browser.newBrowserCDPSession();
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto('data:text/html,<p>Foyer</p>');
    // The browser's own pages and its spare renderer come within a moment of the window's opening.
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    const { targetInfos } = await cdp.send('Target.getTargets');
    const renderers = below(root).filter((line) => line.includes('--type=renderer'));
    assert(renderers.length > 0, 'a renderer runs the page');
    const off = new Set(/--disable-features=(\S+)/.exec(renderers[0])?.[1].split(',') ?? []);
    return { off, own: targetInfos.filter((t) => t.type !== 'page').map((t) => t.url), renderers: renderers.length };
  } finally {
    await browser.close();
  }
}

export const tests = [
  {
    name: "the tests' browser keeps every feature playwright turns off, and opens no page of its own nor a spare renderer beside a context's page",
    async run() {
      const usual = await one_page(['--no-sandbox', '--disable-gpu']);
      const ours = await one_page(CHROMIUM_FLAGS);
      assert(usual.off.has('HttpsUpgrades'), `playwright's own list is read: ${[...usual.off].join(',')}`);
      assertEqual([...usual.off].filter((f) => !ours.off.has(f)), [], "playwright's features left on");
      // What the flags take away is there without them, so the check above reads a real difference.
      assert(usual.own.length > 0 && usual.renderers > 1, `without them the browser opens its own pages: ${usual.own.join(', ')}`);
      assertEqual(ours.own, [], "the browser's own pages");
      assertEqual(ours.renderers, 1, "renderers for one page");
    },
  },
];
