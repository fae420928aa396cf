#!/usr/bin/env bash
# The whole test suite, each build configured afresh:
#   the host build (build/default),
#   the 32-bit ARM builds, whose tests run under qemu-arm: Debian's cross GCC
#   (build/arm) and clang-14 as the NDK builds it (build/arm-clang),
#   the host build under AddressSanitizer + UndefinedBehaviorSanitizer
#   (build/asan) and under ThreadSanitizer (build/tsan), and
#   a short libFuzzer run of the two fuzz targets side by side (build/fuzz;
#   ZUB_FUZZ_SECONDS, default 60, shared between them).
# Needs what `bash scripts/install-deps.sh` installs.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local name=$1 preset=$2 start=$SECONDS
  echo "=== ${name}: cmake --workflow --preset ${preset} ==="
  cmake --workflow --preset "$preset" --fresh
  echo "=== ${name}: done in $((SECONDS - start)) s ==="
}

fuzz_stage() {
  local start=$SECONDS seconds=${ZUB_FUZZ_SECONDS:-60}
  echo "=== libFuzzer for ${seconds} s: the fuzz preset ==="
  cmake --preset fuzz --fresh -DZUB_FUZZ_SECONDS="$seconds"
  cmake --build --preset fuzz
  ctest --preset fuzz
  echo "=== libFuzzer: done in $((SECONDS - start)) s ==="
}

stage "host" default
stage "32-bit ARM (GCC) under qemu-arm" arm
stage "32-bit ARM (Clang) under qemu-arm" arm-clang
stage "AddressSanitizer + UndefinedBehaviorSanitizer" asan
stage "ThreadSanitizer" tsan
fuzz_stage
