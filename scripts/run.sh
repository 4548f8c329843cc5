#!/usr/bin/env bash
# Sets up, builds and opens TALVEK Foyora (needs a graphical session).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec ./build/talvek-foyora
