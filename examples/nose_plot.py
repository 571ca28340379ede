#!/usr/bin/env python3
"""Draws columns of a continuation table against lambda (or another column) as an SVG picture.

Usage: nose_plot.py TABLE COLUMN[,COLUMN...] OUT.svg [ACROSS]

TABLE is a table written by -c or -H, plain or as a matrix (-m); each COLUMN is
a heading of it (V1242, QG3, ...), several joined by commas. ACROSS is the
heading drawn across, lambda (the first heading) when left out: PL, the
system's total load in MW (a line `0 0 PL` in the -i file), draws the curves
against the total MW. The picture has ticks with their values along both
axes, a line per column with a key, and the nose (the row with the largest
ACROSS value) marked. Empty lines (parameter switches of -H), the trailing tab
of each row and a last row without a line end are taken as they come. Prints
one line: the file, the columns, the number of points and the largest ACROSS
value with the columns' values there.
"""
import math
import sys

WIDTH, HEIGHT = 720, 460
LEFT, RIGHT, TOP, BOTTOM = 70, 130, 40, 60
COLOURS = ["#1f4e9c", "#c0392b", "#27874a", "#8e44ad", "#d35400", "#16a0a0", "#7f6a00", "#555555"]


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


def ticks(low, high):
    """Tick values (a step of 1, 2 or 5 times a power of ten, about six ticks)
    covering [low, high], and the decimals their labels need."""
    if high <= low:
        high = low + (abs(low) if low != 0 else 1.0)
    raw = (high - low) / 6
    power = 10 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 5, 10) if m * power >= raw * (1 - 1e-9))
    first = math.floor(low / step + 1e-9)
    last = math.ceil(high / step - 1e-9)
    decimals = max(0, -math.floor(math.log10(step) + 1e-9))
    return [k * step for k in range(first, last + 1)], decimals


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__.strip().splitlines()[2])
    table, columns, out = sys.argv[1:4]
    headings, rows = read_table(table)
    across = sys.argv[4] if len(sys.argv) == 5 else headings[0]
    columns = [c for c in columns.split(",") if c != ""]
    for name in [across] + columns:
        if name not in headings:
            sys.exit(f"{table}: no column {name} (columns: {' '.join(headings)})")
    x_at = headings.index(across)
    at = [headings.index(c) for c in columns]
    rows = [r for r in rows if len(r) > max([x_at] + at)]
    if len(rows) < 2:
        sys.exit(f"{table}: fewer than two rows")

    xs = [r[x_at] for r in rows]
    x_ticks, x_decimals = ticks(min(xs), max(xs))
    y_ticks, y_decimals = ticks(min(r[k] for r in rows for k in at), max(r[k] for r in rows for k in at))
    x0, x1, y0, y1 = x_ticks[0], x_ticks[-1], y_ticks[0], y_ticks[-1]

    def sx(x):
        return LEFT + (x - x0) / (x1 - x0) * (WIDTH - LEFT - RIGHT)

    def sy(y):
        return HEIGHT - BOTTOM - (y - y0) / (y1 - y0) * (HEIGHT - TOP - BOTTOM)

    nose = max(rows, key=lambda r: r[x_at])
    svg = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" font-family="sans-serif" font-size="12">',
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
    ]
    for x in x_ticks:
        svg.append(f'<line x1="{sx(x):.1f}" y1="{TOP}" x2="{sx(x):.1f}" y2="{HEIGHT - BOTTOM + 5}" stroke="#dddddd"/>')
        svg.append(f'<text x="{sx(x):.1f}" y="{HEIGHT - BOTTOM + 18}" text-anchor="middle">{x:.{x_decimals}f}</text>')
    for y in y_ticks:
        svg.append(f'<line x1="{LEFT - 5}" y1="{sy(y):.1f}" x2="{WIDTH - RIGHT}" y2="{sy(y):.1f}" stroke="#dddddd"/>')
        svg.append(f'<text x="{LEFT - 8}" y="{sy(y) + 4:.1f}" text-anchor="end">{y:.{y_decimals}f}</text>')
    svg.append(f'<rect x="{LEFT}" y="{TOP}" width="{WIDTH - LEFT - RIGHT}" height="{HEIGHT - TOP - BOTTOM}"'
               ' fill="none" stroke="gray"/>')
    for n, k in enumerate(at):
        colour = COLOURS[n % len(COLOURS)]
        path = " ".join(f"{sx(r[x_at]):.1f},{sy(r[k]):.1f}" for r in rows)
        svg.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="1.5"/>')
        key_y = TOP + 10 + 18 * n
        svg.append(f'<line x1="{WIDTH - RIGHT + 12}" y1="{key_y}" x2="{WIDTH - RIGHT + 36}" y2="{key_y}"'
                   f' stroke="{colour}" stroke-width="2"/>')
        svg.append(f'<text x="{WIDTH - RIGHT + 42}" y="{key_y + 4}">{columns[n]}</text>')
    label = f"{across} (lambda)" if x_at == 0 else (f"{across} (MW)" if across in ("PL", "PG") else across)
    svg += [
        f'<line x1="{sx(nose[x_at]):.1f}" y1="{TOP}" x2="{sx(nose[x_at]):.1f}" y2="{HEIGHT - BOTTOM}"'
        ' stroke="red" stroke-dasharray="4 4"/>',
        f'<text x="{sx(nose[x_at]):.1f}" y="{TOP - 8}" text-anchor="middle" fill="red">nose {nose[x_at]:g}</text>',
        f'<text x="{LEFT + (WIDTH - LEFT - RIGHT) / 2}" y="{HEIGHT - 18}" text-anchor="middle">{label}</text>',
        f'<text x="18" y="{HEIGHT / 2}" transform="rotate(-90 18 {HEIGHT / 2})" text-anchor="middle">'
        f'{", ".join(columns)}</text>',
        "</svg>",
    ]
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(svg) + "\n")
    values = ", ".join(f"{c} {nose[k]:g}" for c, k in zip(columns, at))
    print(f"{out}: {','.join(columns)} against {across}, {len(rows)} points, largest {across} {nose[x_at]:g} at {values}")


if __name__ == "__main__":
    main()
