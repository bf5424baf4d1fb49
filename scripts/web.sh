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
# The page's reader of the program's JSON, compiled on its own: no C library but the allocator.
if ! emcc -O2 -std=c++17 -Wall -Wextra -Werror -mbulk-memory -fno-exceptions -fno-rtti -fno-builtin --no-entry \
     -sSTANDALONE_WASM=1 -sMALLOC=emmalloc -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
     -o build-wasm/reader.wasm web/reader.cpp >>"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "web build failed" >&2
  exit 1
fi
# The module's script inside a function whose text the page turns into its worker, and the
# reader's wasm in base64 beside it.
{
  echo '// The program compiled to WebAssembly (the wasm inside, in base64), wrapped for the viewer.'
  echo 'function quorvaneFactory() {'
  cat build-wasm/quorvane.js
  echo
  echo 'return createQuorvane;'
  echo '}'
  echo '// The viewer'"'"'s reader of the program'"'"'s JSON (web/reader.cpp), compiled to WebAssembly.'
  printf 'function quorvaneReaderWasm() {\n  return '"'"'%s'"'"';\n}\n' "$(base64 -w0 build-wasm/reader.wasm)"
} >build/web/quorvane.js
for file in web/*; do
  case $file in *.cpp) ;; *) cp "$file" build/web/ ;; esac
done
echo "$root/build/web/index.html"
