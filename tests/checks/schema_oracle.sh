#!/usr/bin/env bash
# The field names of --names agree with an independent decoder, the RFC modules of Debian's
# python3-pyasn1-modules: over every certificate, CRL, request, key, CMS, time-stamp, OCSP and
# PKCS #12 object of the shared corpus and of the end-to-end case inputs that it decodes as a
# top type, every (offset, component name) pair it gives is one `--json --schema=TYPE` gives and
# the other way round, and `--names` chooses that type on its own (see
# tests/tools/schema_oracle.py). Without the corpus the case inputs are still compared, and the
# check is then reported as skipped.
#
#   bash tests/checks/schema_oracle.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
source "$src/tests/tools/need.sh"
need_python pyasn1_modules python3-pyasn1-modules
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$python" "$src/fuzz/case_seeds.py" "$tmp/cases" "$src"/tests/e2e/cases/*.cases >/dev/null
places=("$tmp/cases")
corpus="$src/../shared/corpus"
if [ -d "$corpus" ]; then
  places+=("$(cd "$corpus" && pwd)")
fi
TMPDIR=$tmp "$python" "$src/tests/tools/schema_oracle.py" "$build/quorvane" "${places[@]}"
[ -d "$corpus" ] || skip "no corpus at $corpus: only the case inputs were compared"
