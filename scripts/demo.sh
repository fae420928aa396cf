#!/usr/bin/env bash
# The library's main job, end to end: build it and the zubpcm host tool, make
# a real 5.1 test file (six channels, 24-bit, one tone per speaker) with sox,
# and decode it through the library frame by frame, as a host media framework
# would: the library down-mixes it to a 16-bit stereo WAV file, and zubpcm
# prints what it did (frames, bytes, levels per channel, speed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh host demo
cmake --preset default
cmake --build --preset default --target zubpcm wrapzubpcmcalbody

out="${DEMO_DIR:-build/demo}"
mkdir -p "$out"
tool=build/default/tools/zubpcm/zubpcm

# Front left/right, centre, LFE, back left/right: A4, C#5, E5, 55 Hz, E4, G4.
sox -n -r 48000 -c 6 -b 24 "$out/tone-5.1.wav" \
  synth 3 sine 440 sine 554 sine 659 sine 55 sine 330 sine 392 gain -9

echo "== What the library's Init makes of the first frame"
"$tool" probe "$out/tone-5.1.wav"
echo
echo "== Decoded and down-mixed to stereo"
"$tool" decode -y "$out/tone-5.1.wav" "$out/tone-stereo.wav" 2>&1  # -y: replace the last run's file; the summary is on standard error
echo
echo "== The stereo file"
soxi "$out/tone-stereo.wav"
