import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    // Rendering real PDFs loads and lays out with pdfmake in each worker: on a machine shared by
    // several builds, five seconds is not enough for the first one.
    testTimeout: 30_000,
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'tests/web/**/*.test.ts', 'tests/web/**/*.test.tsx', 'tools/**/*.test.ts'],
  },
});
