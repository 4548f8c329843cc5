// A member's quick saves of a record whose earlier version of hers the owner holds in a conflict:
// each save starts from the one before, as she was told it saved, with the owner's host up or
// killed right after the first; the owner's dialog offers her newest version, and taking it
// keeps every value she saved. Her choice of the owner's version on her phone withdraws hers: her
// next edit starts from the owner's version and is stored.
import { ECONOMAT_TABLE } from './app_steps.mjs';
import { assertEqual } from './harness.mjs';
import { wait_until } from './team_conflicts.e2e.mjs';
import { SaveLedger } from './team_ledger.mjs';
import { ALINE, owner_conflict, owner_edits_while_pulls_wait, phone_list, phone_sheet, served_to, sheet_value, with_team } from './team_let_go.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, edit_designation, owner_record, save } from './team_screens.e2e.mjs';
import { sharing_badge, team_screen } from './team_waiting_deletion.e2e.mjs';

const SAVED = 'Modifications enregistrées.';
/** What a phone is told of a save that waits on this device for the owner's return. */
const QUEUED = /Hors ligne : opération mise en brouillon local|Poste patron momentanément indisponible/;

/**
 * The owner's record shared, then the owner's v2 and Aline's quantity 9 made from v1: the owner
 * keeps her version in a conflict, puts its dialog off, and its server serves the owner's record
 * with hers named as waiting. Resolves to the record's id.
 */
async function held_record(team, numero, ledger) {
  const { o, a, aline } = team;
  const {
    ids: [id],
    pulls,
  } = await owner_edits_while_pulls_wait(team, numero, ['Riz', 'Riz du patron']);
  await phone_sheet(a, numero);
  await a.getByRole('button', { name: 'Modifier', exact: true }).first().click();
  await a.locator('#f-quantite_unites').fill('9');
  await save(a);
  await a.getByText(SAVED).waitFor({ timeout: 10_000 });
  ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, valeurs: { quantite_unites: 9 }, quoi: "Aline's quantity 9" });
  void pulls.release();
  await wait_until("Aline's version kept in the owner's conflict", async () => (await owner_conflict(o, id)).some(([auteur, , q]) => auteur === aline && String(q) === '9'), 30_000);
  const dialog = o.getByTestId('modal-conflits-sync');
  await dialog.waitFor({ timeout: 30_000 });
  await dialog.getByRole('button', { name: 'Reporter' }).click();
  await wait_until('the server names her version as waiting', async () => (await served_to(a, numero)).attente.length > 0, 30_000);
  return id;
}

/** Aline changes one field from the form opened on her sheet (whose value there is `avant`) and saves. */
async function aline_changes(a, numero, champ, valeur, avant) {
  await phone_sheet(a, numero);
  await a.getByRole('button', { name: 'Modifier', exact: true }).first().click();
  if (avant) assertEqual(await a.locator(avant[0]).inputValue(), avant[1], `her form opens on what she was last told saved (${avant[0]})`);
  await a.locator(champ).fill(valeur);
  await save(a);
}

/** Quantity 10, then quantity 55, then at once the designation alone; `kill`: the owner's host killed right after the quantity 55. */
async function chain_story({ kill }) {
  await with_team(async (team) => {
    const { a, aline, power_cut } = team;
    let o = team.o;
    const ledger = new SaveLedger();
    const numero = kill ? 'ECO-CHAINE-K' : 'ECO-CHAINE-1';
    const id = await held_record(team, numero, ledger);
    // Each of her saves as her phone sends it: its operation and the one it says it was made from.
    const envois = [];
    a.on('request', (req) => {
      if (!req.url().endsWith('/api/wifi/mutate')) return;
      const m = req.postDataJSON();
      if (!envois.some((e) => e[0] === m.op_uuid)) envois.push([m.op_uuid, m.depuis_op, m.record?.quantite_unites, m.record?.designation_denree]);
    });

    await aline_changes(a, numero, '#f-quantite_unites', '10');
    await a.getByText(SAVED).waitFor({ timeout: 10_000 });
    ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, valeurs: { quantite_unites: 10 }, quoi: "Aline's quantity 10", depuis_sienne: true });
    await aline_changes(a, numero, '#f-quantite_unites', '55', ['#f-quantite_unites', '10']);
    await a.getByText(SAVED).waitFor({ timeout: 10_000 });
    ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, valeurs: { quantite_unites: 55 }, quoi: "Aline's quantity 55", depuis_sienne: true });

    // The owner's whole device goes down the moment her save is told done; its sharing stays off
    // (the phone cannot reach it) until the owner turns it on again below.
    if (kill) o = await power_cut();
    // Her sheet shows quantity 55 at once, and her next form starts from it.
    await phone_sheet(a, numero);
    assertEqual((await sheet_value(a, /Quantit/)).trim(), '55', 'her sheet shows the quantity she was told saved');
    await aline_changes(a, numero, '#f-designation_denree', 'Riz (Aline)', ['#f-quantite_unites', '55']);
    await a.getByText(SAVED).or(a.getByText(QUEUED)).first().waitFor({ timeout: 15_000 });
    ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, valeurs: { designation_denree: 'Riz (Aline)' }, quoi: "Aline's designation", depuis_sienne: true });
    await phone_sheet(a, numero);
    assertEqual((await sheet_value(a, /Quantit/)).trim(), '55', 'still her quantity after the designation');

    if (kill) {
      // The owner's device, started again, opens its held conflict first: put off again for now.
      const ouvert = o.getByTestId('modal-conflits-sync');
      if (await ouvert.isVisible()) await ouvert.getByRole('button', { name: 'Reporter' }).click();
      await team_screen(o);
      await sharing_badge(o, 'Partage arrêté');
      await o.getByTestId('btn-toggle-wifi').click();
      await sharing_badge(o, "Partage d'équipe actif");
    }
    // Her phone sent each save as made from the one before.
    assertEqual(envois.length, 3, `her three saves sent (${JSON.stringify(envois)})`);
    assertEqual(envois.slice(1).map((e, i) => e[1] === envois[i][0]), [true, true], `each save made from the one before (${JSON.stringify(envois)})`);
    assertEqual(envois[2].slice(2), [55, 'Riz (Aline)'], 'her designation carries quantity 55');
    // The owner's dialog offers her newest version, with both her values.
    await wait_until('her newest version in the owner\'s conflict', async () => (await owner_conflict(o, id)).some(([auteur, d]) => auteur === aline && d === 'Riz (Aline)'), 45_000);
    // Her newest column, last of hers, carries both her values.
    assertEqual((await owner_conflict(o, id)).at(-1), [aline, 'Riz (Aline)', 55, false], 'her newest column: the designation over quantity 55');
    assertEqual((await owner_conflict(o, id)).filter(([auteur]) => auteur === aline).length, 1, `her newest column is the only column of hers (${JSON.stringify(await owner_conflict(o, id))})`);
    await ledger.check(o);
    const dialog = o.getByTestId('modal-conflits-sync');
    if (!(await dialog.isVisible())) await o.getByTestId('btn-conflits-resoudre').click();
    await dialog.getByRole('button', { name: new RegExp(`^Prendre la version de ${ALINE}`) }).last().click();
    await dialog.waitFor({ state: 'detached', timeout: 15_000 });
    const stored = await owner_record(o, numero);
    assertEqual([stored.designation_denree, String(stored.quantite_unites)], ['Riz (Aline)', '55'], 'both her values stored on the owner');
    await ledger.check(o);
  });
}

export const tests = [
  {
    name: 'quantity only then designation only, at once, on a record the owner holds: each starts from the one before, and the owner takes both values from her newest column',
    timeout: TEAM_STORY_LIMIT_MS,
    run: () => chain_story({ kill: false }),
  },
  {
    name: "the same with the owner's host killed right after the quantity save: her designation waits on her phone over quantity 55, and both reach the owner",
    timeout: TEAM_STORY_LIMIT_MS,
    run: () => chain_story({ kill: true }),
  },
  {
    name: "« Prendre la version distante » while her version waits on the owner: her phone shows the owner's version and her next edit from it is stored, not refused",
    timeout: TEAM_STORY_LIMIT_MS,
    async run() {
      await with_team(async (team) => {
        const { o, a, aline } = team;
        const ledger = new SaveLedger();
        const numero = 'ECO-CHAINE-D';
        const id = await held_record(team, numero, ledger);

        // The owner edits its record again: her waiting version is now older than the owner's.
        await edit_designation(o, numero, 'Riz du patron 2');
        await save(o);
        await o.getByText(SAVED).first().waitFor();
        await wait_until("the owner's new version served", async () => (await served_to(a, numero)).record?.designation_denree === 'Riz du patron 2', 30_000);

        // Her edit from her waiting version meets the owner's: she takes the owner's.
        await aline_changes(a, numero, '#f-quantite_unites', '12', ['#f-quantite_unites', '9']);
        const dialog = a.getByTestId('modal-conflits-sync');
        await dialog.waitFor({ timeout: 15_000 });
        await dialog.getByTestId('conflit-prendre-distant').click();
        await a.getByText(/la version du poste patron est conservée/).first().waitFor({ timeout: 15_000 });
        ledger.answered(ECONOMAT_TABLE, id);
        // Withdrawn where the owner holds it too: its dialog no longer offers her version.
        await wait_until("her version no longer in the owner's conflict", async () => !(await owner_conflict(o, id)).some(([auteur]) => auteur === aline), 30_000);
        const ouvert = o.getByTestId('modal-conflits-sync');
        if (await ouvert.isVisible()) assertEqual(await ouvert.getByRole('button', { name: new RegExp(`^Prendre la version de ${ALINE}`) }).count(), 0, "the owner's dialog offers nothing of hers");

        // Her phone shows the owner's version, no longer hers as waiting, and builds on it.
        await phone_list(a);
        await wait_until("the owner's version on her sheet", async () => {
          await phone_sheet(a, numero);
          return (await sheet_value(a, 'Denrées')).trim() === 'Riz du patron 2';
        }, 15_000);
        assertEqual(await a.getByTestId('attente-patron-fiche').count(), 0, 'nothing of hers waits on the owner');
        await aline_changes(a, numero, '#f-quantite_unites', '20', ['#f-quantite_unites', '4']);
        await a.getByText(SAVED).waitFor({ timeout: 10_000 });
        assertEqual(await a.getByText(/Conflit de version/).count(), 0, 'no conflict');
        ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, valeurs: { quantite_unites: 20, designation_denree: 'Riz du patron 2' }, quoi: "Aline's quantity 20 over the owner's version" });
        const servi = await served_to(a, numero);
        assertEqual([servi.record?.designation_denree, String(servi.record?.quantite_unites)], ['Riz du patron 2', '20'], 'stored by the server over the owner\'s version');
        await ledger.check(o);
      });
    },
  },
];
