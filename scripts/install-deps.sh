#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages.
# Shared by the README's quick start and by CI.
#
#   bash scripts/install-deps.sh            # everything (what scripts/test-all.sh needs)
#   bash scripts/install-deps.sh host demo  # only some groups
#
# Groups:
#   host  the host build and its tests: compiler, CMake, Ninja, GoogleTest
#         sources, liblog, pkg-config (for the install test)
#   bench Google Benchmark and libswresample, for bench/
#   arm   the 32-bit ARM builds: Debian's arm-linux-gnueabi cross toolchain,
#         clang-14 and LLVM's binary tools for the Clang one, qemu-user to
#         run their tests, and liblog for armel (multiarch)
#   check Clang 14 and its sanitizer and libFuzzer runtimes, for the asan,
#         tsan and fuzz presets
#   tool  the zubpcm host tool (libsndfile, libavformat, CLI11, nlohmann/json)
#         and its end-to-end tests
#         (python3, sox, ffmpeg)
#   demo  what the tool needs, sox (soxi checks the demo's WAV file) and
#         ffmpeg (the demo's .m2ts)
set -euo pipefail

groups=("$@")
if [ "${#groups[@]}" -eq 0 ]; then groups=(host bench arm check tool demo); fi

packages=()
want_armel=no
for group in "${groups[@]}"; do
  case "$group" in
    host)
      packages+=(
        cmake ninja-build g++          # the build
        googletest                     # GoogleTest sources, built with the project's compiler
        android-liblog-dev             # liblog, the log sink (host build writes to stderr)
        pkgconf                        # the install test builds a consumer through pkg-config
      ) ;;
    bench)
      # Google Benchmark, and libswresample to compare against
      packages+=(libbenchmark-dev pkgconf libswresample-dev libavutil-dev) ;;
    arm)
      packages+=(
        cmake ninja-build googletest
        g++-arm-linux-gnueabi          # cross compiler and armel sysroot (/usr/arm-linux-gnueabi)
        clang-14 llvm-14               # the Clang ARM build; llvm-readelf, llvm-objdump read it
        qemu-user                      # qemu-arm runs the ARM test binaries
        # liblog for armel. libc6:armel and libstdc++6:armel are its
        # dependencies; naming them lets apt resolve the multiarch set.
        android-liblog-dev:armel android-liblog:armel libc6:armel libstdc++6:armel
      )
      want_armel=yes ;;
    check)
      packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;  # llvm-14: the symbolizer for reports
    tool)
      packages+=(libsndfile1-dev libcli11-dev nlohmann-json3-dev libavformat-dev libavcodec-dev libavutil-dev
                 pkgconf python3 sox ffmpeg) ;;
    demo)
      packages+=(libsndfile1-dev libcli11-dev nlohmann-json3-dev libavformat-dev libavcodec-dev libavutil-dev
                 pkgconf sox ffmpeg) ;;
    *)
      echo "install-deps.sh: unknown group '$group' (host, bench, arm, check, tool, demo)" >&2
      exit 2 ;;
  esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ "$want_armel" = yes ] && ! dpkg --print-foreign-architectures | grep -qx armel; then
    "${sudo_cmd[@]}" dpkg --add-architecture armel
  fi
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
