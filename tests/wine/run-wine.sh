#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix, headless and quiet,
# and passes its exit code through.
#   run-wine.sh PREFIX PROGRAM [ARGS...]
#   run-wine.sh --create PREFIX    makes the prefix once; quick when it exists
#   run-wine.sh --start-server PREFIX | --stop-server PREFIX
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

# The suite's own Wine server for PREFIX, started once before the tests
# that use it and stopped after them. Started by a test instead, the server
# would inherit that test's output pipe and hold it open (so the test would
# seem to run until the server ends); so it starts here with every standard
# handle led nowhere, and lingers five minutes at most if nothing stops it.
if [ "${1:-}" = "--start-server" ] || [ "${1:-}" = "--stop-server" ]; then
  wine_environment "$2"
  if [ "$1" = "--stop-server" ]; then
    wineserver -k >/dev/null 2>&1
    exit 0
  fi
  wineserver -k >/dev/null 2>&1
  wineserver -p300 </dev/null >/dev/null 2>&1 || { echo "wineserver did not start for $WINEPREFIX" >&2; exit 1; }
  # The system's own processes, started now with nowhere to write either.
  wine cmd /c exit </dev/null >/dev/null 2>&1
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
