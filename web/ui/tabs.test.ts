import { describe, expect, it } from 'vitest';
import { tab_key_target, tab_stop } from './tabs';

describe('tab_key_target', () => {
  it.each([
    ['ArrowRight', 0, 4, 1],
    ['ArrowRight', 3, 4, 0],
    ['ArrowLeft', 0, 4, 3],
    ['ArrowLeft', 2, 4, 1],
    ['Home', 2, 4, 0],
    ['End', 0, 4, 3],
    ['ArrowRight', 0, 1, 0],
    ['ArrowDown', 1, 4, null],
    ['Enter', 1, 4, null],
    ['Tab', 1, 4, null],
    ['ArrowRight', 0, 0, null],
  ] as const)('%s from tab %i of %i leads to %s', (touche, courant, nombre, attendu) => {
    expect(tab_key_target(touche, courant, nombre)).toBe(attendu);
  });
});

describe('tab_stop', () => {
  it('puts the one Tab stop on the chosen tab, or on the first while none is chosen', () => {
    expect([0, 1, 2, 3].map((i) => tab_stop(i, 2))).toEqual([-1, -1, 0, -1]);
    expect([0, 1, 2, 3].map((i) => tab_stop(i, -1))).toEqual([0, -1, -1, -1]);
  });
});
