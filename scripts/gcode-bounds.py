#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
"""Bounds of G-code job files, worked out apart from the program's own reader.

For each file named, prints one line: the file's name, then the rectangle of
the burning moves and the rectangle of every move (the start at the origin
included), each as xmin ymin xmax ymax in mm rounded to the micrometre:

    name burn xmin ymin xmax ymax all xmin ymin xmax ymax

The program's tests compare its reading with these (tests/jobs/bounds.txt:
scripts/gcode-bounds.py tests/jobs/*.gcode tests/jobs/*.nc tests/jobs/*.ngc).
It reads as firmware of the GRBL line does, in a few lines of its own:
comments and "%" lines out; X/Y after G10, G28, G30, G92 or a machine's own
M code belong to that code; G54-G59 with G10 L2/L20; G53; G90/G91; G20/G21;
G92; arcs in XY by I/J (relative) or R; a G1-G3 burns while M3/M4 is on
with S > 0, with S > 0 alone in a file that never writes M3/M4 (until M5),
and always in a file with neither S nor M3/M4/M5; G0 never burns.
"""
import math
import re
import sys

WORD = re.compile(r"([A-Za-z])\s*([-+]?\s*(?:\d[\d\s]*\.?[\d\s]*|\.[\d\s]+))")


def words(line):
    line = re.sub(r"\([^()]*\)", "", line)  # comments (nested ones: rare, not in these files)
    line = line.split(";")[0].strip()
    if not line or line.startswith("%") or line.startswith("$"):
        return []
    return [(l.upper(), float(n.replace(" ", "").replace("\t", ""))) for l, n in WORD.findall(line)]


def arc_extent(x0, y0, x1, y1, cx, cy, clockwise):
    r = math.hypot(x0 - cx, y0 - cy)
    a0 = math.atan2(y0 - cy, x0 - cx)
    a1 = math.atan2(y1 - cy, x1 - cx)
    sweep = (a0 - a1) if clockwise else (a1 - a0)
    sweep %= 2 * math.pi
    if sweep < 1e-9:
        sweep = 2 * math.pi
    pts = [(x0, y0), (x1, y1)]
    for k in range(4):
        ang = k * math.pi / 2
        ahead = ((a0 - ang) if clockwise else (ang - a0)) % (2 * math.pi)
        if ahead <= sweep:
            pts.append((cx + r * math.cos(ang), cy + r * math.sin(ang)))
    return pts


def bounds(path):
    text = open(path, encoding="latin-1").read().replace("\r\n", "\n").replace("\r", "\n")
    lines = [words(l) for l in text.split("\n")]
    flat = [w for ws in lines for w in ws]
    writes_on = any(l == "M" and v in (3, 4) for l, v in flat)
    writes_s = any(l == "S" for l, v in flat)
    writes_m = any(l == "M" and v in (3, 4, 5) for l, v in flat)
    x = y = 0.0
    motion, relative, unit, system = 0, False, 1.0, 0
    offsets = [[0.0, 0.0] for _ in range(6)]
    shift = [0.0, 0.0]
    power, laser = 0.0, None  # None: not yet written
    burn, every = [], [(0.0, 0.0)]
    for ws in lines:
        codes = [v for l, v in ws if l == "G"]
        owner = "move"
        axes = {"move": {}, "other": {}}
        params = {}
        for l, v in ws:
            if l == "G":
                owner = "other" if v in (10, 28, 30, 92) else ("move" if v in (0, 1, 2, 3, 53) else owner)
            elif l == "M":
                owner = owner if v in range(0, 10) or v == 30 else "other"
                if v in (3, 4):
                    laser = True
                if v == 5:
                    laser = False
            elif l in "XY":
                axes[owner][l] = v
            else:
                params[l] = v
        for c in codes:
            if c == 20: unit = 25.4
            if c == 21: unit = 1.0
            if c == 90: relative = False
            if c == 91: relative = True
            if 54 <= c <= 59: system = int(c) - 54
            if c in (0, 1, 2, 3): motion = int(c)
        if "S" in params:
            power = params["S"]
        if 10 in codes and params.get("L") == 2:
            p = int(params.get("P", 0))
            n = system if p == 0 else p - 1
            for i, a in enumerate("XY"):
                if a in axes["other"]:
                    offsets[n][i] = axes["other"][a] * unit
        if 92 in codes:
            for i, (a, pos) in enumerate((("X", x), ("Y", y))):
                if a in axes["other"]:
                    shift[i] = pos - offsets[system][i] - axes["other"][a] * unit
        if 28 in codes or 30 in codes:
            continue
        m = axes["move"]
        if not m:
            continue
        nx, ny = x, y
        for i, a in enumerate("XY"):
            if a in m:
                v = m[a] * unit
                if 53 in codes:
                    new = v
                elif relative:
                    new = (x, y)[i] + v
                else:
                    new = v + offsets[system][i] + shift[i]
                if i == 0: nx = new
                else: ny = new
        if motion in (2, 3):
            if "R" in params:
                r = params["R"] * unit
                dx, dy = nx - x, ny - y
                d = math.hypot(dx, dy)
                h = math.sqrt(max(r * r - d * d / 4, 0))
                sign = (1 if motion == 3 else -1) * (1 if r > 0 else -1)
                cx, cy = x + dx / 2 - sign * h * dy / d, y + dy / 2 + sign * h * dx / d
            else:
                cx, cy = x + params.get("I", 0) * unit, y + params.get("J", 0) * unit
            pts = arc_extent(x, y, nx, ny, cx, cy, motion == 2)
        else:
            pts = [(x, y), (nx, ny)]
        every += pts
        if motion != 0:
            if not writes_s and not writes_m:
                burns = True
            elif writes_on:
                burns = laser is True and power > 0
            else:
                burns = laser is not False and power > 0
            if burns:
                burn += pts
        x, y = nx, ny
    return burn, every


def box(points):
    if not points:
        return "none"
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return " ".join("%.3f" % (v + 0.0) for v in (min(xs), min(ys), max(xs), max(ys)))


for name in sys.argv[1:]:
    burn, every = bounds(name)
    print(name.split("/")[-1], "burn", box(burn), "all", box(every))
