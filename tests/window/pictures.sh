#!/usr/bin/env bash
# The real window (WebKitGTK) draws pictures off the page's thread: an ordinary PNG of 3,000 ×
# 3,000 is drawn as the application's own PNG of 1,600 × 1,600; a 16-bit interlaced PNG of 5,000 ×
# 5,000 is drawn so too, or refused by name when its decoding overstays the bound (as it may on a
# loaded machine); a progressive JPEG of 5,000 × 5,000 in 2,647 scans is refused by name from its
# bytes, and a progressive photo in libjpeg's script (10 scans) is drawn as a baseline JPEG; the
# page answers clicks while each is drawn. The figures (clicks answered, longest stall, time
# taken) are printed, never compared.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/own_home.sh"
node --input-type=module - "$here/../e2e" <<'JS' | "$here/probe_with_steps.sh" "$here/pictures.js" "$home/probe.js" || exit 1
const folder = process.argv[2];
const { deepInterlacedPng, progressiveJpeg } = await import(`${folder}/costly_pictures.mjs`);
const { declaredPng } = await import(`${folder}/png_fixtures.mjs`);
const pictures = { plain: declaredPng(3000), png: deepInterlacedPng(5000), jpeg: progressiveJpeg(5000, 5000), photo: progressiveJpeg(2400, 1800, { bands: 1, bits: 3 }) };
console.log(`const PICTURES = ${JSON.stringify(Object.fromEntries(Object.entries(pictures).map(([k, v]) => [k, v.toString('base64')])))};`);
JS
result=$(timeout 420 xvfb-run -a -s "-screen 0 1400x1000x24" "$probe" "$home/probe.js" "$shots/window-pictures.png" 2>"$home/stderr.log" | grep '^{' | tail -n 1)
node - "$result" <<'JS'
const r = JSON.parse(process.argv[2] || '{}');
let failures = 0;
const check = (what, ok) => { console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`); if (!ok) failures++; };
const TOO_SLOW = 'Image trop lente à lire : son décodage dépasse 15 secondes (JPEG progressif, PNG entrelacé ou en 16 bits…). Enregistrez-la en JPEG ou en PNG ordinaire, puis importez-la de nouveau.';
const drawn = (logo) => logo?.format === 'png' && logo.width === 1600 && logo.height === 1600 && logo.depth === 8 && logo.interlace === 0 && logo.mark === true;
const IMPORTED = 'Visuel importé et activé pour vos documents A4.';
const { plain = {}, png = {}, jpeg = {}, photo = {} } = r;
check(`an ordinary PNG of 3,000 × 3,000 is drawn off the page as the application's PNG (${JSON.stringify(plain)})`, plain.message === IMPORTED && drawn(plain.logo));
check(`the 16-bit interlaced PNG is drawn, or refused by name (${JSON.stringify(png)})`, (png.message === IMPORTED || png.message === TOO_SLOW) && drawn(png.logo));
const drawnJpeg = (logo) => logo?.format === 'jpeg' && logo.frame === 0xc0 && logo.scans === 1 && logo.mark === true;
check(`the JPEG of 2,647 scans is refused by name, the drawn logo kept (${JSON.stringify(jpeg)})`, jpeg.message === TOO_SLOW && drawn(jpeg.logo));
check(`the progressive photo is drawn again as a baseline JPEG (${JSON.stringify(photo)})`, photo.message === IMPORTED && drawnJpeg(photo.logo) && photo.logo.width === 1600);
for (const [name, x] of [['the ordinary PNG', plain], ['the 16-bit PNG', png], ['the progressive photo', photo]]) {
  check(`the page answered clicks while ${name} was drawn (${x.answered} in ${x.ms} ms, longest stall ${x.worstStall} ms)`, x.answered > 0);
}
console.log(failures === 0 ? 'window pictures: all checks passed' : `window pictures: ${failures} failed (${process.argv[2]})`);
process.exit(failures === 0 ? 0 : 1);
JS
status=$?
[ "$status" -ne 0 ] && tail -n 40 "$home/stderr.log"
exit "$status"
