#!/bin/sh
# Team server benchmark, loopback only, inside a private network namespace:
#   1. talvek-team-load: 8 client threads x 250 distinct changes + 10 % duplicates while the
#      owner pulls and pushes a snapshot every 50 ms;
#   2. talvek-team-load --burst: 5 members x 1,000 small changes with 15 MiB of records in the
#      owner's snapshot, then the same with 15 MiB of changes the owner has not pulled (kept in
#      the state file): bytes written per change, their ratio to the state file's size, and the
#      answer times of a member sending one change every 100 ms meanwhile;
#   3. talvek-team-load --logins: 1,200 reconnections of one member from eight connections while
#      another member logs in every 50 ms: that member's login times;
#   4. talvek-team-load --resends: one accepted change of 1 MB sent again from 16 connections for
#      10 s while another member makes a change every 100 ms: how the re-sends are answered, the
#      bytes sent back, and that member's answer times alone and meanwhile;
#   5. talvek-team-load --slow-bodies: six changes of 700 KB, each arriving at 40 KB/s, while
#      another member makes a change every 100 ms: that member's answer times alone and meanwhile;
#   6. talvek-team-load --squat: an honest member's changes, reads and logins alone, then while
#      devices hold connections open without finishing them (no session; one member's session;
#      8 devices x 8 connections): answer times and share of 200s;
#   7. wrk -c32 -d10s on /api/wifi/info and on / .
#   bench/team_load.sh [build-dir]
# The build may be any build of this benchmark's source, an older tree's included.
# QUEUED_CHANGES sets the changes per member of the second burst (1,000): a build that rewrites
# its whole state file for each change writes 15 MiB for every one of them.
set -eu
if [ -z "${TALVEK_IN_NETNS:-}" ]; then
  exec unshare --net env TALVEK_IN_NETNS=1 sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
load="$build/talvek-team-load"

echo "== changes under load"
"$load"

echo "== burst over 15 MiB of records in the owner's snapshot"
"$load" --burst

echo "== burst over 15 MiB of changes the owner has not pulled"
"$load" --burst --queued --changes "${QUEUED_CHANGES:-1000}"

echo "== a flood of reconnections beside another member's logins"
"$load" --logins

echo "== one change of 1 MB sent again from 16 connections beside another member's changes"
"$load" --resends

echo "== six changes of 700 KB arriving at 40 KB/s beside another member's changes"
"$load" --slow-bodies

echo "== an honest member beside connections held open and never finished"
"$load" --squat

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
