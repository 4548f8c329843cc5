// The production bridge in the page, through the test host's real dispatcher: a saved document
// lands in the Documents folder of HOME, and WhatsApp addresses reach the link handler exactly.
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { ROOT, startTesthost, openPage, assert, assertEqual } from './harness.mjs';

// The bridge module as one script for the page (test only: the application bundles it itself).
async function bridgeScript() {
  const output = await build({
    configFile: false,
    logLevel: 'warn',
    root: ROOT,
    build: {
      write: false,
      minify: false,
      lib: { entry: join(ROOT, 'web/bridge/index.ts'), formats: ['iife'], name: 'TalvekBridge' },
    },
  });
  const chunks = (Array.isArray(output) ? output[0] : output).output;
  return chunks.find((chunk) => chunk.type === 'chunk').code;
}

// A folder holding a stand-in xdg-open that appends each argument it receives to a log.
function stubXdgOpen() {
  const folder = mkdtempSync(join(tmpdir(), 'talvek-xdg-'));
  const log = join(folder, 'xdg-open.log');
  writeFileSync(log, '');
  writeFileSync(join(folder, 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`);
  chmodSync(join(folder, 'xdg-open'), 0o755);
  return { folder, log };
}

/** The stub's lines once there are `count` (or all there are after 30 s, a wait for a process to start). */
async function waitForLines(log, count) {
  for (let i = 0; i < 1200; i += 1) {
    const lines = readFileSync(log, 'utf8').split('\n').filter(Boolean);
    if (lines.length >= count) return lines;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return readFileSync(log, 'utf8').split('\n').filter(Boolean);
}

async function withBridgePage(browser, run) {
  const stub = stubXdgOpen();
  const host = await startTesthost({ env: { PATH: `${stub.folder}:${process.env.PATH ?? '/usr/bin:/bin'}` } });
  try {
    const { context, page } = await openPage(browser, host.url);
    await page.addScriptTag({ content: await bridgeScript() });
    await run({ page, context, home: host.home, log: stub.log });
    await context.close();
  } finally {
    await host.stop();
    rmSync(stub.folder, { recursive: true, force: true });
  }
}

export const tests = [
  {
    name: 'a save from the page lands in Documents/TALVEK Foyora and the page shows where',
    async run(browser) {
      await withBridgePage(browser, async ({ page, home, log }) => {
        const result = await page.evaluate(async () => {
          const bridge = window.TalvekBridge;
          const saved = await bridge.save_file('Fiche Ana.pdf', 'application/pdf', bridge.text_to_base64('%PDF-1.4 Reçu'));
          const line = document.createElement('p');
          line.id = 'message-ligne';
          line.textContent = saved.message;
          document.body.append(line);
          return { saved, platform: bridge.platform_name() };
        });
        const expected = join(home, 'Documents', 'TALVEK Foyora', 'Fiche Ana.pdf');
        assertEqual(result.platform, 'windows', 'the desktop path is taken');
        assertEqual(result.saved.chemin, expected, 'saved path');
        assertEqual(readFileSync(expected, 'utf8'), '%PDF-1.4 Reçu', 'saved bytes');
        const shown = await page.locator('#message-ligne').textContent();
        assertEqual(shown, `Fichier enregistré dans : ${expected}`, 'message line');
        assertEqual(readFileSync(log, 'utf8'), '', 'nothing opened without open-after');

        const reopened = await page.evaluate(() => window.TalvekBridge.save_file('Fiche Ana.pdf', 'application/pdf', 'QUJD', true));
        assertEqual(reopened.ok, true, 'second save');
        assertEqual(readFileSync(expected, 'utf8'), 'ABC', 'the same name is replaced');
        assertEqual(await waitForLines(log, 1), [expected], 'open-after hands the path to xdg-open');

        const refused = await page.evaluate(() => window.TalvekBridge.save_file('x.pdf', 'application/pdf', 'QU*D'));
        assertEqual(refused, { ok: false, message: "Échec d'enregistrement Windows : Caractère base64 invalide" }, 'refusal');
        assert(!existsSync(join(home, 'Documents', 'TALVEK Foyora', 'x.pdf')), 'nothing written on a refusal');
      });
    },
  },
  {
    name: 'a WhatsApp open reaches xdg-open with the exact address, with and without a number',
    async run(browser) {
      await withBridgePage(browser, async ({ page, context, log }) => {
        const text = "*Foyer l'Espérance — Enfant*\n- Frais : 15 000 FCFA & repas ? #1";
        // xdg-open runs apart from the command: the second open waits until the first reached it.
        const open = (numero) => page.evaluate(([message, n]) => (n ? window.TalvekBridge.open_whatsapp(message, n) : window.TalvekBridge.open_whatsapp(message)), [text, numero]);
        const results = [await open('+242 06-123 45 67')];
        await waitForLines(log, 1);
        results.push(await open(null));
        const encoded =
          '%2AFoyer%20l%27Esp%C3%A9rance%20%E2%80%94%20Enfant%2A%0A-%20Frais%20%3A%2015%20000%20FCFA%20%26%20repas%20%3F%20%231';
        const withNumber = `https://wa.me/242061234567?text=${encoded}`;
        const withoutNumber = `https://wa.me/?text=${encoded}`;
        assertEqual(results.map((r) => r.url), [withNumber, withoutNumber], 'addresses');
        assertEqual(
          results[0].message,
          "WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp.",
          'message',
        );
        assertEqual(await waitForLines(log, 2), [withNumber, withoutNumber], 'what xdg-open received');
        assertEqual(context.pages().length, 1, 'no browser window opened as a fallback');
      });
    },
  },
];
