import { describe, expect, it } from 'vitest';
import { MODULES } from '../catalogue/catalogue';
import { module_amount_keys, module_record_problem } from './record_rules';

describe('the check bound to the catalogue', () => {
  it('knows every amount field of the five modules, the computed remainder included', () => {
    expect(MODULES.map((m) => module_amount_keys(m))).toEqual([
      ['cout_mensuel_charge'],
      ['frais_ecolage_kits'],
      ['valeur_estimee'],
      ['indemnite_salaire'],
      ['montant_attendu', 'montant_verse', 'reste_a_payer'],
    ]);
  });

  it('lets every example record through', () => {
    for (const m of MODULES) for (const e of m.exemples) expect(module_record_problem(m.table, e)).toBeNull();
  });
});
