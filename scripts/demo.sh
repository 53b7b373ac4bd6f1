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
sim="$build/sim/lensivo-sim"
app="$build/lensivo"
for program in "$sim" "$app"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is not built (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
simpid=""
cleanup() {
  if [ -n "$simpid" ]; then
    kill "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

link="$work/ttyVovereZarid"
"$sim" --family b --link "$link" --camera-period "${LENSIVO_DEMO_FOCUS_MS:-4000}" \
  >"$work/sim.log" 2>&1 &
simpid=$!
# The link appears once the simulator has encoded its camera pictures.
for _ in $(seq 1 600); do
  [ -e "$link" ] && break
  if ! kill -0 "$simpid" 2>/dev/null; then
    cat "$work/sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$link" ]; then
  echo "demo: the simulator did not come up" >&2
  exit 1
fi
export LENSIVO_VIRTUAL_PORTS="$link=VovereZarid"

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: press Start to watch the live focus views; close the window to end."
  "$app"
else
  shot="$build/demo.png"
  rm -f "$shot"
  LENSIVO_DEMO_CAPTURE=1 LENSIVO_SCREENSHOT="$shot" LENSIVO_SCREENSHOT_AFTER_MS=9000 \
    timeout --kill-after=10s 120s xvfb-run -a -s "-screen 0 1280x1024x24" "$app"
  if [ ! -s "$shot" ]; then
    echo "demo: no screenshot was written" >&2
    exit 1
  fi
  echo "demo: screenshot of the live focus views in $shot"
fi
