// Training in the real application: practice rows kept apart from the real ones, the graded quiz,
// a certificate saved into Documents, and the help screen with its guide.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { SCREENSHOTS, assert, assertEqual, SHOT_SIZES, eachSizeAndTheme, openPage, startTesthost, withHost } from './harness.mjs';
import { createOwner, readStores } from './app_steps.mjs';

const PIN = '246810';
const ECONOMAT = 'Économat, Réfectoire & Dons en Nature';
const ECONOMAT_TABLE = 'economat_vivres_dons_nature';
const BANNER = 'Mode formation — Données fictives isolées';
const RIGHT_ANSWERS = [0, 1, 1, 0, 1];

const startApplication = (page) => createOwner(page, 'Directrice', 'Foyer Espérance');

/** The economat's rows, the journal and the training results, read straight from the page's IndexedDB. */
async function readDatabase(page) {
  const stores = await readStores(page, [ECONOMAT_TABLE, 'journal', 'formation']);
  return { rows: stores[ECONOMAT_TABLE], journal: stores.journal, formation: stores.formation };
}

const sidebar = (page) => page.getByRole('navigation', { name: 'Navigation principale' });

async function openTraining(page) {
  await sidebar(page).getByRole('button', { name: 'Formation' }).click();
  await page.getByTestId('ecran-formation').waitFor();
}

async function answerQuiz(page, answers) {
  const quiz = page.getByTestId('quiz-formation');
  await quiz.waitFor();
  const groups = quiz.locator('fieldset');
  for (const [i, option] of answers.entries()) await groups.nth(i).locator('input[type="radio"]').nth(option).check();
  await page.getByTestId('soumettre-quiz-formation').click();
}

function pdfReading(path) {
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  return {
    pages: Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]),
    text: execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' '),
  };
}

/** A fresh host and a desktop page past the first-run wizard. */
async function withApplication(browser, body) {
  const host = await startTesthost();
  try {
    const { context, page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
    await startApplication(page);
    await body(page, host);
    await context.close();
  } finally {
    await host.stop();
  }
}

export const tests = [
  {
    name: 'training rows stay apart, the quiz is marked, and a certificate is saved into Documents',
    run: (browser) =>
      withApplication(browser, async (page, host) => {
        const before = await readDatabase(page);
        const realRows = (rows) => rows.filter((r) => r.est_formation !== true).length;

        await openTraining(page);
        await page.getByTestId('formation-module3').getByRole('button', { name: "S'entraîner en mode formation" }).click();
        await page.getByText(BANNER).waitFor();
        await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
        await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await page.locator('#f-num_bon_economat').fill('ECO-FORMATION-1');
        await page.locator('#f-designation_denree').fill('Riz parfumé');
        await page.locator('#f-provenance_don_achat').fill('Paroisse');
        await page.locator('#f-quantite_unites').fill('3');
        await page.locator('#f-valeur_estimee').fill('12500');
        await page.locator('.talvek-form-actions').getByRole('button', { name: 'Enregistrer', exact: true }).click();
        await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
        await page.getByText('ECO-FORMATION-1').first().waitFor();

        await page.getByRole('button', { name: 'Revenir au mode opérationnel' }).click();
        await page.getByText(BANNER).waitFor({ state: 'detached' });
        await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
        assertEqual(await page.getByText('ECO-FORMATION-1').count(), 0, 'the training record is gone from the list');

        const after = await readDatabase(page);
        const stored = after.rows.find((r) => r.num_bon_economat === 'ECO-FORMATION-1');
        assert(stored && stored.est_formation === true, 'the record is stored as a training row');
        assertEqual(realRows(after.rows), realRows(before.rows), 'the record count is unchanged');
        assertEqual(after.journal.length, before.journal.length, 'no journal entry');
        assert(!after.journal.some((e) => JSON.stringify(e).includes(stored.id)), 'the journal never names the record');

        // The practice count shows it; a failed quiz is refused a certificate.
        await openTraining(page);
        const card = page.getByTestId('formation-module1');
        await page.getByTestId('formation-module3').getByText("Fiches d'entraînement créées : 1").waitFor();
        await page.getByTestId('evaluer-module1').click();
        await page.getByTestId('soumettre-quiz-formation').click();
        await page.getByText("Répondez à l'ensemble des 5 questions avant de valider votre évaluation.").waitFor();
        await answerQuiz(page, [0, 1, 1, 2, 0]);
        await page.getByText('Note obtenue : 12/20 (3/5).', { exact: false }).waitFor();
        await card.getByText('À reprendre').waitFor();
        assertEqual(await page.getByTestId('certificat-module1').count(), 0, 'no certificate below the pass mark');

        await page.getByTestId('evaluer-module1').click();
        await answerQuiz(page, RIGHT_ANSWERS);
        await page.getByText('Évaluation réussie pour « Enfants Accueillis, Dossiers Sociaux & Santé » : 20/20', { exact: false }).waitFor();
        await card.getByText('Réussi').waitFor();
        await page.getByText('1 module(s) réussi(s) sur 5').waitFor();
        const [result] = (await readDatabase(page)).formation;
        assertEqual([result.note, result.etat], [20, 'reussi'], 'the stored result');

        await page.getByTestId('certificat-module1').click();
        const viewer = page.getByRole('dialog', { name: /Visualiseur PDF A4/ });
        await viewer.waitFor();
        await viewer.getByText('CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE').first().waitFor();
        await page.screenshot({ path: join(SCREENSHOTS, 'formation-certificat-1280x800.png') });
        await viewer.getByRole('button', { name: 'Enregistrer PDF' }).click();
        await viewer.getByRole('status').getByText('TALVEK Foyora', { exact: false }).waitFor({ timeout: 30_000 });
        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        const file = `Certificat-TALVEK-${result.reference}.pdf`;
        assert(existsSync(join(folder, file)), `${file} is in Documents (found ${existsSync(folder) ? readdirSync(folder) : 'nothing'})`);
        const pdf = pdfReading(join(folder, file));
        assertEqual(pdf.pages, 1, 'one page');
        assert(pdf.text.includes(result.reference) && pdf.text.includes('Note 20/20'), 'reference and mark in the PDF');
        await viewer.getByRole('button', { name: 'Fermer le visualiseur documentaire' }).click();

        // The diploma only once all five modules are passed.
        for (const id of ['module2', 'module3', 'module4']) {
          await page.getByTestId(`evaluer-${id}`).click();
          await answerQuiz(page, [0, 1, 1, 0, 0]);
          await page.getByTestId(`certificat-${id}`).waitFor();
        }
        assertEqual(await page.getByTestId('ouvrir-diplome-officiel').count(), 0, 'no diploma with four modules passed');
        await page.getByTestId('evaluer-module5').click();
        await answerQuiz(page, RIGHT_ANSWERS);
        await page.getByTestId('ouvrir-diplome-officiel').click();
        await viewer.getByText('DIPLÔME OFFICIEL TALVEK DE FIN DE FORMATION').first().waitFor();
        await page.screenshot({ path: join(SCREENSHOTS, 'formation-diplome-1280x800.png') });
        await viewer.getByRole('radio', { name: 'Paysage' }).click();
        await viewer.getByRole('button', { name: 'Enregistrer PDF' }).click();
        await viewer.getByRole('status').getByText('TALVEK Foyora', { exact: false }).waitFor({ timeout: 30_000 });
        const diploma = readdirSync(folder).find((f) => /^Diplome-TALVEK-DIPL-FYR-\d{4}\.pdf$/.test(f));
        assert(diploma, `the diploma is in Documents (found ${readdirSync(folder)})`);
        const diplomaPdf = pdfReading(join(folder, diploma));
        assertEqual(diplomaPdf.pages, 1, 'one landscape page');
        assert(diplomaPdf.text.includes('Intégralité des 5 modules métier'), 'the diploma names the whole course');
      }),
  },
  {
    name: 'locking ends training mode',
    run: (browser) =>
      withApplication(browser, async (page) => {
        await openTraining(page);
        await page.getByTestId('formation-module2').getByRole('button', { name: "S'entraîner en mode formation" }).click();
        await page.getByText(BANNER).waitFor();
        await page.getByRole('button', { name: 'Verrouiller la session' }).click();
        await page.getByLabel('Code PIN (6 chiffres) *').fill(PIN);
        await page.getByRole('button', { name: "Déverrouiller l'application" }).click();
        await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
        assertEqual(await page.getByText(BANNER).count(), 0, 'the banner is gone after unlocking');
      }),
  },
  {
    name: 'the help screen saves the user guide into Documents, with its sections in catalogue order',
    run: (browser) =>
      withApplication(browser, async (page, host) => {
        await sidebar(page).getByRole('button', { name: 'Aide', exact: true }).click();
        await page.getByTestId('btn-pdf-aide').click();
        const viewer = page.getByRole('dialog', { name: /Visualiseur PDF A4/ });
        await viewer.getByRole('button', { name: 'Enregistrer PDF' }).click();
        await viewer.getByRole('status').getByText('TALVEK Foyora', { exact: false }).waitFor({ timeout: 30_000 });
        const file = join(host.home, 'Documents', 'TALVEK Foyora', 'Guide-Aide-fyr.pdf');
        assert(existsSync(file), 'Guide-Aide-fyr.pdf is in Documents');
        const { text } = pdfReading(file);
        assert(text.includes('AIDE-FYR'), 'the guide carries its reference');
        const titles = ['1. TRAVAIL 100 %', '2. MISES À JOUR', '3. SAUVEGARDES', 'MODULE : ENFANTS', 'MODULE : SCOLARITÉ', 'MODULE : ÉCONOMAT', 'MODULE : PERSONNEL', 'MODULE : DONS'];
        const at = titles.map((t) => text.toUpperCase().indexOf(t));
        assert(at.every((p) => p >= 0), `every section title is there (${at})`);
        assertEqual([...at].sort((a, b) => a - b), at, 'the sections are in catalogue order');
      }),
  },
  ...eachSizeAndTheme(
    'training and help screens',
    SHOT_SIZES,
    (browser, [w, h], theme) =>
      withHost(async (host) => {
        const context = await browser.newContext({ viewport: { width: w, height: h } });
        await context.addInitScript((t) => localStorage.setItem('talvek-theme', t), theme);
        const page = await context.newPage();
        await page.goto(host.url);
        const shot = (name, fullPage = false) => page.screenshot({ path: join(SCREENSHOTS, `${name}-${w}x${h}-${theme}.png`), fullPage });
        await startApplication(page);
        const menu = async (label) => {
          if (w < 640) {
            await page.getByRole('button', { name: 'Menu principal' }).click();
            await page.getByRole('navigation', { name: 'Menu principal' }).getByRole('button', { name: label }).click();
          } else await sidebar(page).getByRole('button', { name: label, exact: true }).click();
        };
        await menu('Formation');
        await page.getByTestId('ecran-formation').waitFor();
        await shot('formation');
        await page.getByTestId('evaluer-module2').click();
        await page.getByTestId('quiz-formation').waitFor();
        await shot('formation-quiz', true);
        await page.getByTestId('sujet-pdf-module2').click();
        await page.getByRole('dialog', { name: /Visualiseur PDF A4/ }).waitFor();
        await shot('formation-sujet');
        await page.getByRole('button', { name: 'Fermer le visualiseur documentaire' }).click();
        await menu(w < 640 ? 'Aide interactive' : 'Aide');
        await page.getByTestId('ecran-aide').waitFor();
        await shot('aide', true);
        await page.getByRole('tab', { name: 'Scolarité' }).click();
        await shot('aide-module');
        await page.getByTestId('btn-pdf-aide').click();
        await page.getByRole('dialog', { name: /Visualiseur PDF A4/ }).waitFor();
        await shot('aide-guide');
        await context.close();
      }),
  ),
];
