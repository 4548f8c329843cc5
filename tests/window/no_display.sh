#!/usr/bin/env bash
# Without a display the program ends with status 101, says why, and writes nothing to disk.
set -u
app=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
err=$(env -i PATH="$PATH" HOME="$home" "$app" 2>&1 >/dev/null)
status=$?
fail() { echo "FAIL: $*"; exit 1; }
[ "$status" -eq 101 ] || fail "exit status $status, expected 101"
case "$err" in
  "Erreur au démarrage de l'application TALVEK: "*) ;;
  *) fail "unexpected text: $err" ;;
esac
[ -z "$(ls -A "$home")" ] || fail "files were written: $(find "$home" | head)"
echo "ok: $err"
