#!/usr/bin/env python3
"""Times the first program open of bench_elf_open (the reader, the symbol
database and the first name lookup, whole process) beside gdb-multiarch reading the same program all at
once (-readnow) and lazily, in paired runs, and prints the medians, the
ratios and the goals (wall at most 0.3x gdb -readnow and 0.7x gdb lazy, peak
memory at most gdb lazy's).

    compare_gdb.py [--bench build/bench/bench_elf_open] [--repeats 5]
                   [--cpus 0,1] [--base other/bench_elf_open] program.elf
    compare_gdb.py --processor-counts 1,2,4,8 [--repeats 5] program.elf

--base adds another build of bench_elf_open (say, before a change) to the
runs and the ratios.

Each repeat runs the three back to back, so that a change in the machine's
load touches all three alike; the load average is printed before and after.
Processor time (user + system) and peak resident memory are the kernel's
own account of the finished process (wait4), to the microsecond rather than
/usr/bin/time's hundredth of a second, which is a tenth of the figures
compared here; on a busy machine the processor time is the steadier figure.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time


def timed(command, cpus):
    if cpus:
        command = ["taskset", "-c", cpus] + command
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    # ru_maxrss is in KiB on Linux; taskset execs the command, so the figures
    # are the command's own.
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def compare_processor_counts(args):
    """Our open on the first 1, 2, 4 ... processors (the load spreads over as
    many threads as the process may use), the counts alternated in each
    repeat; more processors should never be slower than fewer."""
    counts = [int(c) for c in args.processor_counts.split(",") if c.strip()]
    available = os.cpu_count() or 1
    counts = [c for c in counts if 1 <= c <= available]
    if not counts:
        sys.exit("no processor count between 1 and %d" % available)
    command = [args.bench, "--first", args.program]
    print("program: %s" % args.program)
    print("processor counts: %s, repeats: %d, load average before: %s"
          % (",".join(map(str, counts)), args.repeats, load_average()))
    results = {c: [] for c in counts}
    for _ in range(args.repeats):
        for c in counts:
            results[c].append(timed(command, "0-%d" % (c - 1)))
    print("load average after: %s" % load_average())
    walls = {}
    for c in counts:
        runs = results[c]
        walls[c] = statistics.median(r[0] for r in runs)
        print("%d processor%s median %.3f s wall, %.3f s processor, peak memory %.1f MiB (walls: %s)"
              % (c, "" if c == 1 else "s", walls[c], statistics.median(r[2] for r in runs),
                 statistics.median(r[1] for r in runs) / 1024, " ".join("%.2f" % r[0] for r in runs)))
    slower = [(a, b) for a in counts for b in counts if b > a and walls[b] > walls[a]]
    print("goal more processors never slower than fewer: %s%s"
          % ("met" if not slower else "not met",
             "".join("; %d slower than %d (%.3f s against %.3f s)" % (b, a, walls[b], walls[a]) for a, b in slower)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--bench", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                        "build", "bench", "bench_elf_open"))
    parser.add_argument("--gdb", default="gdb-multiarch")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--cpus", default="", help="taskset CPU list for all runs, e.g. 0,1")
    parser.add_argument("--base", default="", help="another bench_elf_open to run alongside")
    parser.add_argument("--processor-counts", default="",
                        help="e.g. 1,2,4,8: time our open alone on the first N processors for each N instead")
    args = parser.parse_args()
    if not os.path.exists(args.bench):
        sys.exit("%s not found (build the target bench_elf_open)" % args.bench)
    if args.processor_counts:
        compare_processor_counts(args)
        return
    if not shutil.which(args.gdb):
        sys.exit("%s not found" % args.gdb)

    commands = {
        "quelt": [args.bench, "--first", args.program],
        "gdb -readnow": [args.gdb, "-nx", "-batch", "-readnow", "-ex", "info line main", args.program],
        "gdb lazy": [args.gdb, "-nx", "-batch", "-ex", "info line main", args.program],
    }
    if args.base:
        commands["quelt base"] = [args.base, "--first", args.program]
    print("program: %s" % args.program)
    print("cpus: %s, repeats: %d, load average before: %s" % (args.cpus or "all", args.repeats, load_average()))
    results = {name: [] for name in commands}
    for _ in range(args.repeats):
        for name, command in commands.items():
            results[name].append(timed(command, args.cpus))
    print("load average after: %s" % load_average())
    medians = {}
    for name, runs in results.items():
        wall = statistics.median(r[0] for r in runs)
        rss = statistics.median(r[1] for r in runs)
        cpu = statistics.median(r[2] for r in runs)
        medians[name] = (wall, rss, cpu)
        print("%-13s median %.3f s wall, %.3f s processor, peak memory %.1f MiB (walls: %s)"
              % (name, wall, cpu, rss / 1024, " ".join("%.2f" % r[0] for r in runs)))
    ours = medians["quelt"]
    for name in [n for n in commands if n != "quelt"]:
        other = medians[name]
        print("quelt / %-12s wall %.2fx, processor %.2fx, memory %.2fx"
              % (name, ours[0] / other[0], ours[2] / other[2], ours[1] / other[1]))
    readnow, lazy = medians["gdb -readnow"], medians["gdb lazy"]
    verdict = lambda ok: "met" if ok else "not met"
    print("goal wall <= 0.3x gdb -readnow: %s; wall <= 0.7x gdb lazy: %s; peak memory <= gdb lazy: %s"
          % (verdict(ours[0] <= 0.3 * readnow[0]), verdict(ours[0] <= 0.7 * lazy[0]), verdict(ours[1] <= lazy[1])))
    # One machine-readable line for bench/speed_goals.py.
    print("@figures " + json.dumps({
        "bench": "open", "workload": ("processors " + args.cpus) if args.cpus else "all processors",
        "repeats": args.repeats,
        "ours_wall_s": ours[0], "ours_cpu_s": ours[2], "ours_peak_mib": ours[1] / 1024,
        "lazy_wall_s": lazy[0], "lazy_cpu_s": lazy[2], "lazy_peak_mib": lazy[1] / 1024,
        "readnow_wall_s": readnow[0], "readnow_cpu_s": readnow[2],
        "readnow_wall_ratio": ours[0] / readnow[0], "readnow_cpu_ratio": ours[2] / readnow[2],
        "lazy_wall_ratio": ours[0] / lazy[0], "lazy_cpu_ratio": ours[2] / lazy[2],
        "peak_ratio": ours[1] / lazy[1]}), flush=True)


if __name__ == "__main__":
    main()
