#!/usr/bin/env bash
# A stream is dumped exactly as a file: every case input under several option sets, through a
# pipe, a redirect, /dev/stdin, a FIFO and a producer that pauses (tests/tools/stream_as_file.py).
#
#   bash tests/checks/stream_as_file.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
command -v python3 >/dev/null || { echo "SKIPPED: python3 is missing"; exit 77; }
[ -e /dev/stdin ] || { echo "SKIPPED: no /dev/stdin here"; exit 77; }
exec python3 "$2/tests/tools/stream_as_file.py" "$1/quorvane" "$2"
