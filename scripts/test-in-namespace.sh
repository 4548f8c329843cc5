#!/usr/bin/env bash
# The test layers, run by scripts/test.sh inside a fresh network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
ip link set lo up
# Keep the kernel's own port choices away from the team server's fixed ports (47820-47829).
echo "49152 60999" > /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true

echo "== native tests (ctest)"
(cd build && ctest --output-on-failure -j"$(nproc)")

echo "== team server fuzzing (clang, libFuzzer with ASan and UBSan, 60 s)"
bash tests/fuzz/run_team_fuzz.sh build 60 >build/team-fuzz.log 2>&1 || { tail -40 build/team-fuzz.log; exit 1; }
tail -6 build/team-fuzz.log

echo "== front-end tests (vitest)"
npx vitest run

# Several runners share the browser test files, each in a network namespace of its own, so that
# the team server's fixed ports never meet.
runners=$(( $(nproc) / 2 ))
if [ "$runners" -gt 3 ]; then runners=3; fi
if [ "$runners" -lt 1 ]; then runners=1; fi
runners=${TALVEK_E2E_RUNNERS:-$runners}
echo "== browser tests (playwright, Debian chromium, $runners runners)"
claims=$(mktemp -d)
logs=()
pids=()
for i in $(seq 1 "$runners"); do
  log="build/e2e-runner-$i.log"
  logs+=("$log")
  TALVEK_E2E_CLAIMS="$claims" unshare --net bash -c \
    'ip link set lo up; echo "49152 60999" > /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true; exec node tests/e2e/run.mjs' \
    >"$log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
rm -rf "$claims"
passed=0
failed=0
for log in "${logs[@]}"; do
  grep -v -E '^[0-9]+ passed, [0-9]+ failed$' "$log" || true
  if summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1) && [ -n "$summary" ]; then
    passed=$((passed + $(echo "$summary" | cut -d' ' -f1)))
    failed=$((failed + $(echo "$summary" | cut -d' ' -f3)))
  else
    echo "a browser test runner ended without its summary ($log)"
    status=1
  fi
done
if [ "$passed" -eq 0 ]; then status=1; fi
echo "$passed passed, $failed failed"
exit "$status"
