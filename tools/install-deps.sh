#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks to build and
# test the gauges. Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  make cmake g++ pkg-config
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  googletest libgtest-dev
  libcairo2-dev fonts-dejavu-core zlib1g-dev
  python3 python3-pefile
  wine wine32:i386
  clang-format gcovr valgrind
  # zlib for every PNG the host writes, and the browser the preview's tests drive
  libz-mingw-w64-dev
  # the preview's JSON (header only, built for the host's toolchain too)
  nlohmann-json3-dev
  chromium chromium-driver python3-selenium
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
