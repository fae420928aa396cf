#!/usr/bin/env bash
# The library's main job, end to end: build it, write a two-second 16-bit
# big-endian stereo test tone, decode it through the library frame by frame
# as a host would, and check the WAV file it makes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target zubpcm wrapzubpcmcalbody

out="${DEMO_DIR:-build/demo}"
mkdir -p "$out"
tool=build/default/tools/zubpcm/zubpcm
"$tool" tone "$out/tone-s16be.raw" -f s16be --rate 48000 --channels 2 --seconds 2
"$tool" decode "$out/tone-s16be.raw" "$out/tone.wav" -f s16be --rate 48000 --channels 2
soxi "$out/tone.wav"
