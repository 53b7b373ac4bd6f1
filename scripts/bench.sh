#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Runs every benchmark program in turn; each prints its own figures.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
status=0
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  # The soak takes minutes; it has its own entry point (make soak).
  [ "$(basename "$b")" = bench_soak ] && continue
  echo "=== $(basename "$b")"
  "$b" || status=1
  echo
done
exit $status
