#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's picture of the Job window, docs/job-window.png, made by the
# program under Xvfb against lensivo-sim: a photo-like raster job (rings of
# changing power inside an ellipse, travel across the blank parts) opened in
# the Job window and started on a simulated camera machine at its line rate,
# photographed about half way through (5.5 s after the start), so that it shows the part already
# burnt in its own colour, the head marker, the job's bounds and the
# estimate.
# Usage: scripts/job-screenshot.sh [BUILD_DIR] [OUTPUT]
set -euo pipefail
build=${1:-build}
out=${2:-docs/job-window.png}
name="job screenshot"
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

# 0.25 mm pixels, 80 x 50 mm at X 40, Y 30: about 64 000 lines, 0.7 MB, some
# eight seconds at 921600 baud. Rows go both ways; a blank stretch is a
# travel move, a pixel a G1 move with its power.
awk 'BEGIN {
  px = 0.25; cols = 320; rows = 200; x0 = 40; y0 = 30
  print "; Lensivo demo: rings in an ellipse, 0.25 mm pixels"
  print "G21"; print "G90"; print "M4"; print "F3000"
  for (r = 0; r < rows; r++) {
    y = y0 + r * px
    fwd = (r % 2 == 0)
    travelling = 1
    for (i = 0; i <= cols; i++) {
      c = fwd ? i : cols - i
      x = x0 + c * px
      dx = (c - cols / 2) / (cols / 2); dy = (r - rows / 2) / (rows / 2)
      d = sqrt(dx * dx + dy * dy)
      if (d > 1) {
        if (!travelling) { printf "G0X%.2fY%.2fS0\n", x, y; travelling = 1 }
        continue
      }
      if (travelling) { printf "G0X%.2fY%.2fS0\n", x, y; travelling = 0; continue }
      s = int(500 + 450 * cos(d * 18) * (1 - d * 0.6))
      printf "G1X%.2fY%.2fS%d\n", x, y, s
    }
  }
  print "M5"
}' >"$work/rings.gcode"

start_sim "$work/tty" --family b --baud 921600

export HOME="$work" # the program's remembered places stay out of the picture
shoot "$out" 5500 LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" \
  LENSIVO_DEMO_JOB="$work/rings.gcode"
echo "job screenshot: $out"
