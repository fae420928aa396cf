#!/usr/bin/env python3
"""Guest instructions per output byte of one decode call, on 32-bit ARM under qemu-arm.

For each ARM build (GCC and Clang), builds zub_count_driver with the build's
own compiler and flags, runs it under qemu-arm with `-singlestep -d
nochain,exec` (one log line per executed guest instruction) and counts the
lines between the entry of zub_count_begin and the entry of zub_count_end:
one Dec call through the body table on a 32 KiB frame (refreshed before the
call, after a warm-up call), and then the path's plain loop on the same frame
(plain_loops.cpp, built by the same compiler at -O2 without vectorisation).
The markers' own cost (an empty span) is taken off every count.

  python3 bench/arm_counts/arm_counts.py [--gcc build/arm] [--clang build/arm-clang]
      [--compilers gcc,clang] [--paths s16be,f64be_to16] [--jobs N] [--json out.json]
      [--profile [N]] [--frame-bytes N | --fixed]

Columns: instructions per output byte (the size the Dec call reports) of the
library and of the plain loop, per compiler; `goal` is the ceiling for the
library on both compilers. The host_ paths run at the frame sizes hosts
pass (a 5 ms Blu-ray packet, a WAV host's 4 KiB). --frame-bytes sets the
other paths' frame size; --fixed runs them on 64-byte frames and prints the
instructions of one call instead: its fixed cost, against a ceiling of 150
for 16-bit input and 200 for the rest. With --profile, each library count is also split
by function (the executed addresses of the log mapped through the symbol
tables of the library and the driver), the N largest shown per path.
"""
import argparse
import bisect
import collections
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Ceilings in instructions per output byte, by path: the same for every codec
# type, byte order and 20- or 24-bit width of a family, for 3 to 8 channels
# as for 5.1, and twice the 16-bit figure for the Q31 down-mixes.
GOALS = [
    (r"^(s16le|s16be|hdmv_s16)(_mono|_ch[37])?$", 0.5),
    (r"^(u8|s8)(_mono)?$", 0.5),
    (r"^(hdmv_s20|s24le_to16|s24be_to16|hdmv_s24(_mono|_ch[37])?_to16)$", 0.6),
    (r"^(s24le_to32|s24be_to32|hdmv_s24(_mono)?_to32)$", 0.6),
    (r"^s32(le|be)_to(16|32)$", 0.8),
    (r"^f32(le|be)_to16$", 1.0),
    (r"^f32(le|be)_to32$", 0.8),
    (r"^f64(le|be)_to(16|32)$", 4.0),
    (r"^(be_|hdmv_)?mix[3-8]_s16$", 1.5),
    (r"^(hdmv_)?mix[3-8]_s24_to16$", 2.0),
    (r"^mix[3-8]_s32$", 3.0),
    (r"^(hdmv_)?mix[3-8]_s24_to32$", 4.0),
]


def fixed_goal_of(path):
    """The ceiling of one call's instructions on a 64-byte frame."""
    return 150 if re.match(r"^(s16|hdmv_s16|mix[3-8]_s16|be_mix|hdmv_mix[3-8]_s16|six_|hdmv_six_s16|hdmv_six_from5$)", path) \
        else 200


def goal_of(path):
    for pattern, goal in GOALS:
        if re.match(pattern, path):
            return goal
    return None


def read_cache(build):
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if m:
                cache[m.group(1)] = m.group(2)
    return cache


def library_of(build):
    for name in ("libwrapzubpcmcalbody.so.1", "libwrapzubpcmcalbody.so"):
        if os.path.exists(os.path.join(build, name)):
            return os.path.abspath(os.path.join(build, name))
    sys.exit("arm_counts: no libwrapzubpcmcalbody.so in %s: build it first" % build)


def compiler_of(build):
    """The C++ compiler that configured `build`, and whether it is Clang."""
    for info in glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCXXCompiler.cmake")):
        with open(info) as f:
            text = f.read()
        cxx = re.search(r'set\(CMAKE_CXX_COMPILER "([^"]+)"\)', text)
        ident = re.search(r'set\(CMAKE_CXX_COMPILER_ID "([^"]+)"\)', text)
        if cxx and ident:
            return cxx.group(1), ident.group(1) == "Clang"
    sys.exit("arm_counts: %s is not a configured CMake build" % build)


def build_driver(build):
    """Compiles the driver with the build's compiler and flags; returns (driver, sysroot)."""
    cache = read_cache(build)
    cxx, clang = compiler_of(build)
    flags = cache.get("CMAKE_CXX_FLAGS", "").split()
    sysroot = cache.get("ZUB_ARM_SYSROOT", "/usr/arm-linux-gnueabi")
    if clang:  # the preset's target, else the triple that names the sysroot
        flags.append("--target=" + (cache.get("CMAKE_CXX_COMPILER_TARGET") or os.path.basename(sysroot)))
    # No vectorisation and no loops turned into library calls: a plain loop.
    plain_flags = ["-fno-vectorize", "-fno-slp-vectorize", "-fno-builtin"] if clang else \
        ["-fno-tree-vectorize", "-fno-tree-loop-distribute-patterns"]
    common = flags + ["-std=c++17", "-O2", "-Wall", "-Wextra", "-fno-exceptions", "-fno-rtti",
                      "-I" + os.path.join(ROOT, "include")]
    out = os.path.join(build, "arm_counts")
    os.makedirs(out, exist_ok=True)
    objects = []
    for source, extra in (("plain_loops.cpp", plain_flags), ("count_driver.cpp", [])):
        obj = os.path.join(out, source.replace(".cpp", ".o"))
        subprocess.run([cxx] + common + extra + ["-c", os.path.join(HERE, source), "-o", obj], check=True)
        objects.append(obj)
    driver = os.path.join(out, "zub_count_driver")
    # Not position-independent, so that the markers' addresses in the symbol
    # table are the guest addresses in the log.
    link_flags = cache.get("CMAKE_EXE_LINKER_FLAGS", "").split()
    subprocess.run([cxx] + flags + link_flags + ["-no-pie"] + objects + ["-ldl", "-o", driver], check=True)
    return driver, sysroot


def marker_addresses(driver):
    symbols = subprocess.run(["readelf", "-sW", driver], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[3] == "FUNC" and fields[7] in ("zub_count_begin", "zub_count_end"):
            found[fields[7]] = int(fields[1], 16) & ~1  # the Thumb bit is not part of the address
    return found["zub_count_begin"], found["zub_count_end"]


# The guest address in a line of `-d exec`: "Trace 0: 0x... [flags/pc/...]".
PC_PATTERN = re.compile(rb"\[[0-9a-f]+/([0-9a-f]+)/")


def count_spans(log, begin, end, profile=False):
    """Log lines strictly between each begin-marker line and the next end-marker line;
    with `profile`, also a Counter of the guest addresses of each span's lines."""
    begin_pat = b"/%08x/" % begin
    end_pat = b"/%08x/" % end
    counts, inside, n, carry = [], False, 0, b""
    pcs, span_pcs = [], collections.Counter()

    def note(segment):
        if profile:
            span_pcs.update(PC_PATTERN.findall(segment))
    while True:
        chunk = log.read(1 << 24)
        if not chunk:
            break
        data = carry + chunk
        cut = data.rfind(b"\n") + 1
        data, carry = data[:cut], data[cut:]
        pos = 0
        while True:
            if not inside:
                i = data.find(begin_pat, pos)
                if i < 0:
                    break
                pos = data.find(b"\n", i) + 1
                inside, n = True, 0
                span_pcs = collections.Counter()
            else:
                i = data.find(end_pat, pos)
                if i < 0:
                    n += data.count(b"\n", pos)
                    note(data[pos:])
                    break
                line_start = data.rfind(b"\n", pos, i) + 1 or pos
                n += data.count(b"\n", pos, line_start)
                note(data[pos:line_start])
                counts.append(n)
                pcs.append(span_pcs)
                inside = False
                pos = data.find(b"\n", i) + 1
    return (counts, pcs) if profile else counts


def function_symbols(binary, base):
    """(sorted start addresses, names) of the functions of an ELF file loaded at `base`."""
    nm = shutil.which("arm-linux-gnueabi-nm") or shutil.which("llvm-nm") or "nm"
    listing = subprocess.run([nm, "-C", "--defined-only", binary], check=True, capture_output=True,
                             text=True).stdout
    symbols = []
    for line in listing.splitlines():
        fields = line.split(" ", 2)
        if len(fields) == 3 and fields[1] in "tTwW":
            symbols.append(((int(fields[0], 16) & ~1) + base, fields[2]))
    symbols.sort()
    return [a for a, _ in symbols], [n for _, n in symbols]


def by_function(pcs, maps):
    """Instruction counts by function name: `maps` are function_symbols() results."""
    totals = collections.Counter()
    for pc, n in pcs.items():
        address = int(pc, 16)
        name = "(elsewhere)"
        for (starts, names), (low, high) in maps:
            if low <= address < high:
                i = bisect.bisect_right(starts, address) - 1
                if i >= 0:
                    name = names[i]
                break
        totals[name] += n
    return totals


def loaded_range(binary, base):
    """The address range of an ELF file's loadable segments when loaded at `base`."""
    headers = subprocess.run(["readelf", "-lW", binary], check=True, capture_output=True, text=True).stdout
    ends = [int(f[2], 16) + int(f[5], 16) for f in (l.split() for l in headers.splitlines())
            if len(f) >= 6 and f[0] == "LOAD"]
    return base, base + max(ends)


def run_chunk(driver, sysroot, library, paths, begin, end, profile=False, frame_bytes=None):
    """Runs the driver on some paths; returns [(path, kind, instructions, output bytes, functions)]
    (functions: instruction counts by function with `profile`, else None)."""
    read_fd, write_fd = os.pipe()
    sizes = ["--frame-bytes", str(frame_bytes)] if frame_bytes else []
    cmd = qemu_command(sysroot) + ["-singlestep", "-d", "nochain,exec", "-D", "/dev/fd/%d" % write_fd, driver] + sizes \
        + [library] + paths
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=(write_fd,))
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as log:
        counts, pcs = count_spans(log, begin, end, True) if profile else (count_spans(log, begin, end), None)
    out, err = proc.communicate()
    if proc.returncode != 0:
        sys.exit("arm_counts: %s failed (%d):\n%s" % (" ".join(cmd), proc.returncode, err.decode()))
    spans = [line.split() for line in out.decode().splitlines() if line.startswith("span ")]
    printed = re.search(r"^markers (\S+) (\S+)$", out.decode(), re.M)
    if printed is None or (int(printed.group(1), 16) & ~1, int(printed.group(2), 16) & ~1) != (begin, end):
        sys.exit("arm_counts: the driver's markers are not at their symbol-table addresses")
    if len(spans) != len(counts):
        sys.exit("arm_counts: %d spans printed, %d counted" % (len(spans), len(counts)))
    base = counts[0]  # the empty span: the markers' own instructions
    functions = [None] * len(counts)
    if profile:
        loaded = re.search(r"^library (\S+)$", out.decode(), re.M)
        if loaded is None:
            sys.exit("arm_counts: the driver did not print the library's load address")
        at = int(loaded.group(1), 16)
        maps = [(function_symbols(library, at), loaded_range(library, at)),
                (function_symbols(driver, 0), loaded_range(driver, 0))]
        functions = [by_function(p, maps) for p in pcs]
    return [(s[2], s[3], c - base, int(s[4]), f) for s, c, f in zip(spans[1:], counts[1:], functions[1:])]


def qemu_command(sysroot):
    # liblog for the target: Debian's lives in its multiarch "android" folder,
    # which the library's loader finds only through the search path.
    liblog = "/usr/lib/%s/android" % os.path.basename(sysroot)
    return ["qemu-arm", "-L", sysroot, "-E", "LD_LIBRARY_PATH=%s/lib:%s" % (sysroot, liblog)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--gcc", default=os.path.join(ROOT, "build", "arm"), help="the GCC ARM build")
    parser.add_argument("--clang", default=os.path.join(ROOT, "build", "arm-clang"), help="the Clang ARM build")
    parser.add_argument("--compilers", default="gcc,clang", help="which builds to count (default: gcc,clang)")
    parser.add_argument("--paths", help="comma-separated path names (default: every path)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="qemu runs at once")
    parser.add_argument("--json", help="also write the counts to this file")
    parser.add_argument("--profile", type=int, nargs="?", const=8, default=0, metavar="N",
                        help="also show the N functions (default 8) that run most instructions per library count")
    parser.add_argument("--frame-bytes", type=int, default=None, help="the frame size of the paths without one")
    parser.add_argument("--fixed", action="store_true",
                        help="64-byte frames, and the instructions of one call (its fixed cost)")
    args = parser.parse_args()
    if args.fixed:
        args.frame_bytes = 64
    if shutil.which("qemu-arm") is None:
        sys.exit("arm_counts: qemu-arm not found (bash scripts/install-deps.sh arm)")

    builds = {"gcc": args.gcc, "clang": args.clang}
    compilers = args.compilers.split(",")
    for name in compilers:
        if name not in builds:
            sys.exit("arm_counts: unknown compiler %s" % name)
    drivers = {name: build_driver(builds[name]) for name in compilers}
    driver, sysroot = drivers[compilers[0]]
    listed = subprocess.run(qemu_command(sysroot) + [driver, "--list"], check=True, capture_output=True,
                            text=True).stdout.split()
    all_paths = args.paths.split(",") if args.paths else listed
    if args.fixed and not args.paths:
        all_paths = [p for p in listed if not p.startswith("host_")]
    unknown = [p for p in all_paths if p not in listed]
    if unknown:
        sys.exit("arm_counts: unknown paths %s (known: %s)" % (",".join(unknown), ",".join(listed)))

    # Each qemu run pays about 4 million instructions of start-up before the
    # first path, so each build's paths go to a few runs, not one run each.
    runs = max(1, min(args.jobs // len(compilers), (len(all_paths) + 3) // 4))
    results = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        pending = []
        for name in compilers:
            driver, sysroot = drivers[name]
            begin, end = marker_addresses(driver)
            library = library_of(builds[name])
            for chunk in (all_paths[i::runs] for i in range(runs)):
                pending.append((name, pool.submit(run_chunk, driver, sysroot, library, chunk, begin, end,
                                                  args.profile > 0, args.frame_bytes)))
        profiles = {}
        for name, future in pending:
            for path, kind, instructions, out_bytes, functions in future.result():
                results.setdefault(path, {})[name + ("" if kind == "lib" else "_plain")] = (instructions, out_bytes)
                if kind == "lib" and functions is not None:
                    profiles.setdefault(path, {})[name] = functions

    columns = []
    for name in compilers:
        columns += [name, name + "_plain"]
    if args.fixed:
        print("ARM guest instructions of one Dec call on a 64-byte frame (qemu-arm -singlestep)")
    else:
        print("ARM guest instructions per output byte, one Dec call on a %d-byte frame (qemu-arm -singlestep)"
              % (args.frame_bytes or 32768))
    print("%-24s %9s" % ("path", "out bytes") + "".join(" %12s" % c.replace("_plain", " plain") for c in columns)
          + " %6s" % "goal")
    for path in all_paths:
        row = results[path]
        out_bytes = next(iter(row.values()))[1]
        if args.fixed:
            cells = "".join(" %12d" % row[c][0] for c in columns)
            goal = fixed_goal_of(path)
            print("%-24s %9d%s %6d" % (path, out_bytes, cells, goal))
            continue
        cells = "".join(" %12.2f" % (row[c][0] / row[c][1]) for c in columns)
        goal = None if path.startswith("host_") or args.frame_bytes else goal_of(path)
        print("%-24s %9d%s %6s" % (path, out_bytes, cells, "%.2f" % goal if goal else "-"))
    for path in all_paths if args.profile else []:
        out_bytes = next(iter(results[path].values()))[1]
        for name in compilers:
            print("\n%s, %s: instructions (per output byte) by function" % (path, name))
            for function, n in profiles[path][name].most_common(args.profile):
                print("  %9d %7.3f  %s" % (n, n / out_bytes, function[:110]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({p: {c: {"instructions": v[0], "output_bytes": v[1]} for c, v in row.items()}
                       for p, row in results.items()}, f, indent=1)


if __name__ == "__main__":
    main()
