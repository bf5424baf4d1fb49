#!/usr/bin/env bash
# Builds the web viewer: the program compiled to WebAssembly with Debian's emscripten, and the
# page of web/ around it, into build/web/ (index.html with its script, styles and worker; relative
# paths only, so it works opened from disk and served by any static server). Installs emscripten
# with apt-get when it is missing (as root). The compiler's work is in build-wasm/, its log in
# build-wasm/build.log, shown only when the build fails. Prints where the page is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
command -v emcc >/dev/null || bash scripts/install-packages.sh emscripten
# Debian's emscripten finds its node modules (acorn) there, whatever node comes first on PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p build-wasm/tmp build/web
export TMPDIR="$root/build-wasm/tmp"
log=build-wasm/build.log
if ! { emcmake cmake -S . -B build-wasm -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF &&
       cmake --build build-wasm -j"${JOBS:-$(nproc)}"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "web build failed" >&2
  exit 1
fi
# The module's script inside a function whose text the page turns into its worker.
{
  echo '// The program compiled to WebAssembly (the wasm inside, in base64), wrapped for the viewer.'
  echo 'function quorvaneFactory() {'
  cat build-wasm/quorvane.js
  echo
  echo 'return createQuorvane;'
  echo '}'
} >build/web/quorvane.js
cp web/* build/web/
echo "$root/build/web/index.html"
