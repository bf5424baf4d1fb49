#!/usr/bin/env bash
# The web viewer in a real browser: builds the page (scripts/web.sh), makes the inputs, checks the
# page's reader of the program's JSON in node (tests/web/reader_test.js), and drives headless
# Chromium with puppeteer-core through tests/web/viewer_test.js, which holds the page to the
# console program of BUILD_DIR.
#
#   bash tests/web/run.sh BUILD_DIR SOURCE_DIR
#
# Installs what is missing when run as root: emscripten and chromium with apt-get, puppeteer-core
# with npm into BUILD_DIR/web-tests (it downloads no browser). Elsewhere a missing piece skips the
# test (status 77). The screenshot of the README is written to BUILD_DIR/web-tests/viewer.png;
# QUORVANE_SCREENSHOT=PATH writes it there instead.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/tests/tools/need.sh"
need openssl openssl python3 python3

missing=()
command -v emcc >/dev/null || missing+=(emscripten)
command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || skip "missing ${missing[*]} (install them to run the browser tests)"
  install_packages "${missing[@]}"
fi

work="$build/web-tests"
mkdir -p "$work"
if [ ! -f "$work/node_modules/puppeteer-core/package.json" ]; then
  if ! npm install --prefix "$work" --no-audit --no-fund --loglevel=error puppeteer-core@24 >"$work/npm.log" 2>&1; then
    cat "$work/npm.log"
    echo "FAIL installing puppeteer-core"
    exit 1
  fi
fi

page=$(bash "$source_dir/scripts/web.sh")

inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
python3 "$source_dir/tests/web/make_inputs.py" "$inputs"

corpus="$source_dir/../shared/corpus"
[ -d "$corpus" ] || corpus=""
# The page's reader of the JSON, in node, against JSON.parse of the same output.
node "$source_dir/tests/web/reader_test.js" "$source_dir/web/worker.js" "$(dirname "$page")/quorvane.js" \
  "$build/quorvane" "$inputs"/* \
  ${corpus:+"$corpus"/malformed/*}
exec node "$source_dir/tests/web/viewer_test.js" --page "$page" --binary "$build/quorvane" \
  --inputs "$inputs" --corpus "$corpus" --node-modules "$work/node_modules" \
  --screenshot "${QUORVANE_SCREENSHOT:-$work/viewer.png}"
