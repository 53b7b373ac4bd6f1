# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# What the scripts that run the program against lensivo-sim share (make demo
# and the README's pictures). Sourced, not run, after setting:
#   build  the build folder;
#   name   how the script's messages begin.
# Gives $sim and $app (both checked to be built), $work (a fresh folder),
# start_sim, stop_sim and shoot. When the script ends, for whatever reason,
# the simulator is stopped and $work removed.

sim="$build/sim/lensivo-sim"
app="$build/lensivo"
for program in "$sim" "$app"; do
  if [ ! -x "$program" ]; then
    echo "$name: $program is not built (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
simpid=""
stop_sim() {
  if [ -n "$simpid" ]; then
    kill "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
    simpid=""
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT

# start_sim LINK OPTION...: the machine the simulator's options describe, on
# the pseudo-terminal LINK. The link appears once the simulator is ready (a
# camera machine first encodes its pictures), so this waits for it.
start_sim() {
  local link=$1
  shift
  rm -f "$link"
  "$sim" --link "$link" "$@" >"$work/sim.log" 2>&1 &
  simpid=$!
  for _ in $(seq 1 600); do
    [ -e "$link" ] && return 0
    if ! kill -0 "$simpid" 2>/dev/null; then
      cat "$work/sim.log" >&2
      break
    fi
    sleep 0.1
  done
  echo "$name: the simulator did not come up" >&2
  exit 1
}

# shoot OUTPUT AFTER_MS [VAR=VALUE...]: the program under a virtual display,
# with the environment given, writes a screenshot of its windows to OUTPUT
# AFTER_MS after it starts, and ends; at the latest after $shoot_limit
# (default two minutes).
shoot() {
  local out=$1 after=$2
  shift 2
  mkdir -p "$(dirname "$out")"
  rm -f "$out"
  env LENSIVO_SCREENSHOT="$out" LENSIVO_SCREENSHOT_AFTER_MS="$after" "$@" \
    timeout --kill-after=10s "${shoot_limit:-120s}" xvfb-run -a -s "-screen 0 1280x1024x24" "$app"
  if [ ! -s "$out" ]; then
    echo "$name: $out not written" >&2
    exit 1
  fi
}

# standin_firmware: stand-in firmware images for the update dialog, 96 KiB of
# controller data as S-records ($work/controller.mot) and 400 KB of module
# ($work/module.bin); the same bytes every time.
standin_firmware() {
  python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rnd = random.Random(7)
lines = []
def rec(kind, addr, data, alen):
    body = bytes([alen + len(data) + 1]) + addr.to_bytes(alen, "big") + data
    return "S%d%s%02X" % (kind, body.hex().upper(), (~sum(body)) & 0xFF)
lines.append(rec(0, 0, b"stand-in", 2))
for i in range(0, 96 * 1024, 32):
    lines.append(rec(3, 0x08004000 + i, bytes(rnd.randrange(256) for _ in range(32)), 4))
lines.append(rec(7, 0x08004000, b"", 4))
open(os.path.join(work, "controller.mot"), "w").write("\r\n".join(lines) + "\r\n")
open(os.path.join(work, "module.bin"), "wb").write(bytes(rnd.randrange(256) for _ in range(400000)))
PY
}
