#!/usr/bin/env bash
# The whole test suite on both targets, each configured afresh:
#   the host build (build/default), then
#   the 32-bit ARM build (build/arm), whose tests run under qemu-arm.
# Needs what `bash scripts/install-deps.sh` installs.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local name=$1 preset=$2 start=$SECONDS
  echo "=== ${name}: cmake --workflow --preset ${preset} ==="
  cmake --workflow --preset "$preset" --fresh
  echo "=== ${name}: done in $((SECONDS - start)) s ==="
}

stage "host" default
stage "32-bit ARM under qemu-arm" arm
