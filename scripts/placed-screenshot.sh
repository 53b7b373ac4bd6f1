#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's picture of a job placed on the material, docs/placed-job.png,
# made by the program under Xvfb against lensivo-sim: a saved scan of an
# off-cut of plywood with a round label printed on it (made here, 150 x 120 mm
# at 5 px/mm, its right edge not scanned) is opened under a star drawn at the
# job's own origin; the job is placed on the label (moved 90, 50 mm and turned
# 20 degrees about the centre of its bounds) and started on a simulated
# camera machine, photographed a few seconds in.
# Usage: scripts/placed-screenshot.sh [BUILD_DIR] [OUTPUT]
set -euo pipefail
build=${1:-build}
out=${2:-docs/placed-job.png}
name="placed job screenshot"
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

python3 - "$work" <<'PY'
import math, os, random, struct, sys, zlib
work = sys.argv[1]
per_mm, w_mm, h_mm, left, bottom = 5, 150, 120, 20, 20
w, h = w_mm * per_mm, h_mm * per_mm
rnd = random.Random(3)
grain = [rnd.uniform(-12, 12) for _ in range(h)]
rows = []
for r in range(h):
    y = bottom + h_mm - (r + 0.5) / per_mm  # the first row is the back edge
    row = bytearray([0])
    for c in range(w):
        x = left + (c + 0.5) / per_mm
        if x > left + w_mm - 12 + 4 * math.sin(y / 9):  # beyond the camera's reach
            row += bytes(4)
            continue
        wood = 190 + grain[r] + 10 * math.sin(x / 3.0 + math.sin(y / 17.0) * 4)
        px = [wood, wood * 0.82, wood * 0.58]
        d = math.hypot(x - 120, y - 80)
        if d < 27:  # the label: white paper with a printed ring and cross
            px = [245, 243, 236]
            if abs(d - 24) < 0.6 or (d < 3 and (abs(x - 120) < 0.3 or abs(y - 80) < 0.3)):
                px = [40, 40, 48]
        row += bytes(max(0, min(255, int(v))) for v in px) + b"\xff"
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(os.path.join(work, "offcut.png"), "wb").write(png)
open(os.path.join(work, "offcut.scan.txt"), "w").write(
    "lensivo-bed-scan 1\nmm-per-pixel 0.2\nlower-left-x-mm %d\nlower-left-y-mm %d\n"
    "calibration head camera fit 1\nmade 2026-12-18T04:30:00Z\n" % (left, bottom))
# A five-pointed star 40 mm across, centred on (30, 30), inside a ring.
lines = ["; Lensivo demo: a star in a ring", "G21", "G90", "M4", "F1500"]
pts = []
for i in range(11):
    a = math.pi / 2 + i * math.pi / 5
    rad = 18 if i % 2 == 0 else 7.5
    pts.append((30 + rad * math.cos(a), 30 + rad * math.sin(a)))
lines.append("G0X%.3fY%.3fS0" % pts[0])
lines += ["G1X%.3fY%.3fS800" % p for p in pts[1:]]
lines.append("G0X50Y30S0")
for i in range(1, 73):
    a = i * math.pi / 36
    lines.append("G1X%.3fY%.3fS600" % (30 + 20 * math.cos(a), 30 + 20 * math.sin(a)))
lines.append("M5")
open(os.path.join(work, "star.gcode"), "w").write("\n".join(lines) + "\n")
PY

start_sim "$work/tty" --family b --baud 921600

export HOME="$work" # the program's remembered places stay out of the picture
shoot "$out" 2500 LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" \
  LENSIVO_DEMO_JOB="$work/star.gcode" LENSIVO_DEMO_SCAN="$work/offcut.png" \
  LENSIVO_DEMO_PLACE=90,50,20
echo "placed job screenshot: $out"
