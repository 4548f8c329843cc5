/* global document, window, indexedDB, atob, steps, PICTURES */
// Probe for the real window (PICTURES, base64, is written before this text by picture_picks.sh):
// the owner is created, a logo is picked whose worker is held (handed nothing, it never answers, so
// the logo is still read whatever the machine), then a plain one, 800 ms after that worker started.
// The page's picture workers are watched, so that the probe holds until the first logo's worker has
// ended before it reads the message, the stored logo and the journal.
const { sleep, until, pickFile, ownerOnSettings } = steps;
const byTestId = (id) => document.querySelector(`[data-testid="${id}"]`);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const readStore = (name) =>
  new Promise((resolve) => {
    const request = indexedDB.open('talvek_com_talvek_foyora');
    request.onerror = () => resolve([]);
    request.onsuccess = () => {
      const all = request.result.transaction(name).objectStore(name).getAll();
      all.onsuccess = () => resolve(all.result);
      all.onerror = () => resolve([]);
    };
  });
const describe = (url) => {
  if (typeof url !== 'string' || !url.startsWith('data:image/png;base64,')) return { format: String(url).slice(0, 20) };
  const o = bytes(url.split(',')[1]);
  const text = (from, n) => String.fromCharCode(...o.subarray(from, from + n));
  const u32 = (i) => ((o[i] << 24) >>> 0) + (o[i + 1] << 16) + (o[i + 2] << 8) + o[i + 3];
  return { format: 'png', width: u32(16), height: u32(20), mark: text(37, 4) === 'tEXt' && text(41, 22) === 'Software\0TALVEK Foyora' };
};
const messageText = () => byTestId('message-parametres')?.querySelector('span')?.textContent ?? null;

// Every worker the page starts from now on, and whether it has been ended.
const workers = [];
const PageWorker = window.Worker;
window.Worker = function (...args) {
  const worker = new PageWorker(...args);
  const entry = { ended: false };
  workers.push(entry);
  if (workers.length === 1) worker.postMessage = () => {};
  const terminate = worker.terminate.bind(worker);
  worker.terminate = () => {
    entry.ended = true;
    terminate();
  };
  return worker;
};

const out = {};
const failed = await ownerOnSettings();
if (failed) return JSON.stringify({ step: failed });

pickFile(byTestId('import-logoDataUrl'), bytes(PICTURES.slow), 'logo-progressif.jpg', 'image/jpeg');
await until(() => byTestId('lecture-logoDataUrl')?.textContent, 10000);
const status = byTestId('lecture-logoDataUrl');
out.reading = { text: status?.textContent, role: status?.getAttribute('role'), busy: byTestId('import-logoDataUrl')?.previousElementSibling?.getAttribute('aria-busy') };
// The slow logo's worker is started (and held) before the plain one is picked: on a loaded machine
// its bytes may still be read 800 ms after the pick, and the plain logo's worker would be the first.
out.slowStarted = !!(await until(() => workers.length === 1, 30000));
await sleep(800);
pickFile(byTestId('import-logoDataUrl'), bytes(PICTURES.plain), 'logo.png', 'image/png');
await until(() => messageText(), 60000);
out.message = messageText();
// Held until the slow logo's worker has ended (abandoned, read, or refused as too slow), then a little more.
out.slowEnded = !!(await until(() => workers[0]?.ended, 120000));
await sleep(1500);
out.messageAfter = messageText();
const structure = (await readStore('parametres')).find((p) => p.cle === 'structure')?.valeur;
out.logo = describe(structure?.logoDataUrl);
out.writes = (await readStore('journal')).filter((e) => e.action === 'MAJ_PARAMETRES').length;
out.workers = workers.length;
return JSON.stringify(out);
