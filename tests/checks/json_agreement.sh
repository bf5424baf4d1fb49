#!/usr/bin/env bash
# --json renders the walk the text dump renders: for every file of the shared corpus and every
# input of the end-to-end cases, under the option sets both take (with -s, and --pem for PEM
# and base64 text), the JSON items, findings, fatal stops, summaries and exit statuses are those
# of the text dump, and every JSON line is strict JSON that the schema admits and jq reads (see
# tests/tools/json_agreement.py). Without the corpus the case inputs are still compared, and
# the check is then reported as skipped.
#
#   bash tests/checks/json_agreement.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
source "$src/tests/tools/need.sh"
need jq jq
need_python jsonschema python3-jsonschema
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$python" "$src/fuzz/case_seeds.py" "$tmp/cases" "$src"/tests/e2e/cases/*.cases >/dev/null
places=("$tmp/cases")
corpus="$src/../shared/corpus"
if [ -d "$corpus" ]; then
  places+=("$(cd "$corpus" && pwd)")
fi
"$python" "$src/tests/tools/json_agreement.py" "$build/quorvane" "$src/schema/quorvane.schema.json" \
  "${places[@]}"
[ -d "$corpus" ] || skip "no corpus at $corpus: only the case inputs were compared"
