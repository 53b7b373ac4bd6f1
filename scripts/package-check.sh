#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Builds the Debian package, has lintian check it, installs it, checks what it
# brought (the two programs from /usr/bin and their hardening, the desktop
# entry, the metainfo and its releases, the udev rule, the icons, the man
# pages, the copyright and the changelog) and removes it again. Needs root or
# sudo.
#
# Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

make --no-print-directory package BUILD_DIR="$build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/lensivo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package-check: $deb was not built" >&2; exit 1; }

fail() {
  echo "package-check: $*" >&2
  exit 1
}

echo "package-check: $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# dpkg-shlibdeps found the Qt and OpenCV libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt5widgets5 libqt5serialport5 libopencv-imgproc; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# Debian's own checker: informational tags are shown, an error or a warning
# fails.
allow_root=()
[ "$(id -u)" -eq 0 ] && allow_root=(--allow-root)
lintian --display-info --fail-on error,warning "${allow_root[@]}" "$deb" ||
  fail "lintian reports an error or a warning"

app=com.lensivo.Lensivo
doc=/usr/share/doc/lensivo
files=(
  /usr/bin/lensivo
  /usr/bin/lensivo-sim
  /usr/share/applications/$app.desktop
  /usr/share/metainfo/$app.metainfo.xml
  /usr/lib/udev/rules.d/60-lensivo.rules
  /usr/share/icons/hicolor/scalable/apps/lensivo.svg
  /usr/share/man/man1/lensivo.1.gz
  /usr/share/man/man1/lensivo-sim.1.gz
  $doc/copyright
  $doc/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  files+=("/usr/share/icons/hicolor/${size}x${size}/apps/lensivo.png")
done

installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq lensivo >/dev/null || true
  fi
}
trap cleanup EXIT

# apt-get takes a path (with a slash) as a package file rather than a name.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$(realpath "$deb")" >/dev/null
installed=1

for file in "${files[@]}"; do
  [ -f "$file" ] || fail "$file is missing"
done
for size in 16 48 256; do
  file -b "/usr/share/icons/hicolor/${size}x${size}/apps/lensivo.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}px icon is not a $size px PNG"
done

# Both programs answer without a display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/lensivo --version)" = "lensivo $version" ] ||
  fail "/usr/bin/lensivo --version does not print lensivo $version"
[ "$(/usr/bin/lensivo-sim --version)" = "lensivo-sim $version" ] ||
  fail "/usr/bin/lensivo-sim --version does not print lensivo-sim $version"
/usr/bin/lensivo --help | grep -q -- '--version' || fail "lensivo --help lists no --version"

# Both built with Debian's hardening (the control-flow line is about CPU
# features this toolchain does not enable).
hardening_lines=("Position Independent Executable" "Stack protected" "Fortify Source functions"
  "Read-only relocations" "Immediate binding")
# lensivo-sim is compiled fortified as well, but each libc call in it that
# fortify could check has a bound the compiler proves in range (glibc then
# calls the plain function: its reads into stack buffers, its poll) or one it
# cannot know (heap memory copied as a std::vector or QList grows): no checked
# call is left, and hardening-check, which looks for checked calls, says no.
# That answer is taken when every source of the simulator was compiled with
# the flag.
sim_fortified() {
  local commands
  commands=$(grep -E '"command": .* -c [^ ]*/sim/[^/ ]*\.cpp"' "$build/compile_commands.json")
  [ -n "$commands" ] && ! grep -qv -- '-D_FORTIFY_SOURCE=2' <<<"$commands"
}
for program in lensivo lensivo-sim; do
  report=$(hardening-check --nocfprotection "/usr/bin/$program") || true
  echo "$report"
  for line in "${hardening_lines[@]}"; do
    grep -q "^ $line: yes" <<<"$report" && continue
    if [ "$program" = lensivo-sim ] && [ "$line" = "Fortify Source functions" ] &&
      grep -qF " $line: no, only unprotected functions found!" <<<"$report" && sim_fortified; then
      echo "package-check: lensivo-sim has no call left for fortify to check; compiled with it"
      continue
    fi
    fail "/usr/bin/$program: '$line' is not yes"
  done
done

desktop-file-validate "/usr/share/applications/$app.desktop"
# The upper-case letters in the id are the reverse domain name's, kept: the id
# names the desktop file and the metainfo, which software centres know it by.
metainfo=/usr/share/metainfo/$app.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" | tee "$build/appstream.log"
if grep -E '^[EWIP]: ' "$build/appstream.log" | grep -v ' cid-contains-uppercase-letter '; then
  fail "appstreamcli reports more about $metainfo than the upper-case letters in its id"
fi
# Its releases are the changelog's entries, newest first, each with its date.
changelog=$(mktemp)
zcat "$doc/changelog.gz" >"$changelog"
entries=$(dpkg-parsechangelog -l "$changelog" --all --format rfc822 |
  awk '/^Version: /{ version = $2 } /^Date: /{ print version, $3, $4, $5 }' |
  while read -r entry day month year; do echo "$entry $(date -u -d "$day $month $year" +%F)"; done)
rm "$changelog"
releases=$(sed -n 's/^ *<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$metainfo")
[ -n "$entries" ] && [ "$releases" = "$entries" ] ||
  fail "the metainfo's releases ($releases) are not the changelog's entries ($entries)"
[ "${entries%% *}" = "$version" ] || fail "the changelog's newest entry is not for $version"

rule=/usr/lib/udev/rules.d/60-lensivo.rules
for product in "STM32 Virtual ComPort" "VovereZarid"; do
  grep -F "ATTRS{product}==\"$product\"" "$rule" | grep -F 'TAG+="uaccess"' |
    grep -qF 'ENV{ID_MM_DEVICE_IGNORE}="1"' ||
    fail "$rule does not give \"$product\" uaccess and ID_MM_DEVICE_IGNORE"
done

for page in lensivo lensivo-sim; do
  zcat "/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH .*Lensivo $version" ||
    fail "the man page of $page does not carry version $version"
done

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq lensivo >/dev/null
installed=0
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file is still there after the removal"
done
echo "package-check: installed, checked and removed $deb"
