#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages.
# Shared by the README's quick start and by CI.
set -euo pipefail

packages=(
  cmake ninja-build g++          # the build
  googletest                     # GoogleTest sources, built with the project's compiler
  libbenchmark-dev               # Google Benchmark, for bench/
  android-liblog-dev             # liblog, the log sink (host build writes to stderr)
  sox                            # soxi, to check the demo's WAV file
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
