// Opens the real window on the embedded page, runs a probe script in it, prints the probe's JSON
// result and writes a screenshot.   talvek-window-smoke <first|second|script.js> <screenshot.png>
// A script file in place of the phase runs as the probe (the body of an async function returning
// text): the start benchmark prepares its data folders that way.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "assets/embedded_files.hpp"
#include "core/app_context.hpp"
#include "core/system_services.hpp"
#include "core/task_runner.hpp"
#include "platform/window.hpp"
#include "team/team_settings.hpp"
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
// The report may come after the fetch has failed: waited for, generously.
for (let i = 0; i < 300 && !violations.some((u) => String(u).includes('127.0.0.2')); i++) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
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
for (let i = 0; i < 600 && !rootText().includes("Initialisation de l'appareil maître"); i++) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
out.text = rootText();
out.width = window.innerWidth;
out.height = window.innerHeight;
return JSON.stringify(out);
)JS";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvek;
  if (argc != 3) {
    std::cerr << "usage: talvek-window-smoke <first|second|script.js> <screenshot.png>\n";
    return 2;
  }
  prepare_window_process();
  auto* wifi = new WifiRuntime();
  auto* pool = new WorkerPool(2);
  const EmbeddedFiles& files = EmbeddedFiles::built_in();
  // The application's own services, so a probe reaches the commands as the window's page does.
  const auto* team = new TeamSettings(production_team_settings());
  const Dispatcher dispatcher(build_command_table(), system_services(*wifi, files, *team), *pool);
  const AppContext context = generate_app_context(files);
  const std::string phase = argv[1];
  std::string script;
  if (phase == "first" || phase == "second") {
    script = probe_script(phase);
  } else {
    std::ifstream file(phase, std::ios::binary);
    if (!file) {
      std::cerr << "cannot read " << phase << "\n";
      return 2;
    }
    script.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  WindowProbe probe{script, argv[2], [](const std::string& result) {
                      std::cout << result << std::endl;
                    }};
  if (auto error = run_window(context, dispatcher, &probe)) {
    std::cerr << *error << "\n";
    return 101;
  }
  return 0;
}
