#!/usr/bin/env bash
# Renders the same picture twice and requires the same bytes both times:
# the pictures under docs/ are committed and must not churn on a rebuild.
#   same-bytes.sh OUT_BASE COMMAND...    (COMMAND without its -o OUT.png)
set -uo pipefail
base="$1"
shift
for run in 1 2; do
  rm -f "$base-$run.png"
  if ! "$@" -o "$base-$run.png" >"$base-$run.log" 2>&1 </dev/null; then
    echo "run $run failed:"
    cat "$base-$run.log"
    exit 1
  fi
done
if ! cmp "$base-1.png" "$base-2.png"; then
  echo "two renders of the same thing differ"
  exit 1
fi
echo "$(stat -c %s "$base-1.png") bytes, the same both times"
