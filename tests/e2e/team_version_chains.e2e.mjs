// The owner's conflict dialog with several versions of one member, none made from another: each is
// told apart by its heading (version, what it was made from, time), each choice's accessible name
// says which version it takes, and at a phone's width they are compared one at a time, picked from
// a list grouped by author, with nothing off to the side.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createOwner } from './app_steps.mjs';
import { ROOT, assert, assertEqual, openPage, withHost } from './harness.mjs';
import { covered, show_stored_conflict } from './team_form_conflicts.e2e.mjs';
import { DESKTOP, each_size_and_theme, shot } from './team_screens.e2e.mjs';

const TABLE = 'economat_vivres_dons_nature';
const MEMBER = 'Aline Mabika';
const AXE_SOURCE = readFileSync(join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

/**
 * A stored conflict over this PC's record with `n` versions of one member, the i-th made from the
 * owner's version i + 2 and numbered i + 3, a minute apart.
 */
function one_member_conflict(n) {
  const id = `e2e-chaines-${n}`;
  const versions = Array.from({ length: n }, (_, i) => {
    const quand = new Date(Date.UTC(2026, 11, 14, 10, i)).toISOString();
    return {
      auteur: MEMBER,
      recu_le: quand,
      depuis: `patron-${i + 2}`,
      base: i + 2,
      record: { id, op_uuid: `aline-${i + 1}`, num_bon_economat: 'ECO-CHAINES-1', designation_denree: `Riz, version ${i + 1} d'Aline`, quantite_unites: i + 2, version_enregistrement: i + 3, modifie_le: quand },
    };
  });
  const local = { id, op_uuid: 'patron-9', num_bon_economat: 'ECO-CHAINES-1', designation_denree: 'Riz du patron', quantite_unites: 1, version_enregistrement: n + 3, modifie_le: '2026-12-14T09:00:00.000Z' };
  return { id, table: TABLE, source: 'wifi', local, distant: versions.at(-1).record, auteur: MEMBER, versions };
}

/** The button that takes version i: its accessible name names the version and the owner's version it was made from. */
const take_button = (dialog, i) => dialog.getByRole('button', { name: new RegExp(`^Prendre la version de ${MEMBER} \\(v${i + 3}, depuis la v${i + 2} du poste patron, modifiée le `) });

/** The words of the field names cut across two lines: "médicame|nts" is one. */
const broken_words = (dialog) =>
  dialog.locator('.talvek-conflict-table tr > :first-child').evaluateAll((cells) =>
    cells.flatMap((cell) => {
      const texte = cell.firstChild;
      if (!texte || texte.nodeType !== Node.TEXT_NODE) return [];
      const coupes = [];
      for (const m of texte.data.matchAll(/\S+/g)) {
        const r = document.createRange();
        r.setStart(texte, m.index);
        r.setEnd(texte, m.index + m[0].length);
        const lignes = new Set([...r.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.top)));
        if (lignes.size > 1) coupes.push(m[0]);
      }
      return coupes;
    }),
  );

/** axe-core's serious and critical findings in the dialog, in the theme shown. */
async function axe_faults(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async () => {
    const r = await window.axe.run('[data-testid="modal-conflits-sync"]', { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes[0]?.target.join(' ')}`);
  });
}

/** What shows sideways beyond the comparison's box or the window. */
const sideways = (dialog) =>
  dialog.evaluate((d) => {
    const t = d.querySelector('.talvek-conflict-table');
    return { table: t.scrollWidth - t.clientWidth, page: document.documentElement.scrollWidth - document.documentElement.clientWidth };
  });

export const tests = [
  {
    name: "the owner's dialog with one member's two versions: each choice names its version, and at 390x844 each is compared in view, picked by author and time (screenshots, axe-core)",
    async run(browser) {
      await withHost(async (host) => {
        const { context, page: o } = await openPage(browser, host.url, DESKTOP);
        await createOwner(o);
        const dialog = await show_stored_conflict(o, one_member_conflict(2));

        // Side by side on a wide screen: two columns of hers, two choices that say which they take.
        for (const i of [0, 1]) assertEqual(await take_button(dialog, i).count(), 1, `one button takes her version ${i + 3}`);
        assertEqual(await dialog.getByRole('button', { name: /^Garder ma version locale \(v5\)$/ }).count(), 1, "this PC's choice names its version");
        const entetes = await dialog.locator('thead tr').first().locator('th').allTextContents();
        assert(entetes[2].startsWith(`Version de ${MEMBER} (v3, depuis la v2 du poste patron)`), `her first version headed: ${entetes[2]}`);
        assert(entetes[3].startsWith(`Version de ${MEMBER} (v4, depuis la v3 du poste patron)`), `her second version headed: ${entetes[3]}`);

        await o.setViewportSize({ width: 390, height: 844 });
        const liste = dialog.getByTestId('conflit-version-comparee');
        await liste.waitFor();
        assertEqual(await liste.locator('optgroup').getAttribute('label'), `Versions de ${MEMBER} (2)`, 'her versions grouped under her name');
        for (const i of [0, 1]) {
          await liste.selectOption(String(i));
          const colonnes = await dialog.locator('thead tr').first().locator('th').allTextContents();
          assertEqual(colonnes.length, 3, 'the field, this PC and the version compared');
          assert(colonnes[2].startsWith(`Version de ${MEMBER} (v${i + 3}, depuis la v${i + 2} du poste patron)`), `version ${i + 3} compared: ${colonnes[2]}`);
          await dialog.locator('tbody td').filter({ hasText: `Riz, version ${i + 1} d'Aline` }).waitFor();
          assertEqual(await take_button(dialog, i).count(), 1, `its choice shown, naming version ${i + 3}`);
          assertEqual(await take_button(dialog, 1 - i).count(), 0, 'only the compared version is offered');
          assertEqual(await sideways(dialog), { table: 0, page: 0 }, 'nothing off to the side');
          const caches = [
            ['values', dialog.locator('tbody td:not(:first-child)')],
            ['choices', dialog.locator('.talvek-conflict-choices button')],
          ];
          for (const [quoi, el] of caches) assertEqual(await covered(el), [], `version ${i + 3} at 390: ${quoi} readable`);
          assertEqual(await broken_words(dialog), [], 'no field name cut inside a word');
        }
        await liste.selectOption('0');
        await dialog.locator('.talvek-conflict-sheet').evaluate((e) => e.scrollTo(0, 0));
        await each_size_and_theme(
          o,
          [
            [1280, 800],
            [390, 844],
          ],
          async (tag) => {
            await shot(o, `equipe-conflit-deux-versions-membre-${tag}`);
            assertEqual(await axe_faults(o), [], `no serious accessibility fault at ${tag}`);
          },
        );
        await context.close();
      });
    },
  },
  {
    name: "the owner's dialog with forty versions of one member stays one phone wide: three columns, her versions listed once each under her name",
    async run(browser) {
      await withHost(async (host) => {
        const { context, page: o } = await openPage(browser, host.url, { viewport: { width: 390, height: 844 } });
        await createOwner(o);
        const dialog = await show_stored_conflict(o, one_member_conflict(40));
        const liste = dialog.getByTestId('conflit-version-comparee');
        await liste.waitFor();
        assertEqual(await dialog.locator('thead tr').first().locator('th').count(), 3, 'one version compared at a time');
        assertEqual(await liste.locator('optgroup').count(), 1, 'one group: hers');
        const options = await liste.locator('option').allTextContents();
        assertEqual(options.length, 40, 'each of her versions listed');
        assertEqual(new Set(options).size, 40, 'each told apart');
        await liste.selectOption('39');
        await take_button(dialog, 39).waitFor();
        assertEqual(await sideways(dialog), { table: 0, page: 0 }, 'nothing off to the side');
        await shot(o, 'equipe-conflit-quarante-versions-membre-390x844-clair');
        await context.close();
      });
    },
  },
];
