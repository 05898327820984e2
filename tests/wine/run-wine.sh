#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix, headless and quiet,
# and passes its exit code through.
#   run-wine.sh PREFIX PROGRAM [ARGS...]
#   run-wine.sh --create PREFIX    makes the prefix once; quick when it exists
set -uo pipefail

wine_environment() {
  # Wine takes only an absolute prefix.
  WINEPREFIX="$(realpath -m "$1")"
  export WINEPREFIX
  export WINEDEBUG=-all
  # No Mono or Gecko installer prompts while a prefix is made.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
}

if [ "${1:-}" = "--create" ]; then
  wine_environment "$2"
  prefix="$WINEPREFIX"
  mkdir -p "$(dirname "$prefix")"
  # Two test runs at once must not both build the same prefix.
  exec 9>"$prefix.lock"
  flock 9
  if [ -f "$prefix/.ready" ]; then exit 0; fi
  rm -rf "$prefix"
  wineboot --init >/dev/null 2>&1 || { echo "wineboot failed for $prefix" >&2; exit 1; }
  wineserver --wait
  touch "$prefix/.ready"
  exit 0
fi

if [ $# -lt 2 ]; then
  echo "usage: run-wine.sh PREFIX PROGRAM [ARGS...] | run-wine.sh --create PREFIX" >&2
  exit 2
fi
wine_environment "$1"
shift
# The host's workers end when it does: its pid, which exec keeps.
export GAUGEHOST_SUPERVISOR_PID=$$
exec wine "$@"
