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
sim="$build/sim/lensivo-sim"
app="$build/lensivo"
out=docs/window-de.png
work=$(mktemp -d)
simpid=""
trap '[ -n "$simpid" ] && { kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; }; rm -rf "$work"' EXIT

"$sim" --link "$work/tty" --family b --camera-period 4000 >"$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 1 600); do
  [ -e "$work/tty" ] && break
  sleep 0.1
done
[ -e "$work/tty" ] || { echo "screenshot: the simulator did not come up" >&2; exit 1; }

export HOME="$work" # the program's remembered places stay out of the picture
env LANG=C.UTF-8 LANGUAGE=de LENSIVO_VIRTUAL_PORTS="$work/tty=VovereZarid" \
  LENSIVO_DEMO_CAPTURE=1 LENSIVO_SCREENSHOT="$out" LENSIVO_SCREENSHOT_AFTER_MS=6000 \
  timeout --kill-after=10s 120s xvfb-run -a -s "-screen 0 1280x1024x24" "$app"
[ -s "$out" ] || { echo "screenshot: $out not written" >&2; exit 1; }
echo "screenshot: $out"
