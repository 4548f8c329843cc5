# Sourced by the window checks (`. own_home.sh "$@"`): the probe program and the screenshot folder
# from their arguments, and a home of their own, so the window starts with nothing stored and
# leaves nothing behind.
probe=$1
shots=$2
mkdir -p "$shots"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
