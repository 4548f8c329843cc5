// Browser-test harness: the test host serving the built page on loopback, Debian's chromium driven
// by playwright-core, and the desktop invoker forwarded to the host's real dispatcher.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BUILD = join(ROOT, 'build');
export const SCREENSHOTS = join(BUILD, 'screenshots');

// The features playwright-core disables at every launch (its own --disable-features, which a second
// one given here replaces, so they are repeated; tests/e2e/browser_flags.e2e.mjs checks that none is
// lost), then the browser's own work that no test shows: each new window (a context's first page)
// preloads the address bar's popups, two pages of its own in a renderer of their own, and a spare
// renderer is kept ready for a next site. A page opened cost seconds of processor before these went.
export const PLAYWRIGHT_DISABLED_FEATURES = Object.freeze([
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'MediaRouter',
  'PaintHolding',
  'SuppressFullscreenFromUnfocusedView',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'TcpPortRandomizationWin',
  'OptimizationHints',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
  'msForceBrowserSignIn',
  'msEdgeUpdateLaunchServicesPreferredVersion',
]);
export const UNSHOWN_BROWSER_WORK = Object.freeze(['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup', 'SpareRendererForSitePerProcess']);

export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  `--disable-features=${[...PLAYWRIGHT_DISABLED_FEATURES, ...UNSHOWN_BROWSER_WORK].join(',')}`,
];

// The same invoker the window injects, forwarding to the test host; top frame only.
export const INVOKER_INIT_SCRIPT = `(() => {
  if (window.top !== window) return;
  const invoke = (cmd, args) =>
    fetch('/__test/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }),
    })
      .then((response) => response.json())
      .then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error)));
  const fixed = (value) => ({ value: Object.freeze(value), writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__TALVEK_INTERNALS__', fixed({ invoke }));
  Object.defineProperty(window, '__TALVEK_SHELL__', fixed({ core: Object.freeze({ invoke }) }));
})();`;

/** A minimal environment whose HOME and XDG folders all lie in `home` (created when missing). */
export function homeEnvironment(home) {
  for (const folder of ['data', 'cache', 'config']) mkdirSync(join(home, folder), { recursive: true });
  return {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
}

/**
 * Starts talvek-testhost on a free loopback port (or `port`: a host started again on the same
 * address serves the same origin, so the page finds its database) with its own temporary HOME.
 * @param {{ env?: Record<string, string>, home?: string, port?: number }} [options]
 */
export async function startTesthost(options = {}) {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'talvek-e2e-'));
  const ownsHome = options.home === undefined;
  const env = { ...homeEnvironment(home), ...options.env };
  const child = spawn(join(BUILD, 'talvek-testhost'), ['--port', String(options.port ?? 0)], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('talvek-testhost did not start')), 10000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
    child.once('exit', (code) => reject(new Error(`talvek-testhost exited (${code})`)));
  });
  return {
    url,
    home,
    async stop() {
      // Killed is not yet gone: its port and folders are free once it has exited.
      const gone = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((r) => child.once('exit', r));
      child.kill('SIGKILL');
      await gone;
      if (ownsHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Runs `run` with a fresh test host, stopped afterwards whatever happens. */
export async function withHost(run, options) {
  const host = await startTesthost(options);
  try {
    await run(host);
  } finally {
    await host.stop();
  }
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
}

let lan_browser = null;

/**
 * A collaborator's browser: it reaches the owner as "owner.test" (loopback), so its pages are not a
 * secure context. One chromium serves every test of a worker process (launching one costs seconds
 * on a loaded machine): each test gets its own handle, whose contexts are its own, and whose
 * close() closes them alone.
 */
export async function launchLanBrowser() {
  if (!lan_browser?.isConnected()) {
    lan_browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...CHROMIUM_FLAGS, '--host-resolver-rules=MAP owner.test 127.0.0.1'] });
  }
  const shared = lan_browser;
  const contexts = new Set();
  return {
    async newContext(options) {
      const context = await shared.newContext(options);
      contexts.add(context);
      context.once('close', () => contexts.delete(context));
      return context;
    },
    contexts: () => [...contexts],
    isConnected: () => shared.isConnected(),
    async close() {
      await Promise.all([...contexts].map((context) => context.close().catch(() => {})));
    },
  };
}

/** Closes the collaborators' browser the tests of this process shared, if any. */
export async function closeLanBrowser() {
  const shared = lan_browser;
  lan_browser = null;
  await shared?.close().catch(() => {});
}

/** A collaborator's Android phone, upright. */
export const PHONE_CONTEXT = Object.freeze({
  viewport: { width: 360, height: 740 },
  hasTouch: true,
  isMobile: true,
  userAgent: 'Mozilla/5.0 (Linux; Android 13; SM-A145F) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36',
});

/**
 * The synchronisation periods every test page starts with (web/team/sync_periods.ts): a quarter of
 * the users' own, so that a story across the owner and members, which waits on their ticks again and
 * again, is not ruled by them. A page never runs two synchronisations at once, so a tick shorter
 * than a request on a loaded machine only starts the next run when the last has ended. A story
 * about the users' own periods opens its pages with `periods: null`.
 */
export const QUICK_PERIODS = Object.freeze({ ownerTickMs: 500, collaboratorTickMs: 1_000, joinPollMs: 300 });

/** The context's pages start with these synchronisation periods. */
export function givePeriods(context, periods) {
  return context.addInitScript((p) => {
    if (window.top === window) Object.defineProperty(window, '__TALVEK_TEST_PERIODS__', { value: Object.freeze(p) });
  }, periods);
}

/**
 * A new browser context with the desktop invoker, and a page opened on `url`. `periods` gives the
 * team's pages their synchronisation periods before the page starts: QUICK_PERIODS unless told,
 * null for the users' own.
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 * @param {import('playwright-core').BrowserContextOptions & { invoker?: boolean, periods?: Record<string, number> }} [options]
 */
export async function openPage(browser, url, options = {}) {
  const { invoker = true, periods = QUICK_PERIODS, ...contextOptions } = options;
  const context = await browser.newContext(contextOptions);
  if (invoker) await context.addInitScript(INVOKER_INIT_SCRIPT);
  if (periods) await givePeriods(context, periods);
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

/**
 * A page at a given size whose stored theme starts as `theme`, for screenshots.
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 * @param {{ width: number, height: number, theme: string, invoker?: boolean }} options
 */
export async function openThemedPage(browser, url, { width, height, theme, invoker = false }) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript((t) => {
    if (!localStorage.getItem('talvek-theme')) localStorage.setItem('talvek-theme', t);
  }, theme);
  if (invoker) await context.addInitScript(INVOKER_INIT_SCRIPT);
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

/** The phone and desktop sizes screenshots are taken at. */
export const SHOT_SIZES = Object.freeze([
  [390, 844],
  [1280, 800],
]);

/**
 * A walk of screens at several sizes in both themes as one test per size and theme, so that each
 * stays short: `run(browser, [width, height], theme)` for each, named "<name> at WxH, light|dark".
 */
export function eachSizeAndTheme(name, sizes, run) {
  return sizes.flatMap(([width, height]) =>
    ['clair', 'sombre'].map((theme) => ({
      name: `${name} at ${width}x${height}, ${theme === 'clair' ? 'light' : 'dark'}`,
      run: (browser) => run(browser, [width, height], theme),
    })),
  );
}
