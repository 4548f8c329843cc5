#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine: Debian packages, then the npm
# packages pinned by package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev nlohmann-json3-dev libssl-dev libbrotli-dev libgtest-dev googletest
  xvfb xauth xdg-utils curl openssl iproute2 util-linux
  chromium fonts-dejavu-core poppler-utils
  clang libclang-rt-14-dev wrk
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
node_minor=$(node -p 'process.versions.node.split(".")[1]')
if [ "$node_major" -lt 20 ] || { [ "$node_major" -eq 20 ] && [ "$node_minor" -lt 19 ]; }; then
  echo "setup: Node.js 20.19 or later is needed (found $(node --version))." >&2
  exit 1
fi

# npm ci is quick when the lock has not changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.talvek-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.talvek-lock
fi
