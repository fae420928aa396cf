#!/usr/bin/env bash
# The whole test suite, each build configured afresh:
#   the host build (build/default),
#   the 32-bit ARM build (build/arm), whose tests run under qemu-arm,
#   the host build under AddressSanitizer + UndefinedBehaviorSanitizer
#   (build/asan) and under ThreadSanitizer (build/tsan), and
#   a short libFuzzer run over Init and the decode call (build/fuzz;
#   ZUB_FUZZ_SECONDS, default 60).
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
stage "32-bit ARM under qemu-arm" arm
stage "AddressSanitizer + UndefinedBehaviorSanitizer" asan
stage "ThreadSanitizer" tsan
fuzz_stage
