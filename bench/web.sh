#!/usr/bin/env bash
# The web viewer's speed beside the native program: builds the page (scripts/web.sh) and a native
# Release build in BUILD_DIR (default build-bench), makes the 1 KB certificate and the CRL of
# 200,000 entries of bench/gen_inputs.py, and times them in headless Chromium (bench/web_bench.js).
# Installs chromium and puppeteer-core (into BUILD_DIR/web-bench) when missing. ROUNDS= sets the
# number of CRL loads (default 5; the certificate is loaded four times as often).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
command -v chromium >/dev/null || bash scripts/install-packages.sh chromium
if [ ! -x "$build/quorvane" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" >/dev/null
fi
modules="$build/web-bench"
[ -f "$modules/node_modules/puppeteer-core/package.json" ] ||
  npm install --prefix "$modules" --no-audit --no-fund --loglevel=error puppeteer-core@24 >/dev/null
page=$(bash scripts/web.sh)
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
python3 - "$inputs" <<'PY'
import os, random, sys
sys.path.insert(0, "bench")
import gen_inputs
out = sys.argv[1]
with open(os.path.join(out, "crl.der"), "wb") as f:
    f.write(gen_inputs.crl(random.Random(20240301), 200000))
with open(os.path.join(out, "cert.der"), "wb") as f:
    f.write(gen_inputs.certificate(random.Random(20240302)))
PY
node bench/web_bench.js "$page" "$build/quorvane" "$inputs/cert.der" "$inputs/crl.der" "$modules/node_modules" "${ROUNDS:-5}"
