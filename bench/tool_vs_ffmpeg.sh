#!/usr/bin/env bash
# The zubpcm tool against ffmpeg on the same file, one after the other:
# a 10-minute 48 kHz 24-bit 5.1 WAV decoded to 16-bit stereo WAV.
#
#   bash bench/tool_vs_ffmpeg.sh [ZUBPCM] [WORK_DIR]
#
# ZUBPCM defaults to build/default/tools/zubpcm/zubpcm; WORK_DIR (default: a
# fresh temporary folder, removed afterwards) holds the ~520 MB input and the
# two outputs. Each decoder runs RUNS times (default 3) and the best time
# counts, so the page cache holds the input for both alike. Needs ffmpeg.
# Goal: the tool at least 2 times faster.
set -euo pipefail
cd "$(dirname "$0")/.."

zubpcm=${1:-build/default/tools/zubpcm/zubpcm}
runs=${RUNS:-3}
if [ ! -x "$zubpcm" ]; then
  echo "tool_vs_ffmpeg: no zubpcm at $zubpcm (build the tools first)" >&2
  exit 2
fi
command -v ffmpeg >/dev/null || { echo "tool_vs_ffmpeg: ffmpeg is not installed" >&2; exit 2; }

if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
in="$work/in-5.1-s24-48k.wav"
if [ ! -f "$in" ]; then
  echo "making $in (10 minutes, 48 kHz, 24-bit, 5.1)"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "anoisesrc=d=600:r=48000:a=0.3:c=pink" \
    -af "pan=5.1|c0=c0|c1=0.8*c0|c2=0.6*c0|c3=0.2*c0|c4=0.5*c0|c5=0.4*c0" -c:a pcm_s24le "$in"
fi

best() {  # best wall time in seconds of RUNS runs of "$@"
  local best_ns="" start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    elapsed=$((end - start))
    if [ -z "$best_ns" ] || [ "$elapsed" -lt "$best_ns" ]; then best_ns=$elapsed; fi
  done
  awk -v ns="$best_ns" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

tool_s=$(best "$zubpcm" decode -y "$in" "$work/out-zubpcm.wav")
ffmpeg_s=$(best ffmpeg -nostdin -loglevel error -y -i "$in" -ac 2 -c:a pcm_s16le "$work/out-ffmpeg.wav")
awk -v t="$tool_s" -v f="$ffmpeg_s" 'BEGIN {
  printf "zubpcm decode      %8.3f s\nffmpeg -ac 2 s16le %8.3f s\nspeed-up           %8.2fx (goal >= 2)\n", t, f, f / t
  exit (f / t >= 2 ? 0 : 1)
}'
