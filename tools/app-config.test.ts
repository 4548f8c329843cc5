import { describe, expect, it } from 'vitest';
import { escapeHtmlAttribute, metaContentSecurityPolicy, readAppConfig } from './app-config';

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
