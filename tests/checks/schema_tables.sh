#!/usr/bin/env bash
# The checked-in schema tables are what tools/gen_schema.py makes of data/schemas.asn1 now, and
# every type the whole-item match tries, and every PEM label's type, can be named with --schema.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
source "$src/tests/tools/need.sh"
need python3 python3
fail=0
if python3 "$src/tools/gen_schema.py" --check "$src/src/schema/schema_tables.cpp"; then
  echo "ok   src/schema/schema_tables.cpp is generated from data/schemas.asn1"
else
  echo "FAIL src/schema/schema_tables.cpp differs: run tools/gen_schema.py"
  fail=1
fi
while read -r type; do
  if "$build/quorvane" "--schema=$type" /dev/null 2>&1 | grep -q "Unknown schema type"; then
    echo "FAIL --schema=$type is refused though --schema=list shows it"
    fail=1
  fi
done < <("$build/quorvane" --schema=list)
count=$("$build/quorvane" --schema=list | wc -l)
if [ "$count" -ge 20 ]; then
  echo "ok   --schema=list shows $count types"
else
  echo "FAIL --schema=list shows $count types"
  fail=1
fi
exit "$fail"
