import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { install_desktop_invoker, remove_native_layers } from '../bridge/testing';
import { MODULES } from '../catalogue/catalogue';
import { STRUCTURE_SETTINGS_KEY } from '../storage/settings';
import { test_database } from '../storage/testing';
import { MANIFEST_REFUSALS } from './manifest';
import { PAGE_DOWNLOAD_MESSAGES, PREVENTIVE_BACKUP_KEY, download_and_install_update, installer_file_name, preventive_backup_before_update, sha256_hex_of_bytes } from './install';
import { signed_manifest, test_public_key } from './testing';

const CLES = [test_public_key('premiere'), test_public_key('seconde')];
const FICHIER = new Uint8Array(3000).map((_, i) => (i * 7) & 0xff);
const SUCCES_NATIF = 'Installeur Windows vérifié (SHA-256 conforme) et lancé. Vos données sont intégralement conservées.';
const REFUS_SHA = 'Contrôle SHA-256 refusé : fichier supprimé automatiquement. Vos données sont intactes.';

let db: ReturnType<typeof test_database>;
let etapes: [number, number, number, string][];
const progression = (p: number, r: number, t: number, e: string) => void etapes.push([p, r, t, e]);

async function seed_rows(n: number) {
  for (let i = 0; i < n; i += 1) {
    const m = MODULES[i % MODULES.length];
    await db.module_table(m.table).put({ id: `r${i}`, est_exemple: i % 3 === 0, est_formation: i % 4 === 0 } as never);
  }
}

const actions = async () => (await db.journal.orderBy('horodatage').toArray()).map((e) => [e.action, e.cible, e.details]);

beforeEach(() => {
  db = test_database();
  etapes = [];
});
afterEach(() => {
  remove_native_layers();
  vi.unstubAllGlobals();
});

describe('preventive backup', () => {
  it('copies every row of every module table, samples and training rows included', async () => {
    await seed_rows(14);
    await db.parametres.put({ cle: STRUCTURE_SETTINGS_KEY, valeur: { nomOrganisme: 'Foyer Saint-Joseph' } });
    await db.comptes.put({ id: 'c1' } as never);
    await db.comptes.put({ id: 'c2' } as never);
    expect(await preventive_backup_before_update(db, 'directeur')).toEqual({ ok: true, totalFiches: 14, horodatageIso: '2026-11-20T08:00:00.000Z' });
    const copie = (await db.meta.get(PREVENTIVE_BACKUP_KEY))!.valeur as { tables: Record<string, { id: string }[]> };
    expect(copie).toMatchObject({
      cree_le_utc: '2026-11-20T08:00:00.000Z',
      version_avant_maj: '2.2.0',
      identifiant_paquet: 'com.talvek.foyora',
      total_fiches: 14,
      structure: { nomOrganisme: 'Foyer Saint-Joseph' },
      comptes_nb: 2,
    });
    expect(Object.keys(copie.tables)).toEqual(MODULES.map((m) => m.table));
    expect(copie.tables[MODULES[0].table].map((r: { id: string }) => r.id).sort()).toEqual(['r0', 'r10', 'r5']);
    expect(copie).not.toHaveProperty('comptes');
    expect(await actions()).toEqual([['SAUVEGARDE_PREVENTIVE_MAJ', '2.2.0', '14 fiche(s) protégées']]);
  });

  it('replaces the earlier copy and stores null settings when none are saved', async () => {
    await preventive_backup_before_update(db);
    db.clock.advance(1000);
    await seed_rows(1);
    await preventive_backup_before_update(db);
    const copie = (await db.meta.get(PREVENTIVE_BACKUP_KEY))!.valeur as Record<string, unknown>;
    expect(copie).toMatchObject({ total_fiches: 1, structure: null, comptes_nb: 0, cree_le_utc: '2026-11-20T08:00:01.000Z' });
    expect((await actions()).map((a) => a[2])).toEqual(['0 fiche(s) protégées', '1 fiche(s) protégées']);
  });
});

describe('installer file name', () => {
  it.each([
    [{ platform: 'windows' }, 'TALVEK_foyora_v2.3.0.exe'],
    [{ platform: 'android' }, 'TALVEK_foyora_v2.3.0.apk'],
    [{ platform: undefined }, 'TALVEK_foyora_v2.3.0.apk'],
    [{ platform: 'windows', filename: 'Foyora Setup.exe' }, 'Foyora Setup.exe'],
    [{ platform: 'windows', filename: '' }, 'TALVEK_foyora_v2.3.0.exe'],
  ])('%j gives %s', (champs, nom) => {
    expect(installer_file_name({ latest_version: '2.3.0', ...champs }).nom).toBe(nom);
  });
});

describe('installation through the desktop command', () => {
  const install = (manifeste = signed_manifest()) =>
    download_and_install_update({ manifeste, db, utilisateur: 'directeur', onProgression: progression, cles: CLES });

  it('backs up, hands the verified digest to the command and journals both steps in order', async () => {
    const calls = install_desktop_invoker(() => JSON.stringify({ message: SUCCES_NATIF, ok: true, path: '/c/TALVEK_foyora_v2.3.0.exe', sha256: 'x' }));
    const manifeste = signed_manifest({ sha256_binaire: ` ${signed_manifest().sha256_binaire!.toUpperCase()}` });
    expect(await install(manifeste)).toEqual({ ok: true, permissionRequise: false, cheminLocal: '/c/TALVEK_foyora_v2.3.0.exe', message: SUCCES_NATIF });
    expect(calls).toEqual([
      {
        cmd: 'telecharger_et_lancer_maj_exe',
        args: { url: manifeste.download_url, nomFichier: 'TALVEK_foyora_v2.3.0.exe', sha256Attendu: manifeste.sha256_binaire!.trim().toLowerCase() },
      },
    ]);
    expect(etapes).toEqual([
      [2, 0, 0, 'Sauvegarde locale préventive de vos données…'],
      [5, 0, 0, 'Téléchargement sécurisé de la mise à jour…'],
      [20, 0, 0, 'Téléchargement en cours (20 %)…'],
      [100, 0, 0, 'Téléchargement en cours (100 %)…'],
    ]);
    expect(await actions()).toEqual([
      ['SAUVEGARDE_PREVENTIVE_MAJ', '2.2.0', '0 fiche(s) protégées'],
      ['INSTALLATION_MAJ_VERIFIEE', '2.3.0', manifeste.sha256_binaire!.trim().toLowerCase().slice(0, 16)],
    ]);
  });

  it('keeps the backup but journals no installation when the command refuses the file', async () => {
    install_desktop_invoker(() => {
      throw REFUS_SHA;
    });
    expect(await install()).toEqual({ ok: false, permissionRequise: false, cheminLocal: undefined, message: `Échec de la mise à jour Windows : ${REFUS_SHA}` });
    expect(etapes.at(-1)).toEqual([20, 0, 0, 'Téléchargement en cours (20 %)…']);
    expect((await actions()).map((a) => a[0])).toEqual(['SAUVEGARDE_PREVENTIVE_MAJ']);
    expect(await db.meta.get(PREVENTIVE_BACKUP_KEY)).toBeDefined();
  });

  it('verifies the manifest again and writes nothing when it fails', async () => {
    const calls = install_desktop_invoker(() => '{}');
    expect(await install(signed_manifest({}, 'inconnue'))).toEqual({ ok: false, permissionRequise: false, message: MANIFEST_REFUSALS.signatureRefusee });
    expect(calls).toEqual([]);
    expect(etapes).toEqual([]);
    expect(await db.journal.count()).toBe(0);
    expect(await db.meta.count()).toBe(0);
  });

  it('downloads nothing when the preventive backup fails', async () => {
    const calls = install_desktop_invoker(() => '{}');
    db.close();
    expect(await install()).toEqual({ ok: false, permissionRequise: false, message: '' });
    expect(calls).toEqual([]);
    expect(etapes).toEqual([[2, 0, 0, 'Sauvegarde locale préventive de vos données…']]);
  });
});

describe('installation in a page without native layer', () => {
  let digest: string;
  beforeEach(async () => {
    digest = await sha256_hex_of_bytes(FICHIER);
  });

  function serve(morceaux: Uint8Array[], status = 200, entetes: Record<string, string> = {}) {
    const corps = new ReadableStream<Uint8Array>({
      start(c) {
        for (const m of morceaux) c.enqueue(m);
        c.close();
      },
    });
    const fetch = vi.fn(async () => new Response(status === 200 ? corps : null, { status, headers: entetes }));
    vi.stubGlobal('fetch', fetch);
    return fetch;
  }

  const saved: { name: string; type: string }[] = [];
  function browser_saving() {
    saved.length = 0;
    vi.stubGlobal('document', {
      createElement: () => {
        const lien = { href: '', download: '', click: () => saved.push({ name: lien.download, type: lien.href }), remove: () => undefined };
        return lien;
      },
      body: { appendChild: () => undefined },
    });
  }

  const install = (champs = {}) =>
    download_and_install_update({ manifeste: signed_manifest({ sha256_binaire: digest, ...champs }), db, onProgression: progression, cles: CLES });

  it('shows 60 % per chunk without any size, then 98 % and 100 %, and journals the saved file', async () => {
    serve([FICHIER.slice(0, 1000), FICHIER.slice(1000)]);
    browser_saving();
    expect(await install({ platform: 'android' })).toEqual({
      ok: true,
      permissionRequise: false,
      cheminLocal: 'TALVEK_foyora_v2.3.0.apk',
      message: "Fichier de mise à jour v2.3.0 vérifié (SHA-256 conforme) et enregistré. Ouvrez-le pour terminer l'installation sans perdre vos données.",
    });
    expect(saved.map((f) => f.name)).toEqual(['TALVEK_foyora_v2.3.0.apk']);
    expect(etapes).toEqual([
      [2, 0, 0, 'Sauvegarde locale préventive de vos données…'],
      [60, 0, 0, 'Téléchargement : 0 Mo'],
      [60, 0, 0, 'Téléchargement : 0 Mo'],
      [98, 0, 0, "Contrôle d'intégrité SHA-256 et signature…"],
      [100, 0, 0, 'Mise à jour vérifiée prête.'],
    ]);
    expect(await actions()).toEqual([
      ['SAUVEGARDE_PREVENTIVE_MAJ', '2.2.0', '0 fiche(s) protégées'],
      ['TELECHARGEMENT_MAJ_VERIFIEE', '2.3.0', digest.slice(0, 16)],
    ]);
  });

  it('sizes the progress from content-length, capped at 96 %', async () => {
    serve([FICHIER.slice(0, 1500), FICHIER.slice(1500)], 200, { 'content-length': String(FICHIER.length) });
    await install();
    expect(etapes.map((e) => e[0])).toEqual([2, 50, 96, 98, 100]);
  });

  it('sizes the progress from size_bytes when there is no content-length', async () => {
    const gros = new Uint8Array(3.5 * 1048576);
    serve([gros], 200);
    await install({ size_bytes: 12.25 * 1048576 });
    expect(etapes[1]).toEqual([29, 3.5, 12.25, 'Téléchargement : 3.5 Mo / 12.25 Mo']);
  });

  it('refuses a file whose digest differs and saves nothing', async () => {
    serve([FICHIER.slice(1)]);
    browser_saving();
    expect(await install()).toEqual({ ok: false, permissionRequise: false, message: PAGE_DOWNLOAD_MESSAGES.endommage });
    expect(etapes.at(-1)![0]).toBe(98);
    expect((await actions()).map((a) => a[0])).toEqual(['SAUVEGARDE_PREVENTIVE_MAJ']);
  });

  it.each([
    [404, 'Le téléchargement a été interrompu (code 404). Appuyez sur Réessayer.'],
    [500, 'Le téléchargement a été interrompu (code 500). Appuyez sur Réessayer.'],
  ])('stops at status %s', async (status, message) => {
    serve([], status);
    expect((await install()).message).toBe(message);
  });

  it('turns a broken connection into the retry message', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => {
      throw new TypeError('network');
    }));
    expect(await install()).toEqual({ ok: false, permissionRequise: false, message: PAGE_DOWNLOAD_MESSAGES.coupe });
  });
});
