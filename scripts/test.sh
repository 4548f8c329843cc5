#!/usr/bin/env bash
# Sets up, builds and runs every test. Everything that opens a socket runs inside a private
# network namespace where only loopback exists, so nothing can leave the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
npx tsc --noEmit -p tsconfig.json
# The lint keeps the front end's rooms in their order and React's hooks rules.
npm run lint --silent

namespace=(unshare --net)
if [ "$(id -u)" -ne 0 ]; then namespace=(unshare --net --map-root-user); fi
"${namespace[@]}" bash scripts/test-in-namespace.sh
