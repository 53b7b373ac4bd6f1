#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Puts the licence line and the copyright line at the top of every source file
# that lacks them (after a #! line, where there is one), in the comment syntax
# of its language. Files already carrying them are left as they are, so it can
# be run again at any time, e.g. after a merge brought new files.
#
# Data files that cannot carry a comment (pictures, fuzz inputs, fixtures,
# Designer layouts…) are covered by .reuse/dep5 instead.
#
# Usage: scripts/add-spdx-headers.sh [--check]
#   --check  changes nothing; lists the files that lack a line and fails if any
set -euo pipefail
cd "$(dirname "$0")/.."

# Split so that this script does not carry the tags itself: the REUSE tool
# reads them wherever they stand.
tag=SPDX
licence_tag="$tag-License-Identifier:"
copyright_tag="$tag-FileCopyrightText:"
licence="$licence_tag GPL-3.0-or-later"
copyright="$copyright_tag $(date +%Y) The Lensivo authors"

has_shebang() {
  [ "$(head -c 2 "$1" | tr -d '\0')" = "#!" ]
}

# The comment opening of a file's language; nothing for a file that is not
# source.
comment_of() {
  case "$1" in
    *.cpp | *.h | *.h.in) echo "//" ;;
    *.1 | *.1.in) echo '.\"' ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | Makefile | *.sh | .clang-format | .gitignore | \
      */.gitignore | *.rules | *.desktop | packaging/postinst | packaging/postrm | .ci/*)
      echo "#"
      ;;
    *)
      # Any other script, known by its #! line.
      if has_shebang "$1"; then echo "#"; fi
      ;;
  esac
}

main() {
  local check=0
  case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *)
      echo "usage: $0 [--check]" >&2
      return 2
      ;;
  esac

  # Tracked files and new ones not yet added, without what git ignores
  # (builds); listed before the first one is rewritten.
  local files missing=() file comment head lines after
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)
  for file in "${files[@]}"; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    comment=$(comment_of "$file")
    [ -n "$comment" ] || continue
    # The header is the first lines; a tag further down is not one.
    head=$(head -n 4 "$file")
    lines=()
    [[ $head == *"$licence_tag"* ]] || lines+=("$comment $licence")
    [[ $head == *"$copyright_tag"* ]] || lines+=("$comment $copyright")
    [ ${#lines[@]} -gt 0 ] || continue
    missing+=("$file")
    [ "$check" -eq 0 ] || continue

    after=0
    if has_shebang "$file"; then after=1; fi
    {
      head -n "$after" "$file"
      printf '%s\n' "${lines[@]}"
      tail -n +"$((after + 1))" "$file"
    } >"$file.spdx-tmp"
    # Written back in place, so that the file keeps its mode (scripts stay
    # executable).
    cat "$file.spdx-tmp" >"$file"
    rm "$file.spdx-tmp"
  done

  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  elif [ "$check" -eq 1 ]; then
    echo "These source files lack the licence or the copyright line" \
      "(scripts/add-spdx-headers.sh adds them):" >&2
    printf '  %s\n' "${missing[@]}" >&2
    return 1
  fi
  printf 'added the header to %s\n' "${missing[@]}"
}

# On one line, so that bash has read it whole before main runs: the script
# gives itself the header too, and bash reads a script as it goes.
main "$@"; exit
