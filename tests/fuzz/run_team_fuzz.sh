#!/bin/sh
# Builds the team-server fuzz target with clang (ASan, UBSan, libFuzzer) and runs it for a bounded time.
#   tests/fuzz/run_team_fuzz.sh [build-dir] [seconds]
# The build directory must hold a configured CMake build (for the generated embedded-file table).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
out="$build/fuzz"
mkdir -p "$out/corpus"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true

flags="-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$root/src -I$build/generated"
# One object per source, compiled in parallel.
printf '%s\n' "$here/team_route_fuzz.cpp" "$root"/src/team/*.cpp "$root/src/core/utf8.cpp" "$root/src/core/safe_names.cpp" "$root/src/core/emergency_memory.cpp" \
  "$root/src/platform/folders_linux.cpp" "$root/src/files/save_file.cpp" "$root/src/files/base64.cpp" "$root/src/assets/embedded_files.cpp" "$build/generated/embedded_table.cpp" |
  xargs -P "$(nproc)" -I{} sh -c 'clang++ '"$flags"' -c "$1" -o "$2/$(basename "$1" .cpp).o"' _ {} "$out"
clang++ -fsanitize=fuzzer,address,undefined "$out"/*.o -lcrypto -lbrotlidec -lpthread -o "$out/team_route_fuzz"

# The target never opens a socket; the namespace is the test command's, as for every native test.
exec "$out/team_route_fuzz" -artifact_prefix="$out/" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -dict="$here/team.dict" -print_final_stats=1 "$out/corpus"
