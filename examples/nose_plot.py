#!/usr/bin/env python3
"""Draws a column of a continuation table against lambda as an SVG picture.

Usage: nose_plot.py TABLE COLUMN OUT.svg

TABLE is a table written by -c or -H, plain or as a matrix (-m); COLUMN is a
heading of it (V1242, QG3, ...). The picture has lambda across and the
column up, with the nose lambda marked. Empty lines (parameter switches), the
trailing tab of each row and a last row without a line end are taken as they
come. Prints one line: the file, the column, the number of points and the
largest lambda with its value.
"""
import sys

WIDTH, HEIGHT, MARGIN = 640, 420, 60


def read_table(path):
    """The headings and the rows (lists of floats) of a table file."""
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    headings, rows = None, []
    for line in lines:
        if line.startswith("% "):
            line = line[2:]
        elif line.startswith("x=[") or line.startswith("]"):
            continue
        cells = [c.strip() for c in line.rstrip("\t ;").split("\t")]
        cells = [c for c in cells if c != ""]
        if not cells:
            continue
        if headings is None:
            headings = cells
            continue
        rows.append([float(c) for c in cells])
    if headings is None:
        sys.exit(f"{path}: no heading line")
    return headings, rows


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2])
    table, column, out = sys.argv[1:]
    headings, rows = read_table(table)
    if column not in headings:
        sys.exit(f"{table}: no column {column} (columns: {' '.join(headings)})")
    at = headings.index(column)
    points = [(r[0], r[at]) for r in rows if len(r) > at]
    if len(points) < 2:
        sys.exit(f"{table}: fewer than two rows")

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    x0, x1 = min(xs), max(xs)
    y0, y1 = min(ys), max(ys)
    x1 = x1 if x1 > x0 else x0 + 1.0
    y1 = y1 if y1 > y0 else y0 + 1.0

    def sx(x):
        return MARGIN + (x - x0) / (x1 - x0) * (WIDTH - 2 * MARGIN)

    def sy(y):
        return HEIGHT - MARGIN - (y - y0) / (y1 - y0) * (HEIGHT - 2 * MARGIN)

    nose = max(points, key=lambda p: p[0])
    path = " ".join(f"{sx(x):.1f},{sy(y):.1f}" for x, y in points)
    svg = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}">',
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
        f'<rect x="{MARGIN}" y="{MARGIN}" width="{WIDTH - 2 * MARGIN}" height="{HEIGHT - 2 * MARGIN}"'
        ' fill="none" stroke="gray"/>',
        f'<polyline points="{path}" fill="none" stroke="blue" stroke-width="1.5"/>',
        f'<line x1="{sx(nose[0]):.1f}" y1="{MARGIN}" x2="{sx(nose[0]):.1f}" y2="{HEIGHT - MARGIN}"'
        ' stroke="red" stroke-dasharray="4 4"/>',
        f'<text x="{WIDTH / 2}" y="{HEIGHT - 20}" text-anchor="middle">{headings[0]} (lambda)</text>',
        f'<text x="20" y="{HEIGHT / 2}" transform="rotate(-90 20 {HEIGHT / 2})" text-anchor="middle">{column}</text>',
        f'<text x="{MARGIN}" y="{HEIGHT - MARGIN + 16}" text-anchor="middle">{x0:g}</text>',
        f'<text x="{WIDTH - MARGIN}" y="{HEIGHT - MARGIN + 16}" text-anchor="middle">{max(xs):g}</text>',
        f'<text x="{MARGIN - 6}" y="{sy(y0):.1f}" text-anchor="end">{y0:g}</text>',
        f'<text x="{MARGIN - 6}" y="{sy(y1):.1f}" text-anchor="end">{max(ys):g}</text>',
        f'<text x="{sx(nose[0]):.1f}" y="{MARGIN - 8}" text-anchor="middle" fill="red">nose {nose[0]:g}</text>',
        "</svg>",
    ]
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(svg) + "\n")
    print(f"{out}: {column} against {headings[0]}, {len(points)} points, largest {headings[0]} {nose[0]:g} at {column} {nose[1]:g}")


if __name__ == "__main__":
    main()
