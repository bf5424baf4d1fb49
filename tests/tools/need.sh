# Sourced by the scripted checks: the commands a check needs, and how it ends when one is missing.
#
#   need COMMAND PACKAGE [COMMAND PACKAGE ...]
#   need_python MODULE PACKAGE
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

install_packages() {  # install_packages PACKAGE...: as root; a failed install fails the check
  local installer log
  installer="$(dirname "${BASH_SOURCE[0]}")/../../scripts/install-packages.sh"
  log=$(mktemp)
  if ! bash "$installer" "$@" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "FAIL installing $*"
    exit 1
  fi
  rm -f "$log"
}

# need_python MODULE PACKAGE
#
# Sets python to a python3 that imports MODULE: the one on PATH, else the system's, which the
# Debian PACKAGE serves and which is installed, as root, when neither has the module; otherwise
# the check ends as skipped.
need_python() {
  local attempt candidate
  for attempt in 1 2; do
    for candidate in python3 /usr/bin/python3; do
      if command -v "$candidate" >/dev/null && "$candidate" -c "import $1" 2>/dev/null; then
        python=$candidate
        return 0
      fi
    done
    [ "$attempt" = 1 ] || break
    if [ "$(id -u)" != 0 ]; then
      skip "python3 module $1 not found (install the package $2)"
    fi
    echo "     installing $2 for the python3 module $1"
    install_packages "$2"
  done
  echo "FAIL python3 module $1 still not found after installing $2"
  exit 1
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
  install_packages "${packages[@]}"
  local command
  for command in "${missing[@]}"; do
    if ! command -v "$command" >/dev/null; then
      echo "FAIL $command still not found after installing ${packages[*]}"
      exit 1
    fi
  done
}
