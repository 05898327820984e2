#!/usr/bin/env bash
# Clones this tree's committed HEAD into a folder whose path is LENGTH
# characters or more (default 190) and runs `make test` there: no message,
# path or test may depend on a short checkout path.
#   check-long-path-clone.sh [BASE_DIR]   (default $TMPDIR or /tmp; JOBS as
#                                          for make test)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-${TMPDIR:-/tmp}}
top="$base/gauges-long-path-check"
long="$top/clone"
while [ ${#long} -lt "${LENGTH:-190}" ]; do long="$long-of-a-tree-whose-path-is-long"; done
long=${long:0:${LENGTH:-190}}
rm -rf "$top"
mkdir -p "$top"
git clone -q "$src" "$long"
echo "check-long-path-clone: $long (${#long} characters)"
make -C "$long" test JOBS="${JOBS:-$(nproc)}"
