// Opens the real window on the embedded page, runs a probe script in it, prints the probe's JSON
// result and writes a screenshot.   talvek-window-smoke <first|second|owner> <screenshot.png>
// "owner" prepares a data folder for the start benchmark: it goes through the first-run wizard
// and stores 5,000 economat records, so the next start shows the PIN lock over real data.
#include <iostream>
#include <string>

#include "assets/embedded_files.hpp"
#include "core/app_context.hpp"
#include "core/task_runner.hpp"
#include "platform/window.hpp"
#include "team/wifi_state.hpp"

namespace {

// `phase` is "first" (store a marker in IndexedDB) or "second" (read it back).
std::string probe_script(const std::string& phase) {
  return R"JS(
const out = { phase: ')JS" + phase + R"JS(' };
out.href = location.href;
out.secure = window.isSecureContext;
out.subtle = !!(window.crypto && window.crypto.subtle);
try {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
  out.digest = Array.from(new Uint8Array(digest)).map((b) => b.toString(16).padStart(2, '0')).join('');
} catch (error) { out.digest = 'error: ' + error; }
const shell = window.__TALVEK_SHELL__;
out.invoker = typeof (shell && shell.core && shell.core.invoke);
try {
  out.unknown = 'resolved: ' + (await shell.core.invoke('x', {}));
} catch (error) {
  out.unknown = error;
  out.unknownType = typeof error;
}
try {
  out.stop = await shell.core.invoke('arreter_serveur_wifi', {});
} catch (error) { out.stop = 'rejected: ' + error; }
const violations = [];
document.addEventListener('securitypolicyviolation', (event) => violations.push(event.blockedURI));
try { await fetch('http://127.0.0.2:9/'); out.fetch = 'done'; } catch (error) { out.fetch = 'failed'; }
await new Promise((resolve) => setTimeout(resolve, 300));
out.violations = violations;
const db = await new Promise((resolve, reject) => {
  const request = indexedDB.open('talvek-smoke', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('kv');
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
const store = (mode) => db.transaction('kv', mode).objectStore('kv');
if (out.phase === 'first') {
  await new Promise((resolve, reject) => {
    const request = store('readwrite').put('conservé', 'marqueur');
    request.onsuccess = resolve;
    request.onerror = () => reject(request.error);
  });
}
out.stored = await new Promise((resolve) => {
  const request = store('readonly').get('marqueur');
  request.onsuccess = () => resolve(request.result === undefined ? null : request.result);
  request.onerror = () => resolve('error');
});
db.close();
// The first screen of a device without any account is the first-run wizard.
const rootText = () => (document.getElementById('root') || {}).textContent || '';
for (let i = 0; i < 100 && !rootText().includes("Initialisation de l'appareil maître"); i++) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
out.text = rootText();
out.width = window.innerWidth;
out.height = window.innerHeight;
return JSON.stringify(out);
)JS";
}

// The wizard filled as a user would (the inputs are React-controlled: their value is set through
// the element's own setter, then an input event), then rows put straight into IndexedDB.
std::string owner_script() {
  return R"JS(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const text = () => (document.getElementById('root') || {}).textContent || '';
const until = async (what, test) => {
  for (let i = 0; i < 300; i++) { if (test()) return; await sleep(100); }
  throw new Error('not seen: ' + what);
};
const type = (id, value) => {
  const input = document.getElementById(id);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
try {
  await until('wizard', () => document.getElementById('assistant-identifiant'));
  type('assistant-identifiant', 'Directrice');
  type('assistant-pin', '246810');
  type('assistant-pin-confirmation', '246810');
  await sleep(100);
  [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Créer le compte et démarrer')).click();
  await until('dashboard', () => text().includes('Tableau de bord'));
  const db = await new Promise((resolve, reject) => {
    const request = indexedDB.open('talvek_com_talvek_foyora');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  await new Promise((resolve, reject) => {
    const tx = db.transaction('economat_vivres_dons_nature', 'readwrite');
    for (let i = 0; i < 5000; i++) {
      tx.objectStore('economat_vivres_dons_nature').put({
        id: '00000000-0000-4000-8000-' + String(i).padStart(12, '0'),
        num_bon_economat: 'ECO-2026-' + String(i).padStart(4, '0'),
        designation_denree: 'Sacs de riz parfumé, lot ' + i,
        provenance_don_achat: 'Paroisse Saint-Pierre de Brazzaville',
        quantite_unites: (i % 40) + 1,
        valeur_estimee: 25000 + i * 125,
        date_mouvement: '12/01/2026',
        est_exemple: false,
        est_formation: false,
        version_enregistrement: 1,
        modifie_le: new Date(Date.UTC(2026, 0, 2) - i * 60000).toISOString(),
      });
    }
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return JSON.stringify({ owner: true, records: 5000 });
} catch (error) {
  return JSON.stringify({ owner: false, error: String(error) });
}
)JS";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvek;
  if (argc != 3) {
    std::cerr << "usage: talvek-window-smoke <first|second|owner> <screenshot.png>\n";
    return 2;
  }
  auto* wifi = new WifiRuntime();
  auto* pool = new WorkerPool(2);
  const EmbeddedFiles& files = EmbeddedFiles::built_in();
  const Dispatcher dispatcher(build_command_table(), CommandServices{wifi, &files}, *pool);
  const AppContext context = generate_app_context(files);
  const std::string phase = argv[1];
  WindowProbe probe{phase == "owner" ? owner_script() : probe_script(phase), argv[2], [](const std::string& result) {
                      std::cout << result << std::endl;
                    }};
  if (auto error = run_window(context, dispatcher, &probe)) {
    std::cerr << *error << "\n";
    return 101;
  }
  return 0;
}
