#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Checks that every folder of the program includes only its own and lower
# layers' headers, and that the simulator includes none of them. The build
# already refuses an upper layer's header (it is not on the include path);
# this says which line does it, and catches a header reached the long way.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(model job vision diagnostics connection streaming firmware behavior machine app)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  folder=${layers[$i]}
  allowed="${layers[*]:0:$((i + 1))}"
  while IFS= read -r line; do
    header=${line#*#include \"}
    header=${header%%\"*}
    top=${header%%/*}
    [[ $header == ui_* ]] && [[ $folder == app ]] && continue
    if [[ $header != */* ]] || [[ " $allowed " != *" $top "* ]]; then
      echo "layer violation: $line"
      status=1
    fi
  done < <(grep -rn '#include "' "$folder" || true)
done
if grep -rn '#include "' sim | grep -E '"(model|job|vision|diagnostics|connection|streaming|firmware|behavior|machine|app)/'; then
  echo "layer violation: the simulator includes the program's headers"
  status=1
fi
exit $status
