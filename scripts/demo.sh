#!/usr/bin/env bash
# The library's main job, end to end: build it and the zubpcm host tool, make
# a real 5.1 test file (six channels, 24-bit, one tone per speaker) with sox,
# and decode it through the library frame by frame, as a host media framework
# would: the library down-mixes it to a 16-bit stereo WAV file, and zubpcm
# prints what it did (decode calls, sample frames, levels per channel, clip
# count, speed). Then the same tones as Blu-ray HDMV LPCM 5.1 in an .m2ts
# file, demuxed and decoded packet by packet through the container path.
#
# Files go to build/demo, or to $DEMO_DIR.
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
# -y: replace the file an earlier run left; the summary is on standard error.
"$tool" decode -y "$out/tone-5.1.wav" "$out/tone-stereo.wav" 2>&1
echo
echo "== The stereo file"
soxi "$out/tone-stereo.wav"

# The same tones as a Blu-ray disc carries them: HDMV LPCM 5.1, 24-bit, in a
# BDAV transport stream (192-byte packets).
ffmpeg -nostdin -v error -y -i "$out/tone-5.1.wav" -c:a pcm_bluray \
  -f mpegts -mpegts_m2ts_mode 1 "$out/tone-5.1.m2ts"
echo
echo "== The .m2ts file: container, stream, codec id, codec type"
"$tool" probe "$out/tone-5.1.m2ts"
echo
echo "== Its packets decoded one per call, kept as 5.1"
"$tool" decode -y --channel-mode six "$out/tone-5.1.m2ts" "$out/tone-5.1-from-m2ts.wav" 2>&1
