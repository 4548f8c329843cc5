import { describe, expect, it, vi } from 'vitest';
import { STRUCTURE_SETTINGS_KEY, default_structure_settings, read_structure_settings } from '../../storage/settings';
import { data_url, drawn, jpeg_bytes, png_bytes } from '../../storage/picture_testing';
import { build_team_snapshot } from '../../team/snapshot';
import { test_database } from '../../storage/testing';
import { PictureTooSlow } from './settings_image';
import { SLOW_PICTURES_META_KEY } from './slow_pictures';
import { bound_stored_pictures, with_bounded_pictures } from './stored_pictures';

const PNG_1PX = drawn('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==');

/** A PNG data URL of this declared size, with `extra` bytes after its header. */
function png(largeur: number, hauteur: number, extra = 0): string {
  const octets = new Uint8Array(33 + extra);
  octets.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(octets.buffer).setUint32(16, largeur);
  new DataView(octets.buffer).setUint32(20, hauteur);
  return `data:image/png;base64,${Buffer.from(octets).toString('base64')}`;
}

// As the previous picker kept them: a 3.7 MB logo within 1,600 px, and a stamp whose header
// declares 16,000 × 16,000 pixels (what an older restore kept), which cannot be drawn.
const LOGO_LOURD = png(1200, 1030, 3_700_000);
const CACHET_GEANT = png(16000, 16000);
const SIGNATURE = drawn(data_url('image/png', png_bytes(300, 100)));

// The drawing needs a page: here it stands in for it, and refuses what the page would refuse.
const redraw = vi.fn(async (octets: Uint8Array) => {
  if (new DataView(octets.buffer, octets.byteOffset).getUint32(16) > 1600) throw new Error('trop grande');
  return PNG_1PX;
});

async function store(db: ReturnType<typeof test_database>, images: Record<string, unknown>) {
  await db.parametres.put({ cle: STRUCTURE_SETTINGS_KEY, valeur: { ...default_structure_settings(), nomOrganisme: 'Foyer', afficherLogo: true, ...images } });
}

describe('pictures stored before the bounds', () => {
  it('draws again the one that can be, keeps the others as they are, and tells what it replaced', async () => {
    const db = test_database();
    await store(db, { logoDataUrl: LOGO_LOURD, signatureDataUrl: SIGNATURE, cachetDataUrl: CACHET_GEANT });
    const r = await bound_stored_pictures(db, redraw);
    expect(r.redessinees).toEqual([{ cle: 'logoDataUrl', avant: LOGO_LOURD, apres: PNG_1PX }]);
    const stockees = await read_structure_settings(db);
    expect([stockees.logoDataUrl, stockees.signatureDataUrl, stockees.cachetDataUrl]).toEqual([PNG_1PX, SIGNATURE, CACHET_GEANT]);
    expect([stockees.nomOrganisme, stockees.afficherLogo]).toEqual(['Foyer', true]);
    // Once drawn, the logo is not drawn again at the next start.
    redraw.mockClear();
    expect((await bound_stored_pictures(db, redraw)).redessinees).toEqual([]);
    expect(redraw.mock.calls.map(([o]) => new DataView(o.buffer, o.byteOffset).getUint32(16))).toEqual([16000]);
  });

  it('draws again once a picture an earlier version kept as its file was within the bounds; one too slow to draw stays stored and is served to nobody', async () => {
    const db = test_database();
    const logo = data_url('image/jpeg', jpeg_bytes(1200, 800));
    const cachet = data_url('image/jpeg', jpeg_bytes(1600, 1600, { sof: 0xc2, scans: 15_877 }));
    const dessin = drawn(data_url('image/jpeg', jpeg_bytes(1200, 800)));
    await store(db, { logoDataUrl: logo, cachetDataUrl: cachet, apposerCachet: true });
    const lente = vi.fn(async (octets: Uint8Array) => {
      if (octets.length > 100_000) throw new Error('trop lente');
      return dessin;
    });
    expect((await bound_stored_pictures(db, lente)).redessinees).toEqual([{ cle: 'logoDataUrl', avant: logo, apres: dessin }]);
    expect(await read_structure_settings(db)).toMatchObject({ logoDataUrl: dessin, cachetDataUrl: cachet, apposerCachet: true });
    const servie = JSON.parse(await build_team_snapshot(db, { structure: default_structure_settings(), invitations: [] })).structure;
    expect([servie.logoDataUrl, 'cachetDataUrl' in servie]).toEqual([dessin, false]);
    // At the next start only the stamp is tried again: the logo is the application's drawing now.
    lente.mockClear();
    expect((await bound_stored_pictures(db, lente)).redessinees).toEqual([]);
    expect(lente.mock.calls.map(([o]) => o.length > 100_000)).toEqual([true]);
  });

  it('keeps a picture chosen while the stored one was being drawn', async () => {
    const db = test_database();
    await store(db, { logoDataUrl: LOGO_LOURD });
    const choisi = png(400, 200);
    const pendant = async () => {
      const ligne = await db.parametres.get(STRUCTURE_SETTINGS_KEY);
      await db.parametres.put({ cle: STRUCTURE_SETTINGS_KEY, valeur: { ...(ligne?.valeur as object), logoDataUrl: choisi } });
      return PNG_1PX;
    };
    expect((await bound_stored_pictures(db, pendant)).redessinees).toEqual([]);
    expect((await read_structure_settings(db)).logoDataUrl).toBe(choisi);
  });

  it('gives the settings in use the drawn picture only where they still hold the stored one', () => {
    const r = { redessinees: [{ cle: 'logoDataUrl' as const, avant: LOGO_LOURD, apres: PNG_1PX }] };
    const enUsage = { ...default_structure_settings(), nomOrganisme: 'Saisi sans enregistrer', logoDataUrl: LOGO_LOURD };
    expect(with_bounded_pictures(enUsage, r)).toEqual({ ...enUsage, logoDataUrl: PNG_1PX });
    const autre = { ...enUsage, logoDataUrl: SIGNATURE };
    expect(with_bounded_pictures(autre, r)).toBe(autre);
  });

  it('remembers by its content a picture too slow to decode, so that the next starts do not decode it again, until another is chosen', async () => {
    const db = test_database();
    const lente = data_url('image/jpeg', jpeg_bytes(1600, 1600, { sof: 0xc2, scans: 15_877 }));
    const illisible = data_url('image/jpeg', jpeg_bytes(1200, 800, { sof: 0xc2, scans: 3 }));
    await store(db, { logoDataUrl: lente, signatureDataUrl: illisible });
    // The page's drawing: the many-scan JPEG overstays its time, the other cannot be read.
    const dessine = vi.fn(async (octets: Uint8Array) => {
      if (octets.length > 100_000) throw new PictureTooSlow('trop lente');
      throw new Error('illisible');
    });
    const essais = () => dessine.mock.calls.map(([o]) => (o.length > 100_000 ? 'lente' : 'illisible'));
    expect((await bound_stored_pictures(db, dessine)).redessinees).toEqual([]);
    expect(essais().sort()).toEqual(['illisible', 'lente']);
    const memoire = (await db.meta.get(SLOW_PICTURES_META_KEY))?.valeur;
    expect(memoire).toEqual([expect.stringMatching(/^[0-9a-f]{64}$/)]);

    // The next starts: only the unreadable one is tried again (it may be a passing failure); both stay stored.
    for (let demarrage = 0; demarrage < 2; demarrage += 1) {
      dessine.mockClear();
      expect((await bound_stored_pictures(db, dessine)).redessinees).toEqual([]);
      expect(essais()).toEqual(['illisible']);
      expect((await db.meta.get(SLOW_PICTURES_META_KEY))?.valeur).toEqual(memoire);
    }
    expect(await read_structure_settings(db)).toMatchObject({ logoDataUrl: lente, signatureDataUrl: illisible });

    // The same content under another picker is the same picture: not decoded either.
    await store(db, { cachetDataUrl: lente });
    dessine.mockClear();
    await bound_stored_pictures(db, dessine);
    expect(essais()).toEqual([]);

    // Once another is chosen, the refusal is forgotten.
    await store(db, { logoDataUrl: SIGNATURE, signatureDataUrl: illisible });
    await bound_stored_pictures(db, dessine);
    expect(await db.meta.get(SLOW_PICTURES_META_KEY)).toBeUndefined();
  });
});
