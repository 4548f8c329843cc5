import { execFileSync } from 'node:child_process';
import { defineConfig } from 'vitest/config';

// Every test's and hook's one limit, as the browser layer has its own: a test is meant to take
// well under a third of it on a quiet machine, so that a shared or two-core one still finishes
// it. A test that needs more declares its own, with its reason, and keeps within a third of that.
export const TEST_LIMIT_MS = 30_000;

// Half the cores this process may use (scripts/cores.sh: its CPU mask, a cgroup's quota), so that
// a second suite on the same machine finds room, and the megabyte cases of several workers at once
// stay within memory. TALVEK_VITEST_WORKERS chooses another number.
function workers(): number {
  const chosen = Number(process.env.TALVEK_VITEST_WORKERS);
  if (Number.isInteger(chosen) && chosen > 0) return chosen;
  const cores = Number(execFileSync('bash', [new URL('./scripts/cores.sh', import.meta.url).pathname], { encoding: 'utf8' }));
  return Math.max(1, Math.floor(cores / 2));
}

export default defineConfig({
  test: {
    environment: 'node',
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
    maxWorkers: workers(),
    // After Vitest's own report: the slowest tests against their limits, and those near them.
    reporters: ['default', './tests/web/limits_reporter.mjs'],
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'tests/web/**/*.test.ts', 'tests/web/**/*.test.tsx', 'tools/**/*.test.ts'],
  },
});
