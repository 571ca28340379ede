#!/usr/bin/env python3
"""Compares the continuation tables (-c, -H) and collapse results (-C) of two
solvra builds at the default options over the IEEE cases, the guide's and the
test data's increase files and the realistic grids, and prints one line per
run: "same", or how the runs differ (exit status, row count, first differing
row, the messages). Runs that fail with the reference build are marked as such.

Usage: continuation_compare.py REFERENCE_SOLVRA SOLVRA [--cases a,b]
       [--increases slack,mw] [--modes c,H,C] [--timeout S] [--jobs J]
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from continuation_sweep import GRIDS, IEEE, ROOT, case_file, increase_file  # noqa: E402

# Increase files that come with the project: (case, increase file, options).
FIXED = [
    ("ieee14", os.path.join(ROOT, "examples", "ieee14.k"), ["-n", "-N"]),
    ("ieee14", os.path.join(ROOT, "examples", "ieee14.k"), []),
    ("ieee118", os.path.join(ROOT, "examples", "ieee118.k"), ["-n", "-N"]),
    ("ieee118", os.path.join(ROOT, "examples", "ieee118.k"), []),
    ("ieee118", "/work/shared/testdata/increase/ieee118_three_units_as_negative_load.k", []),
    ("ieee118", "/work/shared/testdata/increase/ieee118_three_units_share.k", ["-x"]),
]


def run(solvra, case, k, options, mode, timeout, work):
    out = tempfile.mktemp(dir=work)
    command = [solvra, "-I", "-K" + k] + options
    command += ["-C", "-s"] if mode == "C" else ["-%s%s" % (mode, out)]
    command.append(case)
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
        status, messages = str(done.returncode), done.stderr
    except subprocess.TimeoutExpired:
        status, messages = "time", ""
    table = ""
    if os.path.exists(out):
        with open(out) as f:
            table = f.read()
        os.remove(out)
    return status, messages, table


def difference(a, b):
    if a == b:
        return "same"
    parts = []
    if a[0] != b[0]:
        parts.append("exit %s -> %s" % (a[0], b[0]))
    if a[1] != b[1]:
        parts.append("messages %r -> %r" % (a[1].strip()[-160:], b[1].strip()[-160:]))
    if a[2] != b[2]:
        ra, rb = a[2].splitlines(), b[2].splitlines()
        first = next((i for i, (x, y) in enumerate(zip(ra, rb)) if x != y), min(len(ra), len(rb)))
        parts.append("rows %d -> %d, first difference at row %d" % (len(ra), len(rb), first + 1))
    return "; ".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("reference")
    parser.add_argument("solvra")
    parser.add_argument("--cases", default=",".join(IEEE + GRIDS))
    parser.add_argument("--increases", default="slack,mw")
    parser.add_argument("--modes", default="c,H,C")
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--grids", default="/work/grids")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="continuation_compare.")
    cases = args.cases.split(",")
    runs = []
    for name in cases:
        case = case_file(name, args.grids)
        for increase in args.increases.split(","):
            runs.append((name, increase, case, increase_file(case, increase, work), []))
    for name, k, options in FIXED:
        if name in cases:
            runs.append((name, os.path.basename(k) + "".join(" " + o for o in options), case_file(name, args.grids),
                         k, options))
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for name, label, case, k, options in runs:
            for mode in args.modes.split(","):
                pair = [pool.submit(run, s, case, k, options, mode, args.timeout, work)
                        for s in (args.reference, args.solvra)]
                jobs.append(((name, label, "-" + mode), pair))
        for key, (a, b) in jobs:
            ra, rb = a.result(), b.result()
            note = "" if ra[0] == "0" else " (fails with the reference)"
            print("\t".join(key) + "\t" + difference(ra, rb) + note)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
