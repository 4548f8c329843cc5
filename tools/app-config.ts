// Reads the one configuration source shared with the native build, and builds the page's
// content security policy from it.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export interface AppConfigFile {
  productName: string;
  version: string;
  identifier: string;
  productPrefix: string;
  finalite: string;
  publisherHost: string;
  updatePublicKeysBase64Url: string[];
  scheme: string;
  schemeHost: string;
  csp: Record<string, string>;
}

export function readAppConfig(): AppConfigFile {
  const path = fileURLToPath(new URL('../app.config.json', import.meta.url));
  const config = JSON.parse(readFileSync(path, 'utf8')) as AppConfigFile;
  const host = process.env.TALVEK_PUBLISHER_HOST;
  if (host) config.publisherHost = host;
  return config;
}

/** The policy of the page's meta tag: what a browser applies when the team server serves the page. */
export function metaContentSecurityPolicy(config: AppConfigFile): string {
  const appOrigin = `${config.scheme}://${config.schemeHost}`;
  const connect = [
    "'self'",
    `https://${config.publisherHost}`,
    `https://www.${config.publisherHost}`,
    'http://127.0.0.1:*',
    'http://localhost:*',
    'ws://127.0.0.1:*',
    'ws://localhost:*',
    appOrigin,
  ];
  return [
    `default-src ${config.csp['default-src']}`,
    `img-src ${config.csp['img-src']}`,
    `font-src ${config.csp['font-src']}`,
    `connect-src ${connect.join(' ')}`,
  ].join('; ');
}

export function escapeHtmlAttribute(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
