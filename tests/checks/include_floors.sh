#!/usr/bin/env bash
# Every include in src/ runs down the floors: cli, decode, values, schema, config, output, core,
# findings, platform. The schema cursor stands below the walker that consults it and the value
# printers that show its named numbers, above the reporters of its findings.
# A file may include its own folder and any folder below it. The one loop allowed is the data's
# own: a BIT STRING's content may be an encapsulated item, walked again by the decoder.
set -euo pipefail
src="$2/src"
floors=(cli decode values schema config output core findings platform)
floor_of() {
  local i
  for i in "${!floors[@]}"; do
    [ "${floors[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
allowed_upward="values/bit_string.cpp decode/encapsulation.h"
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -n 's/.*#include "\([^"]*\)".*/\1/p' <<<"$line")
  rel=${file#"$src"/}
  from=$(floor_of "${rel%%/*}")
  to=$(floor_of "${target%%/*}")
  if [ "$from" -lt 0 ] || [ "$to" -lt 0 ]; then
    echo "unknown folder: $rel includes $target"
    bad=1
  elif [ "$to" -lt "$from" ] && [ "$allowed_upward" != "$rel $target" ]; then
    echo "include climbs: $rel includes $target"
    bad=1
  fi
done < <(grep -rn '#include "' "$src" --include='*.cpp' --include='*.h' | grep -v '^[^:]*/main\.cpp:' | sed 's/^\([^:]*\):[0-9]*:/\1:/')
exit "$bad"
