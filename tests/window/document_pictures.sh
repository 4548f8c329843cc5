#!/usr/bin/env bash
# The real window (WebKitGTK) saves a record sheet with a 1,600 px logo, signature and stamp with
# transparency as a PDF whose pictures the PDF engine embedded as they came: RGB, no soft mask
# (drawn over white off the page's thread first). The longest stall is printed, never compared.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/own_home.sh"
node --input-type=module - "$here/../e2e" <<'JS' | "$here/probe_with_steps.sh" "$here/document_pictures.js" "$home/probe.js" || exit 1
const { transparentLogoPng } = await import(`${process.argv[2]}/png_fixtures.mjs`);
console.log(`const PICTURES = ${JSON.stringify({ logo: transparentLogoPng(1600).toString('base64') })};`);
JS
result=$(timeout 420 xvfb-run -a -s "-screen 0 1400x1000x24" "$probe" "$home/probe.js" "$shots/window-document-pictures.png" 2>"$home/stderr.log" | grep '^{' | tail -n 1)
pdf=$(find "$home/Documents" -name '*.pdf' 2>/dev/null | head -n 1)
images=$([ -n "$pdf" ] && pdfimages -list "$pdf" | tail -n +3 | awk '{print $3, $4, $5, $6}' | paste -sd ';')
node - "$result" "$images" <<'JS'
const r = JSON.parse(process.argv[2] || '{}');
const images = process.argv[3] || '';
let failures = 0;
const check = (what, ok) => { console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`); if (!ok) failures++; };
check(`the record sheet is saved (${JSON.stringify(r)})`, typeof r.message === 'string' && r.message.startsWith('Fichier enregistré dans'));
check(`its three pictures are RGB, none with a soft mask (${images})`, images === 'image 1600 1600 rgb;image 1600 1600 rgb;image 1600 1600 rgb');
console.log(`window document pictures: longest stall ${r.worstStall} ms`);
console.log(failures === 0 ? 'window document pictures: all checks passed' : `window document pictures: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
JS
status=$?
[ "$status" -ne 0 ] && tail -n 40 "$home/stderr.log"
exit "$status"
