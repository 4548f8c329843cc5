// The lint of the front end, its tests and scripts: JavaScript and TypeScript recommended rules,
// React's hooks rules, and the rooms of web/, whose imports may only point down.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import boundaries from 'eslint-plugin-boundaries';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The rooms of web/, top to bottom (web/main.tsx sits above them all). A room may import its own
// files and those of any room on a lower line; rooms on one line do not import each other.
const LAYERS = [
  ['core'],
  ['documents', 'team', 'updates'],
  ['modules'],
  ['bridge', 'storage'],
  ['catalogue', 'ui'],
  ['values'],
];
// The one lean between peers: the bridge reads the application's identity from storage/app_config.
const PEERS = { bridge: ['storage'] };

const policies = [
  { from: { file: { categories: 'entry' } }, allow: { to: { element: { types: LAYERS.flat() } } } },
  ...LAYERS.flatMap((rooms, line) =>
    rooms.map((room) => ({
      from: { element: { type: room } },
      allow: { to: { element: { types: [room, ...(PEERS[room] ?? []), ...LAYERS.slice(line + 1).flat()] } } },
    })),
  ),
  { disallow: { to: { file: { categories: 'entry' } } } },
];

export default defineConfig(
  { ignores: ['dist/**', 'build/**', 'node_modules/**'] },
  // A rule is switched off only at the place, with its reason after "--", and never left behind.
  { linterOptions: { reportUnusedDisableDirectives: 'error' } },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    rules: {
      // Leaving out a key by destructuring the rest is how a copy without it is made.
      '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  {
    files: ['web/**/*.{ts,tsx}', 'tests/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // Node scripts; the browser tests and benchmarks also hand functions to the page to run there.
    files: ['**/*.mjs', '*.js', '*.ts', 'tools/**/*.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['web/**/*.{ts,tsx}'],
    plugins: { boundaries },
    settings: {
      'boundaries/elements': LAYERS.flat().map((room) => ({ type: room, pattern: `web/${room}`, partialMatch: false })),
      'boundaries/files': [
        { pattern: 'web/main.tsx', category: 'entry' },
        { pattern: 'web/vite-env.d.ts', category: 'declarations' },
      ],
      'boundaries/dependency-nodes': ['import', 'export', 'dynamic-import'],
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js', '.json'] } },
    },
    rules: {
      // Every file of web/ belongs to a room of the list above (or is the entry).
      'boundaries/no-unknown-files': 'error',
      'boundaries/dependencies': ['error', { default: 'disallow', policies }],
    },
  },
);
