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

/** The public keys of the pairs kept for tests, which no release may carry. */
export function testUpdatePublicKeys(): string[] {
  const path = fileURLToPath(new URL('../tests/fixtures/update_test_keys.json', import.meta.url));
  const fixture = JSON.parse(readFileSync(path, 'utf8')) as { cles: { clePubliqueBase64Url: string }[] };
  return fixture.cles.map((cle) => cle.clePubliqueBase64Url);
}

/** Throws when a release would verify updates with a test key. */
export function refuseTestKeysInRelease(config: Pick<AppConfigFile, 'updatePublicKeysBase64Url'>, testKeys = testUpdatePublicKeys()): void {
  const found = config.updatePublicKeysBase64Url.filter((key) => testKeys.includes(key));
  if (found.length > 0) {
    throw new Error(
      `Release build refused: update key ${found.join(', ')} of app.config.json is a test key. ` +
        "Put the publisher's two public keys in updatePublicKeysBase64Url.",
    );
  }
}

/** The page build's guard: with TALVEK_RELEASE=1 it is a build for users and must not carry test keys. */
export function guardReleaseBuild(env: Record<string, string | undefined>, config: Pick<AppConfigFile, 'updatePublicKeysBase64Url'>): void {
  if (env.TALVEK_RELEASE === '1') refuseTestKeysInRelease(config);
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
