#!/usr/bin/env bash
# Builds the front end into dist/, then the native programs (which embed dist/) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_type=${TALVEK_BUILD_TYPE:-Release}
# TALVEK_RELEASE=1 builds for users: both builds then refuse the update keys kept for tests.
release=OFF
if [ "${TALVEK_RELEASE:-}" = 1 ]; then release=ON; fi
npx vite build --logLevel warn
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" -DTALVEK_RELEASE="$release" ${TALVEK_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
