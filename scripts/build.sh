#!/usr/bin/env bash
# Installs the build tools when missing, then configures and builds quorvane in build/ (Release),
# with its tests where GoogleTest and python3 are installed (scripts/test.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j"$(nproc)"
