#!/bin/sh
# Team server benchmark, loopback only, inside a private network namespace:
#   1. talvek-team-load: 8 client threads x 250 distinct changes + 10 % duplicates while the
#      owner pulls and pushes a snapshot every 50 ms;
#   2. wrk -c32 -d10s on /api/wifi/info and on / .
#   bench/team_load.sh [build-dir]
set -eu
if [ -z "${TALVEK_IN_NETNS:-}" ]; then
  exec unshare --net env TALVEK_IN_NETNS=1 sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
load="$build/talvek-team-load"

echo "== changes under load"
"$load"

echo "== wrk"
out=$(mktemp)
"$load" --serve 30 >"$out" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$out"' EXIT
for i in $(seq 1 50); do grep -q '^port ' "$out" && break; sleep 0.1; done
port=$(sed -n 's/^port //p' "$out")
for path in /api/wifi/info /; do
  result=$(wrk -t4 -c32 -d10s --latency "http://127.0.0.1:$port$path")
  rps=$(printf '%s\n' "$result" | sed -n 's/^Requests\/sec: *//p')
  p99=$(printf '%s\n' "$result" | sed -n 's/^ *99% *//p')
  errors=$(printf '%s\n' "$result" | sed -n 's/^ *Socket errors: *//p')
  echo "$path: requests/s $rps, p99 $p99${errors:+, socket errors: $errors}"
done
