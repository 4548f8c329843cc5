import { describe, expect, it } from 'vitest';
import { memory_storage } from './testing';
import {
  LAST_SEEN_VERSION_KEY,
  LAST_UPDATE_CHECK_KEY,
  POST_UPDATE_VERSION_KEY,
  UPDATE_ANCHOR_KEY,
  UPDATE_REMINDER_INTERVAL_MS,
  acknowledge_post_update,
  last_update_check_date,
  post_update_version,
  update_reminder_due,
} from './update_storage';

const T0 = 1_790_000_000_000;

describe('update reminder', () => {
  it('anchors the first evaluation and is due only 720 hours and 1 ms later', () => {
    const s = memory_storage();
    const due = (t: number) => update_reminder_due(t, () => s);
    expect(due(T0)).toBe(false);
    expect(s.valeurs.get(UPDATE_ANCHOR_KEY)).toBe(String(T0));
    expect(due(T0 + UPDATE_REMINDER_INTERVAL_MS)).toBe(false);
    expect(due(T0 + UPDATE_REMINDER_INTERVAL_MS + 1)).toBe(true);
    expect(s.valeurs.get(UPDATE_ANCHOR_KEY)).toBe(String(T0));
  });

  it('counts from the last successful check once there is one', () => {
    const s = memory_storage();
    s.setItem(UPDATE_ANCHOR_KEY, String(T0));
    s.setItem(LAST_UPDATE_CHECK_KEY, String(T0 + 1000));
    expect(update_reminder_due(T0 + 1000 + UPDATE_REMINDER_INTERVAL_MS, () => s)).toBe(false);
    expect(update_reminder_due(T0 + 1001 + UPDATE_REMINDER_INTERVAL_MS, () => s)).toBe(true);
  });

  it.each([
    ['an unreadable last check falls back to the anchor', { [LAST_UPDATE_CHECK_KEY]: 'abc', [UPDATE_ANCHOR_KEY]: '1' }, true],
    ['a zero last check falls back to a recent anchor', { [LAST_UPDATE_CHECK_KEY]: '0', [UPDATE_ANCHOR_KEY]: String(T0 + UPDATE_REMINDER_INTERVAL_MS + 10) }, false],
    ['an unreadable anchor is never due and stays', { [UPDATE_ANCHOR_KEY]: 'plus tard' }, false],
    ['a negative anchor is never due', { [UPDATE_ANCHOR_KEY]: '-5' }, false],
  ])('%s', (_cas, valeurs, attendu) => {
    const s = memory_storage();
    for (const [k, v] of Object.entries(valeurs)) s.setItem(k, v);
    expect(update_reminder_due(T0 + 2 * UPDATE_REMINDER_INTERVAL_MS, () => s)).toBe(attendu);
    expect(s.valeurs.get(UPDATE_ANCHOR_KEY)).toBe(valeurs[UPDATE_ANCHOR_KEY]);
  });

  it('is not due when storage refuses access', () => {
    expect(update_reminder_due(T0, () => memory_storage(true))).toBe(false);
  });
});

describe('last check date', () => {
  it('is the local day of the recorded check, or none', () => {
    const s = memory_storage();
    expect(last_update_check_date(() => s)).toBeNull();
    const instant = new Date(2026, 0, 5, 23, 59).getTime();
    s.setItem(LAST_UPDATE_CHECK_KEY, String(instant));
    expect(last_update_check_date(() => s)).toBe('05/01/2026');
    s.setItem(LAST_UPDATE_CHECK_KEY, 'NaN');
    expect(last_update_check_date(() => s)).toBeNull();
    expect(last_update_check_date(() => memory_storage(true))).toBeNull();
  });
});

describe('post-update card', () => {
  it('shows once per version: at every start until acknowledged, then never for that version', () => {
    const s = memory_storage();
    s.setItem(LAST_SEEN_VERSION_KEY, '2.1.4');
    const start = (v = '2.2.0') => post_update_version(v, () => s);
    expect(start()).toBe('2.2.0');
    expect(start()).toBe('2.2.0');
    acknowledge_post_update('2.2.0', () => s);
    expect(s.valeurs.has(POST_UPDATE_VERSION_KEY)).toBe(false);
    expect(start()).toBeNull();
    expect(start('2.3.0')).toBe('2.3.0');
  });

  it.each([
    ['the first start ever', undefined, '2.2.0'],
    ['an unchanged version', '2.2.0', '2.2.0'],
    ['a downgrade', '2.3.0', '2.2.0'],
    ['a version equal but written otherwise', 'v2.2', '2.2.0'],
  ])('shows nothing after %s and remembers the version', (_cas, vue, courante) => {
    const s = memory_storage();
    if (vue) s.setItem(LAST_SEEN_VERSION_KEY, vue);
    expect(post_update_version(courante, () => s)).toBeNull();
    expect(s.valeurs.get(LAST_SEEN_VERSION_KEY)).toBe(courante);
  });

  it('shows nothing when storage refuses access', () => {
    expect(post_update_version('2.2.0', () => memory_storage(true))).toBeNull();
    expect(() => acknowledge_post_update('2.2.0', () => memory_storage(true))).not.toThrow();
  });
});
