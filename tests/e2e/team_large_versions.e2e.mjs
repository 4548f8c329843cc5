// Members' large versions of a record the owner holds in an open conflict: 14 versions of about
// 1 MB from two gestionnaires while the owner's conflict dialog is open, or after the owner put it
// off. The owner's page keeps answering (no task holds its thread 2 s, in the time the thread ran;
// the longest gap between two ticks of a 50 ms timer is told beside it), every version answered 200 is offered in the owner's conflict and served back to its
// author as waiting on the owner, and no version's values travel to the owner's server in more
// than one snapshot push.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DB_NAME, ECONOMAT_TABLE, createOwner, putRows, readTable, screenshotsInThemes } from './app_steps.mjs';
import { QUICK_PERIODS, ROOT, assert, assertEqual, withHost, openPage } from './harness.mjs';
import { lock_and_unlock, wait_until } from './team_conflicts.e2e.mjs';
import { DESKTOP, TEAM_STORY_LIMIT_MS, create_record, edit_designation, invite, owner_record, save, with_owner } from './team_screens.e2e.mjs';
import { member_of, team_port } from './team_waiting_deletion.e2e.mjs';
import { threadHeld } from './page_thread.mjs';
import { ownerRun } from './sync_runs.mjs';

const SAVED = 'Modifications enregistrées.';
const VERSIONS = 14;
/** About 1 MB of text in one field, within the 1 MiB a record may weigh. */
const LARGE = 1_000_000;
/** The longest one task of the page may hold its thread: the page answers a user within it. */
const GAP_BOUND_MS = 2_000;

/** A gestionnaire invited on the owner's team screen, joined and accepted: her session's token. */
async function joined_gestionnaire(o, member, nom) {
  await o.getByTestId('collab-role').selectOption('gestionnaire');
  const code = await invite(o, nom);
  // The server learns the code from the owner's snapshot push: a run begun since has pushed it.
  await ownerRun(o);
  const demande = await member.post('/api/wifi/rejoindre', { code, device_label: `Téléphone de ${nom}` });
  assertEqual(demande.status, 200, `join request ${JSON.stringify(demande.body)}`);
  await o.getByTestId('btn-accepter-demande-wifi').click();
  let token = '';
  await wait_until(`${nom} accepted`, async () => {
    token = (await member.get(`/api/wifi/statut-demande?demande_id=${demande.body.demande_id}`)).token ?? '';
    return token !== '';
  }, 30_000);
  return token;
}

/** Holds the owner's pulls of its server's queue until `release()`. */
async function hold_pulls(page) {
  const held = [];
  let holding = true;
  const hold = async (route) => {
    if (holding && (route.request().postData() ?? '').includes('"tirer_mutations_wifi"')) held.push(route);
    else await route.continue().catch(() => undefined);
  };
  await page.route('**/__test/invoke', hold);
  return {
    /** The held pulls go on, and the page's calls are no longer routed through the test. */
    async release() {
      holding = false;
      for (const r of held.splice(0)) await r.continue().catch(() => undefined);
      await page.unroute('**/__test/invoke', hold);
    },
  };
}

/** Each snapshot push of the owner's page to its server, as the text of the call. */
function watch_pushes(page) {
  const pushes = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/__test/invoke')) return;
    const body = r.postData() ?? '';
    if (body.includes('"maj_snapshot_wifi"')) pushes.push(body);
  });
  return pushes;
}

/** The operations of the versions the owner's stored conflict of the record offers, by author. */
async function offered_ops(o, id) {
  const c = (await readTable(o, 'conflits_proprietaire')).find((l) => l.id === id)?.conflit;
  return (c?.versions ?? []).map((v) => `${v.auteur}:${v.record.op_uuid}`);
}

/**
 * The start of the text each version the owner's database holds for the record, by its operation,
 * read in the page (the values stay there), wherever the version is kept.
 */
const kept_texts = (o, id) =>
  o.evaluate(
    ([name, id]) =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open(name);
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const stores = [...db.objectStoreNames].filter((n) => n === 'conflits_proprietaire' || n === 'versions_a_part');
          const tx = db.transaction(stores, 'readonly');
          const out = {};
          const note = (r) => {
            if (r && typeof r.observations === 'string' && r.op_uuid) out[r.op_uuid] = r.observations.slice(0, 10);
          };
          tx.oncomplete = () => {
            db.close();
            resolve(out);
          };
          for (const store of stores) {
            const all = tx.objectStore(store).getAll();
            all.onsuccess = () => {
              for (const row of all.result) {
                if (row.id !== id) continue;
                if (row.record) note(row.record);
                for (const v of row.conflit?.versions ?? []) note(v.record);
              }
            };
          }
        };
      }),
    [DB_NAME, id],
  );

/**
 * VERSIONS versions of about 1 MB of the record, each with its own text, from the senders in turn
 * (one member may only have so many versions of a record wait on the owner), all answered 200;
 * then waits for the owner to offer each of them in the record's conflict. Resolves to the
 * operations sent, their texts' markers and their authors' tokens.
 */
async function send_large_versions(o, member, senders, { id, numero }, tag) {
  const sent = [];
  for (let i = 0; i < VERSIONS; i++) {
    const { token, auteur } = senders[i % senders.length];
    const marker = `${tag}-${String(i).padStart(2, '0')}-`;
    const op_uuid = `op-gros-${tag}-${i}`;
    const record = { id, num_bon_economat: numero, designation_denree: `Riz ${tag} ${i}`, observations: marker + 'x'.repeat(LARGE - marker.length) };
    const r = await member.post('/api/wifi/mutate', { op_uuid, type: 'upsert', table: ECONOMAT_TABLE, record, cree_le: '' }, token);
    assertEqual(r.status, 200, `version ${i} of ${tag} accepted (${JSON.stringify(r.body).slice(0, 200)})`);
    sent.push({ op: `${auteur}:${op_uuid}`, marker, token });
  }
  await wait_until(`every version of ${tag} offered on the owner`, async () => {
    const offered = await offered_ops(o, id);
    return sent.every((s) => offered.includes(s.op));
  }, 60_000);
  return sent;
}

/** The serious and critical accessibility faults axe-core finds in the open conflict dialog. */
async function dialog_faults(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(readFileSync(join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8'));
  return page.evaluate(async () => {
    const r = await window.axe.run('[data-testid="modal-conflits-sync"]', { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
  });
}

/**
 * A record shared with the team, edited by the owner (its v2) while its pulls wait and by a member
 * from v1, so that it becomes a conflict on the owner, its dialog open, or put off with `put_off`.
 * Then both members send VERSIONS large versions of it; the owner's longest stall is measured
 * meanwhile and must stay under GAP_BOUND_MS.
 */
async function large_versions_in_conflict(browser, { put_off }) {
  await with_owner(browser, async ({ owner }) => {
    const o = owner.page;
    const member = member_of(await team_port(o));
    const aline = await joined_gestionnaire(o, member, 'Aline Mabika');
    const bintou = await joined_gestionnaire(o, member, 'Bintou Sarr');
    const comptes = await readTable(o, 'comptes');
    const identifiant = (nom) => comptes.find((c) => c.nom_complet === nom).identifiant;

    const numero = 'ECO-GROS-A';
    await create_record(o, numero, 'Riz');
    const fiche = { id: (await owner_record(o, numero)).id, numero };
    await wait_until('the record served', async () => ((await member.get('/api/wifi/snapshot', aline)).tables?.[ECONOMAT_TABLE] ?? []).some((r) => r.id === fiche.id), 30_000);
    const pulls = await hold_pulls(o);
    await edit_designation(o, numero, `${numero} du patron`);
    await save(o);
    await o.getByText(SAVED).first().waitFor();
    const r = await member.post('/api/wifi/mutate', { op_uuid: `op-debut-${numero}`, type: 'upsert', table: ECONOMAT_TABLE, record: { id: fiche.id, num_bon_economat: numero, designation_denree: 'Riz du membre' }, base_version: 1, cree_le: '' }, aline);
    assertEqual(r.status, 200, "the member's first edit accepted");
    const pushes = watch_pushes(o);
    await pulls.release();
    const dialog = o.getByTestId('modal-conflits-sync');
    await dialog.waitFor({ timeout: 30_000 });
    await wait_until('the conflict stored', async () => (await readTable(o, 'conflits_proprietaire')).length === 1, 30_000);
    if (put_off) {
      await dialog.getByRole('button', { name: 'Reporter' }).click();
      await dialog.waitFor({ state: 'hidden' });
    }

    const a = { token: aline, auteur: identifiant('Aline Mabika') };
    const b = { token: bintou, auteur: identifiant('Bintou Sarr') };
    let sent = [];
    const { task, gap } = await threadHeld(
      o,
      async () => {
        sent = await send_large_versions(o, member, [a, b], fiche, 'A');
        if (!put_off) await dialog.getByText(numero).first().waitFor({ timeout: 30_000 });
        else assertEqual(await dialog.isVisible(), false, 'the dialog put off stays closed');
      },
      50,
    );
    console.log(`    longest task of the page's thread: ${task} ms, longest gap between ticks: ${gap} ms, the dialog ${put_off ? 'put off' : 'open'} (bound ${GAP_BOUND_MS} ms)`);
    assert(task < GAP_BOUND_MS, `the owner's page answers: its longest task held its thread ${task} ms, under ${GAP_BOUND_MS} ms (longest gap between ticks ${gap} ms)`);

    // Each author is served every one of her versions as waiting on the owner, with its values.
    for (const token of [aline, bintou]) {
      const siens = sent.filter((s) => s.token === token);
      await wait_until('her versions served to her as waiting on the owner', async () => {
        const attente = (await member.get('/api/wifi/snapshot', token)).attente_patron ?? [];
        return siens.every((s) => attente.some((e) => s.op.endsWith(`:${e.op_uuid}`) && String(e.record?.observations ?? '').startsWith(s.marker)));
      }, 30_000);
    }
    // Every version answered 200 is still offered on the owner.
    const offered = await offered_ops(o, fiche.id);
    assertEqual(sent.filter((s) => !offered.includes(s.op)).map((s) => s.op), [], 'every version answered 200 offered on the owner');
    const textes = await kept_texts(o, fiche.id);
    assertEqual(sent.filter((s) => !(textes[s.op.split(':')[1]] ?? '').startsWith(s.marker)).map((s) => s.op), [], "every version's text kept on the owner");
    // A version's values went to the server in one push at the most; later pushes name it.
    const carried = sent.map((s) => [s.marker, pushes.filter((p) => p.includes(s.marker)).length]).filter(([, n]) => n > 1);
    assertEqual(carried, [], 'no version carried by two snapshot pushes');
  }, { periods: QUICK_PERIODS });
}

export const tests = [
  {
    name: "the owner's conflict dialog shows a member's 1 MB value cut, with its length, and « Afficher tout » opens it whole in a box of its own; « Réduire » cuts it again (screenshots, axe-core)",
    async run(browser) {
      await withHost(async (host) => {
        const { context, page: o } = await openPage(browser, host.url, DESKTOP);
        try {
          await createOwner(o);
          const long = `Début du texte d'Aline ${'0123456789 '.repeat(90_909)}fin`;
          const local = { id: 'e2e-long', num_bon_economat: 'ECO-LONG-1', designation_denree: 'Riz', observations: 'Court', version_enregistrement: 2, op_uuid: 'patron-2', modifie_le: '2026-12-16T10:00:00.000Z' };
          const sienne = { ...local, observations: long, op_uuid: 'aline-1', modifie_le: '2026-12-16T10:05:00.000Z' };
          const conflit = { id: local.id, table: ECONOMAT_TABLE, source: 'wifi', local, distant: sienne, auteur: 'aline_mabika', versions: [{ auteur: 'aline_mabika', record: sienne, recu_le: sienne.modifie_le, base: 1 }] };
          await putRows(o, ECONOMAT_TABLE, [local]);
          await putRows(o, 'conflits_proprietaire', [{ table: ECONOMAT_TABLE, id: local.id, rang: 0, local_op: 'patron-2', conflit }]);
          await lock_and_unlock(o);
          const dialog = o.getByTestId('modal-conflits-sync');
          const coupee = dialog.getByTestId('conflit-valeur-coupee');
          await coupee.waitFor({ timeout: 30_000 });
          const texte = await coupee.textContent();
          assert(texte.startsWith("Début du texte d'Aline") && texte.endsWith('…') && texte.length <= 301, `the value cut, its start shown (${texte.length} characters)`);
          await dialog.getByText(`${new Intl.NumberFormat('fr-FR').format(long.length)} caractères`).waitFor();
          assertEqual(await dialog.getByText('Court', { exact: true }).count(), 1, 'a short value shown whole');
          const afficher = dialog.getByRole('button', { name: /^Afficher tout : / });
          await afficher.scrollIntoViewIfNeeded();
          assertEqual(await dialog_faults(o), [], 'no serious accessibility fault with the value cut');
          await screenshotsInThemes(o, 'equipe-conflit-valeur-longue-coupee');

          assertEqual(await afficher.getAttribute('aria-expanded'), 'false', 'the button tells the value is cut');
          await afficher.click();
          const entiere = dialog.getByTestId('conflit-valeur-entiere');
          await entiere.waitFor();
          assertEqual((await entiere.textContent()).length, long.length, 'the whole value shown');
          const boite = await entiere.evaluate((e) => ({ scrolls: e.scrollHeight > e.clientHeight, haut: e.clientHeight }));
          assert(boite.scrolls && boite.haut < 400, `the whole value scrolls in a box of its own (${boite.haut} px high)`);
          await entiere.scrollIntoViewIfNeeded();
          assertEqual(await dialog_faults(o), [], 'no serious accessibility fault with the value whole');
          await screenshotsInThemes(o, 'equipe-conflit-valeur-longue-entiere');
          await dialog.getByRole('button', { name: /^Réduire : / }).click();
          await coupee.waitFor();
          assertEqual(await entiere.count(), 0, 'cut again');
        } finally {
          await context.close();
        }
      });
    },
  },
  {
    name: "14 versions of 1 MB arrive in a conflict whose dialog is open on the owner's page: its longest stall stays under 2 s, every version is offered and served back to its author, none travels in two snapshot pushes",
    timeout: TEAM_STORY_LIMIT_MS,
    run: (browser) => large_versions_in_conflict(browser, { put_off: false }),
  },
  {
    name: "14 versions of 1 MB arrive in a conflict whose dialog the owner put off: the page's longest stall stays under 2 s, every version is offered and served back to its author, none travels in two snapshot pushes",
    timeout: TEAM_STORY_LIMIT_MS,
    run: (browser) => large_versions_in_conflict(browser, { put_off: true }),
  },
];
