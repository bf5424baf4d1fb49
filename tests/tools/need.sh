# Sourced by the scripted checks: the commands a check needs, and how it ends when one is missing.
#
#   need COMMAND PACKAGE [COMMAND PACKAGE ...]
#
# Each COMMAND not on PATH is installed from its Debian PACKAGE with scripts/install-packages.sh
# when running as root. Otherwise the check ends with status 77, which ctest reports as skipped:
# a check that could not run must not read as passed. A failed install as root ends it with
# status 1, since that machine should have been able to set itself up.
skip_status=77

skip() {  # skip REASON: ends the check as skipped
  echo "SKIPPED: $1"
  exit "$skip_status"
}

need() {
  local missing=() packages=()
  while [ $# -ge 2 ]; do
    command -v "$1" >/dev/null || {
      missing+=("$1")
      packages+=("$2")
    }
    shift 2
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ]; then
    skip "${missing[*]} not found (install the packages ${packages[*]})"
  fi
  echo "     installing ${packages[*]} for ${missing[*]}"
  local installer log
  installer="$(dirname "${BASH_SOURCE[0]}")/../../scripts/install-packages.sh"
  log=$(mktemp)
  if ! bash "$installer" "${packages[@]}" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "FAIL installing ${packages[*]}"
    exit 1
  fi
  rm -f "$log"
  local command
  for command in "${missing[@]}"; do
    if ! command -v "$command" >/dev/null; then
      echo "FAIL $command still not found after installing ${packages[*]}"
      exit 1
    fi
  done
}
