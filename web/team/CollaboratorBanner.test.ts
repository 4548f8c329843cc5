import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { CollaboratorBanner, return_message, waiting_at_this_address } from './CollaboratorBanner';
import { kept_version_lines } from './KeptAsideNotice';
import { ConflictList } from './conflicts';
import { CollaboratorSync, type CollaboratorSyncState } from './sync_collaborator';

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

describe('the banner of changes kept aside', () => {
  const etat: CollaboratorSyncState = {
    ...new CollaboratorSync(new ConflictList()).state,
    misesDeCote: [
      { op_uuid: 'lent', libelle: 'Fiche Enfant accueilli — D-1', table: 'enfants', type: 'upsert', record: { id: 'D-1' } },
      { op_uuid: 'refuse', libelle: 'Fiche Enfant accueilli — D-2', refus: 'Fiche trop volumineuse : réduisez les textes saisis.', table: 'enfants', type: 'upsert', record: { id: 'D-2' } },
    ],
  };
  const rien = () => undefined;
  const html = renderToStaticMarkup(
    createElement(CollaboratorBanner, { etat, conflits: 0, onConflits: rien, onSynchroniser: rien, onDeconnexion: rien, onRenvoyer: rien, onAbandonner: rien }),
  );
  const lignes = html.split('data-testid="message-mise-de-cote"').slice(1);

  it('offers "Renvoyer" for a change too large for the link, and only "Abandonner" for one the owner refused, with its words', () => {
    expect(lignes).toHaveLength(2);
    expect(lignes[0]).toContain('« Fiche Enfant accueilli — D-1 » : modification trop volumineuse pour cette connexion');
    expect(lignes[0]).toContain('Renvoyer');
    expect(lignes[1]).toContain(
      "« Fiche Enfant accueilli — D-2 » : modification refusée par le poste patron. Fiche trop volumineuse : réduisez les textes saisis. Elle reste gardée sur cet appareil jusqu&#x27;à ce que vous l&#x27;abandonniez.",
    );
    expect(lignes[1]).not.toContain('Renvoyer');
    expect(lignes[1]).toContain('Abandonner');
  });

  it('offers on each line to read her version and to close the line, and asks nothing before a tap', () => {
    for (const l of lignes) {
      expect(l).toContain('Voir ma version');
      expect(l).toContain('>Fermer</button>');
    }
    expect(html).not.toContain('question-abandon-mise-de-cote');
  });
});

describe('her kept version as « Voir ma version » shows it', () => {
  const table = 'economat_vivres_dons_nature';
  it.each([
    {
      what: 'fields by their labels in the form order, technical keys left out, an empty value as a dash',
      record: { id: 'x', op_uuid: 'o', version_enregistrement: 3, designation_denree: 'Riz (Aline)', num_bon_economat: 'ECO-1', provenance_don_achat: '' },
      lignes: [
        { libelle: 'N° bon économat', valeur: 'ECO-1' },
        { libelle: 'Denrées, linge ou médicaments', valeur: 'Riz (Aline)' },
        { libelle: 'Donateur ou fournisseur', valeur: '—' },
      ],
    },
    {
      what: 'a key the module does not name, by its key, after the known ones',
      record: { champ_inconnu: 'gardé', quantite_unites: 12 },
      lignes: [
        { libelle: 'Quantité (sacs / cartons)', valeur: '12' },
        { libelle: 'champ_inconnu', valeur: 'gardé' },
      ],
    },
    { what: 'a deletion, which holds no record', record: undefined, lignes: [] },
  ])('$what', ({ record, lignes }) => {
    expect(kept_version_lines({ table, record })).toEqual(lignes);
  });
});
