#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Installs the Debian packages the build, the tests, the demo, the benchmarks,
# the Debian package (make package) and its checks (lintian, hardening-check
# from devscripts, reuse lint) need. Quick and quiet when everything is
# already there.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  qtbase5-dev libqt5serialport5-dev
  libopencv-core-dev libopencv-imgproc-dev
  xvfb xauth
  binutils srecord
  dpkg-dev file librsvg2-bin desktop-file-utils appstream
  lintian devscripts reuse
  clang libclang-rt-14-dev
  qttools5-dev qttools5-dev-tools qttranslations5-l10n
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
