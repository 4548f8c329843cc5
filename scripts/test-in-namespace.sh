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

echo "== browser tests (playwright, Debian chromium)"
node tests/e2e/run.mjs
