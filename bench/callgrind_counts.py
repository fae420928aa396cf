#!/usr/bin/env python3
"""Instructions per output byte of every conversion path, counted by callgrind.

Runs zub_kernel_probe once per path under valgrind's callgrind, counting only
inside the measured call (one frame, after a warm-up call), and prints the
instructions divided by the output bytes. Instruction counts are stable where
times are not, so they show a kernel change on any machine.

  python3 bench/callgrind_counts.py build/default/bench/zub_kernel_probe
  python3 bench/callgrind_counts.py NEW_PROBE --baseline OLD_PROBE   # before/after columns
  options: --frame-bytes 32768 (default), --paths s16be,f32le_to16,
           --decode (also count the whole decode call: its fixed cost is the
           difference, in instructions per call)
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def list_paths(probe):
    out = subprocess.run([probe, "--list"], check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def count(probe, path, frame_bytes, decode=False):
    """Returns (instructions, output bytes) of one measured call."""
    # glibc's memcpy switches to `rep movsb` for large blocks, which valgrind
    # counts as one instruction per byte; keep it on its vector loop instead.
    env = dict(os.environ, GLIBC_TUNABLES="glibc.cpu.x86_rep_movsb_threshold=4294967295")
    with tempfile.TemporaryDirectory() as tmp:
        out_file = os.path.join(tmp, "callgrind.out")
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", "--collect-atstart=no",
             "--toggle-collect=zub_probe_measure", "--callgrind-out-file=" + out_file,
             probe] + (["--decode"] if decode else []) + [path, str(frame_bytes)],
            capture_output=True, text=True, env=env)
        if run.returncode == 2 and decode:
            return None, None  # the probe has no decode call for this path (mixes, HDMV frames)
        if run.returncode != 0:
            sys.exit("callgrind_counts: %s %s failed:\n%s" % (probe, path, run.stderr))
        output_bytes = int(run.stdout.strip().splitlines()[-1])
        instructions = None
        with open(out_file) as f:
            for line in f:
                m = re.match(r"^(?:summary|totals):\s+(\d+)", line)
                if m:
                    instructions = int(m.group(1))
        if instructions is None:
            sys.exit("callgrind_counts: no instruction total for " + path)
        return instructions, output_bytes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("probe", help="the zub_kernel_probe to count")
    parser.add_argument("--baseline", help="an older zub_kernel_probe, for a 'before' column")
    parser.add_argument("--frame-bytes", type=int, default=32768)
    parser.add_argument("--paths", help="comma-separated path names (default: every path)")
    parser.add_argument("--decode", action="store_true", help="add the decode call's fixed cost per call")
    args = parser.parse_args()

    paths = args.paths.split(",") if args.paths else list_paths(args.probe)
    header = "%-14s %12s" % ("path", "out bytes")
    if args.baseline:
        header += " %14s %14s %8s" % ("before Ir/B", "after Ir/B", "gain")
    else:
        header += " %14s" % "Ir/B"
    if args.decode:
        header += " %12s" % "decode +Ir"
    print("callgrind instructions per output byte, one %d-byte frame" % args.frame_bytes)
    print(header)
    for path in paths:
        ir, out_bytes = count(args.probe, path, args.frame_bytes)
        per_byte = ir / out_bytes if out_bytes else float("nan")
        row = "%-14s %12d" % (path, out_bytes)
        if args.baseline:
            before_ir, before_bytes = count(args.baseline, path, args.frame_bytes)
            before = before_ir / before_bytes if before_bytes else float("nan")
            row += " %14.3f %14.3f %7.1fx" % (before, per_byte, before / per_byte if per_byte else float("nan"))
        else:
            row += " %14.3f" % per_byte
        if args.decode:
            decode_ir, _ = count(args.probe, path, args.frame_bytes, decode=True)
            row += " %12s" % ("-" if decode_ir is None else "%d" % (decode_ir - ir))
        print(row, flush=True)


if __name__ == "__main__":
    main()
