#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Runs every libFuzzer program of a fuzz build (make fuzz) for a fixed time
# each, starting from its seeds and the kept crashes. New inputs it finds go
# to <build>/fuzz-corpus/<name>/, never into the tree. A crash, a failed check
# or a leak stops that target and fails the run; its input is kept as
# <build>/fuzz-artifacts/<name>/crash-…: copy it into fuzz/regressions/<name>/
# once fixed, so the test suite replays it from then on.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-20}
root="$(cd "$(dirname "$0")/.." && pwd)"
status=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  name=${name#fuzz_}
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts" "$root/fuzz/regressions/$name"
  echo "=== fuzz_$name for ${seconds}s"
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name" \
      >"$build/fuzz-$name.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$build/fuzz-$name.log" || true
  else
    status=1
    tail -n 60 "$build/fuzz-$name.log"
    echo "fuzz_$name FAILED; input kept in $artifacts/"
  fi
done
exit $status
