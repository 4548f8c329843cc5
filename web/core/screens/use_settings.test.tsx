// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import type { ChangeEvent } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { default_structure_settings, type StructureSettings } from '../../storage/settings';
import type { PreparedImage } from './settings_image';
import { test_account, test_database } from '../../storage/testing';
import { useSettings, type SettingsContext, type SettingsState } from './use_settings';

// Each picked file is read when the test says so: `lectures` holds, by file name, how to answer and the pick's signal.
const lectures = new Map<string, { repondre: (r: PreparedImage) => void; signal?: AbortSignal }>();
vi.mock('./settings_image', () => ({
  prepare_settings_image: (fichier: File, options?: { signal?: AbortSignal }) =>
    new Promise<PreparedImage>((repondre) => lectures.set(fichier.name, { repondre, signal: options?.signal })),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);
afterEach(() => act(() => racine.render(<></>)));

const compte = (role: string) => test_account(role, role, { pin_hash_hex: '00' });

let etat: SettingsState;
function Ecran(ctx: SettingsContext) {
  etat = useSettings(ctx);
  return null;
}

async function settings_of(role: string) {
  const db = test_database();
  const qui = compte(role);
  await db.comptes.put(qui);
  const onEnregistre = vi.fn();
  const ctx: SettingsContext = {
    db,
    compte: qui,
    collaborateur: false,
    structure: default_structure_settings(),
    // The root's settings, given back to the hook as the root does.
    setStructure: (s: StructureSettings) => void racine.render(<Ecran {...ctx} structure={s} />),
    setFormPrefs: () => undefined,
    recount_records: async () => undefined,
    onEnregistre,
  };
  await act(async () => racine.render(<Ecran {...ctx} />));
  return { db, onEnregistre };
}

describe('saving the settings', () => {
  it('hands the stored settings to the team synchronisation at once', async () => {
    const { db, onEnregistre } = await settings_of('proprietaire');
    await act(() => etat.save_structure_settings({ ...default_structure_settings(), nomOrganisme: 'Foyer Espérance' }));
    expect((await db.parametres.get('structure'))?.valeur).toMatchObject({ nomOrganisme: 'Foyer Espérance' });
    expect(onEnregistre).toHaveBeenCalledTimes(1);
  });

  it('hands nothing over when the account may not change the settings', async () => {
    const { db, onEnregistre } = await settings_of('operateur');
    await act(() => etat.save_structure_settings({ ...default_structure_settings(), nomOrganisme: 'Foyer Espérance' }));
    expect(await db.parametres.get('structure')).toBeUndefined();
    expect(onEnregistre).not.toHaveBeenCalled();
  });
});

const IMAGES = { lente: 'data:image/jpeg;base64,bGVudGU=', simple: 'data:image/png;base64,c2ltcGxl', signature: 'data:image/png;base64,c2lnbmU=' };
const TOO_SLOW = 'Image trop lente à lire : …';

/** A file picked in a picker, as its input's change event hands it over. */
const pick = (nom: string) => ({ target: { files: [new File(['x'], nom)], value: nom } }) as unknown as ChangeEvent<HTMLInputElement>;

async function answer(nom: string, r: PreparedImage) {
  await act(async () => {
    lectures.get(nom)!.repondre(r);
    await new Promise((fin) => setTimeout(fin, 50));
  });
}

const stored = async (db: Awaited<ReturnType<typeof settings_of>>['db']) => (await db.parametres.get('structure'))?.valeur as StructureSettings | undefined;

describe('a picture picked while another is read', () => {
  afterEach(() => lectures.clear());

  it.each([
    ['read after all', { ok: true, image: IMAGES.lente } as const],
    ['refused as too slow', { ok: false, message: TOO_SLOW } as const],
  ])('the last pick wins; the one picked before it, %s, is neither stored nor announced', async (_cas, lenteRepond) => {
    const { db, onEnregistre } = await settings_of('proprietaire');
    let premier!: Promise<void>;
    await act(async () => {
      premier = etat.import_settings_image(pick('lente.jpg'), 'logoDataUrl', 'afficherLogo');
    });
    expect(etat.lectures).toEqual(['logoDataUrl']);
    let second!: Promise<void>;
    await act(async () => {
      second = etat.import_settings_image(pick('simple.png'), 'logoDataUrl', 'afficherLogo');
    });
    // The earlier reading is abandoned: its worker is ended.
    expect(lectures.get('lente.jpg')!.signal!.aborted).toBe(true);
    expect(lectures.get('simple.png')!.signal!.aborted).toBe(false);
    expect(etat.lectures).toEqual(['logoDataUrl']);
    await answer('simple.png', { ok: true, image: IMAGES.simple });
    await act(() => second);
    expect(etat.lectures).toEqual([]);
    expect(etat.message).toBe('Visuel importé et activé pour vos documents A4.');
    await act(() => etat.setMessage(''));
    // What the engine may still answer for the first picture changes nothing.
    await answer('lente.jpg', lenteRepond);
    await act(() => premier);
    expect(etat.message).toBe('');
    expect((await stored(db))?.logoDataUrl).toBe(IMAGES.simple);
    expect(await db.journal.count()).toBe(1);
    expect(onEnregistre).toHaveBeenCalledTimes(1);
  });

  it('two pickers each keep their own last pick: a logo and a signature read together are both stored', async () => {
    const { db } = await settings_of('proprietaire');
    await act(async () => {
      void etat.import_settings_image(pick('simple.png'), 'logoDataUrl', 'afficherLogo');
      void etat.import_settings_image(pick('signature.png'), 'signatureDataUrl', 'apposerSignature');
    });
    expect([...etat.lectures].sort()).toEqual(['logoDataUrl', 'signatureDataUrl']);
    expect(lectures.get('simple.png')!.signal!.aborted).toBe(false);
    // Both answer before either is written.
    await act(async () => {
      lectures.get('simple.png')!.repondre({ ok: true, image: IMAGES.simple });
      lectures.get('signature.png')!.repondre({ ok: true, image: IMAGES.signature });
    });
    // The two writes go one after the other: wait until neither picker is busy, however slow the machine.
    for (let i = 0; i < 500 && etat.lectures.length > 0; i += 1) await act(() => new Promise((fin) => setTimeout(fin, 20)));
    expect(etat.lectures).toEqual([]);
    const s = await stored(db);
    expect([s?.logoDataUrl, s?.afficherLogo, s?.signatureDataUrl, s?.apposerSignature]).toEqual([IMAGES.simple, true, IMAGES.signature, true]);
  });

  it('a refusal of the last pick is announced, and the picker is no longer busy', async () => {
    const { db } = await settings_of('proprietaire');
    await act(async () => void etat.import_settings_image(pick('lente.jpg'), 'cachetDataUrl', 'apposerCachet'));
    await answer('lente.jpg', { ok: false, message: TOO_SLOW });
    expect([etat.message, etat.lectures]).toEqual([TOO_SLOW, []]);
    expect(await stored(db)).toBeUndefined();
  });
});
