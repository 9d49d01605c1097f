#!/usr/bin/env python3
"""Runs every speed benchmark on every workload in one go and prints one
table of each figure against its goal: stalls of the user-interface thread
while stepping, the simulated CPU against raw Unicorn with trace and data
breakpoints, the open of a large program against gdb-multiarch, and the
longest hold of the user-interface thread in each window benchmark.

    speed_goals.py [--quick] [--elf large_program.elf] [--log DIR] [--only NAME,...] BUILD

BUILD is a build folder with the benchmarks built (a Release build to
measure). The large program defaults to the one bench/gen_large_program.py
writes into BUILD (`cmake --build BUILD --target bench_large_program`).

Each benchmark prints one "@figures {json}" line per workload beside its own
text; the whole text of every run is kept in the log folder (default
BUILD/bench/speed_goals). The user-interface thread's stalls and holds are
judged in its own processor time, which waits for a processor on a loaded
machine leave out; their wall-clock figures are shown beside them. The load
average is printed at the start and the end.

The simulated CPU's benchmark runs on one processor (the lowest this script
may use): its ratios compare configurations run one after the other in one
process, and on a virtual machine two processors can differ in speed by a
half or more, so a configuration the scheduler moved would be compared with
another processor rather than with the other configuration.

Exit status: 0 when every figure was read and meets its goal, 1 when a goal
is not met, 2 when a benchmark failed or a figure is missing. --quick runs
every benchmark on a shortened workload to check that each one runs and
prints its figures: the figures are shown but not judged (its exit status
is 0 or 2), and a missing tool or firmware makes it exit 77, as a skipped
test, unless CI=true.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

FIGURES_PREFIX = "@figures "
SKIP_STATUS = 77
STALL_MS = 50.0

# Every window benchmark's holds of the user-interface thread, judged in its
# processor time: (benchmark, measure, processor-time key, wall key).
WINDOW_HOLDS = [
    ("find", "find in files: longest hold", "longest_cpu_ms", "longest_wall_ms"),
    ("watch", "watches a step: longest hold", "longest_cpu_ms", "longest_wall_ms"),
    ("disassembly", "disassembly scroll: key press", "key_cpu_ms", "key_wall_ms"),
    ("disassembly", "disassembly scroll: timer step", "timer_cpu_ms", "timer_wall_ms"),
    ("disassembly", "disassembly scroll: paint", "paint_cpu_ms", "paint_wall_ms"),
    ("timeline", "timeline: event pass taking the trace", "pass_cpu_ms", "pass_wall_ms"),
    ("timeline", "timeline: zoom paint", "zoom_cpu_ms", "zoom_wall_ms"),
    ("timeline", "timeline: scroll paint", "scroll_cpu_ms", "scroll_wall_ms"),
    ("timeline_painter", "timeline painter: zoom", "zoom_cpu_ms", "zoom_wall_ms"),
    ("timeline_painter", "timeline painter: scroll", "scroll_cpu_ms", "scroll_wall_ms"),
    ("inst_trace", "instruction trace: batch", "batch_cpu_ms", "batch_wall_ms"),
    ("inst_trace", "instruction trace: repaint", "repaint_cpu_ms", "repaint_wall_ms"),
    ("console", "console: drain pass", "drain_pass_cpu_ms", "drain_pass_wall_ms"),
    ("console", "console: full repaint", "repaint_cpu_ms", "repaint_wall_ms"),
    ("console", "console: clear", "clear_cpu_ms", "clear_wall_ms"),
]

STEP_WORKLOADS = ["sample program, every window", "sample program, default windows", "large program, every window",
                  "large program, timeline focused", "large program, code profile focused"]

# The simulated CPU: (workload, key, measure, goal). The long workload's data
# events watch words its loop writes (value-matched, so they never stop it):
# the goal of value-matched events on written pages applies.
PROBE_GOALS = []
for _workload in ("long", "compute", "blocks", "registers", "alu", "calls", "tables", "stores"):
    PROBE_GOALS += [
        (_workload, "plain_vs_raw", "simulated CPU: plain / raw Unicorn", 0.9),
        (_workload, "trace_vs_plain", "simulated CPU: trace / plain", 0.5),
    ]
    if _workload == "long":
        PROBE_GOALS += [
            (_workload, "one_vs_plain", "one value-matched data breakpoint, written word / plain", 0.5),
            (_workload, "four_vs_plain", "four value-matched, written words / plain", 0.5),
        ]
    else:
        PROBE_GOALS += [
            (_workload, "one_vs_plain", "one data breakpoint, untouched page / plain", 0.8),
            (_workload, "four_vs_plain", "four data breakpoints, untouched / plain", 0.8),
            (_workload, "hot_vs_plain", "four value-matched, written pages / plain", 0.5),
        ]

OPEN_WORKLOADS = [("open_all", "all processors"), ("open_two", "processors 0,1")]


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


class Run:
    """One benchmark program's run: its figures by (bench, workload)."""

    def __init__(self, name, command, env=None, timeout=1800):
        self.name = name
        self.command = command
        self.env = env or {}
        self.timeout = timeout
        self.figures = []
        self.failure = ""

    def execute(self, log_dir):
        env = dict(os.environ)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        env.update(self.env)
        started = time.monotonic()
        print("running %s (load %s)" % (self.name, load_average()), file=sys.stderr, flush=True)
        try:
            done = subprocess.run(self.command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=self.timeout, check=False)
            text = done.stdout.decode("utf-8", "replace")
            if done.returncode != 0:
                self.failure = "exit status %d" % done.returncode
        except subprocess.TimeoutExpired as expired:
            text = (expired.stdout or b"").decode("utf-8", "replace")
            self.failure = "no end within %d s" % self.timeout
        except OSError as error:
            text = ""
            self.failure = str(error)
        with open(os.path.join(log_dir, self.name + ".log"), "w", encoding="utf-8") as log:
            log.write("$ %s\n" % " ".join(self.command))
            log.write(text)
        self.figures = parse_figures(text)
        if self.failure:
            tail = "\n".join(text.splitlines()[-15:])
            print("%s failed (%s); the end of its output:\n%s" % (self.name, self.failure, tail), file=sys.stderr)
        print("  %s took %.0f s" % (self.name, time.monotonic() - started), file=sys.stderr, flush=True)


def parse_figures(text):
    figures = []
    for line in text.splitlines():
        at = line.find(FIGURES_PREFIX)
        if at < 0:
            continue
        try:
            value = json.loads(line[at + len(FIGURES_PREFIX):])
        except ValueError:
            continue
        if isinstance(value, dict) and "bench" in value and "workload" in value:
            figures.append(value)
    return figures


class Table:
    def __init__(self, judged, sources):
        self.judged = judged
        self.sources = sources  # the runs done: rows of other runs are left out
        self.rows = []
        self.missing = 0
        self.not_met = 0

    def add(self, source, measure, workload, figure, goal, met):
        """source: the run that gives the figure; met: True, False, or None
        when the figure could not be read."""
        if source not in self.sources:
            return
        if met is None:
            status = "MISSING"
            self.missing += 1
        elif not self.judged:
            status = "(met)" if met else "(not met)"
        elif met:
            status = "met"
        else:
            status = "NOT MET"
            self.not_met += 1
        self.rows.append((measure, workload, figure, goal, status))

    def print(self):
        header = ("measure", "workload", "figure", "goal", "")
        widths = [max(len(str(row[i])) for row in self.rows + [header]) for i in range(4)]
        line = lambda row: "  ".join(str(row[i]).ljust(widths[i]) for i in range(4)) + "  " + row[4]
        print(line(header))
        print("  ".join("-" * w for w in widths) + "  " + "-" * 7)
        for row in self.rows:
            print(line(row))


def find(figures, bench, workload=None, key=None):
    """The first figure set of the benchmark (and workload) that holds the key."""
    for f in figures:
        if f.get("bench") == bench and (workload is None or f.get("workload") == workload):
            if key is None or f.get(key) is not None:
                return f
    return None


def grouped(text):
    """Numbers of five digits or more with thousands separators."""
    return re.sub(r"\d{5,}", lambda m: format(int(m.group(0)), ","), text)


def ms(value):
    return "%.1f ms" % value


def add_rows(table, figures):
    for workload in STEP_WORKLOADS:
        f = find(figures, "stalls", workload, "stalls_cpu")
        if f is None:
            table.add("step_stall", "step stalls > 50 ms, thread processor time", workload, "-", "none", None)
            continue
        figure = "%d; longest %s, p99 %s (wall: %d; longest %s, p99 %s, busy %.0f %%)" % (
            f["stalls_cpu"], ms(f["longest_cpu_ms"]), ms(f["p99_cpu_ms"]), f["stalls_wall"],
            ms(f["longest_wall_ms"]), ms(f["p99_wall_ms"]), f["busy_percent"])
        table.add("step_stall", "step stalls > 50 ms, thread processor time (%d steps)" % f["steps"], workload,
                  figure, "none",
                  f["stalls_cpu"] == 0)

    for workload, key, measure, goal in PROBE_GOALS:
        f = find(figures, "probe", workload, key)
        label = workload
        if f is not None:
            label = "%s, %s M instructions" % (workload, "%.0f" % (f["instructions"] / 1e6) if f["instructions"] >= 1e7
                                                   else "%.2f" % (f["instructions"] / 1e6))
        table.add("probe", measure, label, "-" if f is None else "%.2fx" % f[key], ">= %.1fx" % goal,
                  None if f is None else f[key] >= goal)

    for source, workload in OPEN_WORKLOADS:
        f = find(figures, "open", workload, "lazy_cpu_ratio")
        for clock, word in (("wall", "wall"), ("cpu", "processor")):
            for other, name, goal in (("readnow", "gdb -readnow", 0.3), ("lazy", "gdb lazy", 0.7)):
                key = "%s_%s_ratio" % (other, clock)
                figure = "-"
                if f is not None:
                    figure = "%.3fx (%.3f s / %.3f s)" % (f[key], f["ours_%s_s" % clock],
                                                           f["%s_%s_s" % (other, clock)])
                table.add(source, "open to the first name lookup / %s, %s" % (name, word), workload, figure,
                          "<= %.1fx" % goal, None if f is None else f[key] <= goal)
        table.add(source, "open: peak memory / gdb lazy", workload,
                  "-" if f is None else "%.1f / %.1f MiB" % (f["ours_peak_mib"], f["lazy_peak_mib"]),
                  "<= gdb lazy", None if f is None else f["ours_peak_mib"] <= f["lazy_peak_mib"])

    for bench, measure, cpu_key, wall_key in WINDOW_HOLDS:
        sets = [f for f in figures if f.get("bench") == bench and f.get(cpu_key) is not None]
        if not sets:
            table.add(bench, measure, "-", "-", "< 50 ms processor", None)
            continue
        for f in sets:
            workload = grouped(f["workload"])
            if bench == "find":
                workload = "'%s', %s matches" % (workload, format(int(f["matches"]), ","))
            figure = "%s (wall %s)" % (ms(f[cpu_key]), ms(f[wall_key]))
            table.add(bench, measure, workload, figure, "< 50 ms processor", f[cpu_key] < STALL_MS)

    f = find(figures, "console", key="lines_drawn")
    table.add("console", "console: lines drawn", "-" if f is None else grouped(f["workload"]),
              "-" if f is None else "%s (%.0f lines/s)" % (format(int(f["lines_drawn"]), ","), f["lines_per_s"]),
              "every line sent", None if f is None else f["lines_drawn"] >= f["lines_sent"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder with the benchmarks")
    parser.add_argument("--elf", default="", help="the large program (default: the one built in BUILD)")
    parser.add_argument("--quick", action="store_true", help="shortened workloads; figures shown, not judged")
    parser.add_argument("--log", default="", help="folder for each benchmark's whole output")
    parser.add_argument("--only", default="", help="comma-separated runs to do (the names printed as they run)")
    parser.add_argument("--gdb", default="gdb-multiarch")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    bench_dir = os.path.join(build, "bench")
    firmware = os.path.join(build, "firmware")
    here = os.path.dirname(os.path.abspath(__file__))
    in_ci = os.environ.get("CI") == "true"

    def missing(what):
        # A smoke run outside CI skips where a tool or firmware is missing;
        # a measuring run (and CI) needs everything.
        print("speed_goals: %s" % what, file=sys.stderr)
        sys.exit(SKIP_STATUS if args.quick and not in_ci else 2)

    large = os.path.abspath(args.elf or os.path.join(bench_dir, "large_program", "large_program.elf"))
    if not os.path.exists(large):
        missing("no large program at %s: build it with `cmake --build %s --target bench_large_program` "
                "(python3 bench/gen_large_program.py --out %s/bench/large_program), or name one with --elf"
                % (large, args.build, args.build))
    if not shutil.which(args.gdb):
        missing("%s not found (the open is compared with it)" % args.gdb)
    for elf in ("cm3_O0.elf", "cm3_long.elf", "cm3_compute.elf", "cm3_profile.elf"):
        if not os.path.exists(os.path.join(firmware, elf)):
            missing("no firmware %s in %s (the Arm cross compiler builds it)" % (elf, firmware))
    programs = ["bench_step_stall", "bench_probe", "bench_elf_open", "bench_find_in_files", "bench_watch_step",
                "bench_disassembly_scroll", "bench_timeline", "bench_timeline_painter", "bench_inst_trace_scroll",
                "bench_console"]
    for program in programs:
        if not os.path.exists(os.path.join(bench_dir, program)):
            print("speed_goals: %s not built in %s" % (program, bench_dir), file=sys.stderr)
            sys.exit(2)

    quick = args.quick
    prog = lambda name: os.path.join(bench_dir, name)
    one_processor = ["taskset", "-c", str(min(os.sched_getaffinity(0)))] if shutil.which("taskset") else []
    compare = [sys.executable, os.path.join(here, "compare_gdb.py"), "--bench", prog("bench_elf_open"),
               "--gdb", args.gdb, "--repeats", "1" if quick else "7"]
    limit = 300 if quick else 3600
    runs = [
        Run("step_stall", [prog("bench_step_stall")],
            {"QUELT_BENCH_STEPS": "3" if quick else "200", "QUELT_BENCH_LARGE_ELF": large}, limit),
        Run("probe", one_processor + [prog("bench_probe"), "--long"]
            + (["--rounds", "1", "--passes", "1"] if quick else ["--rounds", "11"]), None, limit),
        Run("open_all", compare + [large], None, limit),
        Run("open_two", compare + ["--cpus", "0,1", large], None, limit),
        Run("find", [prog("bench_find_in_files")], {"QUELT_BENCH_FILES": "5"} if quick else None, limit),
        Run("watch", [prog("bench_watch_step")], {"QUELT_BENCH_STEPS": "3" if quick else "100"}, limit),
        Run("disassembly", [prog("bench_disassembly_scroll"), os.path.join(firmware, "cm3_O0.elf"),
                            "8" if quick else "1024"], None, limit),
        Run("timeline", [prog("bench_timeline"), os.path.join(firmware, "cm3_profile.elf"),
                         "30000" if quick else "10000000"], None, limit),
        Run("timeline_painter", [prog("bench_timeline_painter"), "30000" if quick else "10000000"], None, limit),
        Run("inst_trace", [prog("bench_inst_trace_scroll"), os.path.join(firmware, "cm3_profile.elf"),
                           "30000" if quick else "10000000"], None, limit),
        Run("console", [prog("bench_console"), "2000" if quick else "100000"], None, limit),
    ]
    if args.only:
        wanted = set(args.only.split(","))
        unknown = wanted - {r.name for r in runs}
        if unknown:
            parser.error("no run named %s" % ", ".join(sorted(unknown)))
        runs = [r for r in runs if r.name in wanted]

    log_dir = os.path.abspath(args.log or os.path.join(bench_dir, "speed_goals"))
    os.makedirs(log_dir, exist_ok=True)
    load_start = load_average()
    started = time.monotonic()
    for run in runs:
        run.execute(log_dir)
    load_end = load_average()

    figures = [f for run in runs for f in run.figures]
    table = Table(not quick, {run.name for run in runs})
    add_rows(table, figures)
    print("speed goals, %s run of %s (large program %s)" % ("quick" if quick else "measuring", build, large))
    print("load average at the start: %s; at the end: %s; %.0f s" % (load_start, load_end,
                                                                       time.monotonic() - started))
    if quick:
        print("figures of shortened workloads: shown, not judged")
    table.print()
    failed = [run for run in runs if run.failure]
    for run in failed:
        print("%s failed: %s (its output: %s)" % (run.name, run.failure, os.path.join(log_dir, run.name + ".log")))
    if failed or table.missing:
        print("%d benchmark(s) failed, %d figure(s) missing" % (len(failed), table.missing))
        return 2
    if quick:
        print("every benchmark ran and printed its figures")
        return 0
    print("%d of %d goals not met" % (table.not_met, len(table.rows)) if table.not_met else
          "every goal met (%d)" % len(table.rows))
    return 1 if table.not_met else 0


if __name__ == "__main__":
    sys.exit(main())
