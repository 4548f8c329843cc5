#!/usr/bin/env bash
# Sets up, builds and runs every test. Everything that opens a socket runs inside a private
# network namespace where only loopback exists, so nothing can leave the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The type check and the lint read only the sources: they run beside the build. The lint keeps the
# front end's rooms in their order and React's hooks rules.
checks=$(mktemp -d)
(npx tsc --noEmit -p tsconfig.json >"$checks/tsc.log" 2>&1; echo $? >"$checks/tsc.status") &
(npm run lint --silent >"$checks/lint.log" 2>&1; echo $? >"$checks/lint.status") &
bash scripts/build.sh
wait
failed=0
for check in tsc lint; do
  cat "$checks/$check.log"
  if [ "$(cat "$checks/$check.status" 2>/dev/null || echo 1)" != 0 ]; then
    echo "$check failed"
    failed=1
  fi
done
rm -rf "$checks"
if [ "$failed" != 0 ]; then exit 1; fi

namespace=(unshare --net)
if [ "$(id -u)" -ne 0 ]; then namespace=(unshare --net --map-root-user); fi
"${namespace[@]}" bash scripts/test-in-namespace.sh
