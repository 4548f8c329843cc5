// Loads 5,000 records into module 1 and measures, in headless chromium on the test host's page,
// the time from a keystroke in the search box to the updated list, and from a column click to the
// re-sorted list (each up to the next painted frame); prints the median of 20 of each.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/module_list.bench.mjs'
import { startTesthost, launchBrowser, openPage } from '../tests/e2e/harness.mjs';
import { mountModuleView } from '../tests/e2e/module_view_bundle.mjs';

const COUNT = Number(process.argv[2] ?? 5000);
const RUNS = 20;

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
  await mountModuleView(page, { moduleId: 'module1' });
  await page.evaluate(async (count) => {
    const dortoirs = ['Dortoir Filles (5-12 ans)', 'Dortoir Garçons (5-12 ans)', 'Adolescentes (13-18 ans)'];
    const statuts = ['Présent & Suivi complet', 'Suivi médical renforcé', 'Réinsertion familiale en cours'];
    const maintenant = Date.now();
    const lignes = Array.from({ length: count }, (_, i) => ({
      id: crypto.randomUUID(),
      op_uuid: crypto.randomUUID(),
      version_enregistrement: 1,
      cree_le: new Date(maintenant - i * 1000).toISOString(),
      modifie_le: new Date(maintenant - i * 1000).toISOString(),
      est_exemple: false,
      est_formation: false,
      num_dossier: `FYR-ENF-${String(i).padStart(5, '0')}`,
      date_admission: `${String((i % 28) + 1).padStart(2, '0')}/${String((i % 12) + 1).padStart(2, '0')}/20${10 + (i % 16)}`,
      nom_enfant: `Enfant ${i} Mavoungou`,
      tranche_dortoir: dortoirs[i % 3],
      origine_placement: i % 2 ? 'Direction Action Sociale' : 'Ordonnance Juge des Enfants',
      age_enfant: i % 18,
      cout_mensuel_charge: 20000 + ((i * 7919) % 50000),
      statut: statuts[i % 3],
      observations: i % 5 ? '' : 'Vaccins à jour, scolarisé en CE2.',
    }));
    await window.__FOYORA_VIEW__.db().table('enfants_pensionnaires_orphelinat').bulkPut(lignes);
  }, COUNT);
  await page.reload();
  await mountModuleView(page, { moduleId: 'module1' });
  await page.getByText(`${COUNT} éléments`).waitFor({ timeout: 60000 });

  const result = await page.evaluate(async (runs) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const median = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
    const recherche = document.querySelector('input[type="search"]');
    const poser = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const saisir = (texte) => {
      poser.call(recherche, texte);
      recherche.dispatchEvent(new Event('input', { bubbles: true }));
    };
    // Long lists draw only the rows near the window: the count line tells how many rows the list has.
    const lignes = () => Number(/(\d+) élément/u.exec(document.body.innerText)?.[1] ?? -1);

    const frappe = [];
    for (let i = 0; i < runs; i++) {
      // "enf-0" keeps every row; the next digit keeps about a tenth of them.
      saisir('enf-0');
      await frame();
      const avant = lignes();
      const t0 = performance.now();
      saisir(`enf-0${i % 10}`);
      await frame();
      frappe.push(performance.now() - t0);
      if (lignes() === avant) throw new Error('the search did not change the list');
    }
    saisir('');
    await frame();

    const tri = [];
    const entete = document.querySelectorAll('thead th')[2];
    for (let i = 0; i < runs; i++) {
      const premier = document.querySelector('tbody tr:not(.talvek-row-spacer)')?.textContent;
      const t0 = performance.now();
      entete.click();
      await frame();
      tri.push(performance.now() - t0);
      if (document.querySelector('tbody tr:not(.talvek-row-spacer)')?.textContent === premier) throw new Error('the click did not re-sort');
    }
    return { rows: lignes(), drawn: document.querySelectorAll('tbody tr:not(.talvek-row-spacer)').length, frappe: median(frappe), tri: median(tri) };
  }, RUNS);

  console.log(`module 1, ${result.rows} records (${result.drawn} rows drawn), desktop table, median of ${RUNS}:`);
  console.log(`  keystroke in search -> updated list: ${result.frappe.toFixed(1)} ms`);
  console.log(`  column click -> re-sorted list:     ${result.tri.toFixed(1)} ms`);
} finally {
  await browser.close();
  await host.stop();
}
