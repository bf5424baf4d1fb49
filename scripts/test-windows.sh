#!/usr/bin/env bash
# Builds quorvane.exe for 64-bit Windows with MinGW-w64 in build-win/ and runs the end-to-end
# cases against it under wine. Installs the cross compiler and wine with apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-win

find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null; then
      command -v "$name"
      return
    fi
    # Debian's wine64 package keeps its loader and server outside PATH.
    if [ -x "/usr/lib/wine/$name" ]; then
      echo "/usr/lib/wine/$name"
      return
    fi
  done
}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v python3 >/dev/null || need+=(python3)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -n "$(find_tool wine64 wine)" ] || need+=(wine64)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
  else
    echo "missing packages: ${need[*]} (install them, e.g. sudo apt-get install ${need[*]})" >&2
    exit 1
  fi
fi
WINE=$(find_tool wine64 wine)
WINESERVER=$(find_tool wineserver64 wineserver)
if [ -z "$WINE" ] || [ -z "$WINESERVER" ]; then
  echo "wine is not usable: no wine64/wine or no wineserver found" >&2
  exit 1
fi

cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUORVANE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
# The helpers of the case table: a launcher that sets argument 0, a server of named pipes.
for helper in wine_launcher wine_pipe_server; do
  x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -municode -static \
    "tests/e2e/$helper.cpp" -o "$BUILD/$helper.exe"
done

# Linked statically: nothing but the system's own DLLs may be needed beside quorvane.exe.
if imports=$(x86_64-w64-mingw32-objdump -p "$BUILD/quorvane.exe" | sed -n 's/^\tDLL Name: //p') &&
  grep -viE '^(kernel32|msvcrt|user32|advapi32|ntdll)\.dll$' <<<"$imports"; then
  echo "quorvane.exe needs DLLs beyond the system's (above): not linked statically" >&2
  exit 1
fi

export WINEPREFIX="$PWD/$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A persistent server for the prefix, started here with no pipes attached: a server (and its
# services) started by the first case would hold that case's output pipes open for seconds.
mkdir -p "$WINEPREFIX"
"$WINESERVER" -p </dev/null >/dev/null 2>&1
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
# Creates the prefix on the first run (a few seconds), then only starts its services.
"$WINE" wineboot --init </dev/null >/dev/null 2>&1

python3 tests/e2e/run_cases.py --wine "$WINE" --launcher "$BUILD/wine_launcher.exe" \
  --pipe-server "$BUILD/wine_pipe_server.exe" --binary "$BUILD/quorvane.exe" --source-dir . \
  tests/e2e/cases/*.cases

# Inputs past 2 and 4 GiB as sparse files, read through the 64-bit seeks of the C runtime.
QUORVANE_WINE="$WINE" bash tests/checks/large_files.sh "$BUILD" . || {
  status=$?
  [ "$status" = 77 ] || exit "$status"
}
