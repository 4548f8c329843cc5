import { describe, expect, it } from 'vitest';
import { value_text } from './value_text';

const cycle: Record<string, unknown> = { a: 1 };
cycle.self = cycle;

describe('value_text', () => {
  it.each<[string, unknown, string]>([
    ['a text', 'École', 'École'],
    ['nothing', undefined, ''],
    ['null', null, ''],
    ['a number', 12500.5, '12500.5'],
    ['a boolean', false, 'false'],
    ['a BigInt', 10n ** 20n, '100000000000000000000'],
    ['an object whose toString is no function', { toString: 1, valueOf: 2 }, '{"toString":1,"valueOf":2}'],
    ['an array', ['a', { b: [1, 2] }], '["a",{"b":[1,2]}]'],
    ['a date', new Date(Date.UTC(2026, 0, 2)), '2026-01-02T00:00:00.000Z'],
    ['an invalid date', new Date(NaN), ''],
    ['an object holding a BigInt', { n: 1n }, '[object Object]'],
    ['an object holding itself', cycle, '[object Object]'],
    ['an object without prototype', Object.assign(Object.create(null), { x: 1 }), '{"x":1}'],
  ])('%s', (_, value, text) => {
    expect(value_text(value)).toBe(text);
  });
});
