#!/usr/bin/env bash
# Builds the front end into dist/, then the native programs (which embed dist/) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_type=${TALVEK_BUILD_TYPE:-Release}
npx vite build --logLevel warn
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" ${TALVEK_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
