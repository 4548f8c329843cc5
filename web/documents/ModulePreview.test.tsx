// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { default_structure_settings } from '../storage/settings';
import ModulePreview from './ModulePreview';
import { RECAP_SENT } from './record_recap';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);
afterEach(() => act(() => racine.render(<></>)));

const module5 = module_by_id('module5') as ModuleDefinition;
const ctx = { module: module5, structure: default_structure_settings() };

describe('the preview of one record', () => {
  it("puts the WhatsApp recap's message on the module screen's line as well as its own", async () => {
    const opened = vi.spyOn(window, 'open').mockImplementation(() => null);
    const onMessage = vi.fn();
    const request = { titre: module5.objetCentral, cibles: [{ id: 'd1', num_recu_don: 'DON-1', montant_verse: 1000 }], typeDocument: 'fiche' as const, orientation: 'portrait' as const };
    act(() => racine.render(<ModulePreview ctx={ctx} request={request} onClose={() => undefined} onMessage={onMessage} />));
    const share = [...conteneur.querySelectorAll('button')].find((b) => b.textContent === 'Partager')!;
    await act(async () => share.click());
    expect(opened).toHaveBeenCalledOnce();
    expect(onMessage).toHaveBeenCalledWith(RECAP_SENT);
    expect(conteneur.querySelector('[role="status"]')?.textContent).toBe(RECAP_SENT);
  });
});
