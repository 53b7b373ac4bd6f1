#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's pictures of the status line and the firmware update dialog,
# made by the program under Xvfb against lensivo-sim:
#   docs/status-line.png      a camera machine with firmware 1.0.3, which the
#                             program tells the user to update;
#   docs/firmware-update.png  the firmware dialog half way through an update
#                             with stand-in images;
#   docs/status-line-diagnosis.png  no machine connected: a foreign device on
#                             a laser's port answers with a banner the
#                             program does not know, and the status line
#                             says so.
# Usage: scripts/doors-screenshots.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
name=screenshots
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

export HOME="$work" # the program's remembered places stay out of the picture
description=VovereZarid # the USB description the port is listed with
start_sim "$work/tty" --family b --baud 921600 --firmware-version 1.0.3
shoot docs/status-line.png 4000 LENSIVO_VIRTUAL_PORTS="$work/tty=$description"
stop_sim

standin_firmware
start_sim "$work/tty" --family b --baud 921600 --firmware-version 1.1.0
shoot docs/firmware-update.png 2500 LENSIVO_VIRTUAL_PORTS="$work/tty=$description" \
  LENSIVO_DEMO_FIRMWARE="$work/controller.mot,$work/module.bin"
stop_sim

# A device that is no laser engraver, on a port described like a family-A
# machine's: it greets with a banner of its own.
description="STM32 Virtual ComPort"
start_sim "$work/tty" --family a --baud 115200 --name Marlin --firmware-version 2.1
shoot docs/status-line-diagnosis.png 3000 LENSIVO_VIRTUAL_PORTS="$work/tty=$description"
stop_sim
echo "screenshots: docs/status-line.png docs/firmware-update.png docs/status-line-diagnosis.png"
