import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'tests/web/**/*.test.ts', 'tests/web/**/*.test.tsx', 'tools/**/*.test.ts'],
  },
});
