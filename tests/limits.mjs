// How each test layer tells how close its tests came to their limits, in one form: the slowest
// tests against their limits, then every test over a third of its own, which a shared or two-core
// machine may push past it.
const SLOWEST = 10;

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

/**
 * The report's lines for `results`, each { test, ok, ms, limit }: the ten slowest, then those that
 * passed in over a third of their limit, the nearest to it first.
 * @param {{ test: string, ok: boolean, ms: number, limit: number }[]} results
 * @returns {string[]}
 */
export function limit_report(results) {
  const slowest = [...results].sort((a, b) => b.ms - a.ms).slice(0, SLOWEST);
  const lines = ['slowest:', ...slowest.map((r) => `  ${seconds(r.ms).padStart(7)} of ${seconds(r.limit)}  ${r.test}`)];
  const heavy = results.filter((r) => r.ok && r.ms > r.limit / 3).sort((a, b) => b.ms / b.limit - a.ms / a.limit);
  if (heavy.length > 0) {
    lines.push('over a third of their limit (split them, lighten them, or declare a limit):');
    lines.push(...heavy.map((r) => `  ${seconds(r.ms)} of ${seconds(r.limit)}  ${r.test}`));
  }
  return lines;
}
