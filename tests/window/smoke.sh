#!/usr/bin/env bash
# Two launches of the real window under Xvfb: the page comes from the application's scheme in a
# secure context, the invoker answers, the policy blocks other hosts, IndexedDB survives.
set -u
. "$(cd "$(dirname "$0")" && pwd)/own_home.sh"
run() {
  timeout 150 xvfb-run -a -s "-screen 0 1400x1000x24" "$probe" "$1" "$shots/window-$1.png" 2>"$home/stderr-$1.log" \
    | grep '^{' | tail -n 1
}
first=$(run first)
second=$(run second)
node - "$first" "$second" "$shots" <<'JS'
const [first, second, shots] = process.argv.slice(2);
const fs = require('node:fs');
let failures = 0;
const check = (what, ok) => { console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`); if (!ok) failures++; };
let a = {}, b = {};
try { a = JSON.parse(first); b = JSON.parse(second); } catch { check(`probe output is JSON (${first} / ${second})`, false); }
for (const [name, r] of [['first', a], ['second', b]]) {
  check(`${name}: loaded from the scheme (${r.href})`, r.href === 'talvek://localhost/index.html');
  check(`${name}: secure context`, r.secure === true);
  check(`${name}: crypto.subtle works`, r.digest === 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  check(`${name}: invoker present`, r.invoker === 'function');
  check(`${name}: unknown command rejects with the text (${r.unknown})`, r.unknown === 'Command x not found' && r.unknownType === 'string');
  check(`${name}: a command answers null`, r.stop === null);
  check(`${name}: fetch to 127.0.0.2 blocked by the policy (${JSON.stringify(r.violations)})`,
    r.fetch === 'failed' && Array.isArray(r.violations) && r.violations.some((u) => String(u).includes('127.0.0.2')));
  check(`${name}: the first-run wizard is shown (${String(r.text).slice(0, 80)})`,
    typeof r.text === 'string' && r.text.includes("Initialisation de l'appareil maître"));
  check(`${name}: window is 1200x800 (${r.width}x${r.height})`, r.width === 1200 && r.height === 800);
  const shot = `${shots}/window-${name}.png`;
  check(`${name}: screenshot written`, fs.existsSync(shot) && fs.readFileSync(shot).subarray(1, 4).toString() === 'PNG');
}
check('IndexedDB written in the first launch is read in the second', a.stored === 'conservé' && b.stored === 'conservé');
console.log(failures === 0 ? 'window smoke: all checks passed' : `window smoke: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
JS
status=$?
if [ "$status" -ne 0 ]; then
  echo "--- stderr of the launches"; cat "$home"/stderr-*.log 2>/dev/null | tail -n 40
fi
exit "$status"
