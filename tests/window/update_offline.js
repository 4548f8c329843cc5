/* global document, steps */
// Probe for the real window without network: the owner is created through the wizard, then the
// update check is pressed; the result holds the offline message, how long it took and what holds
// the focus once the check has failed. Each wait is
// generous: a loaded machine may take many times as long as a quiet one.
const { sleep, until, createOwner } = steps;
const out = {};
if (!(await createOwner('Directeur'))) return JSON.stringify({ step: 'wizard' });
const nav = await until(() => document.querySelector('button[title="Mises à jour"]'), 60000);
if (!nav) return JSON.stringify({ step: 'dashboard' });
nav.click();
const check = await until(() => document.querySelector('[data-testid="btn-verifier-mises-a-jour"]'), 60000);
if (!check) return JSON.stringify({ step: 'updates screen' });
const start = Date.now();
// Pressed from the keyboard's place: the button holds the focus when it is pressed.
check.focus();
check.click();
const message = await until(() => {
  const e = document.querySelector('[data-testid="erreur-maj"]');
  return e && e.textContent.includes('Connexion Internet indisponible') ? e.textContent : null;
}, 90000);
out.ms = Date.now() - start;
out.message = message;
// The button pressed is disabled meanwhile: the focus must have followed the check, not the page.
// The message is drawn a moment before the focus follows it: wait for the focus to leave the page.
await until(() => document.activeElement !== document.body && document.activeElement, 10000);
const focused = document.activeElement;
out.focus = focused?.getAttribute('data-testid') ?? focused?.tagName.toLowerCase() ?? 'rien';
// The second address's curl may still be running in the host: let it end before the window closes.
await sleep(4000);
return JSON.stringify(out);
