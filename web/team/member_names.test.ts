import { describe, expect, it } from 'vitest';
import { device_namer, member_namer } from './member_names';

const compte = (identifiant: string, nom_complet: string, nom_affiche = identifiant) => ({ identifiant, nom_complet, nom_affiche });

describe('member_namer', () => {
  const nommer = member_namer([
    compte('awa', 'Awa Mabika'),
    compte('sans_nom', '  ', 'Sans Nom Affiché'),
    compte('rien', '', ''),
    compte('ali1', 'Ali Diallo'),
    compte('ali2', ' ali diallo '),
  ]);

  it.each([
    ['the full name', 'awa', 'Awa Mabika'],
    ['the identifier as the device sends it, whatever its case', 'AWA', 'Awa Mabika'],
    ['the display name when the full name is blank', 'sans_nom', 'Sans Nom Affiché'],
    ['the identifier when the account has no name', 'rien', 'rien'],
    ['the identifier too when two members share the name', 'ali1', 'Ali Diallo (ali1)'],
    ['the other one of them', 'ali2', 'ali diallo (ali2)'],
    ['an unknown account: its identifier', 'parti', 'parti'],
  ])('%s', (_cas, identifiant, attendu) => {
    expect(nommer(identifiant)).toBe(attendu);
  });
});

describe('device_namer', () => {
  const appareil = device_namer([
    { ...compte('Directrice', 'Marie Ngoma'), role: 'proprietaire' },
    { ...compte('awa', 'Awa Mabika'), role: 'gestionnaire' },
  ]);

  it.each([
    ["the owner's account: this PC", 'directrice', 'Ce poste patron'],
    ['no account: this PC', '', 'Ce poste patron'],
    ["a member: the member's device, by full name", 'awa', 'Appareil de Awa Mabika'],
    ['an unknown account: its identifier', 'parti', 'Appareil de parti'],
  ])('%s', (_cas, identifiant, attendu) => {
    expect(appareil(identifiant)).toBe(attendu);
  });
});
