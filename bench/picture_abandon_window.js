/* global document, atob, steps, PICTURES */
// Probe for the real window (PICTURES, base64, is written before this text by
// picture_abandon_window.bench.mjs): the owner is created, then each costly picture is picked as
// the logo and a small PNG 800 ms later; the window is then left alone for a minute, while the
// bench reads the CPU its processes spend. The result holds when each picture was picked.
const { sleep, until, pickFile, ownerOnSettings } = steps;
const byTestId = (id) => document.querySelector(`[data-testid="${id}"]`);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const out = { steps: {} };
const failed = await ownerOnSettings();
if (failed) return JSON.stringify({ step: failed });
await sleep(20000);
out.calm = Date.now();
await sleep(10000);
out.calmEnd = Date.now();
for (const [name, file, mime] of [
  ['scans2647', 'logo.jpg', 'image/jpeg'],
  ['scans100', 'logo.jpg', 'image/jpeg'],
  ['png16', 'logo.png', 'image/png'],
]) {
  const pickedAt = Date.now();
  pickFile(byTestId('import-logoDataUrl'), bytes(PICTURES[name]), file, mime);
  await sleep(800);
  const first = byTestId('message-parametres')?.querySelector('span')?.textContent ?? null;
  pickFile(byTestId('import-logoDataUrl'), bytes(PICTURES.plain), 'petit.png', 'image/png');
  await until(() => byTestId('message-parametres') && byTestId('message-parametres').querySelector('span').textContent !== first, 60000);
  out.steps[name] = { pickedAt, refusedAtOnce: first };
  byTestId('message-parametres')?.querySelector('button')?.click();
  await sleep(60000);
}
return JSON.stringify(out);
