#!/usr/bin/env bash
# The test layers, run by scripts/test.sh inside a fresh network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
ip link set lo up
# Keep the kernel's own port choices away from the team server's fixed ports (47820-47829).
echo "49152 60999" > /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
# Every layer sizes its parallel work to the cores this process may use, not to the machine's.
cores=$(bash scripts/cores.sh)

# The native tests wait on sockets and timers much of their time, and Vitest keeps half the cores:
# they run side by side, the native tests' report told once both have ended.
echo "== native tests (ctest, $cores at once) and front-end tests (vitest), side by side [${SECONDS} s in]"
native_status=0
(cd build && ctest --output-on-failure -j"$cores" >native-tests.log 2>&1) &
native=$!

# The fuzzing keeps one core for a minute: it runs beside the other layers, a little behind them,
# and its outcome is told at the end.
nice -n 5 bash tests/fuzz/run_team_fuzz.sh build 60 >build/team-fuzz.log 2>&1 &
fuzz=$!
trap 'kill "$native" "$fuzz" 2>/dev/null || true' EXIT

# Vitest sizes its workers to these cores itself (vitest.config.ts) and ends with its slowest tests.
vitest_status=0
npx vitest run || vitest_status=$?
wait "$native" || native_status=$?
echo "== native tests' report (ctest) [${SECONDS} s in]"
cat build/native-tests.log
if [ "$native_status" != 0 ] || [ "$vitest_status" != 0 ]; then
  echo "native tests: status $native_status; front-end tests: status $vitest_status"
  exit 1
fi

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
echo "== team server fuzzing (clang, libFuzzer with ASan and UBSan, 60 s): its outcome [${SECONDS} s in]"
if wait "$fuzz"; then
  tail -6 build/team-fuzz.log
else
  tail -40 build/team-fuzz.log
  status=1
fi
echo "== test layers done [${SECONDS} s in]"
exit "$status"
