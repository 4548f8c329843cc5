import { describe, expect, it } from 'vitest';
import { escapeHtmlAttribute, guardReleaseBuild, metaContentSecurityPolicy, readAppConfig, refuseTestKeysInRelease, testUpdatePublicKeys } from './app-config';

describe('page policy', () => {
  it('lists the four directives in order, loopback and the publisher in connect-src', () => {
    const config = { ...readAppConfig(), publisherHost: 'editeur.invalid' };
    expect(metaContentSecurityPolicy(config)).toBe(
      "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; img-src 'self' data: blob:; font-src 'self' data:; " +
        "connect-src 'self' https://editeur.invalid https://www.editeur.invalid http://127.0.0.1:* http://localhost:* " +
        'ws://127.0.0.1:* ws://localhost:* talvek://localhost',
    );
  });

  it('takes the publisher host from the environment when given', () => {
    const before = process.env.TALVEK_PUBLISHER_HOST;
    process.env.TALVEK_PUBLISHER_HOST = 'localhost';
    try {
      expect(readAppConfig().publisherHost).toBe('localhost');
    } finally {
      if (before === undefined) delete process.env.TALVEK_PUBLISHER_HOST;
      else process.env.TALVEK_PUBLISHER_HOST = before;
    }
  });

  it('escapes text placed in an attribute', () => {
    expect(escapeHtmlAttribute(`a "b" <c> & d'`)).toBe("a &quot;b&quot; &lt;c&gt; &amp; d'");
  });
});

describe('release keys', () => {
  it('refuses a configuration that carries a key of the test pairs, whichever position', () => {
    const [premiere, seconde, inconnue] = testUpdatePublicKeys();
    const publisher = 'Yw9v2bC8Wd3lq3vQpq6oC9o0k3t1m1H2v0Jm8q7d1sE';
    expect(() => refuseTestKeysInRelease(readAppConfig())).toThrow(premiere);
    expect(() => refuseTestKeysInRelease({ updatePublicKeysBase64Url: [publisher, seconde] })).toThrow(/Release build refused/);
    expect(() => refuseTestKeysInRelease({ updatePublicKeysBase64Url: [inconnue, publisher] })).toThrow(/test key/);
    expect(() => refuseTestKeysInRelease({ updatePublicKeysBase64Url: [publisher, publisher.replace('Y', 'Z')] })).not.toThrow();
  });

  it('guards the page build only when TALVEK_RELEASE is 1', () => {
    const config = readAppConfig();
    expect(() => guardReleaseBuild({ TALVEK_RELEASE: '1' }, config)).toThrow(/Release build refused/);
    expect(() => guardReleaseBuild({}, config)).not.toThrow();
    expect(() => guardReleaseBuild({ TALVEK_RELEASE: '0' }, config)).not.toThrow();
  });
});
