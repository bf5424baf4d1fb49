#!/usr/bin/env bash
# Dumps every file of the shared corpus (real, malformed, deeply nested, truncated and huge-length
# inputs) with default options, -e, -hh -t -a and -g. Each run must end with the summary line or
# one of the program's fatal messages (or the refusal of an input without a single item), within
# the time bound, with no sanitizer report.
#
#   bash tests/checks/corpus_run.sh BUILD_DIR SOURCE_DIR
#
# Works with the normal build and the sanitizer build alike (BUILD_DIR/quorvane).
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
source "$src/tests/tools/need.sh"
corpus="$src/../shared/corpus"
[ -d "$corpus" ] || skip "no corpus at $corpus"
corpus=$(cd "$corpus" && pwd)
export QUORVANE_BIN="$build/quorvane"
# Seconds per dump; the largest file (1.1 MiB) takes well under one even with sanitizers.
export QUORVANE_TIME_BOUND=${CORPUS_TIME_BOUND:-60}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QUORVANE_TMP=$tmp

# 0 when the last line written to standard error is the summary line or a fatal message.
ends_properly() {
  local err=$1 last
  last=$(grep -v '^$' "$err" | tail -n 1 || true)
  [[ "$last" =~ ^[0-9]+\ warnings?,\ [0-9]+\ errors?\.$ ]] && return 0
  [[ "$last" == "Error: Invalid data encountered at position "* ]] && return 0
  [[ "$last" == "Error: Object has bad length field, "* ]] && return 0
  [[ "$last" =~ ^Error:\ Object\ identifier\ length\ -?[0-9]+\ too\ large\.$ ]] && return 0
  [[ "$last" == "       Use --pem to read PEM or base64 text." ]] &&
    grep -q '^Error: This file appears to be a base64-encoded text file, not binary data\.$' "$err" &&
    return 0
  return 1
}
export -f ends_properly

# Checks one file under each option set; prints one line per failure.
check_file() {
  local file=$1 out err st status opts
  out=$(mktemp -p "$QUORVANE_TMP")
  err=$(mktemp -p "$QUORVANE_TMP")
  st=$(mktemp -p "$QUORVANE_TMP")
  for opts in "" "-e" "-hh -t -a" "-g"; do
    # shellcheck disable=SC2086
    { timeout "$QUORVANE_TIME_BOUND" "$QUORVANE_BIN" $opts "$file" 2>"$err"; echo $? >"$st"; } |
      tail -c 400 >"$out"
    status=$(cat "$st")
    if [ "$status" -eq 124 ]; then
      echo "FAIL [$opts] $file: no end within $QUORVANE_TIME_BOUND s"
    elif grep -q -E 'Sanitizer|runtime error:|^SUMMARY: ' "$err"; then
      echo "FAIL [$opts] $file: sanitizer report"
      sed 's/^/    /' "$err" | head -n 30
    elif ends_properly "$err"; then
      :
    elif [ "$status" -eq 1 ] && ! grep -q -v '^$' "$err" &&
      tail -n 1 "$out" | grep -q 'Error: Object contains more than 80 levels of nesting\.$'; then
      # The nesting stop is an error line in the dump itself, with nothing on standard error.
      :
    elif [ "$status" -eq 1 ] && ! grep -q -v '^$' "$err" &&
      [ "$(tail -n 1 "$out")" = "Nothing to read." ]; then
      # No item at all (an empty file, a first header cut short) is refused on standard output.
      :
    else
      echo "FAIL [$opts] $file: status $status, ends with: $(grep -v '^$' "$err" | tail -n 1)"
    fi
  done
  rm -f "$out" "$err" "$st"
}
export -f check_file

find "$corpus" -type f ! -name SOURCES.md -print0 | sort -z >"$tmp/files"
count=$(tr -cd '\0' <"$tmp/files" | wc -c)
xargs -0 -P "$(nproc)" -n 8 bash -c 'for f in "$@"; do check_file "$f"; done' _ <"$tmp/files" \
  >"$tmp/failures"
failed=$(grep -c '^FAIL' "$tmp/failures" || true)
cat "$tmp/failures"
echo "corpus run: $count files, 4 option sets each, $failed failed dumps"
[ "$failed" -eq 0 ]
