#!/usr/bin/env bash
# The test layers, run by scripts/test.sh inside a fresh network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
ip link set lo up

echo "== native tests (ctest)"
(cd build && ctest --output-on-failure -j"$(nproc)")

echo "== front-end tests (vitest)"
npx vitest run

echo "== browser tests (playwright, Debian chromium)"
node tests/e2e/run.mjs
