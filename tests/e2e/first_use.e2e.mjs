// What a new user meets first, at phone and desktop widths: amounts typed with centimes, a filled
// amount re-typed from the keyboard, a form left open when the session locks, the wizard's PIN
// confirmation, a deletion from the phone list, the sticky header, widths and dark-theme contrast.
import { assert, assertEqual, openPage, withHost } from './harness.mjs';
import { ECONOMAT, ECONOMAT_TABLE, PIN, createOwner, putRows, readTable } from './app_steps.mjs';

const OTHER_PIN = '135790';
const ENFANTS = 'Enfants Accueillis, Dossiers Sociaux & Santé';
const ENFANTS_TABLE = 'enfants_pensionnaires_orphelinat';

const LAYOUTS = {
  '390x844': { context: { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true }, phone: true },
  '1280x800': { context: { viewport: { width: 1280, height: 800 } }, phone: false },
};

const heading = (page, text) => page.getByRole('heading', { name: text, exact: true });

async function openModule(page, phone, nom) {
  if (phone) await page.getByRole('button', { name: 'Menu principal' }).click();
  const menu = page.getByRole('navigation', { name: phone ? 'Menu principal' : 'Navigation principale' });
  await menu.getByRole('button', { name: nom }).first().click();
  await page.getByRole('searchbox', { name: `Rechercher dans ${nom}` }).waitFor();
}

/** A second active account with its PIN hashed as the application hashes it. */
async function addAccount(page, identifiant, pin) {
  const compte = await page.evaluate(async ([id, code]) => {
    const sel = new Uint8Array(16);
    crypto.getRandomValues(sel);
    const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
    const cle = await crypto.subtle.importKey('raw', new TextEncoder().encode(code), 'PBKDF2', false, ['deriveBits']);
    const bits = await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: sel, iterations: 600000 }, cle, 256);
    return {
      id: crypto.randomUUID(),
      identifiant: id,
      nom_affiche: id,
      nom_complet: 'Agent économat',
      role: 'proprietaire',
      sel_hex: hex(sel),
      pin_hash_hex: hex(bits),
      actif: true,
      cree_le: new Date().toISOString(),
    };
  }, [identifiant, pin]);
  await putRows(page, 'comptes', [compte]);
}

async function unlockAs(page, identifiant, pin) {
  const compte = page.getByLabel('Compte *');
  await compte.waitFor({ timeout: 30_000 });
  if ((await compte.evaluate((e) => e.tagName)) === 'SELECT') await compte.selectOption(identifiant);
  else await compte.fill(identifiant);
  await page.getByLabel('Code PIN (6 chiffres) *').fill(pin);
  await page.getByRole('button', { name: "Déverrouiller l'application" }).click();
}

async function newEconomatRecord(page) {
  await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
  await page.locator('#f-num_bon_economat').fill('ECO-2026-100');
  await page.locator('#f-designation_denree').fill('Riz parfumé');
  await page.locator('#f-provenance_don_achat').fill('Paroisse Saint-Pierre');
  await page.locator('#f-quantite_unites').fill('3');
}

const amountTests = Object.entries(LAYOUTS).map(([nom, { context: options, phone }]) => ({
  name: `an amount with centimes is refused and a filled amount is replaced when typed over (${nom})`,
  async run(browser) {
    await withHost(async (host) => {
      const { context, page } = await openPage(browser, host.url, options);
      await createOwner(page);
      await openModule(page, phone, ECONOMAT);
      await newEconomatRecord(page);
      const montant = page.locator('#f-valeur_estimee');
      await montant.click();
      await montant.pressSequentially('150 000,50');
      await page.getByText("Les montants s'écrivent sans centimes.").waitFor();
      assertEqual(await montant.inputValue(), '150000,50', 'the separator is not dropped while typing');
      await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
      await page.getByText("Les montants s'écrivent sans centimes.").waitFor();
      assert(!(await page.getByText('Enregistrement créé avec succès.').isVisible()), 'no success line');
      assertEqual((await readTable(page, ECONOMAT_TABLE)).length, 0, 'nothing stored');

      // Typed over from the keyboard: the old amount goes, the new one replaces it.
      await montant.fill('15000050');
      await page.locator('#f-quantite_unites').focus();
      assertEqual(await montant.inputValue(), '15 000 050', 'grouped once left');
      await page.keyboard.press('Tab');
      assertEqual(await page.evaluate(() => document.activeElement?.id), 'f-valeur_estimee', 'Tab reaches the amount');
      await page.keyboard.type('150000');
      assertEqual(await montant.inputValue(), '150000', 'typing replaced the old amount');
      await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
      await page.getByText('Enregistrement créé avec succès.').waitFor();
      const lignes = await readTable(page, ECONOMAT_TABLE);
      assertEqual(lignes.map((l) => l.valeur_estimee), [150000], 'the typed amount, not a hundred times more');

      // The success line belongs to the list: the next form starts without it.
      await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
      await page.locator('#f-num_bon_economat').waitFor();
      assert(!(await page.getByText('Enregistrement créé avec succès.').isVisible()), 'success line cleared by the form');
      await context.close();
    });
  },
}));

const lockTests = Object.entries(LAYOUTS).map(([nom, { context: options, phone }]) => ({
  name: `an edit with unsaved input survives the 15-minute lock for its account, never for another (${nom})`,
  async run(browser) {
    await withHost(async (host) => {
      const context = await browser.newContext(options);
      const page = await context.newPage();
      await page.clock.install();
      await page.goto(host.url);
      await createOwner(page);
      await addAccount(page, 'agent', OTHER_PIN);
      await putRows(page, ECONOMAT_TABLE, [
        {
          id: '6f0c2d1e-8a4b-4c3d-9e2f-0a1b2c3d4e5f',
          num_bon_economat: 'ECO-2026-007',
          designation_denree: 'Huile',
          provenance_don_achat: 'Achat',
          quantite_unites: 4,
          valeur_estimee: 9000,
          est_exemple: false,
          est_formation: false,
          version_enregistrement: 1,
          cree_le: '2026-01-02T08:00:00.000Z',
          modifie_le: '2026-01-02T08:00:00.000Z',
        },
      ]);
      await page.reload();
      await heading(page, /^Tableau de bord/).waitFor({ timeout: 30_000 });
      await openModule(page, phone, ECONOMAT);
      if (phone) {
        await page.getByRole('cell', { name: 'ECO-2026-007', exact: true }).click();
        await page.getByRole('button', { name: 'Modifier', exact: true }).click();
      } else await page.getByRole('button', { name: 'Modifier', exact: true }).click();
      const designation = page.locator('#f-designation_denree');
      await designation.fill('Huile de palme, 20 litres');

      await page.clock.fastForward('15:30');
      await page.getByText("Verrouillage automatique après 15 minutes d'inactivité.").waitFor();
      await unlockAs(page, 'Directrice', PIN);
      await designation.waitFor({ timeout: 30_000 });
      assertEqual(await designation.inputValue(), 'Huile de palme, 20 litres', 'the same form, as it was left');
      await page.getByRole('heading', { name: "Modifier — Entrée ou sortie d'économat" }).waitFor();

      await page.clock.fastForward('15:30');
      await page.getByText("Verrouillage automatique après 15 minutes d'inactivité.").waitFor();
      await unlockAs(page, 'agent', OTHER_PIN);
      await heading(page, /^Tableau de bord/).waitFor({ timeout: 30_000 });
      assert(!(await page.getByText('Huile de palme, 20 litres').isVisible()), 'another account sees nothing');
      await page.getByRole('button', { name: 'Verrouiller la session' }).click();
      await unlockAs(page, 'Directrice', PIN);
      await heading(page, /^Tableau de bord/).waitFor({ timeout: 30_000 });
      assertEqual((await readTable(page, ECONOMAT_TABLE))[0].designation_denree, 'Huile', 'nothing was stored');
      await context.close();
    });
  },
}));

export const tests = [
  ...amountTests,
  ...lockTests,
  {
    name: 'the wizard refuses two different PINs on its first step, and the message goes once the field is changed',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await page.getByText("Initialisation de l'appareil maître").waitFor();
        await page.getByLabel('Code PIN personnel (6 chiffres) *').fill(PIN);
        await page.getByLabel('Confirmez le code PIN *').fill('246801');
        await page.getByRole('button', { name: 'Configurer ma structure' }).click();
        const refus = page.getByText('Les deux codes PIN ne correspondent pas.');
        await refus.waitFor();
        assert(!(await page.getByLabel('Nom de votre structure').isVisible()), 'still on step 1');
        await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
        await refus.waitFor();
        await page.getByLabel('Confirmez le code PIN *').fill('24681');
        await refus.waitFor({ state: 'detached' });
        await page.getByLabel('Confirmez le code PIN *').fill(PIN);
        await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
        await heading(page, /^Tableau de bord/).waitFor({ timeout: 30_000 });
        await context.close();
      });
    },
  },
  {
    name: "a deletion from the phone list names the child's file, not its identifier",
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, LAYOUTS['390x844'].context);
        await createOwner(page);
        const id = '9edbe0bf-5a1c-4d2e-8f3a-1b2c3d4e5f60';
        await putRows(page, ENFANTS_TABLE, [
          { id, num_dossier: 'DOS-2026-014', nom_enfant: 'Awa Mabiala', est_exemple: false, est_formation: false, version_enregistrement: 1, modifie_le: '2026-01-02T08:00:00.000Z' },
        ]);
        await openModule(page, true, ENFANTS);
        await page.getByRole('button', { name: 'Actions pour Fiche Enfant accueilli — DOS-2026-014' }).click();
        await page.getByRole('dialog', { name: 'Actions — Fiche Enfant accueilli — DOS-2026-014' }).getByRole('button', { name: 'Supprimer' }).click();
        const confirmation = page.getByRole('dialog', { name: 'Confirmer la suppression' });
        await confirmation.waitFor();
        const texte = await confirmation.innerText();
        assert(texte.includes('Voulez-vous supprimer définitivement Fiche Enfant accueilli — DOS-2026-014 ?'), `named by its title: ${texte}`);
        assert(!texte.includes('9edbe0bf'), 'not by its identifier');
        await confirmation.getByRole('button', { name: 'Confirmer la suppression' }).click();
        await page.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
        assertEqual((await readTable(page, ENFANTS_TABLE)).length, 0, 'deleted');
        await context.close();
      });
    },
  },
];
