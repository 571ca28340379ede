#!/usr/bin/env python3
"""Checks that solver.h declares only what more than one file of the solver needs.

Every name solver/solver.h declares (a member of Solver, or a declaration
outside the class) must be one of three kinds:
- kept on purpose: listed in solver_header_kept_names.txt beside this script
  (the names of the solver's architecture, the members the tests call to run
  one part of a solve, and members that share the Solver's private state with
  another file), or a member that bench/CMakeLists.txt wraps at link time;
- used from a file of solver/ other than the one that defines it: for a data
  member, defined in solver.h, any use counts; a type or an inline routine
  whose body stands in solver.h needs two files;
- named by the declaration of a name that passes, in solver.h itself (a type
  that a kept member's signature takes, say).
A step that one file uses belongs in that file, in an anonymous namespace or a
struct local to it. Each other name is reported with the file that uses it;
exit status 1 on any. A listed name that solver.h no longer declares is
reported as a note.

Usage: solver_header_check.py SOLVER_DIR
"""
import pathlib
import re
import sys

WORD = re.compile(r"[A-Za-z_]\w*")
LISTED = pathlib.Path(__file__).with_name("solver_header_kept_names.txt")


def code_of(text):
    """The text without comments and string contents (names in them are no use of a name)."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r'"(?:\\.|[^"\\])*"', '""', text)


def declarations(code):
    """(name, words, kind) of each declaration of the class Solver and of the file's top level.

    `words` are the names the whole declaration uses, its body included; kind
    is "data" for a data member or a constant, "body" for a type or routine
    with its body, else "declared"."""
    found = []
    opening = re.search(r"\bclass\s+Solver\s*\{", code)
    depth, outer, start, body = 0, 0, 0, False  # outer: 0 at the top, 1 inside Solver
    for at, ch in enumerate(code):
        if opening and at == opening.end() - 1:
            depth, outer, start = 1, 1, at + 1
        elif ch == "{":
            body |= depth == outer
            depth += 1
        elif ch == "}":
            depth -= 1
            if outer == 1 and depth == 0:  # the end of the class
                outer, start, body = 0, at + 1, False
            elif depth == outer and body and not re.match(r"\s*;", code[at + 1:]):
                found.append((code[start:at + 1], True))
                start, body = at + 1, False
        elif ch == ";" and depth == outer:
            found.append((code[start:at + 1], body))
            start, body = at + 1, False
    named = []
    for text, has_body in found:
        head = re.sub(r"\b(public|private|protected)\s*:|^\s*#.*$", " ", text, flags=re.M)
        head = re.sub(r"template\s*<[^>]*>", " ", head).split("{")[0].strip().rstrip(";").strip()
        if not head or head.startswith(("friend", "using")):
            continue
        words = set(WORD.findall(text))
        kind = re.match(r"(?:\w+\s+)*?(?:struct|class|enum)\s+(\w+)\s*(?::|$)", head)
        if kind:
            named.append((kind.group(1), words, "body" if has_body else "declared"))
        elif "(" in head:
            before = WORD.findall(head.split("(")[0])
            if before and before[-1] != "Solver" and "operator" not in before:
                named.append((before[-1], words, "body" if has_body else "declared"))
        else:  # a data member or a constant, defined where it is declared
            before = WORD.findall(re.sub(r"\[[^\]]*\]", "", head.split("=")[0]))
            if before:
                named.append((before[-1], words, "data"))
    return named


def definitions(code):
    """The members a file defines: lines that start at the first column, end in no ";" and name
    Solver::Name( or begin with struct Solver::Name."""
    defined = set()
    for line in code.splitlines():
        if line[:1].isspace() or not line or line.rstrip().endswith(";"):
            continue
        defined.update(re.findall(r"\bSolver::(\w+)\s*\(", line))
        defined.update(re.findall(r"^(?:struct|class)\s+Solver::(\w+)", line))
    return defined


def read_list(solver):
    """The kept names: the list's and those bench/CMakeLists.txt wraps."""
    kept = set()
    wraps = solver.parent / "bench" / "CMakeLists.txt"
    if wraps.exists():  # a wrapped member's symbol, _ZN6Solver<length><name>...
        kept.update(name[:int(length)] for length, name in
                    re.findall(r"_ZN6Solver(\d+)(\w+)", wraps.read_text(encoding="utf-8")))
    for line in LISTED.read_text(encoding="utf-8").splitlines():
        line = line.split("#")[0].strip()
        if line and not (line.startswith("[") and line.endswith("]")):
            kept.update(line.split())
    return kept


def main(solver):
    header = solver / "solver.h"
    sources = sorted(p for p in solver.rglob("*") if p.suffix in (".cpp", ".h") and p != header)
    words, defines = {}, {}
    for source in sources:
        code = code_of(source.read_text(encoding="utf-8"))
        words[source] = set(WORD.findall(code))
        defines[source] = definitions(code)
    kept = read_list(solver)
    named = declarations(code_of(header.read_text(encoding="utf-8")))
    passing, declared = set(), set()
    for name, _, kind in named:
        declared.add(name)
        users = [s for s in sources if name in words[s] and (kind != "declared" or name not in defines[s])]
        if name in kept or len(users) >= (2 if kind == "body" else 1):
            passing.add(name)
    # names the declarations of passing names need, until nothing changes
    while True:
        more = {name for name, _, _ in named if name not in passing and any(
            name in words_of for other, words_of, _ in named if other in passing and other != name)}
        if not more:
            break
        passing |= more
    problems = []
    for name in sorted(declared - passing):
        users = sorted(str(s.relative_to(solver.parent)) for s in sources if name in words[s])
        if users:
            problems.append(f"solver/solver.h: {name} is used by {', '.join(users)} alone: it belongs in "
                            f"that file (or, kept on purpose, in {LISTED.name})")
        else:
            problems.append(f"solver/solver.h: {name} is used by no file of solver/")
    for name in sorted(kept - declared):
        print(f"note: {LISTED.name}: {name} is not declared in solver/solver.h")
    return finish(problems)


def finish(problems):
    """Prints the problems; the exit status, 1 when there is any."""
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def command(main, usage):
    """Runs `main` on the one folder named on the command line, or prints `usage`."""
    if len(sys.argv) != 2:
        print(usage)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1]).resolve()))


if __name__ == "__main__":
    command(main, __doc__)
