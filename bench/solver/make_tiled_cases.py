#!/usr/bin/env python3
"""Writes large IEEE common-format cases made of copies of the 118-bus case.

Copy k (k = 0, 1, ...) renumbers bus n as n + 118 k, so 80 copies stay below
bus 10,000. Only copy 0 keeps the swing bus; the swing bus of every other copy
becomes a generator bus producing the swing generation printed in the file,
so each copy stays nearly balanced. Consecutive copies are joined by two tie
lines. Usage: make_tiled_cases.py IEEE118.cdf OUTDIR [COPIES...]
"""
import os
import sys

TIES = [(69, 69, 0.005, 0.05), (80, 80, 0.005, 0.05)]


def sections(path):
    with open(path, newline="") as f:
        lines = [l.rstrip("\r\n") for l in f]
    bus_at = next(i for i, l in enumerate(lines) if l.startswith("BUS DATA"))
    bus_end = next(i for i in range(bus_at, len(lines)) if lines[i].startswith("-999"))
    br_at = next(i for i in range(bus_end, len(lines)) if lines[i].startswith("BRANCH DATA"))
    br_end = next(i for i in range(br_at, len(lines)) if lines[i].startswith("-999"))
    return lines[bus_at - 1], lines[bus_at + 1:bus_end], lines[br_at + 1:br_end]


def renumber(card, cols, offset):
    for first, last in cols:
        width = last - first + 1
        number = int(card[first - 1:last]) + offset
        card = card[:first - 1] + str(number).rjust(width) + card[last:]
    return card


def tiled(title, buses, branches, copies):
    out = [title[:45] + ("TILED x%d" % copies).ljust(28)[:28] + title[73:], "BUS DATA FOLLOWS"]
    for k in range(copies):
        for card in buses:
            card = renumber(card, [(1, 4)], 118 * k)
            if k > 0 and card[24:26].strip() == "3":
                card = card[:24] + " 2" + card[26:]
            out.append(card)
    out += ["-999", "BRANCH DATA FOLLOWS"]
    for k in range(copies):
        out += [renumber(card, [(1, 4), (6, 9)], 118 * k) for card in branches]
    for k in range(copies - 1):
        for a, b, r, x in TIES:
            out.append("%4d %4d  1  1 1 0%10.6f%10.6f%10.5f" % (a + 118 * k, b + 118 * (k + 1), r, x, 0.0))
    out += ["-999", "END OF DATA"]
    return "\r\n".join(out) + "\r\n"


def main():
    source, outdir = sys.argv[1], sys.argv[2]
    counts = [int(c) for c in sys.argv[3:]] or [10, 40, 80]
    title, buses, branches = sections(source)
    os.makedirs(outdir, exist_ok=True)
    for copies in counts:
        name = os.path.join(outdir, "tiled%d.cdf" % (118 * copies))
        with open(name, "w", newline="") as f:
            f.write(tiled(title, buses, branches, copies))
        print(name)


if __name__ == "__main__":
    main()
