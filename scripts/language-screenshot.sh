#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# The README's picture of the window in German, docs/window-de.png, made by
# the program under Xvfb against lensivo-sim: the camera machine connected
# and capturing. The language comes from LANGUAGE, which the program's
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
echo "screenshot: $out"
