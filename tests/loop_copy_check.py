#!/usr/bin/env python3
"""Checks the bench yardsticks' copy of the Newton loop against the solver's loop.

bench/solver/klu/solver_run_copy.h holds NewtonLoop, the base case's Newton
loop with its linear solves left to the caller (KLU's, or our package's with
its phases timed). Its steps open with a banner "// ---- step ----" named for
the step of NewtonSolve in solver/newton/newton_loop.cpp that it copies
(NewtonSolve itself for the set-up); "// ---- step (with a, b) ----" copies the
step with the solver's helpers a and b written into it. A banner may be
followed by lines "// leaves out: NAMES (why)": names of the solver's step
that belong to runs the base case never is (soft mode, continuation, collapse
rows, a failure handed back). One line "// not copied: STEPS (why)" in
NewtonLoop names the steps it has no banner for.

For each step the solver members that the solver's step names (solver.X,
Solver::X) and that the copy's step names (s.X, with the members named by
the calls linear.f(...) of OurLinearSolver's f added) must be the same, with
the same counts, once the names left out are set aside. A call added to a
step of the solver, or dropped from the copy, is reported with the step and
the two counts; so is a step with neither a banner nor a "not copied" entry.
Exit status 1 on any.

Usage: loop_copy_check.py SOURCE_DIR
"""
import collections
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, str(pathlib.Path(__file__).parent))
from solver_header_check import code_of, command, declarations, finish  # noqa: E402

BANNER = re.compile(r"//\s*----\s*(\w+)(?:\s*\(with ([\w, ]+)\))?[^\n]*?----")


def body_at(code, start):
    """The text between the brace that opens at or after `start` and its partner."""
    at = code.index("{", start) + 1
    depth, end = 1, at
    while depth:
        depth += {"{": 1, "}": -1}.get(code[end], 0)
        end += 1
    return code[at:end - 1]


def solver_steps(loop):
    """Step name -> body, for every member of NewtonSolve that newton_loop.cpp defines."""
    code = code_of(loop.read_text(encoding="utf-8"))
    return {m.group(1): body_at(code, m.end())
            for m in re.finditer(r"^(?:[^\s/].*?\b)?NewtonSolve::(\w+)\(", code, flags=re.M)}


def named(text, prefix, members):
    return collections.Counter(name for name in re.findall(prefix + r"(\w+)", text) if name in members)


def main(root):
    members = {name for name, _, _ in declarations(code_of((root / "solver/solver.h").read_text(encoding="utf-8")))}
    steps = solver_steps(root / "solver/newton/newton_loop.cpp")
    raw = (root / "bench/solver/klu/solver_run_copy.h").read_text(encoding="utf-8")
    loop = raw[raw.index("int NewtonLoop("):]
    loop = loop[:loop.index("\n}\n")]
    linear = raw[raw.index("struct OurLinearSolver"):]
    linear = code_of(linear[:linear.index("\n};\n")])
    calls = {m.group(1): body_at(linear, m.end()) for m in re.finditer(r"^\s+\w+ (\w+)\(Solver& s", linear, flags=re.M)}

    problems, covered = [], set()
    for line in re.findall(r"//\s*not copied:(.*)", loop):
        covered.update(re.sub(r"\([^)]*\)", " ", line).split())
    pieces = BANNER.split(loop)
    for at in range(1, len(pieces), 3):
        step, helpers, text = pieces[at], (pieces[at + 1] or "").replace(",", " ").split(), pieces[at + 2]
        if step not in steps:
            problems.append(f"solver_run_copy.h: banner '{step}' names no step of NewtonSolve")
            continue
        covered.update([step] + helpers)
        left_out = set()
        for line in re.findall(r"//\s*leaves out:(.*)", text):
            left_out.update(re.sub(r"\([^)]*\)", " ", line).split())
        theirs = named(steps[step], r"(?:\bsolver\.|\bSolver::)", members)
        for helper in helpers:
            theirs += named(steps.get(helper, ""), r"(?:\bsolver\.|\bSolver::)", members)
        code = code_of(text)
        ours = named(code, r"\bs\.", members)
        for call in re.findall(r"\blinear\.(\w+)\(", code):
            ours += named(calls.get(call, ""), r"\bs\.", members)
        for name in sorted((set(theirs) | set(ours)) - left_out):
            if theirs[name] != ours[name]:
                problems.append(f"solver_run_copy.h: step {step}: {name} stands {theirs[name]} time(s) in the "
                                f"solver's step, {ours[name]} in the copy")
    for step in sorted(set(steps) - covered):
        problems.append(f"solver_run_copy.h: NewtonSolve::{step} has no banner in NewtonLoop and is not "
                        "in its \"not copied\" line")
    return finish(problems)


if __name__ == "__main__":
    command(main, __doc__)
