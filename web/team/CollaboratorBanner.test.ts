import { describe, expect, it } from 'vitest';
import { return_message, waiting_at_this_address } from './CollaboratorBanner';

describe('the banner while the owner does not answer at this address', () => {
  it.each([
    {
      what: 'a browser page offline with three changes waiting',
      etat: { enLigne: false, enAttente: 3 },
      navigateur: true,
      texte:
        'Poste patron injoignable à cette adresse : 3 modifications attendent sur cet appareil. Gardez cette page (ou son adresse) : elles partiront dès que le poste patron sera de retour.',
    },
    {
      what: 'a browser page offline with one change waiting',
      etat: { enLigne: false, enAttente: 1 },
      navigateur: true,
      texte:
        'Poste patron injoignable à cette adresse : 1 modification attend sur cet appareil. Gardez cette page (ou son adresse) : elle partira dès que le poste patron sera de retour.',
    },
    { what: 'a browser page offline with nothing waiting', etat: { enLigne: false, enAttente: 0 }, navigateur: true, texte: '' },
    { what: 'a browser page whose owner answers', etat: { enLigne: true, enAttente: 3 }, navigateur: true, texte: '' },
    // The desktop application keeps its queue whatever the owner's address.
    { what: 'the desktop application offline', etat: { enLigne: false, enAttente: 3 }, navigateur: false, texte: '' },
  ])('$what', ({ etat, navigateur, texte }) => {
    expect(waiting_at_this_address(etat, navigateur)).toBe(texte);
  });
});

describe('the banner once the session the page waited for is open again', () => {
  it.each([
    [0, 'Poste patron de retour : votre session a repris.'],
    [1, 'Poste patron de retour : votre session a repris et la modification gardée sur cet appareil lui a été envoyée.'],
    [3, 'Poste patron de retour : votre session a repris et les 3 modifications gardées sur cet appareil lui ont été envoyées.'],
  ])('%i change(s) sent', (envoyees, texte) => {
    expect(return_message(envoyees)).toBe(texte);
  });
});
