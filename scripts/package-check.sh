#!/usr/bin/env bash
# Builds the Debian package, installs it, checks what it brought (the two
# programs from /usr/bin, the desktop entry, the metainfo, the udev rule, the
# icons and the man pages) and removes it again. Needs root or sudo.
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

app=com.lensivo.Lensivo
files=(
  /usr/bin/lensivo
  /usr/bin/lensivo-sim
  /usr/share/applications/$app.desktop
  /usr/share/metainfo/$app.metainfo.xml
  /usr/lib/udev/rules.d/60-lensivo.rules
  /usr/share/icons/hicolor/scalable/apps/lensivo.svg
  /usr/share/man/man1/lensivo.1.gz
  /usr/share/man/man1/lensivo-sim.1.gz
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

desktop-file-validate "/usr/share/applications/$app.desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$app.metainfo.xml"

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
