#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's picture of the Move Head panel, docs/move-panel.png, made by
# the program under Xvfb against lensivo-sim: a simulated camera machine
# with its world on the bed and the head moving in time, the panel opened
# and the head sent to X 120, Y 80 mm, photographed once it has arrived.
# Usage: scripts/move-screenshot.sh [BUILD_DIR] [OUTPUT]
set -euo pipefail
build=${1:-build}
out=${2:-docs/move-panel.png}
name="move screenshot"
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

start_sim "$work/tty" --family b --baud 921600 --world --motion

export HOME="$work" # the program's remembered places stay out of the picture
# 144 mm at 3000 mm/min take about three seconds.
shoot "$out" 6000 LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" LENSIVO_DEMO_MOVE=120,80
echo "move screenshot: $out"
