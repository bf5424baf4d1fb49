#!/usr/bin/env bash
# Installs what the tests need (only what is missing), builds quorvane and its tests, and runs
# every test. The checks that need groff, man-db or dpkg-dev install them themselves when run as
# root, and are reported as skipped otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
command -v python3 >/dev/null || need+=(python3)
command -v openssl >/dev/null || need+=(openssl)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The JSON check: jq, and the schema validator for python3 (Debian's serves /usr/bin/python3).
command -v jq >/dev/null || need+=(jq)
python3 -c 'import jsonschema' 2>/dev/null || /usr/bin/python3 -c 'import jsonschema' 2>/dev/null ||
  need+=(python3-jsonschema)
bash scripts/install-packages.sh ${need[@]+"${need[@]}"}
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
