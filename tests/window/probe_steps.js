/* global document, setTimeout, setInterval, clearInterval, performance, DataTransfer, File, Event */
// Steps the real-window probes share. A probe is the body of one async function, so it cannot
// import: its script writes this text before the probe's own (see probe_with_steps.sh).
// eslint-disable-next-line @typescript-eslint/no-unused-vars -- read by the probe written after this text
const steps = (() => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  /** Waits until `find` gives something, at most `ms`; resolves to what it gave last. */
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
  /** The first-run wizard, its owner created; false when the wizard never showed. */
  const createOwner = async (identifiant) => {
    if (!(await until(() => field('Identifiant du Propriétaire *'), 60000))) return false;
    type(field('Identifiant du Propriétaire *'), identifiant);
    type(field('Code PIN personnel (6 chiffres) *'), '246810');
    type(field('Confirmez le code PIN *'), '246810');
    await sleep(100);
    button('Créer le compte et démarrer').click();
    return true;
  };
  /** A beat every 10 ms; the function it gives stops it and says the longest gap, the running one included. */
  const heartbeat = () => {
    const beat = { last: performance.now(), worst: 0 };
    const timer = setInterval(() => {
      const now = performance.now();
      beat.worst = Math.max(beat.worst, now - beat.last);
      beat.last = now;
    }, 10);
    return () => {
      clearInterval(timer);
      return Math.round(Math.max(beat.worst, performance.now() - beat.last));
    };
  };
  /** The file input is given these bytes as a file picked under `name`. */
  const pickFile = (input, bytes, name, mime) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name, { type: mime }));
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  };
  /** The owner created through the wizard, then the settings opened: null, or the step that failed. */
  const ownerOnSettings = async () => {
    if (!(await createOwner('Directrice'))) return 'wizard';
    const settings = await until(() => document.querySelector('button[aria-label="Paramètres"]'), 60000);
    if (!settings) return 'dashboard';
    settings.click();
    return (await until(() => document.querySelector('[data-testid="import-logoDataUrl"]'), 60000)) ? null : 'settings screen';
  };
  return { sleep, until, field, button, type, createOwner, heartbeat, pickFile, ownerOnSettings };
})();
