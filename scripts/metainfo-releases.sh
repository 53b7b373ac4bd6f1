#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Writes the AppStream metainfo with its <releases> taken from the Debian
# changelog, so that the release history is written once: every changelog
# entry becomes a release (newest first, as both keep them) with its date and
# its items as the release notes. The build runs it; the package carries both.
#
# Usage: scripts/metainfo-releases.sh CHANGELOG METAINFO OUTPUT VERSION
#   METAINFO holds the line "<!-- releases: from the changelog -->" where the
#   releases go; VERSION is the project's, which the newest entry must carry.
set -euo pipefail
changelog=$1
metainfo=$2
output=$3
version=$4
marker='<!-- releases: from the changelog -->'

newest=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
if [ "$newest" != "$version" ]; then
  echo "$changelog: the newest entry is for version '$newest', the project's version is" \
    "$version: add an entry for it" >&2
  exit 1
fi
grep -qF "$marker" "$metainfo" || {
  echo "$metainfo: no line '$marker' to put the releases at" >&2
  exit 1
}

releases=$(
  awk '
    function escape(text) {
      gsub(/&/, "\\&amp;", text)
      gsub(/</, "\\&lt;", text)
      gsub(/>/, "\\&gt;", text)
      return text
    }
    function flush() {
      if (item != "") items = items "          <li>" escape(item) "</li>\n"
      item = ""
    }
    # "lensivo (0.0.4) unstable; urgency=medium" opens an entry.
    /^[a-z0-9][a-z0-9.+-]* \(/ {
      version = $2
      gsub(/[()]/, "", version)
      items = ""
      item = ""
      next
    }
    /^  \* / { flush(); item = substr($0, 5); next }
    # A continued item.
    /^    [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
    # " -- Name <address>  Wed, 16 Dec 2026 04:18:19 +0000" closes it.
    /^ -- / {
      flush()
      split(substr($0, index($0, ">  ") + 3), when, " ")
      month = (index("JanFebMarAprMayJunJulAugSepOctNovDec", when[3]) + 2) / 3
      printf "    <release version=\"%s\" date=\"%04d-%02d-%02d\">\n", version, when[4], month, when[2]
      if (items != "")
        printf "      <description>\n        <ul>\n%s        </ul>\n      </description>\n", items
      print "    </release>"
    }
  ' "$changelog"
)
[ -n "$releases" ] || {
  echo "$changelog: no entry read" >&2
  exit 1
}

# Handed over through the environment: awk -v would read backslashes as escapes.
marker=$marker releases=$releases awk '
  index($0, ENVIRON["marker"]) {
    print "  <releases>"
    print ENVIRON["releases"]
    print "  </releases>"
    next
  }
  { print }
' "$metainfo" >"$output.tmp"
mv "$output.tmp" "$output"
