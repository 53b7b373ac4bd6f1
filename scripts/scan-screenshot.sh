#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's picture of a bed the program scanned with a job placed on it,
# docs/bed-scan.png, made by the program under Xvfb against lensivo-sim: a
# simulated camera machine with its world on the bed (wood with printed
# shapes) and its camera 47 mm to the right of the laser spot, so that a
# strip at the bed's left edge lies beyond the camera's reach; the camera's
# calibration kept in the settings as Camera Calibration's Save keeps it;
# a key tag cut (an outline with a hole, as a CAM program writes it) placed
# round the printed ring near that edge. Scan Job Area photographs the tag's
# bounds and 5 mm around them at the line's real rate, and the Job window,
# framed on the job, is photographed once the mosaic is complete: the tag
# over the mosaic, the unreachable strip hatched at its left.
#
# The calibration is the simulator's own camera (its truth file, written
# once the first picture is taken), not one measured here: a calibration run
# burns and measures for a minute or two (scripts/calibration-screenshot.sh
# shows one) and would only come within a tenth of a millimetre of it.
# Usage: scripts/scan-screenshot.sh [BUILD_DIR] [OUTPUT]
set -euo pipefail
build=${1:-build}
out=${2:-docs/bed-scan.png}
name="scan screenshot"
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

start_sim "$work/tty" --family b --baud 921600 --world --camera-offset 47,0 \
  --truth "$work/truth.json"

# The program's settings (the calibration, remembered places) stay in $work.
export HOME="$work" XDG_CONFIG_HOME="$work/.config"

# One picture from the camera, so that the simulator writes its truth.
shoot "$work/first.png" 1000 LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" LENSIVO_DEMO_CAPTURE=1 \
  >/dev/null
for _ in $(seq 1 100); do
  [ -s "$work/truth.json" ] && break
  sleep 0.1
done
if [ ! -s "$work/truth.json" ]; then
  echo "$name: the simulator wrote no truth" >&2
  exit 1
fi

python3 - "$work" <<'PY'
import json, math, os, sys
work = sys.argv[1]
camera = json.load(open(os.path.join(work, "truth.json")))["camera"]
# Kept as Camera Calibration's Save keeps it: per machine, the one on a port
# without a USB serial number known by its port and the name the machine
# gives itself.
key = "port-%s-VovereZarid" % os.path.join(work, "tty").replace("/", "_")
entries = {
    "width": camera["width"], "height": camera["height"],
    "mmPerPixel": repr(camera["mmPerPixel"]), "rotationDegrees": repr(camera["rotationDegrees"]),
    "k1": repr(camera["k1"]), "k2": repr(camera["k2"]),
    "offsetX": repr(camera["offset"][0]), "offsetY": repr(camera["offset"][1]),
    "firmware": "1.1.0", "made": "2026-12-18T08:00:00Z", "checkErrorMm": "0.05",
}
os.makedirs(os.path.join(work, ".config", "Lensivo"), exist_ok=True)
with open(os.path.join(work, ".config", "Lensivo", "lensivo.conf"), "w") as settings:
    settings.write("[CameraCalibration]\n")
    for name, value in entries.items():
        settings.write("%s\\%s=%s\n" % (key, name, value))

# A key tag 60 x 73 mm with rounded corners and a 6 mm hole at the top, cut
# in one pass from (5, 5), in a CAM program's manner: arcs as G2/G3 with
# centres.
r, x0, y0, x1, y1 = 8, 5, 5, 65, 78
lines = ["; Key tag, 60 x 73 mm, cut", "; GRBL, absolute, mm", "G21", "G90", "M4",
         "G0 X38.000 Y71.000", "G2 X38.000 Y71.000 I-3.000 J0.000 S900 F600",
         "G0 X%d.000 Y%d.000" % (x0 + r, y0),
         "G1 X%d.000 Y%d.000" % (x1 - r, y0),
         "G3 X%d.000 Y%d.000 I0.000 J%d.000" % (x1, y0 + r, r),
         "G1 X%d.000 Y%d.000" % (x1, y1 - r),
         "G3 X%d.000 Y%d.000 I-%d.000 J0.000" % (x1 - r, y1, r),
         "G1 X%d.000 Y%d.000" % (x0 + r, y1),
         "G3 X%d.000 Y%d.000 I0.000 J-%d.000" % (x0, y1 - r, r),
         "G1 X%d.000 Y%d.000" % (x0, y0 + r),
         "G3 X%d.000 Y%d.000 I%d.000 J0.000" % (x0 + r, y0, r),
         "M5"]
open(os.path.join(work, "tag.gcode"), "w").write("\n".join(lines) + "\n")
PY

# The tag round the printed ring (its centre at 60, 138 mm), the hole above
# it; the scan takes half a minute or so (longer on a busy computer).
shoot_limit=300s
shoot "$out" 1500 LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" \
  LENSIVO_DEMO_JOB="$work/tag.gcode" LENSIVO_DEMO_PLACE=25,100,0 LENSIVO_DEMO_SCAN_AREA=1 |
  tee "$work/app.log"
if ! grep -q '^lensivo: scanned$' "$work/app.log"; then
  echo "$name: the scan did not finish" >&2
  exit 1
fi
echo "scan screenshot: $out"
