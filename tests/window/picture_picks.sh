#!/usr/bin/env bash
# The real window (WebKitGTK): a progressive JPEG is picked as the logo, its worker held so that it
# is still read, then an ordinary PNG 800 ms later. The picker says it reads; the PNG is stored and
# announced; once the JPEG's worker has ended, nothing is said or stored of it.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/own_home.sh"
node --input-type=module - "$here/../e2e" <<'JS' | "$here/probe_with_steps.sh" "$here/picture_picks.js" "$home/probe.js" || exit 1
const folder = process.argv[2];
const { progressiveJpeg } = await import(`${folder}/costly_pictures.mjs`);
const { noisyPng } = await import(`${folder}/png_fixtures.mjs`);
const pictures = { slow: progressiveJpeg(2400, 1800, { bands: 1, bits: 3 }), plain: noisyPng(240, 120) };
console.log(`const PICTURES = ${JSON.stringify(Object.fromEntries(Object.entries(pictures).map(([k, v]) => [k, v.toString('base64')])))};`);
JS
result=$(timeout 300 xvfb-run -a -s "-screen 0 1400x1000x24" "$probe" "$home/probe.js" "$shots/window-picture-picks.png" 2>"$home/stderr.log" | grep '^{' | tail -n 1)
node - "$result" <<'JS'
const r = JSON.parse(process.argv[2] || '{}');
let failures = 0;
const check = (what, ok) => { console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`); if (!ok) failures++; };
const IMPORTED = 'Visuel importé et activé pour vos documents A4.';
check(`the picker says it reads the slow logo (${JSON.stringify(r.reading)})`, r.reading?.text === "Lecture de l'image…" && r.reading?.busy === 'true' && r.reading?.role === 'status');
check(`the slow logo's worker started before the plain logo was picked (${r.slowStarted})`, r.slowStarted === true);
check(`the plain logo is announced (${JSON.stringify(r.message)})`, r.message === IMPORTED);
check(`the slow logo's worker ended (${r.slowEnded})`, r.slowEnded === true);
check(`once it ended, still only the plain logo's message (${JSON.stringify(r.messageAfter)})`, r.messageAfter === IMPORTED);
check(`the plain logo stays stored (${JSON.stringify(r.logo)})`, r.logo?.format === 'png' && r.logo.width === 240 && r.logo.mark === true);
check(`one write, for the plain logo (${r.writes})`, r.writes === 1);
console.log(failures === 0 ? 'window picture picks: all checks passed' : `window picture picks: ${failures} failed (${process.argv[2]})`);
process.exit(failures === 0 ? 0 : 1);
JS
status=$?
[ "$status" -ne 0 ] && tail -n 40 "$home/stderr.log"
exit "$status"
