// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { default_structure_settings } from '../../storage/settings';
import { test_account, test_database } from '../../storage/testing';
import { useSettings, type SettingsContext, type SettingsState } from './use_settings';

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
    setStructure: () => undefined,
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
