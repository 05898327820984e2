#!/usr/bin/env bash
# A worker ended from outside (SIGKILL from another process of the user's)
# while a module's call is in flight: the host names that, exits 1, and
# loses nothing it had printed.
#   killed_from_outside.sh RUN_WINE PREFIX HOST MODULE SCRATCH
# MODULE never returns from its entry point at unload (HostileDetachLoop).
set -uo pipefail
run_wine=$1 prefix=$2 host=$3 module=$4 scratch=$5
where="killed_from_outside"
mkdir -p "$scratch"
printf 'preinit\n' >"$scratch/preinit.scn"
bash "$run_wine" "$prefix" "$host" run --timeout 0 "$module" "$scratch/preinit.scn" \
  >"$scratch/out" 2>&1 &
host_pid=$!
# The worker: the one whose command line is the job's, once it loops.
worker=
for _ in $(seq 1 300); do
  # The Wine process itself, not the sandbox's wrapper or bwrap, whose
  # command lines hold the same words.
  worker=
  for pid in $(pgrep -f -- "gaugehost.exe --worker std .*$module"); do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = gaugehost.exe ]; then worker=$pid; fi
  done
  if [ -n "$worker" ] && grep -q 'expectations met' "$scratch/out" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$worker" ]; then
  echo "$where: expected a worker process running $module but found none"
  kill "$host_pid" 2>/dev/null
  exit 1
fi
# Printed while the unload hangs, not only once the worker is gone.
shown_before=no
if grep -q 'all 0 expectations met' "$scratch/out"; then shown_before=yes; fi
sleep 0.3
kill -KILL "$worker"
status=0
wait "$host_pid" || status=$?
failed=0
if [ "$shown_before" != yes ]; then
  echo "$where: expected the scenario's result line while the unload hangs but got none before the kill"
  failed=1
fi
if [ "$status" -ne 1 ]; then
  echo "$where: expected exit code 1 but got $status"
  failed=1
fi
expected="error: .*HostileDetachLoop\.gau: the worker was ended by signal 9 during its entry point \(DllMain\) at unload$"
if ! grep -Eq "$expected" "$scratch/out"; then
  echo "$where: expected a line matching $expected but got none"
  failed=1
fi
if ! grep -q 'all 0 expectations met' "$scratch/out"; then
  echo "$where: expected the scenario's result line, printed before the kill, but got none"
  failed=1
fi
[ "$failed" -eq 0 ] || { echo "--- output:"; cat "$scratch/out"; }
exit "$failed"
