import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { readAppConfig, metaContentSecurityPolicy, escapeHtmlAttribute, guardReleaseBuild } from './tools/app-config.ts';

const config = readAppConfig();
// A build for users must verify updates with the publisher's keys, never the test pairs.
guardReleaseBuild(process.env, config);

// Fills the page's policy and description from the configuration source, so they never drift
// from what the native host sends.
function appConfigHtml(): Plugin {
  return {
    name: 'talvek-app-config-html',
    transformIndexHtml(html) {
      return html
        .replace('__TALVEK_CSP__', escapeHtmlAttribute(metaContentSecurityPolicy(config)))
        .replace('__TALVEK_FINALITE__', escapeHtmlAttribute(config.finalite))
        .replace('__TALVEK_NOM__', escapeHtmlAttribute(config.productName));
    },
  };
}

export default defineConfig({
  root: 'web',
  base: './',
  publicDir: 'public',
  plugins: [react(), appConfigHtml()],
  define: {
    __TALVEK_PUBLISHER_HOST__: JSON.stringify(config.publisherHost),
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2020',
    // The style sheet's targets: those of 'es2020' with Firefox from 92, the first to know
    // system-ui. With Firefox 78 the minifier spells system-ui out as a list of nine platform
    // families, which the page then looks up one by one for every size and weight of text.
    cssTarget: ['chrome80', 'edge80', 'firefox92', 'safari14'],
  },
});
