#!/usr/bin/env python3
"""Checks that every source of the unity builds compiles on its own.

A unity build compiles a batch of files as one, so a file that uses a
header only an earlier file of its batch includes still builds. This runs
the compiler's syntax check on each file alone, with the flags of its
batch (the shared precompiled header included, as in a build without
batches), and prints every file that fails.

    check_standalone.py <build dir> [--jobs N] [--only PATH_PREFIX ...]

The check costs a few seconds of processor time per file (about an hour
for the whole tree on one processor), so it is not part of the default
test run: configure with -DQUELT_CHECK_STANDALONE=ON to add it as the
CTest entry `sources_compile_alone`, or run it by hand after a change.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

UNITY_RE = re.compile(r"/Unity/unity_\d+_cxx\.cxx$")
MEMBER_RE = re.compile(r'^#include "([^"]+)"', re.M)


def batch_members(unity_file):
    with open(unity_file, encoding="utf-8") as f:
        return MEMBER_RE.findall(f.read())


def alone_command(command, source):
    args = shlex.split(command)
    kept = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MT", "-MF", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD"):
            continue
        kept.append(a)
    return kept + ["-fsyntax-only", source]


def check(job):
    source, args, directory = job
    run = subprocess.run(args, cwd=directory, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    return source, run.returncode, run.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--only", nargs="*", default=[])
    options = parser.parse_args()

    with open(os.path.join(options.build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    jobs = []
    for e in entries:
        if not UNITY_RE.search(e["file"]):
            continue
        for member in batch_members(e["file"]):
            if options.only and not any(p in member for p in options.only):
                continue
            jobs.append((member, alone_command(e["command"], member), e["directory"]))
    if not jobs:
        print("check_standalone: no unity batch in " + options.build)
        return 1

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for source, code, output in pool.map(check, jobs):
            if code != 0:
                failed.append(source)
                print("does not compile alone: " + source)
                print(output.strip()[:4000])
    print("%d of %d sources do not compile on their own" % (len(failed), len(jobs)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
