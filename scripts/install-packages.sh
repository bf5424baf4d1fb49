#!/usr/bin/env bash
# Installs the Debian packages named as arguments (the caller names only those that are missing).
# As root with apt-get; otherwise says what to install and fails.
set -euo pipefail
[ $# -gt 0 ] || exit 0
if [ "$(id -u)" = 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
else
  echo "missing packages: $* (install them, e.g. sudo apt-get install $*)" >&2
  exit 1
fi
