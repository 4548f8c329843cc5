// The order in which the browser runners take their tests: the long ones first, so that no runner
// ends alone with a long test while the others wait, on a fresh build as after a timed run.
import { describe, expect, it } from 'vitest';
import { in_claim_order } from '../e2e/suite.mjs';

const test = (label: string, limit = 90_000) => ({ label, limit });

describe('the browser runners take', () => {
  it.each<[string, { label: string; limit: number }[], Record<string, number>, string[]]>([
    [
      'on a fresh build, the tests with the longest limit first, then in file order',
      [test('a'), test('story', 180_000), test('b'), test('long story', 240_000)],
      {},
      ['long story', 'story', 'a', 'b'],
    ],
    [
      'after a timed run, the longest of that run first',
      [test('quick'), test('slow'), test('middle', 180_000)],
      { quick: 1_000, slow: 40_000, middle: 20_000 },
      ['slow', 'middle', 'quick'],
    ],
    [
      'a test the last run did not time before the timed ones, the longer limit first',
      [test('old'), test('new'), test('new story', 180_000)],
      { old: 50_000 },
      ['new story', 'new', 'old'],
    ],
  ])('%s', (_, tests, last, order) => {
    expect(in_claim_order(tests, last).map((t: { label: string }) => t.label)).toEqual(order);
  });
});
