#!/usr/bin/env bash
# Builds the program and dumps the example certificate. The set-up and build output goes to
# build/build.log and is shown only when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/build.log
echo "Building build/quorvane (log in $log)..." >&2
if ! {
  bash scripts/setup.sh &&
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release &&
    cmake --build build --target quorvane -j"$(nproc)"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed; its log is above and in $log." >&2
  exit 1
fi
build/quorvane data/examples/cert.der
