#!/usr/bin/env python3
"""Checks the include lines of the solver's folders against their READMEs.

Every folder of solver/ (and solver/ itself) has a README.md whose line
"May include:" names, in backticks, the top headers (`solver.h`) and the
folders (`records/`) its files may include besides their own folder. An
include line of the solver names its header by its path from solver/
("records/type_codes.h"), so a header found in no folder, a header of the
folder's own named without its folder, or an include of a folder the README
does not allow is reported with its file and line. A README's line
"Private:" names, in backticks, the headers of its folder that only the
folder's own files compile: an include of one from another folder is
reported too, directly or through other headers of the solver, and so is a
private header that does not exist. Exit status 1 on any.

Usage: solver_layout_check.py SOLVER_DIR
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def names_of(readme, heading):
    """The names in backticks of the README's line that starts with `heading`, or None without one."""
    for line in readme.read_text(encoding="utf-8").splitlines():
        if line.startswith(heading):
            return set(re.findall(r"`([^`]+)`", line))
    return None


def private_headers(solver, folders):
    """Path from solver/ ("sparse/sparse_internals.h") of every private header, and the problems of the lists."""
    private, problems = set(), []
    for folder in folders:
        readme = folder / "README.md"
        if folder == solver or not readme.exists():
            continue
        for name in sorted(names_of(readme, "Private:") or ()):
            if not (folder / name).is_file():
                problems.append(f"{readme.relative_to(solver.parent)}: private header {name} is not in {folder.name}/")
            private.add(f"{folder.name}/{name}")
    return private, problems


def solver_includes(solver, source):
    """The headers of the solver (paths from solver/) that a file includes, in order."""
    found = []
    for line in source.read_text(encoding="utf-8").splitlines():
        match = INCLUDE.match(line)
        if match and (solver / match.group(1)).is_file():
            found.append(match.group(1))
    return found


def compiled_private(solver, folders, private):
    """Problems of the files that compile another folder's private header through other headers."""
    problems = []
    for folder in folders:
        own = "" if folder == solver else folder.name + "/"
        for source in sorted(folder.glob("*.[ch]*")):
            if source.suffix not in (".cpp", ".h"):
                continue
            for first in solver_includes(solver, source):
                # every header reached through `first`, which the direct check has seen itself
                seen, stack = {first}, [first]
                while stack:
                    for header in solver_includes(solver, solver / stack.pop()):
                        if header not in seen:
                            seen.add(header)
                            stack.append(header)
                for header in sorted(seen - {first}):
                    if header in private and header.split("/")[0] + "/" != own:
                        problems.append(f'{source.relative_to(solver.parent)}: compiles "{header}", '
                                        f'private to {header.split("/")[0]}/, through "{first}"')
    return problems


def main(solver):
    folders = [solver] + sorted(p for p in solver.iterdir() if p.is_dir())
    top_headers = {p.name for p in solver.glob("*.h")}
    private, problems = private_headers(solver, folders)
    for folder in folders:
        readme = folder / "README.md"
        own = "" if folder == solver else folder.name + "/"
        if not readme.exists():
            problems.append(f"{folder}: no README.md")
            continue
        allowed = names_of(readme, "May include:")
        if allowed is None:
            problems.append(f"{readme}: no line 'May include:'")
            continue
        for source in sorted(folder.glob("*.[ch]*")):
            if source.suffix not in (".cpp", ".h"):
                continue
            for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                where = f"{source.relative_to(solver.parent)}:{number}"
                if not (solver / header).is_file():
                    problems.append(f'{where}: "{header}" is not a path from solver/')
                elif "/" not in header:
                    if header not in top_headers:
                        problems.append(f'{where}: "{header}" is not a top header')
                    elif own == "" or header in allowed:
                        pass
                    else:
                        problems.append(f'{where}: "{header}" is not in the May include line of {readme.relative_to(solver.parent)}')
                else:
                    target = header.split("/")[0] + "/"
                    if target != own and target not in allowed:
                        problems.append(f'{where}: "{header}": {folder.name if own else "solver"} may not include {target}')
                    elif target != own and header in private:
                        problems.append(f'{where}: "{header}" is private to {target}')
    problems += compiled_private(solver, folders, private)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1]).resolve()))
