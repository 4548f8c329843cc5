import { beforeEach, describe, expect, it } from 'vitest';
import { today_fr } from '../values/dates';
import { verify_journal_chain } from '../storage/journal';
import { delete_records, load_sample_records, upsert_record } from '../storage/records';
import { test_database } from '../storage/testing';
import { module_by_id } from '../catalogue/catalogue';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import {
  base_after_conflict,
  base_version_of,
  confirm_deletion,
  moved_since_question,
  draft_key,
  edit_record_values,
  new_record_values,
  read_draft,
  remove_draft,
  save_record_form,
  write_draft,
  type CollaboratorAnswer,
  type ModuleMutation,
  type RecordWriteContext,
} from './record_form';

const module3 = module_by_id('module3') as ModuleDefinition;
const module5 = module_by_id('module5') as ModuleDefinition;
const T0 = Date.parse('2026-11-20T08:00:00.000Z');

let db: ReturnType<typeof test_database>;
let ctx: RecordWriteContext;
beforeEach(() => {
  db = test_database();
  db.clock.set(T0);
  ctx = { db, utilisateur: 'directrice', modeFormation: false };
});

const nouveau = (module: ModuleDefinition, saisie: FieldValues = {}) => ({
  valeurs: { ...new_record_values(module, {}), ...saisie },
  enEdition: null,
  baseVersion: null,
});
const journal = () => db.journal.orderBy('horodatage').toArray();

function memory_storage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

describe('new record values', () => {
  it('module 3 opens with today, the first category and status, and an empty quantity', () => {
    const v = new_record_values(module3, {});
    expect(v.date_mouvement).toBe(today_fr());
    expect(v.categorie_stock).toBe('Vivres secs (riz, haricots, huile, lait)');
    expect(v.statut).toBe('En réserve magasin fermé');
    expect(v.quantite_unites).toBe('');
    expect(v.valeur_estimee).toBe('');
  });

  it('typed draft values win over the defaults, dates included; empty ones take the default', () => {
    const v = new_record_values(module3, { date_mouvement: '01/01/2025', quantite_unites: 4, statut: '' });
    expect(v).toMatchObject({ date_mouvement: '01/01/2025', quantite_unites: 4, statut: 'En réserve magasin fermé' });
  });

  it('an edit carries the fields and the id, never the technical keys', () => {
    const v = edit_record_values(module3, {
      id: 'r1',
      op_uuid: 'op',
      version_enregistrement: 4,
      est_exemple: true,
      num_bon_economat: 'ECO-1',
      quantite_unites: null,
    });
    expect(v.id).toBe('r1');
    expect(v.num_bon_economat).toBe('ECO-1');
    expect(v.quantite_unites).toBe('');
    expect(Object.keys(v)).not.toContain('op_uuid');
    expect(Object.keys(v)).not.toContain('est_exemple');
    expect(base_version_of({ version_enregistrement: 4 })).toBe(4);
    expect(base_version_of({})).toBe(1);
  });
});

describe('drafts', () => {
  it('one key per module and mode', () => {
    expect(draft_key('module3', false)).toBe('talvek-draft-module3-op');
    expect(draft_key('module3', true)).toBe('talvek-draft-module3-form');
  });

  it.each([
    ['not JSON', '{oops'],
    ['a number', '42'],
    ['an array', '[1,2]'],
    ['null', 'null'],
    ['a string', '"texte"'],
  ])('a draft that is %s counts as none', (_, texte) => {
    expect(read_draft(memory_storage({ k: texte }), 'k')).toEqual({});
  });

  it('round-trips, and storage failures are ignored', () => {
    const s = memory_storage();
    write_draft(s, 'k', { a: 1 });
    expect(read_draft(s, 'k')).toEqual({ a: 1 });
    remove_draft(s, 'k');
    expect(read_draft(s, 'k')).toEqual({});
    const cassee = {
      getItem: () => {
        throw new Error('x');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {
        throw new Error('x');
      },
    };
    expect(() => write_draft(cassee, 'k', {})).not.toThrow();
    expect(() => remove_draft(cassee, 'k')).not.toThrow();
    expect(read_draft(cassee, 'k')).toEqual({});
  });
});

describe('save_record_form', () => {
  const complet = {
    num_bon_economat: 'ECO-2026-100',
    designation_denree: 'Riz',
    provenance_don_achat: 'Paroisse',
    quantite_unites: 3,
    valeur_estimee: 12500,
  };

  it.each([
    ['a missing quantity', { quantite_unites: '' }, 'quantite_unites', 'Le champ « Quantité (sacs / cartons) » est obligatoire.'],
    ['a negative quantity', { quantite_unites: -3 }, 'quantite_unites', 'Le champ « Quantité (sacs / cartons) » ne peut pas être négatif.'],
    ['an amount with centimes', { valeur_estimee: '150 000,50' }, 'valeur_estimee', "Les montants s'écrivent sans centimes."],
    ['a negative amount', { valeur_estimee: -1 }, 'valeur_estimee', 'Le champ « Valeur marchande / coût » ne peut pas être négatif.'],
    ['31/02/2026', { date_mouvement: '31/02/2026' }, 'date_mouvement', "La date 31/02/2026 n'existe pas dans le calendrier."],
    ['a short date', { date_mouvement: '3/2/26' }, 'date_mouvement', 'Format attendu : JJ/MM/AAAA (ex. 20/11/2026).'],
    ['a blank required text', { designation_denree: '   ' }, 'designation_denree', 'Le champ « Denrées, linge ou médicaments » est obligatoire.'],
    ['an amount beyond the limit', { valeur_estimee: 1e15 }, 'valeur_estimee', 'Le champ « Valeur marchande / coût » ne peut pas dépasser 999\u00A0999\u00A0999\u00A0999\u00A0999.'],
    ['a record larger than 1 MiB', { designation_denree: 'Riz '.repeat(270_000) }, 'designation_denree', 'Fiche trop volumineuse : réduisez les textes saisis.'],
  ])('refuses %s with its message and stores nothing', async (_, saisie, cle, message) => {
    const r = await save_record_form(module3, nouveau(module3, { ...complet, ...saisie }), ctx, true);
    expect(r).toEqual({ etat: 'invalide', erreurs: { [cle]: message } });
    expect(await db.module_table(module3.table).count()).toBe(0);
    expect(await journal()).toHaveLength(0);
  });

  it('stores the largest amount there is', async () => {
    const r = await save_record_form(module3, nouveau(module3, { ...complet, valeur_estimee: 999_999_999_999_999 }), ctx, true);
    expect(r.etat).toBe('enregistre');
  });

  it('shows every message at once, one per field', async () => {
    const r = await save_record_form(module3, nouveau(module3, { num_bon_economat: '', quantite_unites: -2 }), ctx, true);
    expect(r.etat === 'invalide' && Object.keys(r.erreurs).sort()).toEqual(
      ['designation_denree', 'num_bon_economat', 'provenance_don_achat', 'quantite_unites', 'valeur_estimee'].sort(),
    );
  });

  it('stores a new record, journals its creation and says so', async () => {
    const r = await save_record_form(module3, nouveau(module3, complet), ctx, true);
    expect(r.etat).toBe('enregistre');
    if (r.etat !== 'enregistre') return;
    expect(r.message).toBe('Enregistrement créé avec succès.');
    expect(r.record).toMatchObject({ ...complet, est_exemple: false, est_formation: false, version_enregistrement: 1 });
    const j = await journal();
    expect(j.map((e) => e.action)).toEqual(['CREATION']);
    expect(j[0].utilisateur).toBe('directrice');
  });

  it('module 5 stores reste_a_payer as max(0, promised - received)', async () => {
    const base = {
      num_recu_don: 'DON-1',
      bienfaiteur_parrain: 'M. Okemba',
      montant_attendu: 50000,
      montant_verse: 20000,
    };
    const a = await save_record_form(module5, nouveau(module5, base), ctx, true);
    expect(a.etat === 'enregistre' && a.record.reste_a_payer).toBe(30000);
    const b = await save_record_form(module5, nouveau(module5, { ...base, montant_verse: 80000 }), ctx, true);
    expect(b.etat === 'enregistre' && b.record.reste_a_payer).toBe(0);
  });

  it('editing an example turns it into a real record one version higher', async () => {
    await load_sample_records(db, 'directrice');
    const exemple = (await db.module_table(module3.table).get('ex-module3-1'))!;
    const form = {
      valeurs: { ...edit_record_values(module3, exemple), quantite_unites: 21 },
      enEdition: exemple.id,
      baseVersion: base_version_of(exemple),
    };
    const r = await save_record_form(module3, form, ctx, true);
    expect(r.etat === 'enregistre' && r.message).toBe('Modifications enregistrées.');
    const stocke = (await db.module_table(module3.table).get('ex-module3-1'))!;
    expect(stocke).toMatchObject({ est_exemple: false, version_enregistrement: exemple.version_enregistrement + 1, quantite_unites: 21 });
    expect((await journal()).at(-1)?.action).toBe('MODIFICATION');
  });

  it("an edit over a record a member changed since the form opened stores nothing and hands back both sides, then goes over the version it was shown", async () => {
    await load_sample_records(db, 'directrice');
    const exemple = (await db.module_table(module3.table).get('ex-module3-1'))!;
    const form = { valeurs: { ...edit_record_values(module3, exemple), quantite_unites: 21 }, enEdition: exemple.id, baseVersion: base_version_of(exemple) };
    const membre = await upsert_record(db, module3.table, { ...exemple, op_uuid: 'op-aline', quantite_unites: 9 }, 'aline');
    const r = await save_record_form(module3, form, ctx, true);
    expect(r).toMatchObject({ etat: 'ecart', conflit: { table: module3.table, id: exemple.id, saisie: { quantite_unites: 21 }, stocke: { quantite_unites: 9 }, auteur: 'aline' } });
    expect(await db.module_table(module3.table).get(exemple.id)).toEqual(membre);
    // The owner keeps its values: they go over the version the dialog showed, and only over it.
    const base = r.etat === 'ecart' ? base_after_conflict(r.conflit) : null;
    expect(base).toBe(membre.version_enregistrement);
    const encore = await save_record_form(module3, { ...form, baseVersion: base }, ctx, true);
    expect(encore).toMatchObject({ etat: 'enregistre', record: { quantite_unites: 21, version_enregistrement: membre.version_enregistrement + 1 } });
  });

  it('an edit of a record deleted since hands back its deletion, and bringing it back goes only where it is still deleted', async () => {
    await load_sample_records(db, 'directrice');
    const exemple = (await db.module_table(module3.table).get('ex-module3-1'))!;
    const form = { valeurs: edit_record_values(module3, exemple), enEdition: exemple.id, baseVersion: base_version_of(exemple) };
    await delete_records(db, module3.table, [exemple.id], 'aline');
    const r = await save_record_form(module3, form, ctx, true);
    expect(r).toMatchObject({ etat: 'ecart', conflit: { id: exemple.id, marqueur: { deleted_by: 'aline' } } });
    expect(r.etat === 'ecart' && r.conflit.stocke).toBeUndefined();
    expect(await db.module_table(module3.table).get(exemple.id)).toBeUndefined();
    const base = r.etat === 'ecart' ? base_after_conflict(r.conflit) : null;
    expect(base).toBe('absente');
    expect(await save_record_form(module3, { ...form, baseVersion: base }, ctx, true)).toMatchObject({ etat: 'enregistre', record: { id: exemple.id, est_exemple: false } });
  });

  it('in training mode the record is a training row and nothing is journalled', async () => {
    const r = await save_record_form(module3, nouveau(module3, complet), { ...ctx, modeFormation: true }, true);
    expect(r.etat === 'enregistre' && r.record.est_formation).toBe(true);
    expect(await journal()).toHaveLength(0);
  });

  it('refuses a role without the write right before validating', async () => {
    const r = await save_record_form(module3, nouveau(module3, {}), ctx, false);
    expect(r).toEqual({ etat: 'refus_role', message: 'Rôle Lecteur : enregistrement refusé (lecture seule).' });
  });

  it('a failing database reports it in French instead of nothing', async () => {
    db.close();
    const r = await save_record_form(module3, nouveau(module3, complet), ctx, true);
    expect(r.etat).toBe('echec');
    expect(r.etat === 'echec' && r.message).toMatch(/^Enregistrement impossible : .+\.$/);
  });
});

describe('collaborator saves', () => {
  const sent: ModuleMutation[] = [];
  const hook = (answer: CollaboratorAnswer) => async (m: ModuleMutation) => {
    sent.push(m);
    return answer;
  };
  const saisie = {
    num_recu_don: 'DON-7',
    bienfaiteur_parrain: 'Mme Ndinga',
    montant_attendu: 1000,
    montant_verse: 400,
  };
  beforeEach(() => {
    sent.length = 0;
  });

  it.each<[string, CollaboratorAnswer, string, string | undefined]>([
    ['stored', { ok: true, message: 'Appliqué.' }, 'enregistre', 'Appliqué.'],
    ['stored without message', { ok: true }, 'enregistre', 'Enregistrement créé avec succès.'],
    ['queued offline', { ok: true, horsLigne: true }, 'enregistre', 'Hors ligne : fiche enregistrée en brouillon et mise en attente de synchronisation.'],
    ['a conflict', { ok: false, conflit: true }, 'refuse', 'Conflit détecté : choisissez la version dans la fenêtre de résolution.'],
    ['a refusal', { ok: false }, 'refuse', "Enregistrement refusé par l'appareil maître."],
    ['a refusal with its reason', { ok: false, message: 'Session expirée.' }, 'refuse', 'Session expirée.'],
  ])('%s', async (_, answer, etat, message) => {
    const r = await save_record_form(module5, nouveau(module5, saisie), { ...ctx, onMutationExterne: hook(answer), now: () => T0 }, true);
    expect(r.etat).toBe(etat);
    expect('message' in r && r.message).toBe(message);
    if (r.etat === 'refuse') expect(r.conflit).toBe(answer.conflit === true);
    // Nothing is written locally: the owner device holds the records.
    expect(await db.module_table(module5.table).count()).toBe(0);
    const m = sent[0];
    expect(m.type).toBe('upsert');
    if (m.type !== 'upsert') return;
    expect(m.base_version).toBeNull();
    expect(m.record).toMatchObject({
      version_enregistrement: 1,
      est_formation: false,
      est_exemple: false,
      reste_a_payer: 600,
      cree_le: '2026-11-20T08:00:00.000Z',
      modifie_le: '2026-11-20T08:00:00.000Z',
    });
    expect(String(m.record.id)).toMatch(/^[0-9a-f-]{36}$/);
    expect(m.record.op_uuid).not.toBe(m.record.id);
  });

  it('an edit sends base version + 1 and its own id', async () => {
    const form = { valeurs: { ...new_record_values(module5, {}), ...saisie, id: 'r9' }, enEdition: 'r9', baseVersion: 3 };
    await save_record_form(module5, form, { ...ctx, onMutationExterne: hook({ ok: true }) }, true);
    const m = sent[0];
    expect(m.type === 'upsert' && [m.base_version, m.record.version_enregistrement, m.record.id]).toEqual([3, 4, 'r9']);
  });

  it('a collaborator device without a team session refuses saves and deletions and writes nothing', async () => {
    const r = await save_record_form(module5, nouveau(module5, saisie), { ...ctx, collaborateur: true }, true);
    expect(r).toEqual({ etat: 'refuse', message: 'Session Wi-Fi non active.', conflit: false });
    await upsert_record(db, module5.table, { id: 'k' }, 'directrice');
    const d = await confirm_deletion({ ...ctx, collaborateur: true }, module5.table, { ids: ['k'], libelle: 'x' }, true);
    expect(d).toEqual({ etat: 'refuse', message: 'Session Wi-Fi non active.' });
    expect(await db.module_table(module5.table).count()).toBe(1);
  });

  it('in training mode a collaborator saves locally', async () => {
    const r = await save_record_form(module5, nouveau(module5, saisie), { ...ctx, modeFormation: true, onMutationExterne: hook({ ok: false }) }, true);
    expect(r.etat).toBe('enregistre');
    expect(sent).toHaveLength(0);
  });
});

describe('keeping the record a question showed', () => {
  // The owner's form met Aline's version 2; `since` is what happens while the question is open.
  const question = async () => {
    await upsert_record(db, module3.table, { id: 'r1', designation_denree: 'Riz' }, 'directrice');
    const stocke = await upsert_record(db, module3.table, { id: 'r1', designation_denree: 'Riz (Aline)' }, 'aline');
    return { table: module3.table, id: 'r1', saisie: { designation_denree: 'Riz (poste)' }, stocke, auteur: 'aline' };
  };
  it.each([
    { cas: 'holds while it is still the version shown', since: async () => undefined, attendu: null },
    {
      cas: "asks again over Bintou's version, following the first question",
      since: () => upsert_record(db, module3.table, { id: 'r1', designation_denree: 'Riz (Bintou)' }, 'bintou'),
      attendu: { stocke: { designation_denree: 'Riz (Bintou)', version_enregistrement: 3 }, auteur: 'bintou', precedente: { auteur: 'aline' } },
    },
    {
      cas: 'asks again over the deletion',
      since: () => delete_records(db, module3.table, ['r1'], 'bintou'),
      attendu: { marqueur: { deleted_by: 'bintou', version_enregistrement: 2 }, precedente: { auteur: 'aline' } },
    },
  ])('$cas', async ({ since, attendu }) => {
    const q = await question();
    await since();
    const r = await moved_since_question(ctx, q);
    if (attendu === null) expect(r).toBeNull();
    else expect(r).toMatchObject({ table: module3.table, id: 'r1', saisie: q.saisie, ...attendu });
  });
});

describe('confirm_deletion', () => {
  async function three_rows() {
    await load_sample_records(db, 'directrice');
    return (await db.module_table(module3.table).toArray()).map((r) => r.id);
  }

  const shown = async () => Object.fromEntries((await db.module_table(module3.table).toArray()).map((r) => [r.id, r]));

  it('deletes three rows with one grouped journal entry', async () => {
    const ids = await three_rows();
    expect(ids).toHaveLength(3);
    const r = await confirm_deletion(ctx, module3.table, { ids, libelle: '3 élément(s) sélectionné(s)', montrees: await shown() }, true);
    expect(r).toEqual({ etat: 'supprime', ids, message: '3 élément(s) supprimé(s) définitivement.' });
    expect(await db.module_table(module3.table).count()).toBe(0);
    const j = await journal();
    const groupes = j.filter((e) => e.action === 'SUPPRESSION_GROUPEE');
    expect(groupes).toHaveLength(1);
    expect(groupes[0].details).toBe('nb=3');
    expect((await verify_journal_chain(db)).intact).toBe(true);
  });

  it('does nothing without a pending deletion or the right', async () => {
    const ids = await three_rows();
    expect(await confirm_deletion(ctx, module3.table, null, true)).toEqual({ etat: 'rien' });
    expect(await confirm_deletion(ctx, module3.table, { ids, libelle: 'x' }, false)).toEqual({ etat: 'rien' });
    expect(await db.module_table(module3.table).count()).toBe(3);
  });

  it('a collaborator stops at the first refused id', async () => {
    const envoyes: string[] = [];
    const onMutationExterne = async (m: ModuleMutation) => {
      if (m.type === 'delete') envoyes.push(m.id);
      return m.type === 'delete' && m.id === 'b' ? { ok: false } : { ok: true, horsLigne: m.type === 'delete' && m.id === 'a' };
    };
    const r = await confirm_deletion({ ...ctx, onMutationExterne }, module3.table, { ids: ['a', 'b', 'c'], libelle: 'x' }, true);
    expect(r).toEqual({ etat: 'refuse', message: "Suppression refusée par l'appareil maître.", conflit: false });
    expect(envoyes).toEqual(['a', 'b']);
  });

  it('deletes only the versions shown: a record changed since asks again over its new version, one gone since is not counted', async () => {
    const [a, b, c] = await three_rows();
    const montrees = await shown();
    await upsert_record(db, module3.table, { id: b, designation_denree: 'Riz changé' }, 'aline');
    const r = await confirm_deletion(ctx, module3.table, { ids: [a, b, c], libelle: '3 élément(s) sélectionné(s)', montrees }, true);
    if (r.etat !== 'a_revoir') throw new Error(`deleted over a version never shown: ${r.etat}`);
    expect(await db.module_table(module3.table).count()).toBe(3);
    expect(r.attente.changements).toEqual([{ id: b, avant: montrees[b], apres: await db.module_table(module3.table).get(b), auteur: 'aline' }]);
    expect(r.attente.montrees![b]).toMatchObject({ designation_denree: 'Riz changé', version_enregistrement: 2 });
    // Asked again over the new version, while another record went meanwhile.
    await delete_records(db, module3.table, [c], 'aline');
    const again = await confirm_deletion(ctx, module3.table, r.attente, true);
    expect(again).toEqual({ etat: 'supprime', ids: [a, b, c], message: '2 élément(s) supprimé(s) définitivement. 1 élément(s) déjà supprimé(s) entre-temps.' });
    expect((await journal()).filter((e) => e.action === 'SUPPRESSION_GROUPEE').map((e) => [e.utilisateur, e.details])).toEqual([
      ['aline', 'nb=1'],
      ['directrice', 'nb=2'],
    ]);
  });

  it('a failing database reports it in French', async () => {
    db.close();
    const r = await confirm_deletion(ctx, module3.table, { ids: ['a'], libelle: 'x' }, true);
    expect(r.etat === 'echec' && r.message).toMatch(/^Suppression impossible : .+\.$/);
  });
});
