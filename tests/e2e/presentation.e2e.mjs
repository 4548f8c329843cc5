// How the screens hold together: the sticky header over a long form, nothing wider than the
// window on any screen, readable accent text in the dark theme, and screenshots of each screen.
import { join } from 'node:path';
import { SCREENSHOTS, assert, assertEqual, eachSizeAndTheme, openPage, withHost } from './harness.mjs';
import { ECONOMAT_TABLE, createOwner, economatRows, openEconomat, putRows } from './app_steps.mjs';

const seedRecords = (page, n) => putRows(page, ECONOMAT_TABLE, economatRows(n));


/** Every shown element whose box reaches past the window's left or right edge. */
function overflowing(page) {
  return page.evaluate(() => {
    const largeur = document.documentElement.clientWidth;
    const fautes = [];
    for (const e of document.querySelectorAll('body *')) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const s = getComputedStyle(e);
      if (s.visibility === 'hidden' || s.opacity === '0') continue;
      // Only the outermost element of an overflowing group is named.
      const parent = e.parentElement?.getBoundingClientRect();
      if (parent && (parent.right > largeur + 0.5 || parent.left < -0.5)) continue;
      if (r.right > largeur + 0.5 || r.left < -0.5) {
        fautes.push(`${e.tagName.toLowerCase()}.${String(e.className).split(' ').join('.')} [${Math.round(r.left)}, ${Math.round(r.right)}] "${(e.textContent ?? '').trim().slice(0, 30)}"`);
      }
    }
    return fautes;
  });
}

/** WCAG contrast of an element's text against the first opaque background behind it. */
function contrastOf(locator) {
  return locator.evaluate((el) => {
    const rgb = (c) => (c.match(/[\d.]+/gu) ?? []).map(Number);
    const lum = ([r, g, b]) => {
      const f = (v) => {
        const x = v / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    let fond = null;
    for (let e = el; e && !fond; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c.length === 3 || (c.length === 4 && c[3] === 1)) fond = c.slice(0, 3);
    }
    fond ??= rgb(getComputedStyle(document.body).backgroundColor).slice(0, 3);
    const [a, b] = [lum(rgb(getComputedStyle(el).color).slice(0, 3)), lum(fond)];
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  });
}

const SIZES = [
  [390, 844],
  [1280, 800],
];

export const tests = [
  {
    name: 'the loading line is in the page itself, shown before any script runs',
    async run(browser) {
      await withHost(async (host) => {
        const context = await browser.newContext({ javaScriptEnabled: false });
        const page = await context.newPage();
        await page.goto(host.url);
        assertEqual((await page.locator('#root').innerText()).trim(), 'Chargement de TALVEK Foyora...', 'the static loading line');
        await context.close();
      });
    },
  },
  {
    name: 'the header stays at the top after scrolling a long page: the form on a phone, the list on a desktop',
    async run(browser) {
      for (const [width, height] of SIZES) {
        await withHost(async (host) => {
          const { context, page } = await openPage(browser, host.url, { viewport: { width, height } });
          await createOwner(page);
          await seedRecords(page, 40);
          await openEconomat(page);
          // At 1280x800 every form fits the window: there the long page is the list.
          if (width < 640) {
            await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
            await page.locator('#f-num_bon_economat').waitFor();
          }
          await page.mouse.move(width / 2, height / 2);
          await page.mouse.wheel(0, 3000);
          await page.waitForFunction(() => window.scrollY > 100);
          await page.waitForTimeout(100);
          const boite = await page.locator('.talvek-header').first().boundingBox();
          assertEqual(boite?.y, 0, `header top at ${width}px after scrolling`);
          if (width >= 640) {
            const barre = await page.locator('.talvek-sidebar').boundingBox();
            assertEqual(barre?.y, 64, 'the sidebar stays under the header');
          }
          await context.close();
        });
      }
    },
  },
  ...[360, 390, 1200, 1280].map((width) => ({
    name: `nothing is wider than the window on any screen at ${width} px`,
    async run(browser) {
      await withHost(async (host) => {
        const phone = width < 640;
        const { context, page } = await openPage(browser, host.url, { viewport: { width, height: 800 }, hasTouch: phone, isMobile: phone });
        const fautes = [];
        const verifier = async (ecran) => {
          await page.waitForTimeout(150);
          for (const f of await overflowing(page)) fautes.push(`${width}px ${ecran}: ${f}`);
        };
        await page.getByText("Initialisation de l'appareil maître").waitFor();
        await verifier('assistant');
        await createOwner(page);
        await verifier('tableau de bord');
        await seedRecords(page, 30);
        await openEconomat(page);
        await verifier('liste');
        if (phone) {
          await page.getByRole('button', { name: /^Actions pour / }).first().click();
          await verifier('menu de ligne');
          await page.getByRole('button', { name: 'Ouvrir la fiche détaillée' }).click();
        } else await page.getByRole('button', { name: 'Ouvrir', exact: true }).first().click();
        await page.getByRole('button', { name: 'Fermer', exact: true }).waitFor();
        await verifier('fiche');
        await page.getByRole('button', { name: 'Retour' }).first().click();
        await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await page.locator('#f-num_bon_economat').waitFor();
        await verifier('formulaire');
        await page.getByRole('button', { name: /^Ouvrir le calendrier/ }).first().click();
        await page.locator('.talvek-cal-popover').waitFor();
        await verifier('calendrier');
        await page.keyboard.press('Escape');
        await page.getByRole('button', { name: 'Verrouiller la session' }).click();
        await page.getByLabel('Code PIN (6 chiffres) *').waitFor();
        await verifier('verrouillage');
        assertEqual(fautes, [], 'elements wider than the window');
        await context.close();
      });
    },
  })),
  {
    name: "the dark theme's form bar and help marks read at 4.5:1 at least",
    async run(browser) {
      await withHost(async (host) => {
        for (const [width, height] of SIZES) {
          const { context, page } = await openPage(browser, host.url, { viewport: { width, height } });
          await page.evaluate(() => localStorage.setItem('talvek-theme', 'sombre'));
          await createOwner(page);
          await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'sombre'));
          await openEconomat(page);
          await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
          await page.locator('#f-num_bon_economat').waitFor();
          assertEqual(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'sombre', 'dark theme');
          for (const selecteur of ['.talvek-ctx-back', '.talvek-ctx-end', '.talvek-form-actions .talvek-btn:not(.primaire)', '.talvek-help-dot']) {
            const c = await contrastOf(page.locator(selecteur).first());
            assert(c >= 4.5, `${selecteur} at ${width}px: contrast ${c.toFixed(2)}`);
          }
          await context.close();
        }
      });
    },
  },
  {
    name: "at 360 px the form's context bar keeps Retour, its title and Annuler apart",
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 360, height: 740 }, hasTouch: true, isMobile: true });
        await createOwner(page);
        await openEconomat(page);
        await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        const barre = page.locator('.talvek-mod-ctx-bar');
        await barre.waitFor();
        const [retour, titre, fin] = await Promise.all(
          ['.talvek-ctx-back', '.talvek-ctx-title', '.talvek-ctx-end'].map((s) => barre.locator(s).evaluate((e) => {
            const r = e.getBoundingClientRect();
            return { left: r.left, right: r.right, contenu: e.scrollWidth - e.clientWidth };
          })),
        );
        assert(retour.right <= titre.left && titre.right <= fin.left, `in order without overlap: ${JSON.stringify({ retour, titre, fin })}`);
        assertEqual([retour.contenu, fin.contenu], [0, 0], 'both buttons show their whole text');
        await context.close();
      });
    },
  },
  {
    name: "the table's sticky actions column never lies over a header, and with the examples at 1280 px every table fits its box",
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
        await createOwner(page);
        await page.getByTestId('btn-charger-exemples').click();
        await page.getByTestId('kpi-total').getByText('15', { exact: true }).waitFor();
        const fautes = [];
        for (const width of [1280, 1200, 1024]) {
          await page.setViewportSize({ width, height: 800 });
          for (let m = 1; m <= 5; m++) {
            await page.locator('.talvek-sidebar .talvek-nav-btn').nth(m).click();
            await page.locator('.talvek-table-wrap tbody tr').first().waitFor();
            await page.waitForTimeout(50);
            const deborde = await page.locator('.talvek-table-wrap').evaluate((w) => w.scrollWidth - w.clientWidth);
            if (width === 1280 && deborde > 0) fautes.push(`${width}px module${m}: the table is ${deborde}px wider than its box`);
            // At the start, the middle and the end of the sideways scroll, each header shows its middle.
            for (const part of [0, 0.5, 1]) {
              const caches = await page.locator('.talvek-table-wrap').evaluate((w, p) => {
                w.scrollLeft = (w.scrollWidth - w.clientWidth) * p;
                const boite = w.getBoundingClientRect();
                return [...w.querySelectorAll('thead th')]
                  .filter((th) => {
                    const r = th.getBoundingClientRect();
                    const x = r.left + r.width / 2;
                    if (x < boite.left || x > boite.right) return false;
                    const dessus = document.elementFromPoint(x, r.top + r.height / 2);
                    return !th.contains(dessus);
                  })
                  .map((th) => th.textContent);
              }, part);
              for (const c of caches) fautes.push(`${width}px module${m} scrolled ${part * 100}%: header "${c}" covered`);
            }
          }
        }
        assertEqual(fautes, [], 'headers covered');
        await context.close();
      });
    },
  },
  ...eachSizeAndTheme('screenshots of the changed screens', SIZES, (browser, [width, height], theme) =>
    withHost(async (host) => {
      const { context, page } = await openPage(browser, host.url, { viewport: { width, height } });
      await page.evaluate((t) => localStorage.setItem('talvek-theme', t), theme);
      await page.reload();
      const photo = (nom) => page.screenshot({ path: join(SCREENSHOTS, `premier-usage-${nom}-${width}x${height}-${theme}.png`) });
      await page.getByLabel('Confirmez le code PIN *').fill('1');
      await page.getByRole('button', { name: 'Configurer ma structure' }).click();
      await page.getByText('Les deux codes PIN ne correspondent pas.').waitFor();
      await photo('assistant');
      await page.getByLabel('Confirmez le code PIN *').fill('');
      await createOwner(page);
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await seedRecords(page, 40);
      await openEconomat(page);
      await photo('liste');
      await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
      await page.locator('#f-valeur_estimee').fill('150000,50');
      await photo('formulaire');
      await page.getByRole('button', { name: /^Ouvrir le calendrier/ }).first().click();
      await page.locator('.talvek-cal-popover').waitFor();
      await photo('calendrier');
      await page.getByRole('button', { name: 'Verrouiller la session' }).click();
      await page.getByLabel('Code PIN (6 chiffres) *').waitFor();
      await photo('verrouillage');
      await context.close();
    }),
  ),
];
