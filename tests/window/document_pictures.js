/* global document, atob, steps, PICTURES */
// Probe for the real window: the owner is created through the wizard, examples are made, a 1,600 px
// logo, signature and stamp with transparency (PICTURES, base64, written before this text by
// document_pictures.sh) are picked, then a gift's record sheet is previewed and saved as PDF. A
// heartbeat runs meanwhile; the result holds the viewer's message and the longest stall. Each wait
// is generous: a loaded machine may take many times as long as a quiet one.
const { sleep, until, button, createOwner, heartbeat, pickFile } = steps;
const byTestId = (id) => document.querySelector(`[data-testid="${id}"]`);
const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const closeMessage = async () => {
  const close = document.querySelector('[data-testid="message-parametres"] button');
  if (close) close.click();
  await sleep(100);
};

if (!(await createOwner('Directrice'))) return JSON.stringify({ step: 'wizard' });
const settings = await until(() => document.querySelector('button[aria-label="Paramètres"]'), 60000);
if (!settings) return JSON.stringify({ step: 'dashboard' });
settings.click();
if (!(await until(() => byTestId('btn-generer-exemples'), 60000))) return JSON.stringify({ step: 'settings screen' });
byTestId('btn-generer-exemples').click();
if (!(await until(() => byTestId('message-parametres'), 60000))) return JSON.stringify({ step: 'examples' });
for (const [cle, apercu] of [
  ['logoDataUrl', 'Aperçu logo'],
  ['signatureDataUrl', 'Aperçu signature'],
  ['cachetDataUrl', 'Aperçu cachet'],
]) {
  await closeMessage();
  pickFile(byTestId(`import-${cle}`), bytes(PICTURES.logo), 'logo.png', 'image/png');
  if (!(await until(() => document.querySelector(`img[alt="${apercu}"]`), 120000))) return JSON.stringify({ step: `picker ${cle}`, message: byTestId('message-parametres')?.textContent });
}

const dons = await until(() => [...document.querySelectorAll('nav[aria-label="Navigation principale"] button')].find((b) => b.textContent.includes('Dons Financiers')), 30000);
if (!dons) return JSON.stringify({ step: 'navigation' });
dons.click();
const open = await until(() => button('Ouvrir'), 60000);
if (!open) return JSON.stringify({ step: 'record list' });
open.click();
const preview = await until(() => button('Aperçu & PDF A4'), 60000);
if (!preview) return JSON.stringify({ step: 'record sheet' });

const stopBeat = heartbeat();
preview.click();
const save = await until(() => button('Enregistrer PDF'), 120000);
if (!save) return JSON.stringify({ step: 'viewer' });
save.click();
const status = await until(
  () => [...document.querySelectorAll('[role="status"]')].find((s) => /Fichier enregistré dans|Document PDF impossible/.test(s.textContent)),
  180000,
);
return JSON.stringify({ message: status ? status.textContent.trim() : null, worstStall: stopBeat() });
