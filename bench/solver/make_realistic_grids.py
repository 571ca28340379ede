#!/usr/bin/env python3
"""Writes meshed synthetic transmission grids as IEEE common-format cases.

Each grid is drawn on a map: 138 kV substations at random points (half of
them in clusters around towns, half spread out); about one bus in twelve is a
345 kV bus beside a 138 kV substation, spread evenly over the map, behind one
or two 345/138 kV transformers; 69 kV load buses hang off the substations
through 138/69 kV transformers (a quarter of them tied to a neighbouring
substation's 69 kV bus); some 138 kV substations are tapped into a 138 kV
line; generator terminal buses (20 kV) hang off 345 or 138 kV buses through
step-up transformers. The lines of each voltage level are drawn from the
planar neighbour graph of its buses (an edge joins two buses when no other
bus lies in the circle that has the edge as diameter), thinned to its
shortest edges after a spanning tree: a planar mesh of local loops. A third
of the lines have two circuits; a few long 345 kV lines join buses farther
apart. Impedances and charging follow the line length and voltage level;
transformers have reactances for their rating and some an off-nominal ratio.
Loads (power factor 0.95-0.99, half with capacitors) sit on the 69 kV buses
and on six in ten 138 kV ones. Generators: the step-up units, a few 138 kV plants,
a plant wherever a bus would be more than four branches from a generator,
and more in any area (square of the map of about 250 buses) whose units
could not carry 1.3 times its load; each area's units are dispatched for its
load and losses. About 17 % of the buses hold generators; the swing bus is
the largest unit near the middle of the map. There are about 1.6 branches
per bus. The grids of the default sizes and seed converge with the solver's
default options and with -n.

Buses are numbered area by area (squares of the map of about 250 buses),
starting at 1, or at 0 when the grid has exactly 10,000 buses (the bus fields
of the format hold four digits). Grids above that size are written in the
default card format instead, where buses are named.

Everything follows from the seed (default 1) and the bus count, so a grid is
the same on every run. The first line of the output names each file.

Usage: make_realistic_grids.py OUTDIR [--seed S] [--cards] [BUSES...]
       (default sizes 2000 5000 10000 20000; files grid2000.cdf, ...,
       grid20000.txt; --cards writes every size in the card format)
"""
import math
import os
import random
import sys

LV_KV, MV_KV, HV_KV, GEN_KV = 69.0, 138.0, 345.0, 20.0
SPACING_KM = 14.0          # typical distance between neighbouring 138 kV substations
# Buses of each kind per bus of the grid (the 138 kV substations take the rest).
HV_SHARE = 0.08            # 345 kV buses, each beside a 138 kV substation
GSU_SHARE = 0.09           # generator terminal buses behind step-up transformers
RADIAL_SHARE = 0.23        # 69 kV load buses fed from a 138 kV substation
TAP_SHARE = 0.10           # 138 kV buses tapped into a 138 kV line
MV_LINES_PER_BUS = 1.20    # 138 kV lines per 138 kV substation (before the taps)
HV_LINES_PER_BUS = 1.50    # 345 kV lines per 345 kV bus
LONG_LINES_PER_HV_BUS = 0.15
DOUBLE_CIRCUIT_SHARE = 0.35  # lines built as two circuits
DOUBLE_TRANSFORMER_SHARE = 0.5  # 345/138 kV substations with two transformers
RADIAL_TIE_SHARE = 0.25    # 69 kV buses also tied to a 69 kV bus of a neighbouring substation
MV_GENERATOR_SHARE = 0.02  # 138 kV substations with a plant of their own
SUPPORT_HOPS = 4           # no 138 kV bus farther than this many branches from a generator
LOADED_MV_SHARE = 0.6

# Series resistance and reactance (ohm/km) and charging susceptance (S/km).
LINE_DATA = {LV_KV: (0.20, 0.42, 2.8e-6), MV_KV: (0.10, 0.45, 3.0e-6), HV_KV: (0.03, 0.35, 4.5e-6)}


class Grid:
    def __init__(self):
        self.x, self.y, self.kv = [], [], []
        self.load_p, self.load_q, self.shunt_b = [], [], []
        self.gen_p, self.gen_pmax, self.v_set = [], [], []
        self.branches = []  # (a, b, r, x, charging, rating, ratio, circuit); ratio 0 for lines

    def add_bus(self, x, y, kv):
        self.x.append(x)
        self.y.append(y)
        self.kv.append(kv)
        self.load_p.append(0.0)
        self.load_q.append(0.0)
        self.shunt_b.append(0.0)
        self.gen_p.append(0.0)
        self.gen_pmax.append(0.0)
        self.v_set.append(0.0)
        return len(self.x) - 1


def place_substations(rng, count, side):
    """Random points, half around towns; no two closer than a quarter spacing."""
    towns = [(rng.random() * side, rng.random() * side, (0.02 + 0.05 * rng.random()) * side)
             for _ in range(max(3, count // 60))]
    cell = SPACING_KM / 4.0
    taken = {}
    points = []
    while len(points) < count:
        if rng.random() < 0.5:
            tx, ty, spread = towns[int(rng.random() * len(towns))]
            px = tx + spread * gauss(rng)
            py = ty + spread * gauss(rng)
        else:
            px, py = rng.random() * side, rng.random() * side
        if not (0.0 <= px < side and 0.0 <= py < side):
            continue
        cx, cy = int(px / cell), int(py / cell)
        if any((cx + dx, cy + dy) in taken for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            continue
        taken[(cx, cy)] = True
        points.append((px, py))
    return points


def gauss(rng):
    """A standard normal deviate from two uniform ones (Box-Muller)."""
    u = 1.0 - rng.random()
    return math.sqrt(-2.0 * math.log(u)) * math.cos(2.0 * math.pi * rng.random())


def neighbours(points, k):
    """The k nearest other points of each point, nearest first."""
    n = len(points)
    side = max(max(p[0] for p in points), max(p[1] for p in points)) + 1e-9
    cells = max(1, int(math.sqrt(n / 2.0)))
    size = side / cells
    grid = {}
    for i, (px, py) in enumerate(points):
        grid.setdefault((int(px / size), int(py / size)), []).append(i)
    result = []
    for i, (px, py) in enumerate(points):
        cx, cy = int(px / size), int(py / size)
        found = []
        ring = 0
        while True:
            for gx in range(cx - ring, cx + ring + 1):
                for gy in range(cy - ring, cy + ring + 1):
                    if max(abs(gx - cx), abs(gy - cy)) != ring:
                        continue
                    for j in grid.get((gx, gy), ()):
                        if j != i:
                            found.append(((points[j][0] - px) ** 2 + (points[j][1] - py) ** 2, j))
            found.sort()
            # Every point within ring * size has been seen.
            if len(found) >= min(k, n - 1) and (len(found) >= n - 1 or found[min(k, len(found)) - 1][0] <= (ring * size) ** 2):
                break
            if ring > cells:
                break
            ring += 1
        result.append([j for _, j in found[:k]])
    return result


def planar_edges(points, k=10):
    """Edges of the neighbour graph whose diameter circle holds no other point.
    A point inside that circle is nearer to both ends than they are to each
    other, so it is among the k nearest of either end whenever the other end is."""
    near = neighbours(points, k)
    edges = set()
    for i, others in enumerate(near):
        px, py = points[i]
        for j in others:
            if (min(i, j), max(i, j)) in edges:
                continue
            qx, qy = points[j]
            mx, my = (px + qx) / 2.0, (py + qy) / 2.0
            r2 = ((px - qx) ** 2 + (py - qy) ** 2) / 4.0
            if all(s == j or (points[s][0] - mx) ** 2 + (points[s][1] - my) ** 2 >= r2 for s in others):
                edges.add((min(i, j), max(i, j)))
    return sorted(edges)


def thinned_mesh(rng, points, target):
    """A spanning tree of the shortest planar edges, then the shortest of the
    rest (lengths jittered by up to 25 %) up to `target` edges."""
    def length(e):
        a, b = e
        return math.hypot(points[a][0] - points[b][0], points[a][1] - points[b][1])
    edges = planar_edges(points)
    ranked = sorted(edges, key=lambda e: (length(e), e))
    parent = list(range(len(points)))

    def root(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v
    chosen, rest = [], []
    for a, b in ranked:
        ra, rb = root(a), root(b)
        if ra != rb:
            parent[ra] = rb
            chosen.append((a, b))
        else:
            rest.append((a, b))
    if len({root(v) for v in range(len(points))}) > 1:
        raise SystemExit("planar graph not connected: raise k")
    jittered = sorted(rest, key=lambda e: (length(e) * (0.8 + 0.45 * rng.random()), e))
    chosen += jittered[:max(0, target - len(chosen))]
    return sorted(chosen), length


def line(grid, a, b, km, circuit=1):
    kv = grid.kv[a]
    r_km, x_km, b_km = LINE_DATA[kv]
    zbase = kv * kv / 100.0
    km = max(km, 1.0)
    rating = {LV_KV: 90, MV_KV: 250, HV_KV: 1200}[kv]
    grid.branches.append((a, b, r_km * km / zbase, x_km * km / zbase, b_km * km * zbase, rating, 0.0, circuit))


def transformer(grid, a, b, mva, rng, circuit=1):
    x = (0.10 + 0.04 * rng.random()) * 100.0 / mva
    ratio = 1.0 + 0.025 * int(rng.random() * 3 - 1)
    grid.branches.append((a, b, x / 50.0, x, 0.0, int(mva), ratio, circuit))


def add_load(grid, bus, p, rng):
    """A load of p MW at a power factor of 0.95 to 0.99; half of them with a
    capacitor for 70 % of their reactive power."""
    pf = 0.95 + 0.04 * rng.random()
    grid.load_p[bus] = round(p, 2)
    grid.load_q[bus] = round(p * math.tan(math.acos(pf)), 2)
    if rng.random() < 0.5:
        grid.shunt_b[bus] = round(0.7 * grid.load_q[bus] / 100.0, 4)


def distance(grid, a, b):
    return math.hypot(grid.x[a] - grid.x[b], grid.y[a] - grid.y[b])


def build(buses, seed):
    rng = random.Random(seed * 1000003 + buses)
    hv_count = int(round(HV_SHARE * buses))
    gsu_count = int(round(GSU_SHARE * buses))
    radial_count = int(round(RADIAL_SHARE * buses))
    tap_count = int(round(TAP_SHARE * buses))
    mv_count = buses - hv_count - gsu_count - radial_count - tap_count
    side = SPACING_KM * math.sqrt(mv_count)
    grid = Grid()
    for px, py in place_substations(rng, mv_count, side):
        grid.add_bus(px, py, MV_KV)

    # 345 kV substations: the 138 kV substation nearest the middle of each
    # square of an even partition of the map.
    cells = int(math.ceil(math.sqrt(hv_count)))
    size = side / cells
    best = {}
    for i in range(mv_count):
        c = (int(grid.x[i] / size), int(grid.y[i] / size))
        d = (grid.x[i] - (c[0] + 0.5) * size) ** 2 + (grid.y[i] - (c[1] + 0.5) * size) ** 2
        if c not in best or d < best[c][0]:
            best[c] = (d, i)
    hv_sites = [best[c][1] for c in sorted(best)]
    order = list(range(len(hv_sites)))
    shuffle(rng, order)
    hv_sites = sorted(hv_sites[k] for k in order[:hv_count])
    chosen = set(hv_sites)
    others = [i for i in range(mv_count) if i not in chosen]
    while len(hv_sites) < hv_count:
        hv_sites.append(others.pop(int(rng.random() * len(others))))
    hv_buses = []
    for site in hv_sites:
        hv = grid.add_bus(grid.x[site], grid.y[site], HV_KV)
        hv_buses.append(hv)
        mva = 400 + 100 * int(rng.random() * 5)
        transformer(grid, hv, site, mva, rng)
        if rng.random() < DOUBLE_TRANSFORMER_SHARE:
            transformer(grid, hv, site, mva, rng, 2)

    # 138 kV lines, some with a substation tapped into them.
    mv_points = [(grid.x[i], grid.y[i]) for i in range(mv_count)]
    edges, _ = thinned_mesh(rng, mv_points, int(round(MV_LINES_PER_BUS * mv_count)))
    tapped = set()
    order = list(range(len(edges)))
    shuffle(rng, order)
    for k in order[:tap_count]:
        tapped.add(edges[k])
    for a, b in edges:
        parts = [(a, b)]
        if (a, b) in tapped:
            f = 0.3 + 0.4 * rng.random()
            t = grid.add_bus(grid.x[a] + f * (grid.x[b] - grid.x[a]), grid.y[a] + f * (grid.y[b] - grid.y[a]), MV_KV)
            parts = [(a, t), (t, b)]
        for u, v in parts:
            line(grid, u, v, distance(grid, u, v))
            if rng.random() < DOUBLE_CIRCUIT_SHARE:
                line(grid, u, v, distance(grid, u, v), 2)

    # 345 kV lines and a few long ones.
    hv_points = [(grid.x[i], grid.y[i]) for i in hv_buses]
    edges, _ = thinned_mesh(rng, hv_points, int(round(HV_LINES_PER_BUS * hv_count)))
    for a, b in edges:
        line(grid, hv_buses[a], hv_buses[b], distance(grid, hv_buses[a], hv_buses[b]))
        if rng.random() < DOUBLE_CIRCUIT_SHARE:
            line(grid, hv_buses[a], hv_buses[b], distance(grid, hv_buses[a], hv_buses[b]), 2)
    existing = set(edges)
    far = neighbours(hv_points, 16)
    for _ in range(int(round(LONG_LINES_PER_HV_BUS * hv_count))):
        a = int(rng.random() * hv_count)
        b = far[a][8 + int(rng.random() * (len(far[a]) - 8))] if len(far[a]) > 8 else far[a][-1]
        if (min(a, b), max(a, b)) in existing:
            continue
        existing.add((min(a, b), max(a, b)))
        line(grid, hv_buses[a], hv_buses[b], distance(grid, hv_buses[a], hv_buses[b]))

    # 69 kV load buses around the 138 kV substations, a quarter of them tied
    # to the 69 kV bus of a neighbouring substation.
    near = neighbours(mv_points, 6)
    radial_at = {}
    for _ in range(radial_count):
        host = int(rng.random() * mv_count)
        angle = 2.0 * math.pi * rng.random()
        reach = SPACING_KM * (0.2 + 0.3 * rng.random())
        r = grid.add_bus(grid.x[host] + reach * math.cos(angle), grid.y[host] + reach * math.sin(angle), LV_KV)
        add_load(grid, r, min(60.0, 12.0 * math.exp(0.7 * gauss(rng))), rng)
        # A transformer rated for at least 1.6 times the load.
        mva = 20.0 * math.ceil(max(60.0, 1.6 * math.hypot(grid.load_p[r], grid.load_q[r])) / 20.0)
        transformer(grid, host, r, mva, rng)
        radial_at.setdefault(host, []).append(r)
    for host in sorted(radial_at):
        for r in radial_at[host]:
            if rng.random() < RADIAL_TIE_SHARE:
                other = [q for q in near[host] if q in radial_at]
                if other:
                    q = radial_at[other[0]][0]
                    line(grid, r, q, distance(grid, r, q))

    # Loads on part of the 138 kV buses (the 69 kV ones have theirs).
    for i in range(len(grid.x)):
        if grid.kv[i] == MV_KV and rng.random() < LOADED_MV_SHARE:
            add_load(grid, i, min(150.0, 25.0 * math.exp(0.7 * gauss(rng))), rng)

    # Generators: step-up units at 345 or 138 kV buses, and 138 kV plants.
    hosts = []
    for _ in range(gsu_count):
        hosts.append(hv_buses[int(rng.random() * hv_count)] if rng.random() < 0.6 else int(rng.random() * mv_count))
    for host in hosts:
        g = grid.add_bus(grid.x[host], grid.y[host], GEN_KV)
        if grid.kv[host] == HV_KV:
            grid.gen_pmax[g] = 150.0 + 50.0 * int(rng.random() * 14)
        else:
            grid.gen_pmax[g] = 100.0 + 25.0 * int(rng.random() * 9)
        grid.v_set[g] = 1.00 + 0.01 * int(rng.random() * 5)
        transformer(grid, g, host, 1.15 * grid.gen_pmax[g], rng)
    for i in range(mv_count):
        if rng.random() < MV_GENERATOR_SHARE:
            grid.gen_pmax[i] = 20.0 + 10.0 * int(rng.random() * 20)
            grid.v_set[i] = 0.99 + 0.01 * int(rng.random() * 5)

    # Voltage support: every bus within a few branches of a generator, so that
    # no long radial chain of substations hangs without one.
    adjacent = [[] for _ in grid.x]
    for a, b, *_ in grid.branches:
        adjacent[a].append(b)
        adjacent[b].append(a)
    hops = [SUPPORT_HOPS + 1] * len(grid.x)

    def spread(sources):
        queue = list(sources)
        for v in queue:
            hops[v] = 0
        k = 0
        while k < len(queue):
            v = queue[k]
            k += 1
            for w in adjacent[v]:
                if hops[v] + 1 < hops[w]:
                    hops[w] = hops[v] + 1
                    queue.append(w)
    spread([i for i in range(len(grid.x)) if grid.gen_pmax[i] > 0.0])
    candidates = list(range(mv_count))
    shuffle(rng, candidates)
    for i in candidates:
        if hops[i] > SUPPORT_HOPS - 1 and grid.gen_pmax[i] == 0.0:
            grid.gen_pmax[i] = 30.0 + 10.0 * int(rng.random() * 10)
            grid.v_set[i] = 0.99 + 0.01 * int(rng.random() * 5)
            spread([i])

    # Each area (square of about 250 buses) gets units for at least 1.3 times
    # its load and covers its own load and losses, as real areas roughly do.
    squares = max(1, int(round(math.sqrt(buses / 250.0))))
    size = side / squares
    area = [min(squares - 1, max(0, int(grid.x[i] / size))) * squares +
            min(squares - 1, max(0, int(grid.y[i] / size))) for i in range(len(grid.x))]
    members = {}
    for i in range(len(grid.x)):
        members.setdefault(area[i], []).append(i)
    for a in sorted(members):
        load = sum(grid.load_p[i] for i in members[a])
        capacity = sum(grid.gen_pmax[i] for i in members[a])
        free = [i for i in members[a] if grid.kv[i] == MV_KV and grid.gen_pmax[i] == 0.0]
        while capacity < 1.3 * load and free:
            i = free.pop(int(rng.random() * len(free)))
            grid.gen_pmax[i] = 50.0 + 25.0 * int(rng.random() * 9)
            grid.v_set[i] = 0.99 + 0.01 * int(rng.random() * 5)
            capacity += grid.gen_pmax[i]
        share = min(0.95, 1.02 * load / capacity) if capacity > 0.0 else 0.0
        for i in members[a]:
            grid.gen_p[i] = round(share * grid.gen_pmax[i], 1)

    # Swing: the largest unit within the middle third of the map.
    def rank(i):
        central = abs(grid.x[i] - side / 2) < side / 6 and abs(grid.y[i] - side / 2) < side / 6
        return (central, grid.gen_pmax[i], -i)
    swing = max((i for i in range(len(grid.x)) if grid.gen_pmax[i] > 0), key=rank)
    assert len(grid.x) == buses
    return grid, swing, side


def shuffle(rng, items):
    for i in range(len(items) - 1, 0, -1):
        j = int(rng.random() * (i + 1))
        items[i], items[j] = items[j], items[i]


def numbering(grid, side, first):
    """Bus numbers area by area; inside an area the buses of one substation
    follow each other. Returns number per bus and area per bus."""
    buses = len(grid.x)
    squares = max(1, int(round(math.sqrt(buses / 250.0))))
    size = side / squares
    keyed = []
    for i in range(buses):
        cx, cy = min(squares - 1, int(grid.x[i] / size)), min(squares - 1, int(grid.y[i] / size))
        area = cy * squares + (cx if cy % 2 == 0 else squares - 1 - cx)
        site = (round(grid.x[i], 6), round(grid.y[i], 6))
        keyed.append((area, site, i))
    sites = sorted({(a, s) for a, s, _ in keyed})
    rng = random.Random(buses)
    by_area = {}
    for a, s in sites:
        by_area.setdefault(a, []).append(s)
    site_rank = {}
    for a, members in by_area.items():
        shuffle(rng, members)
        for k, s in enumerate(members):
            site_rank[(a, s)] = k
    keyed.sort(key=lambda t: (t[0], site_rank[(t[0], t[1])], -grid.kv[t[2]], t[2]))
    number = [0] * buses
    area = [0] * buses
    for k, (a, _, i) in enumerate(keyed):
        number[i] = first + k
        area[i] = a + 1
    return number, area


def card(fields):
    """A fixed-column card from (first column, width, text) fields, each text
    right-aligned in its columns."""
    line = []
    for first, width, text in fields:
        text = str(text)
        if len(text) > width:
            raise ValueError("%r does not fit in %d columns" % (text, width))
        line += [" "] * (first - 1 - len(line))
        line += list(text.rjust(width))
    return "".join(line)


def cdf_text(grid, swing, number, area, buses, seed):
    title = "MESHED GRID %d BUSES SEED %d" % (buses, seed)
    out = [card([(2, 8, "01/01/26"), (11, 9, "SYNTHETIC"), (32, 5, "100.0"), (39, 4, 2026), (44, 1, "S"),
                 (46, len(title), title)]),
           "BUS DATA FOLLOWS                            %d ITEMS" % buses]
    for i in sorted(range(buses), key=lambda i: number[i]):
        kind = 3 if i == swing else (2 if grid.gen_pmax[i] > 0 else 0)
        v = grid.v_set[i] if kind else 1.0
        letter = {GEN_KV: "G", HV_KV: "H", MV_KV: "S", LV_KV: "L"}[grid.kv[i]]
        qmax = 0.6 * grid.gen_pmax[i] if kind else 0.0
        qmin = -0.3 * grid.gen_pmax[i] if kind else 0.0
        out.append(card([(1, 4, number[i]), (6, 12, ("%s%d" % (letter, number[i])).ljust(12)), (19, 2, 1),
                         (21, 3, area[i] % 1000), (25, 2, kind), (28, 6, "%6.4f" % v), (34, 7, "0.00"),
                         (41, 9, "%.2f" % grid.load_p[i]), (50, 9, "%.2f" % grid.load_q[i]),
                         (59, 9, "%.2f" % grid.gen_p[i]), (68, 8, "0.00"), (77, 7, "%.2f" % grid.kv[i]),
                         (85, 6, "%6.4f" % (v if kind else 0.0)), (91, 8, "%.2f" % qmax), (99, 8, "%.2f" % qmin),
                         (107, 8, "0.0"), (115, 8, "%.4f" % grid.shunt_b[i]), (124, 4, 0)]))
    out += ["-999", "BRANCH DATA FOLLOWS                         %d ITEMS" % len(grid.branches)]
    for a, b, r, x, charging, rating, ratio, circuit in grid.branches:
        out.append(card([(1, 4, number[a]), (6, 4, number[b]), (11, 2, 1), (13, 3, area[a] % 1000), (17, 1, circuit),
                         (19, 1, 1 if ratio else 0), (20, 10, "%.6f" % r), (30, 10, "%.6f" % x),
                         (41, 9, "%.5f" % charging), (51, 5, rating), (57, 5, 0), (63, 5, 0), (69, 4, 0),
                         (74, 1, 0), (77, 6, "%.4f" % ratio), (84, 7, "0.0")]))
    out += ["-999", "LOSS ZONES FOLLOWS                     0 ITEMS", "-99",
            "INTERCHANGE DATA FOLLOWS                 0 ITEMS", "-9",
            "TIE LINES FOLLOWS                     0 ITEMS", "-999", "END OF DATA"]
    return "\n".join(out) + "\n"


def fitted(value, width):
    """The value with as many decimals as fit in `width` columns (at least a point)."""
    for decimals in range(5, -1, -1):
        text = "%.*f" % (decimals, value)
        if decimals == 0:
            text += "."
        if text.startswith("0.") and decimals > 0:
            text = text[1:]
        elif text.startswith("-0.") and decimals > 0:
            text = "-" + text[2:]
        if len(text) <= width:
            return text
    raise ValueError("%r does not fit in %d columns" % (value, width))


def card_deck_text(grid, swing, number, buses, seed):
    """The grid in the default card format: buses are named by letter and
    number (8 columns) and base kV (4 columns)."""
    def key(i):
        letter = {GEN_KV: "G", HV_KV: "H", MV_KV: "S", LV_KV: "L"}[grid.kv[i]]
        return ("%s%d" % (letter, number[i])).ljust(8) + ("%d" % grid.kv[i]).rjust(4)
    out = ["HDG", "MESHED GRID %d BUSES SEED %d" % (buses, seed), "BAS"]
    for i in sorted(range(buses), key=lambda i: number[i]):
        code = "BS " if i == swing else ("BQ " if grid.gen_pmax[i] > 0 else "B  ")
        fields = [(1, 3, code.strip().ljust(3)), (7, 12, key(i)), (21, 5, fitted(grid.load_p[i], 5)),
                  (26, 5, fitted(grid.load_q[i], 5)), (35, 4, fitted(100.0 * grid.shunt_b[i], 4))]
        if grid.gen_pmax[i] > 0:
            fields += [(39, 4, fitted(grid.gen_pmax[i], 4)), (43, 5, fitted(grid.gen_p[i], 5)),
                       (48, 5, fitted(0.6 * grid.gen_pmax[i], 5)), (53, 5, fitted(-0.3 * grid.gen_pmax[i], 5)),
                       (58, 4, fitted(grid.v_set[i], 4))]
        out.append(card(fields))
    for a, b, r, x, charging, rating, ratio, circuit in grid.branches:
        fields = [(7, 12, key(a)), (20, 12, key(b)), (32, 1, circuit), (39, 6, fitted(r, 6)), (45, 6, fitted(x, 6))]
        if ratio:
            # Tap voltages: the from side at ratio times its base kV, the other at its base.
            fields = [(1, 3, "T  ")] + fields + [(34, 4, rating), (63, 5, fitted(ratio * grid.kv[a], 5)),
                                               (68, 5, fitted(grid.kv[b], 5))]
        else:
            amperes = int(rating * 1000.0 / (math.sqrt(3.0) * grid.kv[a]))
            fields = [(1, 3, "L  ")] + fields + [(34, 4, amperes), (57, 6, fitted(charging / 2.0, 6))]
        out.append(card(sorted(fields)))
    out.append("END")
    return "\n".join(out) + "\n"


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        raise SystemExit(__doc__)
    outdir = args.pop(0)
    seed = 1
    cards = False
    while args and args[0].startswith("--"):
        if args[0] == "--cards":
            cards = True
            args = args[1:]
        elif args[0] == "--seed" and len(args) >= 2:
            seed = int(args[1])
            args = args[2:]
        else:
            raise SystemExit(__doc__)
    sizes = [int(a) for a in args] or [2000, 5000, 10000, 20000]
    os.makedirs(outdir, exist_ok=True)
    for buses in sizes:
        grid, swing, side = build(buses, seed)
        number, area = numbering(grid, side, 0 if buses == 10000 else 1)
        if buses <= 10000 and not cards:
            name = os.path.join(outdir, "grid%d.cdf" % buses)
            text = cdf_text(grid, swing, number, area, buses, seed)
        else:
            name = os.path.join(outdir, "grid%d.txt" % buses)
            text = card_deck_text(grid, swing, number, buses, seed)
        with open(name, "w", newline="") as f:
            f.write(text)
        print(name)


if __name__ == "__main__":
    main()
