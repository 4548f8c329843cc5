// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { PUBLISHER_LOGO_PNG } from '../storage/publisher_images';
import { data_url, drawn, jpeg_bytes, png_bytes } from '../storage/picture_testing';
import { default_structure_settings } from '../storage/settings';
import type { DocumentOptions } from './document_options';
import { build_print_html, escape_html } from './print_html';

const base = (over: Partial<DocumentOptions> = {}): DocumentOptions => ({
  titre: 'État des dons',
  sousTitre: 'Sous-titre',
  dateDocument: '14/12/2026',
  structure: { ...default_structure_settings(), nomOrganisme: 'Foyer', niveaux: ['Direction régionale'] },
  orientation: 'landscape',
  entetes: ['A', 'B'],
  lignes: [['1', '2'], ['3', '4'], ['5', '6']],
  ligneTotaux: ['TOTAL (3)', '12'],
  signable: true,
  ...over,
});
const dom = (html: string) => new DOMParser().parseFromString(html, 'text/html');

describe('escape_html', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    ['<b>"x" & \'y\'</b>', '&lt;b&gt;&quot;x&quot; &amp; \'y\'&lt;/b&gt;'],
    [42, '42'],
  ])('%j -> %j', (value, text) => {
    expect(escape_html(value)).toBe(text);
  });
});

describe('build_print_html', () => {
  it('sets the A4 page in its orientation and margin, and the title', () => {
    const html = build_print_html(base());
    expect(html).toContain('@page{size:A4 landscape;margin:10mm}');
    expect(build_print_html(base({ orientation: 'portrait' }))).toContain('@page{size:A4 portrait;margin:12mm}');
    expect(dom(html).title).toBe('État des dons');
  });

  it('prints values holding markup as plain text, in text and in attributes', () => {
    const evil = '<img src=x onerror=alert(1)>"';
    const d = dom(build_print_html(base({ titre: evil, lignes: [[evil, 'x']], structure: { ...base().structure, nomOrganisme: evil } })));
    expect(d.querySelectorAll('img')).toHaveLength(0);
    expect(d.querySelector('h1')?.textContent).toBe(evil);
    expect(d.querySelector('tbody td')?.textContent).toBe(evil);
  });

  it('takes orientation, alignment and spacing only from their fixed values', () => {
    const html = build_print_html(
      base({
        orientation: 'landscape;}body{display:none' as never,
        alignements: ['right;color:red' as never, 'center'],
        alignementsCellules: [[{ h: 'left', v: 'x" onclick="y' as never, pad: 'confort' }]],
        densiteTableau: '0;background:url(x)' as never,
      }),
    );
    expect(html).toContain('@page{size:A4 portrait;margin:12mm}');
    const cells = dom(html).querySelectorAll('tbody td');
    expect(cells[0].getAttribute('style')).toBe('text-align:left;vertical-align:middle;padding:14px 16px');
    expect(cells[1].getAttribute('style')).toBe('text-align:center;vertical-align:middle;padding:10px 12px');
    expect(cells[0].getAttribute('onclick')).toBeNull();
  });

  it('prints neither subtitle nor levels, marks the totals row, and ends with "Page 1 sur 1"', () => {
    const d = dom(build_print_html(base()));
    expect(d.body.textContent).not.toContain('Sous-titre');
    expect(d.body.textContent).not.toContain('Direction régionale');
    const rows = d.querySelectorAll('tbody tr');
    expect(rows[rows.length - 1].className).toBe('tot');
    expect(d.querySelector('thead th')).not.toBeNull();
    expect(d.querySelector('.ftr')?.textContent).toBe('A4 Paysage · Page 1 sur 1');
  });

  it('shows a stored image only when it really is PNG or JPEG', () => {
    const structure = { ...base().structure, afficherLogo: true };
    expect(dom(build_print_html(base({ structure: { ...structure, logoDataUrl: PUBLISHER_LOGO_PNG } }))).querySelectorAll('img.logo')).toHaveLength(1);
    expect(dom(build_print_html(base({ structure: { ...structure, logoDataUrl: 'javascript:alert(1)' } }))).querySelectorAll('img')).toHaveLength(0);
  });

  it('leaves out a stored image whose header declares too many pixels to decode', () => {
    // The publisher's logo with its header saying 16,000 × 16,000.
    const octets = Uint8Array.from(atob(PUBLISHER_LOGO_PNG.split(',')[1]), (c) => c.charCodeAt(0));
    new DataView(octets.buffer).setUint32(16, 16000);
    new DataView(octets.buffer).setUint32(20, 16000);
    const geant = `data:image/png;base64,${btoa(String.fromCharCode(...octets))}`;
    const structure = { ...base().structure, afficherLogo: true, logoDataUrl: geant };
    expect(dom(build_print_html(base({ structure }))).querySelectorAll('img.logo')).toHaveLength(0);
  });

  // Within the side and the bytes, yet a minute to decode on a phone: a document never waits on one.
  it.each([
    ['a progressive JPEG of 15,877 scans', data_url('image/jpeg', jpeg_bytes(1600, 1600, { sof: 0xc2, scans: 15_877 }))],
    ['a 16-bit interlaced PNG', data_url('image/png', png_bytes(1600, 1600, { profondeur: 16, entrelace: 1 }))],
    ['a progressive JPEG with a forged mark', drawn(data_url('image/jpeg', jpeg_bytes(1600, 1600, { sof: 0xc2, scans: 2647 })))],
  ])('leaves out a stored image whose encoding is costly to decode: %s', (_n, image) => {
    const structure = { ...base().structure, afficherLogo: true, logoDataUrl: image, apposerCachet: true, cachetDataUrl: image };
    expect(dom(build_print_html(base({ structure, signable: true }))).querySelectorAll('img')).toHaveLength(0);
    const ordinaire = data_url('image/jpeg', jpeg_bytes(1600, 1600));
    const lisible = { ...structure, logoDataUrl: ordinaire, cachetDataUrl: ordinaire };
    expect(dom(build_print_html(base({ structure: lisible, signable: true }))).querySelectorAll('img')).toHaveLength(2);
  });

  it('writes the amount sentence and the signature fallbacks', () => {
    const d = dom(build_print_html(base({ mentionSommeEnLettres: 'Mille francs CFA', structure: { ...base().structure, villeSignature: '', signataireFonction: '' } })));
    expect(d.querySelector('.somme-box')?.textContent).toBe('Arrêté le présent document à la somme de : Mille francs CFA.');
    expect(d.querySelector('.sign')?.textContent).toContain('Fait à ________, le 14/12/2026');
    expect(d.querySelector('.sign .fn')?.textContent).toBe('Le Responsable');
    expect(d.querySelector('.sign .ph')?.textContent).toBe('Signature et cachet');
  });
});
