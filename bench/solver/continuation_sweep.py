#!/usr/bin/env python3
"""Runs continuation traces (-c and -H, limits in force) over a set of cases,
increase directions, tolerances and steps, and prints one table row per run.

For each run: the exit status ("time" when the time limit ended it), the
rows of the table, the rows returning to an earlier point (lambda and every
voltage of the row equal to an earlier row's, to their printed digits; the
repeat of the row just before, as a limit landing or switch writes it, does
not count), the largest lambda, the collapse run's lambda (-C at -T1e-8, or at
the default tolerance when that fails) and the largest lambda less it, the last
lambda and the reason of a failing run. A trace that ends well has exit 0, no
returning row, its last lambda at 0 and its largest lambda at the nose.

Cases: ieee14, ieee30, ieee57, ieee118, ieee300 (tests/data/ieee) and the
realistic grids grid2000 ... grid10000 (found in --grids, default /work/grids
or made there by make_realistic_grids.py when missing). Increases: "slack"
(examples/increase.awk, the slack alone), "mw" (share=mw, the generators by
scheduled MW), and "slack10", "mw10": the same with every dP and dQ times 10.

Usage: continuation_sweep.py [--solvra PATH] [--cases a,b] [--increases a,b]
       [--modes c,H] [--tolerances default,1e-7,1e-8] [--steps 0.5,default,2,10]
       [--timeout S] [--jobs J] [--grids DIR] [--quick]
--quick: ieee14, ieee118 and grid2000, slack and mw, the default -T and
1e-8, the default step and -k0.5 (a run of a few minutes).
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IEEE = ["ieee14", "ieee30", "ieee57", "ieee118", "ieee300"]
GRIDS = ["grid2000", "grid2500", "grid3000", "grid5000", "grid10000"]


def case_file(name, grids):
    if name.startswith("ieee"):
        return os.path.join(ROOT, "tests", "data", "ieee", name + ".cdf")
    path = os.path.join(grids, name + ".cdf")
    if not os.path.exists(path):
        os.makedirs(grids, exist_ok=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "solver", "make_realistic_grids.py"), grids,
                        name[len("grid"):]], check=True, stdout=subprocess.DEVNULL)
    return path


def increase_file(case, increase, work):
    path = os.path.join(work, "%s-%s.k" % (os.path.basename(case), increase))
    if os.path.exists(path):
        return path
    command = ["awk"] + (["-v", "share=mw"] if increase.startswith("mw") else [])
    command += ["-f", os.path.join(ROOT, "examples", "increase.awk"), case]
    text = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    if increase.endswith("10"):
        lines = []
        for line in text.splitlines():
            f = line.split()
            f[3] = "%.6g" % (float(f[3]) * 10)
            f[4] = "%.6g" % (float(f[4]) * 10)
            lines.append(" ".join(f))
        text = "\n".join(lines) + "\n"
    with open(path, "w") as out:
        out.write(text)
    return path


def table_facts(path):
    """Rows, returning rows, largest and last lambda of a continuation table."""
    rows = returning = 0
    seen = set()
    previous = None
    largest = last = None
    try:
        with open(path) as table:
            lines = table.read().splitlines()[1:]
    except OSError:
        return 0, 0, None, None
    for line in lines:
        fields = tuple(line.split())
        if not fields:
            continue
        rows += 1
        if fields != previous and fields in seen:
            returning += 1
        seen.add(fields)
        previous = fields
        try:
            value = float(fields[0])
        except ValueError:
            continue
        largest = value if largest is None else max(largest, value)
        last = value
    return rows, returning, largest, last


def last_message(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1].replace("Solvra: error: ", "") if lines else ""


def nose_of(solvra, case, increase, timeout):
    for tolerance in (["-T1e-8"], []):
        try:
            done = subprocess.run([solvra, "-I", "-K" + increase, "-C", "-s"] + tolerance + [case],
                                  capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            continue
        m = re.search(r"POC Sol: lambda = ([-0-9.]+)", done.stderr) or \
            re.search(r"at lambda ([-0-9.]+).*turns at a limit", done.stderr)
        if m:
            return float(m.group(1))
    return None


def run_one(solvra, case, increase, mode, tolerance, step, timeout, work):
    table = tempfile.mktemp(suffix=".tab", dir=work)
    command = [solvra, "-I", "-K" + increase, "-%s%s" % (mode, table)]
    if tolerance != "default":
        command.append("-T" + tolerance)
    if step != "default":
        command.append("-k" + step)
    command.append(case)
    start = time.monotonic()
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
        status, reason = str(done.returncode), last_message(done.stderr) if done.returncode else ""
    except subprocess.TimeoutExpired:
        status, reason = "time", "ended by the time limit"
    seconds = time.monotonic() - start
    facts = table_facts(table)
    if os.path.exists(table):
        os.remove(table)
    return status, facts, seconds, reason


def number(value, digits=5):
    return "-" if value is None else "%.*f" % (digits, value)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--solvra", default=os.path.join(ROOT, "build", "bin", "solvra"))
    parser.add_argument("--cases", default=",".join(IEEE + GRIDS))
    parser.add_argument("--increases", default="slack,mw")
    parser.add_argument("--modes", default="c,H")
    parser.add_argument("--tolerances", default="default,1e-7,1e-8")
    parser.add_argument("--steps", default="0.5,default,2,10")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--grids", default="/work/grids")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.cases, args.increases, args.tolerances, args.steps = \
            "ieee14,ieee118,grid2000", "slack,mw", "default,1e-8", "0.5,default"
    solvra = os.path.abspath(args.solvra)
    work = tempfile.mkdtemp(prefix="continuation_sweep.")
    runs = []
    noses = {}
    for name in args.cases.split(","):
        case = case_file(name, args.grids)
        for increase in args.increases.split(","):
            k = increase_file(case, increase, work)
            noses[(name, increase)] = (case, k)
            for mode in args.modes.split(","):
                for tolerance in args.tolerances.split(","):
                    for step in args.steps.split(","):
                        runs.append((name, increase, mode, tolerance, step, case, k))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        nose_jobs = {key: pool.submit(nose_of, solvra, case, k, args.timeout)
                     for key, (case, k) in noses.items()}
        jobs = [pool.submit(run_one, solvra, r[5], r[6], r[2], r[3], r[4], args.timeout, work) for r in runs]
        print("case\tincrease\tmode\t-T\t-k\texit\trows\treturning\tlargest\tnose\tlargest-nose\tlast\tseconds\treason")
        sys.stdout.flush()
        for r, job in zip(runs, jobs):
            status, (rows, returning, largest, last), seconds, reason = job.result()
            nose = nose_jobs[(r[0], r[1])].result()
            gap = largest - nose if largest is not None and nose is not None else None
            print("\t".join([r[0], r[1], "-" + r[2], r[3], r[4], status, str(rows), str(returning), number(largest),
                             number(nose, 6), number(gap, 6), number(last), "%.1f" % seconds, reason]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
