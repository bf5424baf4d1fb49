#!/usr/bin/env bash
# Installs what building quorvane needs on a fresh Debian machine (only what is missing). What the
# tests need comes from scripts/test.sh, and the checks that need more install it themselves.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" ${need[@]+"${need[@]}"}
