// Every screen read by an accessibility engine (axe-core, injected from node_modules, never
// shipped): at 1280x800 and 360x740, in the light and the dark theme, no violation that axe rates
// serious or critical. The screens of the table below are walked in order, in parts (PARTS) that
// each start on a fresh page; the collaborator's screens are walked on a phone's browser beside
// the owner's page.
// TALVEK_AXE_ALL=1 lists the moderate and minor violations too (none today), and fails on them.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, PHONE_CONTEXT, QUICK_PERIODS, assert, givePeriods, launchLanBrowser, openPage, startTesthost } from './harness.mjs';
import { ECONOMAT_TABLE, PIN, createOwner, fillStoreEntry, offerConflictOfSeveralVersions, openEconomat, putRows, readTable } from './app_steps.mjs';
import { holdPictureWorkers, progressiveJpeg } from './costly_pictures.mjs';
import { many_versions_conflict, show_stored_conflict } from './team_form_conflicts.e2e.mjs';
import { TEAM_STORY_LIMIT_MS } from './team_screens.e2e.mjs';

const AXE_SOURCE = readFileSync(join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const SIZES = [
  [1280, 800],
  [360, 740],
];
const THEMES = ['clair', 'sombre'];
const BLOCKING = new Set(['serious', 'critical']);

const MODULES = [
  { nom: 'Enfants Accueillis, Dossiers Sociaux & Santé', court: 'Enfants', objet: 'Enfant accueilli' },
  { nom: 'Scolarité, Apprentissage & Parrainages Scolaires', court: 'Scolarité', objet: 'Suivi scolaire pensionnaire' },
  { nom: 'Économat, Réfectoire & Dons en Nature', court: 'Économat', objet: "Entrée ou sortie d'économat" },
  { nom: 'Personnel Réduit, Gardes & Bénévoles', court: 'Personnel', objet: 'Membre du personnel ou bénévole' },
  { nom: 'Dons Financiers, Parrainages & Caisse Économe', court: 'Dons & Caisse', objet: 'Don financier ou opération économe' },
];

const phone = (page) => (page.viewportSize()?.width ?? 1280) < 640;
const desktop = (page) => (page.viewportSize()?.width ?? 1280) >= 1024;

/** Opens a screen the way its user does: the sidebar on a desktop, the modules drawer below 1,024 px. */
async function go(page, { sidebar, drawer }) {
  if (desktop(page)) {
    if (sidebar === 'Paramètres') await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
    else await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: sidebar, exact: true }).click();
  } else {
    await page.getByRole('button', { name: 'Menu principal' }).click();
    await page.getByRole('navigation', { name: 'Menu principal' }).getByRole('button', { name: drawer, exact: true }).click();
  }
}

async function openModuleList(page, m) {
  await go(page, { sidebar: m.nom, drawer: m.nom });
  await page.getByRole('searchbox', { name: `Rechercher dans ${m.nom}` }).waitFor();
}

async function backToList(page, m) {
  await page.locator('.talvek-mod-ctx-bar .talvek-ctx-back').click();
  await page.getByRole('searchbox', { name: `Rechercher dans ${m.nom}` }).waitFor();
}

async function openFirstSheet(page) {
  if (phone(page)) {
    await page.getByRole('button', { name: /^Actions pour / }).first().click();
    await page.getByRole('button', { name: 'Ouvrir la fiche détaillée' }).click();
  } else await page.getByRole('button', { name: 'Ouvrir', exact: true }).first().click();
  await page.locator('.talvek-fiche-grid').waitFor();
}

/** Opens the sheet of the record numbered `numero`: its row on a phone, its "Ouvrir" on a wider screen. */
async function openSheetOf(page, numero) {
  const ligne = page.locator('tbody tr').filter({ hasText: numero });
  if (phone(page)) await ligne.locator('td').nth(1).click();
  else await ligne.getByRole('button', { name: 'Ouvrir', exact: true }).click();
  await page.locator('.talvek-fiche-grid').waitFor();
}

/**
 * The screens, in the order one page walks them. Each step brings its page (the owner's, or the
 * collaborator's phone) onto the screen and returns it.
 */
const SCREENS = [
  ['assistant', async ({ owner }) => {
    await owner.getByText("Initialisation de l'appareil maître").waitFor();
    return owner;
  }],
  ['assistant, message', async ({ owner }) => {
    await owner.getByLabel('Identifiant du Propriétaire *').fill('Directrice');
    await owner.getByLabel('Code PIN personnel (6 chiffres) *').fill(PIN);
    await owner.getByLabel('Confirmez le code PIN *').fill('1');
    await owner.getByRole('button', { name: 'Configurer ma structure' }).click();
    await owner.getByRole('alert').waitFor();
    return owner;
  }],
  ['assistant, étape 2', async ({ owner }) => {
    await owner.getByLabel('Confirmez le code PIN *').fill(PIN);
    await owner.getByRole('button', { name: 'Configurer ma structure' }).click();
    await owner.getByLabel('Nom de votre structure').fill('Foyer Espérance');
    return owner;
  }],
  ['tableau de bord', async ({ owner }) => {
    await owner.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
    await owner.getByRole('heading', { name: /^Tableau de bord — / }).waitFor({ timeout: 30_000 });
    await owner.getByTestId('btn-charger-exemples').click();
    await owner.getByTestId('kpi-total').getByText('15', { exact: true }).waitFor();
    return owner;
  }],
  ['menu des modules', async ({ owner }) => {
    if (desktop(owner)) return null;
    await owner.getByRole('button', { name: 'Menu principal' }).click();
    await owner.getByRole('navigation', { name: 'Menu principal' }).waitFor();
    return owner;
  }],
  ...MODULES.flatMap((m) => [
    [`liste ${m.court}`, async ({ owner }) => {
      const tiroir = owner.getByRole('navigation', { name: 'Menu principal' });
      if (await tiroir.isVisible()) await tiroir.getByRole('button', { name: 'Fermer' }).click();
      await openModuleList(owner, m);
      return owner;
    }],
    [`formulaire ${m.court}, champs à revoir`, async ({ owner }) => {
      await owner.getByRole('button', { name: `Ajouter ${m.objet}` }).click();
      await owner.locator('.talvek-form-grid').waitFor();
      await owner.locator('.talvek-form-actions button[type="submit"]').click();
      await owner.locator('.talvek-form-grid .talvek-error').first().waitFor();
      return owner;
    }],
    [`fiche ${m.court}`, async ({ owner }) => {
      await backToList(owner, m);
      await openFirstSheet(owner);
      return owner;
    }],
  ]),
  ['liste après un enregistrement, sélection', async ({ owner }) => {
    await openModuleList(owner, MODULES[2]);
    await owner.getByRole('button', { name: `Ajouter ${MODULES[2].objet}` }).click();
    await fillStoreEntry(owner, 'ECO-2026-900');
    await owner.locator('.talvek-form-actions button[type="submit"]').click();
    await owner.getByText('Enregistrement créé avec succès.').waitFor();
    await owner.getByLabel('Sélectionner ECO-2026-900').check();
    return owner;
  }],
  ['confirmation de suppression', async ({ owner }) => {
    await owner.getByRole('button', { name: 'Supprimer (1)' }).click();
    await owner.getByRole('dialog', { name: 'Confirmer la suppression' }).waitFor();
    return owner;
  }],
  ['confirmation de suppression, fiche modifiée entre-temps', async ({ owner }) => {
    // The record changes under the open confirmation, as a member's applied edit would change it.
    const fiche = (await readTable(owner, ECONOMAT_TABLE)).find((r) => r.num_bon_economat === 'ECO-2026-900');
    await putRows(owner, ECONOMAT_TABLE, [{ ...fiche, designation_denree: 'Riz parfumé, 20 sacs', version_enregistrement: 2 }]);
    const dialog = owner.getByRole('dialog', { name: 'Confirmer la suppression' });
    await dialog.getByRole('button', { name: 'Confirmer la suppression' }).click();
    await dialog.getByTestId('suppression-modifiee').waitFor();
    return owner;
  }],
  ['menu de ligne', async ({ owner }) => {
    await owner.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Annuler' }).click();
    if (!phone(owner)) return null;
    await owner.getByRole('button', { name: /^Actions pour / }).first().click();
    await owner.getByRole('dialog', { name: /^Actions — / }).waitFor();
    return owner;
  }],
  ['menu de ligne, « Supprimer » sous le pointeur', async ({ owner }) => {
    if (!phone(owner)) return null;
    await owner.getByRole('dialog', { name: /^Actions — / }).getByRole('button', { name: 'Supprimer', exact: true }).hover();
    return owner;
  }],
  ['visualiseur A4', async ({ owner }) => {
    if (phone(owner)) await owner.getByRole('dialog', { name: /^Actions — / }).getByRole('button', { name: 'Fermer' }).click();
    await openFirstSheet(owner);
    await owner.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
    await owner.getByRole('dialog', { name: /^Visualiseur PDF A4 : / }).getByTestId('feuille-a4').first().waitFor();
    return owner;
  }],
  ['paramètres', async ({ owner }) => {
    // Open when the walk comes from the viewer, not when its part starts here.
    const viewer = owner.getByRole('button', { name: 'Fermer le visualiseur documentaire' });
    if (await viewer.isVisible()) await viewer.click();
    await go(owner, { sidebar: 'Paramètres', drawer: 'Paramètres' });
    await owner.getByTestId('ecran-parametres').waitFor();
    return owner;
  }],
  ['sauvegarde', async ({ owner }) => {
    await owner.getByTestId('btn-exporter-sauvegarde').click();
    await owner.getByTestId('modal-sauvegarde').waitFor();
    return owner;
  }],
  ['journal', async ({ owner }) => {
    await owner.getByRole('button', { name: 'Annuler' }).click();
    await go(owner, { sidebar: 'Audit', drawer: 'Journal SHA-256' });
    await owner.getByTestId('ecran-journal').waitFor();
    return owner;
  }],
  ['formation', async ({ owner }) => {
    await go(owner, { sidebar: 'Formation', drawer: 'Formation' });
    await owner.getByTestId('ecran-formation').waitFor();
    return owner;
  }],
  ['quiz', async ({ owner }) => {
    await owner.getByTestId('evaluer-module1').click();
    await owner.getByTestId('quiz-formation').waitFor();
    await owner.getByTestId('quiz-formation').locator('fieldset').first().locator('input[type="radio"]').first().check();
    return owner;
  }],
  ['aide', async ({ owner }) => {
    await go(owner, { sidebar: 'Aide', drawer: 'Aide interactive' });
    await owner.getByTestId('ecran-aide').waitFor();
    return owner;
  }],
  ['à propos', async ({ owner }) => {
    await go(owner, { sidebar: 'À propos', drawer: 'À propos' });
    await owner.getByTestId('ecran-apropos').waitFor();
    return owner;
  }],
  ['mises à jour', async ({ owner }) => {
    await go(owner, { sidebar: 'Mises à jour', drawer: 'Mises à jour & Nouveautés' });
    await owner.getByTestId('ecran-mises-a-jour').waitFor();
    return owner;
  }],
  ['équipe', async (a) => {
    const { owner } = a;
    await go(owner, { sidebar: 'Équipe', drawer: 'Équipe & Wi-Fi' });
    await owner.getByTestId('ecran-equipe').waitFor();
    await owner.getByTestId('btn-toggle-wifi').click();
    await owner.getByTestId('badge-serveur-wifi').filter({ hasText: "Partage d'équipe actif" }).waitFor();
    await owner.getByTestId('collab-nom').fill('Aline Mabika');
    await owner.getByTestId('btn-creer-collab').click();
    a.code = (await owner.getByTestId('code-invitation-genere').textContent()).trim();
    return owner;
  }],
  ['rejoindre (téléphone)', async (a) => {
    const statut = JSON.parse(await a.owner.evaluate(() => window.__TALVEK_SHELL__.core.invoke('etat_serveur_wifi', {})));
    const { width, height } = a.owner.viewportSize();
    const { context, page } = await openPage(a.phones, `http://owner.test:${statut.port}/rejoindre-equipe?invite=${a.code}&express=1`, {
      ...(width < 640 ? PHONE_CONTEXT : {}),
      viewport: { width, height },
      invoker: false,
    });
    a.phoneContext = context;
    a.phone = page;
    await page.getByTestId('wifi-input-code').waitFor();
    return page;
  }],
  ['attente (téléphone)', async ({ phone: p }) => {
    await p.getByTestId('btn-verifier-invitation-wifi').click();
    await p.getByTestId('bloc-attente-approbation-wifi').waitFor();
    return p;
  }],
  ['conflit (téléphone)', async ({ owner, phone: p }) => {
    await owner.getByTestId('btn-accepter-demande-wifi').click();
    await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 15_000 });
    const local = { id: 'e2e-conflit', num_bon_economat: 'ECO-CONF-1', designation_denree: 'Riz de la cuisine', version_enregistrement: 2 };
    const conflit = { id: local.id, table: 'economat_vivres_dons_nature', source: 'wifi', local, distant: { ...local, designation_denree: 'Riz du magasin', version_enregistrement: 3 } };
    await p.evaluate((c) => localStorage.setItem('talvek-wifi-conflits', JSON.stringify([c])), conflit);
    await p.reload();
    await p.getByTestId('modal-conflits-sync').waitFor({ timeout: 15_000 });
    return p;
  }],
  ['conflit, fiche supprimée sur ce téléphone (téléphone)', async ({ phone: p }) => {
    // A record the owner serves, deleted on this phone while the owner changed it.
    const conflit = await p.evaluate(async () => {
      const token = sessionStorage.getItem('talvek-wifi-secondary-token');
      const r = await fetch('/api/wifi/snapshot', { headers: { Authorization: `Bearer ${token}` } }).then((x) => x.json());
      const table = 'economat_vivres_dons_nature';
      // Any record the owner serves: this part of the walk starts from the examples.
      const servie = r.tables[table]?.[0];
      if (!servie) throw new Error('the owner serves no record of the economat');
      const suppression_locale = { table, id: servie.id, deleted_at: new Date().toISOString(), deleted_by: r.compte.identifiant };
      return { id: servie.id, table, source: 'wifi', local: { id: servie.id }, suppression_locale, distant: servie };
    });
    await p.evaluate((c) => localStorage.setItem('talvek-wifi-conflits', JSON.stringify([c])), conflit);
    await p.reload();
    await p.getByTestId('modal-conflits-sync').getByText('Ma suppression').waitFor({ timeout: 15_000 });
    return p;
  }],
  ['équipe, membre connecté', async ({ owner }) => {
    await owner.getByText('Collaborateurs connectés (1)').waitFor({ timeout: 15_000 });
    return owner;
  }],
  ['bannière, poste patron injoignable (téléphone)', async ({ phone: p, phoneContext }) => {
    await p.getByTestId('modal-conflits-sync').getByRole('button', { name: 'Reporter' }).click();
    await phoneContext.route('**/api/wifi/**', (route) => route.abort());
    await openEconomat(p);
    await p.getByRole('button', { name: `Ajouter ${MODULES[2].objet}` }).click();
    await fillStoreEntry(p, 'ECO-2026-950');
    await p.locator('.talvek-form-actions button[type="submit"]').click();
    await p.getByTestId('message-poste-injoignable').waitFor({ timeout: 15_000 });
    return p;
  }],
  ['reprise après rechargement, poste patron injoignable (téléphone)', async ({ phone: p }) => {
    await p.reload();
    await p.getByTestId('ecran-reprise-session').waitFor({ timeout: 15_000 });
    return p;
  }],
  ['retour du poste patron après rechargement (téléphone)', async ({ phone: p, phoneContext }) => {
    await phoneContext.unroute('**/api/wifi/**');
    await p.getByTestId('message-retour-poste').waitFor({ timeout: 15_000 });
    // The conflict put off before comes back with the session.
    await p.getByTestId('modal-conflits-sync').getByRole('button', { name: 'Reporter' }).click();
    return p;
  }],
  ['rejoindre après Déconnexion (téléphone)', async ({ phone: p }) => {
    await p.getByTestId('btn-deconnexion-wifi').click();
    await p.getByTestId('bloc-retour-equipe').waitFor();
    return p;
  }],
  ['conflit à plusieurs versions (patron)', async ({ owner }) => {
    // A record deleted here that two members edited: the dialog offers each member's version.
    const dialog = await offerConflictOfSeveralVersions(owner);
    await dialog.getByRole('button', { name: 'Restaurer avec la version de Aline Mabika' }).waitFor();
    return owner;
  }],
  ['verrouillage', async ({ owner }) => {
    await owner.getByTestId('modal-conflits-sync').getByRole('button', { name: 'Reporter' }).click();
    await owner.getByRole('button', { name: 'Verrouiller la session' }).click();
    await owner.getByLabel('Code PIN (6 chiffres) *').waitFor();
    return owner;
  }],
  ['verrouillage, code erroné', async ({ owner }) => {
    await owner.getByLabel('Code PIN (6 chiffres) *').fill('000000');
    await owner.getByRole('button', { name: "Déverrouiller l'application" }).click();
    await owner.getByRole('alert').waitFor({ timeout: 30_000 });
    return owner;
  }],
];

/**
 * A second walk, on a fresh owner with the examples: each settings tab chosen, the questions
 * before leaving a form, and the conflict dialog of several versions opened again from its banner.
 */
const DIALOG_SCREENS = [
  ['paramètres', async ({ owner }) => {
    await createOwner(owner);
    await owner.getByTestId('btn-charger-exemples').click();
    await owner.getByTestId('kpi-total').getByText('15', { exact: true }).waitFor();
    await go(owner, { sidebar: 'Paramètres', drawer: 'Paramètres' });
    await owner.getByTestId('ecran-parametres').waitFor();
    return owner;
  }],
  ...[
    ['identite', 'Identité'],
    ['visuels', 'Visuels A4'],
    ['orientation', 'Orientation'],
    ['affichage', 'Affichage'],
  ].map(([id, onglet]) => [`paramètres, onglet ${onglet}`, async ({ owner }) => {
    await owner.getByTestId(`param-tab-${id}`).click();
    await owner.getByRole('tab', { name: onglet, selected: true }).waitFor();
    await owner.getByTestId('param-tab-tous').waitFor();
    return owner;
  }]),
  ['paramètres, onglet Visuels A4, un logo en lecture', async ({ owner }) => {
    await owner.getByTestId('param-tab-visuels').click();
    await owner.getByRole('tab', { name: 'Visuels A4', selected: true }).waitFor();
    // Its worker held: read until the time bound, far longer than the engine takes to check the page.
    await holdPictureWorkers(owner);
    await owner.getByTestId('import-logoDataUrl').setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: progressiveJpeg(2400, 1800, { bands: 1, bits: 3 }) });
    await owner.getByTestId('lecture-logoDataUrl').getByText("Lecture de l'image…").waitFor();
    return owner;
  }],
  ['formulaire, question avant de revenir à la liste', async ({ owner }) => {
    await openModuleList(owner, MODULES[2]);
    await owner.getByRole('button', { name: `Ajouter ${MODULES[2].objet}` }).click();
    await owner.locator('#f-num_bon_economat').fill('ECO-2026-960');
    await owner.locator('.talvek-mod-ctx-bar .talvek-ctx-back').click();
    await owner.getByRole('dialog', { name: 'Modifications non enregistrées' }).waitFor();
    return owner;
  }],
  ['formulaire, question avant de changer d\'écran', async ({ owner }) => {
    await owner.getByRole('dialog', { name: 'Modifications non enregistrées' }).getByRole('button', { name: 'Continuer la saisie' }).click();
    await go(owner, { sidebar: 'Aide', drawer: 'Aide interactive' });
    await owner.getByRole('dialog', { name: 'Quitter le formulaire en cours' }).waitFor();
    return owner;
  }],
  ['aide, formulaire quitté', async ({ owner }) => {
    await owner.getByRole('dialog', { name: 'Quitter le formulaire en cours' }).getByRole('button', { name: 'Quitter sans enregistrer' }).click();
    await owner.getByTestId('ecran-aide').waitFor();
    return owner;
  }],
  ['conflit à plusieurs versions (patron)', async ({ owner }) => {
    await offerConflictOfSeveralVersions(owner);
    return owner;
  }],
  ['conflit à plusieurs versions, redemandé après une nouvelle version (patron)', async ({ owner }) => {
    // A third member's version is stored while the dialog shows two: the choice asks again.
    const [ligne] = await readTable(owner, 'conflits_proprietaire');
    const record = { ...ligne.conflit.versions[0].record, designation_denree: 'Riz de la réserve', version_enregistrement: 3, op_uuid: 'op-awa' };
    const versions = [...ligne.conflit.versions, { auteur: 'awa', recu_le: '2026-12-14T10:10:00.000Z', record }];
    await putRows(owner, 'conflits_proprietaire', [{ ...ligne, conflit: { ...ligne.conflit, versions, distant: record, auteur: 'awa' } }]);
    const dialog = owner.getByTestId('modal-conflits-sync');
    await dialog.getByRole('button', { name: /^Restaurer avec la version de / }).first().click();
    await dialog.getByTestId('conflit-arrivee').waitFor();
    return owner;
  }],
  ['conflit à plusieurs versions, rouvert depuis la bannière (patron)', async ({ owner }) => {
    const dialog = owner.getByTestId('modal-conflits-sync');
    await dialog.getByRole('button', { name: 'Reporter' }).click();
    await dialog.waitFor({ state: 'detached' });
    await owner.getByTestId('btn-conflits-resoudre').click();
    await dialog.getByRole('button', { name: /^Restaurer avec la version de / }).first().waitFor();
    return owner;
  }],
];

/** axe-core's violations on the page as it stands, in both themes. */
async function violations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE_SOURCE);
  const found = [];
  const initial = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  for (const theme of THEMES) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    const resultat = await page.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ['violations'] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, cibles: v.nodes.slice(0, 4).map((n) => `${n.target.join(' ')} — ${n.failureSummary?.split('\n').slice(1, 2).join('')}`) }));
    });
    for (const v of resultat) found.push({ theme, ...v });
  }
  await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t ?? 'clair'), initial);
  return found;
}

/** A fresh owner with the examples, on the dashboard: where a part of the walk may start. */
async function owner_with_examples({ owner }) {
  await createOwner(owner);
  await owner.getByTestId('btn-charger-exemples').click();
  await owner.getByTestId('kpi-total').getByText('15', { exact: true }).waitFor();
}

/** The same, with Aline Mabika invited, so that the dialogs name her. */
async function owner_with_a_member(a) {
  await owner_with_examples(a);
  const { owner } = a;
  await go(owner, { sidebar: 'Équipe', drawer: 'Équipe & Wi-Fi' });
  await owner.getByTestId('collab-nom').fill('Aline Mabika');
  await owner.getByTestId('btn-creer-collab').click();
  await owner.getByTestId('message-equipe').filter({ hasText: 'Invitation prête pour Aline Mabika' }).waitFor();
}

/**
 * The walk of SCREENS in parts that run as tests of their own: each part starts at the screen it
 * names, on a fresh owner its `prelude` brings there, and walks up to the next part's first screen.
 * A screen added to the table joins the part it falls in.
 */
const PARTS = [
  { from: 'assistant', what: 'wizard, dashboard, the first module' },
  { from: `liste ${MODULES[1].court}`, what: 'the second module', prelude: owner_with_examples },
  { from: `liste ${MODULES[2].court}`, what: 'the third and fourth modules', prelude: owner_with_examples },
  { from: `liste ${MODULES[4].court}`, what: 'the fifth module', prelude: owner_with_examples },
  { from: 'liste après un enregistrement, sélection', what: 'selection, A4 viewer', prelude: owner_with_examples },
  { from: 'paramètres', what: 'settings, backup, journal', prelude: owner_with_examples },
  { from: 'formation', what: 'training, quiz, help, about, updates', prelude: owner_with_examples },
  { from: 'équipe', what: "team and the phone's screens", prelude: owner_with_examples, lan: true },
  { from: 'conflit à plusieurs versions (patron)', what: "the owner's conflict dialog, the lock", prelude: owner_with_a_member },
];

function part_screens(i) {
  const first = i === 0 ? 0 : SCREENS.findIndex(([ecran]) => ecran === PARTS[i].from);
  const next = i + 1 < PARTS.length ? SCREENS.findIndex(([ecran]) => ecran === PARTS[i + 1].from) : SCREENS.length;
  if (first < 0 || next < first) throw new Error(`no part of the walk starts at ${PARTS[i].from}`);
  return SCREENS.slice(first, next);
}

/** Walks `ecrans` at one size, after `prelude`, and lists what axe finds there that blocks. */
async function walk(browser, [width, height], ecrans, { lan = false, prelude = null } = {}) {
  const host = await startTesthost();
  const phones = lan ? await launchLanBrowser() : null;
  const a = { phones };
  try {
    const { context, page } = await openPage(browser, host.url, width < 640 ? { ...PHONE_CONTEXT, viewport: { width, height } } : { viewport: { width, height } });
    a.owner = page;
    if (prelude) await prelude(a);
    const fautes = [];
    for (const [ecran, ouvrir] of ecrans) {
      const cible = await ouvrir(a);
      if (!cible) continue;
      for (const v of await violations(cible)) {
        const ligne = `${ecran} [${v.theme}] ${v.impact} ${v.id}: ${v.help}\n      ${v.cibles.join('\n      ')}`;
        if (process.env.TALVEK_AXE_ALL || BLOCKING.has(v.impact)) fautes.push(ligne);
      }
    }
    await a.phoneContext?.close();
    await context.close();
    assert(fautes.length === 0, `accessibility violations at ${width}x${height}:\n    ${fautes.join('\n    ')}`);
  } finally {
    await phones?.close();
    await host.stop();
  }
}

export const tests = SIZES.flatMap((taille) => [
  ...PARTS.map((part, i) => ({
    name: `every screen meets WCAG AA at ${taille.join('x')} in both themes (axe-core, serious and critical): ${part.what}`,
    // The part with a phone waits on the team's exchanges, as the stories across devices do.
    ...(part.lan ? { timeout: TEAM_STORY_LIMIT_MS } : {}),
    run: (browser) => walk(browser, taille, part_screens(i), part),
  })),
  {
    name: `every settings tab, the questions before leaving a form and the conflict dialog meet WCAG AA at ${taille.join('x')} in both themes`,
    run: (browser) => walk(browser, taille, DIALOG_SCREENS),
  },
]);

/** The owner's conflict dialog with twelve members' versions of a record a member deleted, at each size. */
const many_versions = {
  name: 'the conflict dialog with twelve versions meets WCAG AA at 1280x800 and 360x740 in both themes (axe-core, serious and critical)',
  async run(browser) {
    const host = await startTesthost();
    try {
      const { context, page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
      await createOwner(page);
      const dialog = await show_stored_conflict(page, many_versions_conflict(12, 'membre_01'));
      await dialog.getByRole('button', { name: 'Restaurer avec la version de Membre 12' }).waitFor();
      const fautes = [];
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        for (const v of await violations(page)) {
          if (process.env.TALVEK_AXE_ALL || BLOCKING.has(v.impact)) fautes.push(`${width}x${height} [${v.theme}] ${v.impact} ${v.id}: ${v.help}\n      ${v.cibles.join('\n      ')}`);
        }
      }
      await context.close();
      assert(fautes.length === 0, `accessibility violations:\n    ${fautes.join('\n    ')}`);
    } finally {
      await host.stop();
    }
  },
};

tests.push(many_versions);

/**
 * The states added since, on a fresh owner with a member's phone whose training screen's code
 * never arrives: the Plus drawer as a dialog and the owner's list after the member deleted the
 * record of its open sheet; on the phone, a screen whose code could not be fetched and its list
 * after the owner deleted the record of its open sheet.
 */
/** The owner adds a store entry through the module's form, and stays on its list. */
async function addStoreEntry(owner, numero) {
  await openModuleList(owner, MODULES[2]);
  await owner.getByRole('button', { name: `Ajouter ${MODULES[2].objet}` }).click();
  await fillStoreEntry(owner, numero);
  await owner.locator('.talvek-form-actions button[type="submit"]').click();
  await owner.getByText('Enregistrement créé avec succès.').waitFor();
}

const WITH_MEMBER = ['équipe, un membre', async (a) => {
  const { owner } = a;
  const plus = owner.getByRole('dialog', { name: 'Menu Plus' });
  if (await plus.isVisible()) await plus.getByRole('button', { name: 'Fermer' }).click();
  await go(owner, { sidebar: 'Équipe', drawer: 'Équipe & Wi-Fi' });
  await owner.getByTestId('btn-toggle-wifi').click();
  await owner.getByTestId('badge-serveur-wifi').filter({ hasText: "Partage d'équipe actif" }).waitFor();
  await owner.getByTestId('collab-role').selectOption('gestionnaire');
  await owner.getByTestId('collab-nom').fill('Aline Mabika');
  await owner.getByTestId('btn-creer-collab').click();
  const code = (await owner.getByTestId('code-invitation-genere').textContent()).trim();
  const statut = JSON.parse(await owner.evaluate(() => window.__TALVEK_SHELL__.core.invoke('etat_serveur_wifi', {})));
  const { width, height } = owner.viewportSize();
  a.phoneContext = await a.phones.newContext({ ...(width < 640 ? PHONE_CONTEXT : {}), viewport: { width, height } });
  await givePeriods(a.phoneContext, QUICK_PERIODS);
  // The training screen's code never reaches this phone.
  await a.phoneContext.route(/\/assets\/TrainingScreen-/, (route) => route.abort('internetdisconnected'));
  a.phone = await a.phoneContext.newPage();
  await a.phone.goto(`http://owner.test:${statut.port}/rejoindre-equipe?invite=${code}&express=1`);
  await a.phone.getByTestId('btn-verifier-invitation-wifi').click();
  await owner.getByTestId('btn-accepter-demande-wifi').click();
  await a.phone.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 15_000 });
  return null;
  }];

const OWNER_AFTER_DELETION = [
  ['tableau de bord', async ({ owner }) => {
    await createOwner(owner);
    return null;
  }],
  ['menu Plus', async ({ owner }) => {
    if (!phone(owner)) return null;
    await owner.getByRole('button', { name: 'Plus', exact: true }).click();
    await owner.getByRole('dialog', { name: 'Menu Plus' }).waitFor();
    return owner;
  }],
  WITH_MEMBER,
  ['liste, fiche supprimée par un membre (patron)', async ({ owner, phone: p }) => {
    await addStoreEntry(owner, 'ECO-A11Y-1');
    await openSheetOf(owner, 'ECO-A11Y-1');
    await openModuleList(p, MODULES[2]);
    await p.getByTestId('btn-sync-wifi-maintenant').click();
    await openSheetOf(p, 'ECO-A11Y-1');
    await p.locator('.talvek-card').getByRole('button', { name: 'Supprimer', exact: true }).click();
    await p.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
    await owner.getByText(/a été supprimée par Aline Mabika/).waitFor({ timeout: 15_000 });
    return owner;
  }],
];

const PHONE_AFTER_DELETION = [
  ['tableau de bord', async ({ owner }) => {
    await createOwner(owner);
    return null;
  }],
  WITH_MEMBER,
  ['écran non chargé (téléphone)', async ({ phone: p }) => {
    await go(p, { sidebar: 'Formation', drawer: 'Formation' });
    await p.getByRole('alert').filter({ hasText: "Cet écran n'a pas pu être chargé : le poste patron est injoignable" }).waitFor({ timeout: 10_000 });
    return p;
  }],
  ['liste, fiche supprimée par le patron (téléphone)', async ({ owner, phone: p }) => {
    await addStoreEntry(owner, 'ECO-A11Y-2');
    await openModuleList(p, MODULES[2]);
    await p.getByTestId('btn-sync-wifi-maintenant').click();
    await openSheetOf(p, 'ECO-A11Y-2');
    await owner.getByRole('checkbox', { name: 'Sélectionner ECO-A11Y-2' }).check();
    await owner.getByRole('button', { name: 'Supprimer (1)' }).click();
    await owner.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
    await p.getByTestId('btn-sync-wifi-maintenant').click();
    await p.getByText(/a été supprimée par Directrice/).waitFor({ timeout: 15_000 });
    return p;
  }],
];

for (const taille of SIZES) {
  tests.push(
    {
      name: `the Plus drawer and the owner's list after a member deleted the record of its open sheet meet WCAG AA at ${taille.join('x')} in both themes`,
      timeout: TEAM_STORY_LIMIT_MS,
      run: (browser) => walk(browser, taille, OWNER_AFTER_DELETION, { lan: true }),
    },
    {
      name: `a screen a phone could not load and its list after the owner deleted the record of its open sheet meet WCAG AA at ${taille.join('x')} in both themes`,
      timeout: TEAM_STORY_LIMIT_MS,
      run: (browser) => walk(browser, taille, PHONE_AFTER_DELETION, { lan: true }),
    },
  );
}
