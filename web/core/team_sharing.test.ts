import { describe, expect, it } from 'vitest';
import { default_team_server_status, type TeamServerStatus } from '../bridge';
import { CONFLICT_RESOLVED_EVENT } from '../modules/module_view_hooks';
import { test_account } from '../storage/testing';
import { conflict_resolved_event, invitation_prefix, pending_join_requests } from './team_sharing';

const compte = (role: string) => test_account(role, role);

const STATUT: TeamServerStatus = {
  ...default_team_server_status,
  sessions: [],
  demandes: [{ id: 'd1', identifiant: 'awa', nom_complet: '', role: 'operateur', device_label: 'Téléphone de Awa' }],
};

describe('the join requests the banner shows', () => {
  it.each([
    ["the owner's account on its device", compte('proprietaire'), false, ['d1']],
    ['a manager on the owner’s device', compte('gestionnaire'), false, []],
    ["the owner's account seen from a member's device", compte('proprietaire'), true, []],
    ['no account', null, false, []],
  ])('%s', (_cas, c, collaborateur, ids) => {
    expect(pending_join_requests(c, collaborateur, STATUT).map((d) => d.id)).toEqual(ids);
  });

  it('names a request by its identifier when it carries no full name', () => {
    expect(pending_join_requests(compte('proprietaire'), false, STATUT)[0].nom_complet).toBe('awa');
  });
});

describe("the invitation form's phone prefix", () => {
  it.each([
    ['CG', '+242 '],
    ['CD', '+243 '],
    ['??', '+242 '],
  ])('country %s -> %j', (paysCode, prefixe) => {
    expect(invitation_prefix({ paysCode })).toBe(prefixe);
  });
});

describe('a settled conflict', () => {
  it("tells the module view which record and what was done", () => {
    const e = conflict_resolved_event({ table: 'module1', id: 'r1' }, 'Version locale conservée.');
    expect(e.type).toBe(CONFLICT_RESOLVED_EVENT);
    expect(e.detail).toEqual({ table: 'module1', id: 'r1', message: 'Version locale conservée.' });
  });
});
