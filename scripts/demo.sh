#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# make demo: the program attached to a simulated camera machine.
#
# Starts lensivo-sim as the family-B machine, whose camera shows a test chart
# with a focus that keeps drifting from sharp to blurred and back, lists it to
# the program as a USB serial port through LENSIVO_VIRTUAL_PORTS and starts
# the program. With a display: press Start to watch the live focus views,
# close the window to end. Without one (DISPLAY unset) the program runs under
# Xvfb, presses Start by itself and writes a screenshot to BUILD/demo.png
# after about two focus cycles, so that the focus meter shows a history.
# Everything the script starts is stopped when it ends.
#
# Usage: scripts/demo.sh [BUILD_DIR]   (LENSIVO_DEMO_FOCUS_MS sets the focus
# cycle, default 4000 ms)
set -euo pipefail
build=${1:-build}
name=demo
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

link="$work/ttyVovereZarid"
start_sim "$link" --family b --camera-period "${LENSIVO_DEMO_FOCUS_MS:-4000}"
export LENSIVO_VIRTUAL_PORTS="$link=VovereZarid"

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: press Start to watch the live focus views; close the window to end."
  "$app"
else
  shot="$build/demo.png"
  shoot "$shot" 9000 LENSIVO_DEMO_CAPTURE=1
  echo "demo: screenshot of the live focus views in $shot"
fi
