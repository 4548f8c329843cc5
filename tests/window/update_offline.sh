#!/usr/bin/env bash
# The real window without network (run inside a namespace where only loopback exists): curl is
# sent to a loopback port that takes the connection and never answers, the page's own fetch finds
# no network; the update check must end with its offline message rather than wait for ever, with
# the focus on « Réessayer » or its message, never on the page. The
# time it took is printed; the page's limits themselves are tested with a fake clock.
set -u
probe=$1
shots=$2
mkdir -p "$shots"
home=$(mktemp -d)
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$home/port" &
silent=$!
trap 'kill "$silent" 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 600); do [ -s "$home/port" ] && break; sleep 0.1; done
mkdir -p "$home/curl"
printf 'connect-to = "::127.0.0.1:%s"\n' "$(cat "$home/port")" >"$home/curl/.curlrc"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" CURL_HOME="$home/curl"
"$(dirname "$0")/probe_with_steps.sh" "$(dirname "$0")/update_offline.js" "$home/probe.js" </dev/null
result=$(timeout 300 xvfb-run -a -s "-screen 0 1400x1000x24" "$probe" "$home/probe.js" "$shots/window-update-offline.png" 2>"$home/stderr.log" | grep '^{' | tail -n 1)
node - "$result" <<'JS'
const r = JSON.parse(process.argv[2] || '{}');
const said = typeof r.message === 'string';
console.log(`${said ? 'ok' : 'FAIL'}: offline message after ${r.ms} ms (${JSON.stringify(r)})`);
// The focus follows the check to « Réessayer », or to its message, never to the page.
const kept = ['btn-reessayer-maj', 'erreur-maj', 'statut-verification-maj'].includes(r.focus);
console.log(`${kept ? 'ok' : 'FAIL'}: the focus is on ${r.focus} once the check has failed`);
const ok = said && kept;
process.exit(ok ? 0 : 1);
JS
status=$?
[ "$status" -ne 0 ] && tail -n 40 "$home/stderr.log"
exit "$status"
