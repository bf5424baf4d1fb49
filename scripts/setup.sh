#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine (only what is missing).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v python3 >/dev/null || need+=(python3)
command -v openssl >/dev/null || need+=(openssl)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" ${need[@]+"${need[@]}"}
