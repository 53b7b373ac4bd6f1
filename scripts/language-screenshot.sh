#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's pictures of the program in German, made under Xvfb against
# lensivo-sim: docs/window-de.png, the camera machine connected and
# capturing; docs/firmware-update-de.png, the firmware dialog half way
# through an update with stand-in images (its verdicts and stage are texts
# made below the window, shown in the window's language). The language comes from LANGUAGE, which the program's
# locale honours even where no German locale is installed.
# Usage: scripts/language-screenshot.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
out=docs/window-de.png
name=screenshot
# shellcheck source=scripts/simulator.sh
. "$(dirname "$0")/simulator.sh"

start_sim "$work/tty" --family b --camera-period 4000

export HOME="$work" # the program's remembered places stay out of the picture
shoot "$out" 6000 LANG=C.UTF-8 LANGUAGE=de LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" \
  LENSIVO_DEMO_CAPTURE=1
stop_sim

standin_firmware
start_sim "$work/tty" --family b --baud 921600
shoot docs/firmware-update-de.png 2500 LANG=C.UTF-8 LANGUAGE=de \
  LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" \
  LENSIVO_DEMO_FIRMWARE="$work/controller.mot,$work/module.bin"
echo "screenshots: $out docs/firmware-update-de.png"
