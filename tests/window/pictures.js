/* global document, indexedDB, atob, steps, PICTURES */
// Probe for the real window: the owner is created through the wizard, then three pictures are
// picked as the logo, one after the other (PICTURES, base64, is written before this text by
// pictures.sh): an ordinary one to draw smaller, then two whose decoding is the cost, then a
// progressive photo. While each is
// drawn a heartbeat runs and a tab is clicked again and again; the result holds each message, the
// clicks the page answered meanwhile, the longest stall, and how the stored logo is encoded. Each
// wait is generous: a loaded machine may take many times as long as a quiet one.
const { sleep, until, heartbeat, pickFile, ownerOnSettings } = steps;
const byTestId = (id) => document.querySelector(`[data-testid="${id}"]`);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const storedLogo = () =>
  new Promise((resolve) => {
    const request = indexedDB.open('talvek_com_talvek_foyora');
    request.onerror = () => resolve(null);
    request.onsuccess = () => {
      const get = request.result.transaction('parametres').objectStore('parametres').get('structure');
      get.onsuccess = () => resolve(get.result?.valeur?.logoDataUrl ?? null);
      get.onerror = () => resolve(null);
    };
  });
/** Format, size and encoding of a PNG or JPEG data URL, and whether it carries the application's mark. */
const describe = (url) => {
  if (typeof url !== 'string') return null;
  const o = bytes(url.split(',')[1]);
  const text = (from, n) => String.fromCharCode(...o.subarray(from, from + n));
  if (url.startsWith('data:image/png;base64,')) {
    const u32 = (i) => ((o[i] << 24) >>> 0) + (o[i + 1] << 16) + (o[i + 2] << 8) + o[i + 3];
    return { format: 'png', width: u32(16), height: u32(20), depth: o[24], interlace: o[28], mark: text(37, 4) === 'tEXt' && text(41, 22) === 'Software\0TALVEK Foyora' };
  }
  let scans = 0;
  for (let i = 0; i + 1 < o.length; i++) if (o[i] === 0xff && o[i + 1] === 0xda) scans++;
  const sof = o.findIndex((b, i) => b === 0xff && o[i + 1] >= 0xc0 && o[i + 1] <= 0xc2);
  return { format: 'jpeg', frame: o[sof + 1], width: (o[sof + 7] << 8) | o[sof + 8], scans, mark: text(0, o.length).includes('TALVEK Foyora') };
};

const out = {};
const failed = await ownerOnSettings();
if (failed) return JSON.stringify({ step: failed });

for (const [name, kind, mime] of [
  ['plain', 'logo.png', 'image/png'],
  ['png', 'logo-16-bits.png', 'image/png'],
  ['jpeg', 'logo-progressif.jpg', 'image/jpeg'],
  ['photo', 'photo-progressive.jpg', 'image/jpeg'],
]) {
  const close = [...document.querySelectorAll('[data-testid="message-parametres"] button')][0];
  if (close) close.click();
  await sleep(100);
  const stopBeat = heartbeat();
  pickFile(byTestId('import-logoDataUrl'), bytes(PICTURES[name]), kind, mime);
  // Clicks on a tab, each one answered when the tab shows as selected.
  let answered = 0;
  const start = Date.now();
  const tabs = ['orientation', 'visuels'];
  while (!byTestId('message-parametres') && Date.now() - start < 120000) {
    const tab = tabs[answered % 2];
    byTestId(`param-tab-${tab}`).click();
    if (await until(() => byTestId(`param-tab-${tab}`)?.getAttribute('aria-selected') === 'true', 30000)) answered++;
    await sleep(200);
  }
  const worstStall = stopBeat();
  const message = byTestId('message-parametres');
  out[name] = {
    message: message ? message.querySelector('span').textContent : null,
    answered,
    ms: Date.now() - start,
    worstStall,
    logo: describe(await storedLogo()),
  };
  const all = byTestId('param-tab-tous');
  if (all) all.click();
  await sleep(100);
}
return JSON.stringify(out);
