import { afterEach, describe, expect, it, vi } from 'vitest';
import { test_account } from '../storage/testing';
import { account_after_collaborator_mode, account_at_start, session_is_open, session_uid, set_session_uid } from './current_account';

const compte = (id: string, actif = true) => test_account(id, 'proprietaire', { id, actif });

const [A, B, C] = [compte('a'), compte('b'), compte('c')];
const REVOQUE = compte('r', false);

describe('the account at start', () => {
  it.each([
    ['no account: the wizard', [], null, { compte: null, ouvert: false, verrouille: false }],
    ["the tab's open session stays open", [C, B, A], 'b', { compte: B, ouvert: true, verrouille: false }],
    ['no session: the lock on the first account by identifier', [C, B, A], null, { compte: A, ouvert: false, verrouille: true }],
    ['a session of a deleted account: the lock', [C, B], 'z', { compte: B, ouvert: false, verrouille: true }],
    ['a session of a revoked account: the lock, never the revoked account open', [REVOQUE, C], 'r', { compte: C, ouvert: false, verrouille: true }],
  ])('%s', (_cas, comptes, uid, attendu) => {
    expect(account_at_start(comptes, uid)).toEqual(attendu);
  });
});

describe('the account after collaborator mode', () => {
  it.each([
    ['the current account when the device holds it', B, [A, B], B],
    ["the first account when the current one is the team's", compte('membre'), [C, A], A],
    ['the first account when none is current', null, [C, A], A],
    ['unchanged when the device holds no account', null, [], null],
  ])('%s', (_cas, courant, comptes, attendu) => {
    expect(account_after_collaborator_mode(courant, comptes)).toBe(attendu);
  });
});

describe('an open session', () => {
  it.each([
    [null, false, '', false, false],
    [A, false, '', false, true],
    [A, false, '', true, false],
    [A, true, '', false, false],
    [A, true, 'jeton', true, true],
  ])('account %o, collaborator %s, token %j, locked %s -> %s', (c, collaborateur, jeton, verrouille, ouvert) => {
    expect(session_is_open(c, collaborateur, jeton, verrouille)).toBe(ouvert);
  });
});

describe("the tab's session identifier", () => {
  afterEach(() => vi.unstubAllGlobals());

  it('is kept, read back and forgotten', () => {
    const store = new Map<string, string>();
    vi.stubGlobal('sessionStorage', {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    });
    set_session_uid('b');
    expect(session_uid()).toBe('b');
    set_session_uid(null);
    expect(session_uid()).toBeNull();
  });

  it('reads as none where session storage throws, and writing never throws', () => {
    const refuse = () => {
      throw new DOMException('refusé', 'SecurityError');
    };
    vi.stubGlobal('sessionStorage', { getItem: refuse, setItem: refuse, removeItem: refuse });
    expect(session_uid()).toBeNull();
    expect(() => set_session_uid('b')).not.toThrow();
  });
});
