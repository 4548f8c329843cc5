// Nothing leaves the application of a record deleted meanwhile: checked before a document is
// built, and again once it is built, just before it is printed, saved or sent.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { default_structure_settings } from '../storage/settings';

const sortie = vi.hoisted(() => ({ rendu: vi.fn(), imprime: vi.fn(), enregistre: vi.fn(), whatsapp: vi.fn() }));
vi.mock('./pdf_engine', async (original) => ({ ...(await original<object>()), render_pdf_base64: sortie.rendu }));
vi.mock('../bridge/files', async (original) => ({ ...(await original<object>()), print_document: sortie.imprime, save_file: sortie.enregistre }));
vi.mock('../bridge/whatsapp', async (original) => ({ ...(await original<object>()), open_whatsapp: sortie.whatsapp }));

const { export_module_pdf, print_module_document } = await import('./module_document_actions');
const { send_record_whatsapp, RECAP_SENT } = await import('./record_recap');
const { not_stored_message } = await import('./stored_check');

const module5 = module_by_id('module5') as ModuleDefinition;
const ctx = { module: module5, structure: default_structure_settings() };
const don = { id: 'd1', num_recu_don: 'DON-1', montant_verse: 1000 };

beforeEach(() => {
  sortie.rendu.mockResolvedValue('JVBERi0=');
  sortie.imprime.mockResolvedValue({ ok: true, message: '' });
  sortie.enregistre.mockResolvedValue({ ok: true, chemin: '/tmp/x.pdf', message: '' });
  sortie.whatsapp.mockResolvedValue({ ok: true, message: '' });
});
afterEach(() => vi.clearAllMocks());

/** The answers of the stored-records check, one per question, in order. */
const check = (...reponses: boolean[]) => vi.fn(async () => reponses.shift() ?? false);

const actions = {
  imprimer: (enregistres: ReturnType<typeof check>) => print_module_document(ctx, [don], 'Don', 'portrait', 'fiche', enregistres),
  'enregistrer le PDF': (enregistres: ReturnType<typeof check>) => export_module_pdf(ctx, [don], 'Don', 'portrait', 'fiche', false, undefined, enregistres),
};
const sorties = { imprimer: sortie.imprime, 'enregistrer le PDF': sortie.enregistre };

describe.each(Object.keys(actions) as (keyof typeof actions)[])('%s', (action) => {
  it('goes out when the record stays stored, asked before the build and before it goes out', async () => {
    const enregistres = check(true, true);
    expect(await actions[action](enregistres)).not.toBe(not_stored_message(1));
    expect(sorties[action]).toHaveBeenCalledOnce();
    expect(enregistres).toHaveBeenCalledTimes(2);
    expect(enregistres).toHaveBeenCalledWith([don]);
  });

  it('builds nothing of a record already deleted', async () => {
    expect(await actions[action](check(false))).toBe(not_stored_message(1));
    expect(sortie.rendu).not.toHaveBeenCalled();
    expect(sorties[action]).not.toHaveBeenCalled();
  });

  it('holds back a document whose record was deleted while it was built', async () => {
    expect(await actions[action](check(true, false))).toBe(not_stored_message(1));
    expect(sortie.rendu).toHaveBeenCalledOnce();
    expect(sorties[action]).not.toHaveBeenCalled();
  });
});

describe('the WhatsApp recap', () => {
  it.each([
    [true, RECAP_SENT, 1],
    [false, not_stored_message(1), 0],
  ])('with the record stored: %s', async (stocke, message, ouvertures) => {
    expect(await send_record_whatsapp(module5, don, ctx.structure, check(stocke))).toBe(message);
    expect(sortie.whatsapp).toHaveBeenCalledTimes(ouvertures);
  });
});
