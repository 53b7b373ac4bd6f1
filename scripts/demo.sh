#!/usr/bin/env bash
# Starts the program. (The machine simulator joins it once it exists.)
set -euo pipefail
build=${1:-build}
exec "./$build/lensivo"
