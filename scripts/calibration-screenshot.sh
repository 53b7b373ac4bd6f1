#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's picture of a camera calibration's result, docs/calibration.png,
# made by the program under Xvfb against lensivo-sim: a simulated camera
# machine with its world on the bed, the head sent over a clean part of its
# wood, Camera Calibration opened and run (the laser's question answered
# yes), photographed once the grid of detections, their residuals and the
# figures show.
# Usage: scripts/calibration-screenshot.sh [BUILD_DIR] [OUTPUT]
set -euo pipefail
build=${1:-build}
out=${2:-docs/calibration.png}
name="calibration screenshot"
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

start_sim "$work/tty" --family b --baud 921600 --world

export HOME="$work" # no saved calibration, no remembered places
# The program takes the picture itself once the result shows and then ends
# (a run takes a minute or two; more on a busy computer).
shoot_limit=600s
shoot "$out" 300 LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" LENSIVO_DEMO_CALIBRATE=200,40 |
  tee "$work/app.log"
if ! grep -q '^lensivo: calibrated$' "$work/app.log"; then
  echo "$name: the calibration did not finish" >&2
  exit 1
fi
echo "calibration screenshot: $out"
