#!/usr/bin/env bash
# Writes a window probe: the shared steps (probe_steps.js), the lines given on standard input
# (values made by the calling script), then the probe's own text.   probe_with_steps.sh body.js out.js
set -eu
here=$(cd "$(dirname "$0")" && pwd)
{ cat "$here/probe_steps.js"; cat; cat "$1"; } >"$2"
