#!/usr/bin/env bash
# The test layers, run by scripts/test.sh inside a fresh network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
ip link set lo up
# Keep the kernel's own port choices away from the team server's fixed ports (47820-47829).
echo "49152 60999" > /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
# Every layer sizes its parallel work to the cores this process may use, not to the machine's.
cores=$(bash scripts/cores.sh)

echo "== native tests (ctest, $cores at once) [${SECONDS} s in]"
(cd build && ctest --output-on-failure -j"$cores")

# The fuzzing keeps one core for a minute: it runs beside the front-end tests, a little behind them,
# and its outcome is told at the end.
echo "== team server fuzzing (clang, libFuzzer with ASan and UBSan, 60 s), beside the next layers [${SECONDS} s in]"
nice -n 5 bash tests/fuzz/run_team_fuzz.sh build 60 >build/team-fuzz.log 2>&1 &
fuzz=$!
trap 'kill "$fuzz" 2>/dev/null || true' EXIT

# Vitest sizes its workers to these cores itself (vitest.config.ts) and ends with its slowest tests.
echo "== front-end tests (vitest) [${SECONDS} s in]"
npx vitest run

# Several runners share the browser tests, each in a network namespace of its own, so that the
# team server's fixed ports never meet. A runner (its browser, test hosts and node) keeps about two
# cores busy; beyond four, the longest tests decide the time.
runners=$(( cores / 2 ))
if [ "$runners" -gt 4 ]; then runners=4; fi
if [ "$runners" -lt 1 ]; then runners=1; fi
runners=${TALVEK_E2E_RUNNERS:-$runners}
echo "== browser tests (playwright, Debian chromium, $runners runners) [${SECONDS} s in]"
claims=$(mktemp -d)
logs=()
results=()
pids=()
for i in $(seq 1 "$runners"); do
  log="build/e2e-runner-$i.log"
  result="build/e2e-results-$i.jsonl"
  logs+=("$log")
  results+=("$result")
  rm -f "$result"
  TALVEK_E2E_CLAIMS="$claims" TALVEK_E2E_RESULTS="$result" unshare --net bash -c \
    'ip link set lo up; echo "49152 60999" > /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true; exec node tests/e2e/run.mjs' \
    >"$log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  code=0
  wait "${pids[$i]}" || code=$?
  # 1 is a runner whose tests failed; anything else is a runner that did not end as it should.
  if [ "$code" -gt 1 ]; then
    echo "browser test runner $((i + 1)) ended with status $code (${logs[$i]})"
    status=1
  fi
done
rm -rf "$claims"
for log in "${logs[@]}"; do
  grep -v -E '^[0-9]+ passed, [0-9]+ failed$' "$log" || true
done
node tests/e2e/summary.mjs "${results[@]}" || status=1
echo "== team server fuzzing's outcome [${SECONDS} s in]"
if wait "$fuzz"; then
  tail -6 build/team-fuzz.log
else
  tail -40 build/team-fuzz.log
  status=1
fi
echo "== test layers done [${SECONDS} s in]"
exit "$status"
