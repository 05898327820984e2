#!/usr/bin/env bash
# Builds the shipped files again from a copy of the sources in another folder
# and compares them byte for byte with dist/, and the release archive with
# ARCHIVE when given. Usage: check-reproducible.sh SOURCE_DIR DIST_DIR WORK_DIR
# [ARCHIVE]
set -euo pipefail
src=$(cd "$1" && pwd)
dist=$(cd "$2" && pwd)
work=$3
archive=${4:-}

rm -rf "$work"
mkdir -p "$work/elsewhere/source"
# A different source path too, so no path can slip into an image unnoticed;
# no build folder (build, build-coverage, build-mutants) is part of the sources.
tar -C "$src" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . |
  tar -C "$work/elsewhere/source" -xf -
cmake -S "$work/elsewhere/source" -B "$work/elsewhere/build" -DCMAKE_BUILD_TYPE=Release \
  -DGAUGE_DIST_DIR="$work/elsewhere/dist" >"$work/configure.log" 2>&1
# The copy has no git history: the archive's date comes from the same commit.
SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)
export SOURCE_DATE_EPOCH
target=win32
[ -n "$archive" ] && target=gauge_package
cmake --build "$work/elsewhere/build" --target "$target" -j "$(nproc)" >"$work/build.log" 2>&1 || {
  tail -n 30 "$work/build.log"
  exit 1
}

status=0
count=0
for shipped in "$dist"/*.gau; do
  name=$(basename "$shipped")
  again="$work/elsewhere/dist/$name"
  count=$((count + 1))
  if [ ! -f "$again" ]; then
    echo "dist/$name: expected the second build to produce it but got no such file"
    status=1
  elif ! cmp -s "$shipped" "$again"; then
    echo "dist/$name: expected the same bytes from the second build but got $(cmp "$shipped" "$again" | head -n 1)"
    status=1
  fi
done
[ "$count" -gt 0 ] || { echo "$dist: expected .gau files but got none"; exit 1; }
if [ -n "$archive" ]; then
  again="$work/elsewhere/build/$(basename "$archive")"
  if ! cmp -s "$archive" "$again"; then
    echo "$(basename "$archive"): differs between the two builds: $(cmp "$archive" "$again" 2>&1 | head -n 1)"
    status=1
  fi
fi
[ "$status" -eq 0 ] && echo "$count modules${archive:+ and the archive} byte-identical across two clean builds"
exit "$status"
