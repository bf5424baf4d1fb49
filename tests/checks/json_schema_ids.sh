#!/usr/bin/env bash
# The JSON schema names every finding of the program's table, with its severity and whether it
# stops a run, and no other.
#
#   bash tests/checks/json_schema_ids.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
src=$(cd "$2" && pwd)
python3 "$src/tests/tools/schema_finding_ids.py" "$src/schema/quorvane.schema.json" \
  "$src/src/findings/findings.cpp"
