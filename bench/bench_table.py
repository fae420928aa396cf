#!/usr/bin/env python3
"""Runs zub_bench and prints, per path and frame size, the ratios beside the goals.

  python3 bench/bench_table.py build/default/bench/zub_bench [--json saved.json]
      [--repetitions 15] [--min-time 0.05] [--filter REGEX] [--kernels]

Ratios are of median real times from one run of the program. The repetitions
of all rows are run in a random interleaved order, so that a slow spell of a
shared machine falls on every row alike instead of on the rows that happened
to run during it; the ratios are then steady from run to run.
  vs memcpy   convert time / time of a memcpy of max(input bytes, output bytes)
              of the same frame (lower is better; the goal is a ceiling)
  net         the same with the frame refresh taken out of both (paths that
              rewrite the host's frame refresh it from a pristine copy in every
              iteration of every row; see bench_convert.cpp)
  vs pass     the same against the pass row instead of the memcpy, the refresh
              taken out of both (paths that rewrite the frame): the pass
              reads the frame, writes it back in place and writes the output
              bytes, the least memory work such a path does (memory_pass.h);
              the goal is a ceiling, for the rows that PASS_GOALS name
  swr/ours    libswresample time / ours (higher is better; the goal is a floor)
  decode/conv the decode call through its C entry / the bare kernel
The allocations column is the heap blocks taken during the timed decode calls.

--kernels prints instead, per path and frame size, the median times of the
shipping kernels and of the portable kernels alone, and portable / shipping
with the frame refresh taken out of both: a hand-written kernel stays where
that is at least 1.5 when both are built for its instruction set (the
bench-avx2 preset builds the whole library for AVX2).
--filter '^(convert|portable|mix|refresh)/' runs only the rows it needs.
"""
import argparse
import json
import subprocess
import sys

# (path prefix, memcpy ceiling, libswresample floor or None). Little-endian
# binary32 to 32-bit output has a ceiling of its own instead of the floor:
# libswresample converts it at about memcpy speed, while the decoder must also
# rewrite the frame in place.
GOALS = [
    ("s16", 1.5, None), ("u8", 2.0, None), ("s8", 2.0, None), ("s32", 2.0, None),
    ("hdmv_s20", 3.0, None), ("s24", 3.0, None), ("f32le_to32", 1.5, None), ("f32", 3.0, 1.5),
    ("f64", 3.0, 1.5), ("mix", 4.0, 5.0),
]

# (path, ceiling of vs pass): binary32 little-endian, whose kernels do little
# beyond the memory work, are held to it.
PASS_GOALS = {"f32le_to16": 1.3, "f32le_to32": 1.3}


def goal_of(path):
    for prefix, ceiling, floor in GOALS:
        if path.startswith(prefix):
            return ceiling, floor
    return None, None


def medians(data):
    times, counters = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        if "error_occurred" in b:
            times[name] = None
            continue
        times[name] = b["real_time"]
        if "allocations" in b:
            counters[name] = b["allocations"]
    return times, counters


def print_kernels(keys, times):
    print("%-18s %6s %12s %12s %10s" % ("path", "frame", "shipping ns", "portable ns", "port/ship"))
    for key in keys:
        path, _, frame = key.rpartition("/")
        ours = times.get("convert/" + key) or times.get("mix/" + key)
        portable = times.get("portable/" + key)
        refresh = times.get("refresh/" + key, 0.0) or 0.0
        ratio = (portable - refresh) / (ours - refresh) if ours and portable and ours > refresh else None
        fmt = lambda v, pattern: (pattern % v) if v is not None else "-"
        print("%-18s %6s %12s %12s %10s" % (path, frame, fmt(ours, "%.1f"), fmt(portable, "%.1f"),
                                            fmt(ratio, "%.2fx")))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bench", nargs="?", help="zub_bench to run")
    parser.add_argument("--json", help="read this saved --benchmark_format=json output instead of running")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--min-time", type=float, default=0.05, help="seconds per repetition of a row")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--save", help="also write the program's json output here")
    parser.add_argument("--kernels", action="store_true",
                        help="print the shipping kernels against the portable ones instead")
    args = parser.parse_args()
    if args.json:
        data = json.load(open(args.json))
    elif args.bench:
        out = subprocess.run([args.bench, "--benchmark_format=json", "--benchmark_filter=" + args.filter,
                              "--benchmark_repetitions=%d" % args.repetitions,
                              "--benchmark_min_time=%g" % args.min_time,
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True).stdout
        data = json.loads(out)
        if args.save:
            with open(args.save, "w") as f:
                f.write(out)
    else:
        sys.exit("give zub_bench or --json")
    times, allocs = medians(data)
    keys = []
    for name in times:
        kind, _, rest = name.partition("/")
        if kind in ("convert", "mix") and rest not in keys:
            keys.append(rest)
    # Interleaved runs report in a random order; print by path, then frame size.
    keys.sort(key=lambda k: (k.rpartition("/")[0], int(k.rpartition("/")[2])))
    if args.kernels:
        print_kernels(keys, times)
        return
    swr_seen = any(k.startswith("swr/") and v is not None for k, v in times.items())
    if not swr_seen:
        print("libswresample comparison: skipped (zub_bench was built without libswresample)")
    row = "%-18s %6s %9s %7s %6s %7s %6s %8s %6s %6s %11s %6s"
    print(row % ("path", "frame", "vs memcpy", "net", "goal", "vs pass", "goal", "swr/ours", "goal", "met",
                 "decode/conv", "allocs"))
    failed = 0
    for key in keys:
        path, _, frame = key.rpartition("/")
        ours = times.get("convert/" + key) or times.get("mix/" + key)
        ref = times.get("memcpy/" + key)
        refresh = times.get("refresh/" + key, 0.0) or 0.0
        mem_pass = times.get("pass/" + key)
        swr = times.get("swr/" + key)
        decode = times.get("decode/" + key)
        ceiling, floor = goal_of(path)
        ratio = ours / ref if ours and ref else None
        net = (ours - refresh) / (ref - refresh) if ours and ref and ref > refresh else None
        vs_pass = (ours - refresh) / (mem_pass - refresh) if ours and mem_pass and mem_pass > refresh else None
        pass_ceiling = PASS_GOALS.get(path)
        speedup = swr / ours if swr and ours else None
        met = ratio is not None and (ceiling is None or ratio <= ceiling)
        if pass_ceiling is not None:
            met = met and vs_pass is not None and vs_pass <= pass_ceiling
        if floor is not None and speedup is not None:
            met = met and speedup >= floor
        decode_ratio = decode / ours if decode and ours else None
        if decode_ratio is not None and frame == "4096":
            met = met and decode_ratio <= 1.2
        alloc = allocs.get("decode/" + key)
        if alloc:
            met = False
        failed += 0 if met else 1
        fmt = lambda v, pattern: (pattern % v) if v is not None else "-"
        print(row % (
            path, frame, fmt(ratio, "%.2fx"), fmt(net, "%.2fx"), fmt(ceiling, "<=%.1f"), fmt(vs_pass, "%.2fx"),
            fmt(pass_ceiling, "<=%.1f"), fmt(speedup, "%.2fx"), fmt(floor, ">=%.1f") if swr_seen else "-",
            "yes" if met else "NO", fmt(decode_ratio, "%.2fx"), fmt(alloc, "%d")))
    print("%d of %d rows miss a goal" % (failed, len(keys)))


if __name__ == "__main__":
    main()
