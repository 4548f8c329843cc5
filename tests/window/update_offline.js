/* global document, setTimeout, Event */
// Probe for the real window without network: the owner is created through the wizard, then the
// update check is pressed; the result holds the offline message and how long it took. Each wait is
// generous: a loaded machine may take many times as long as a quiet one.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (find, ms) => {
  const start = Date.now();
  for (;;) {
    const found = find();
    if (found || Date.now() - start > ms) return found;
    await sleep(50);
  }
};
const field = (label) => {
  const l = [...document.querySelectorAll('label')].find((x) => x.textContent.trim() === label);
  return l ? l.control || document.getElementById(l.htmlFor) : null;
};
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
// React reads a typed value through the element's own setter and an input event.
const type = (el, value) => {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
const out = {};
if (!(await until(() => field('Identifiant du Propriétaire *'), 60000))) return JSON.stringify({ step: 'wizard' });
type(field('Identifiant du Propriétaire *'), 'Directeur');
type(field('Code PIN personnel (6 chiffres) *'), '246810');
type(field('Confirmez le code PIN *'), '246810');
await sleep(100);
button('Créer le compte et démarrer').click();
const nav = await until(() => document.querySelector('button[title="Mises à jour"]'), 60000);
if (!nav) return JSON.stringify({ step: 'dashboard' });
nav.click();
const check = await until(() => document.querySelector('[data-testid="btn-verifier-mises-a-jour"]'), 60000);
if (!check) return JSON.stringify({ step: 'updates screen' });
const start = Date.now();
check.click();
const message = await until(() => {
  const e = document.querySelector('[data-testid="erreur-maj"]');
  return e && e.textContent.includes('Connexion Internet indisponible') ? e.textContent : null;
}, 90000);
out.ms = Date.now() - start;
out.message = message;
// The second address's curl may still be running in the host: let it end before the window closes.
await sleep(4000);
return JSON.stringify(out);
