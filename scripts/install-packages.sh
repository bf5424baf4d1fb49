#!/usr/bin/env bash
# Installs the Debian packages named as arguments (the caller names only those that are missing).
# As root with apt-get; otherwise says what to install and fails.
set -euo pipefail
[ $# -gt 0 ] || exit 0
if [ "$(id -u)" = 0 ]; then
  # One install at a time: tests that install what they need may run side by side, and apt-get
  # refuses to start while another holds the package database.
  mkdir -p /run/lock
  exec 9>/run/lock/quorvane-install-packages.lock
  flock 9
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$@"
else
  echo "missing packages: $* (install them, e.g. sudo apt-get install $*)" >&2
  exit 1
fi
