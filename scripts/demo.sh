#!/usr/bin/env bash
# Builds quorvane and dumps the example certificate.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/quorvane data/examples/cert.der
