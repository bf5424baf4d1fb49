#!/usr/bin/env bash
# The case runner under --wine reruns once a case whose run printed nothing on either stream (a
# wine start-up that failed), and says how many it reran; a case that fails twice, or that failed
# with output, fails. A stand-in for wine plays the program: it fails silently for as many runs as
# its counter file says, then prints the expected line (its directory is passed in a WINE
# variable, which the runner hands on to wine).
#
#   bash tests/checks/wine_rerun.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
command -v python3 >/dev/null || { echo "python3 not found: skipped"; exit 77; }
source_dir=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# The stand-in: the first "silent" runs print nothing and end with status 1; "noisy" runs print a
# wrong line instead; after them the runs pass.
cat >fake_wine.sh <<'EOF'
#!/usr/bin/env bash
count=$(cat "$WINE_STAND_IN_DIR/silent")
if [ "$count" -gt 0 ]; then
  echo $((count - 1)) >"$WINE_STAND_IN_DIR/silent"
  exit 1
fi
if [ "$(cat "$WINE_STAND_IN_DIR/noisy")" = 1 ]; then
  printf 'wrong\r\n'
  exit 0
fi
printf 'hello\r\n'
EOF
cat >hello.cases <<'EOF'
=== prints hello
args:
--- stdout
hello
EOF
: >program.exe

# run_wine SILENT NOISY: the runner over the one case; its output in out, its status in status.
run_wine() {
  echo "$1" >silent
  echo "$2" >noisy
  WINE_STAND_IN_DIR=$tmp WINEPREFIX=$tmp/prefix python3 "$source_dir/tests/e2e/run_cases.py" \
    --wine "bash $tmp/fake_wine.sh" --binary program.exe --source-dir "$source_dir" \
    hello.cases >out 2>&1
  status=$?
}

run_wine 0 0
[ "$status" = 0 ] || fail "a passing case: status $status"$'\n'"$(cat out)"
grep -qx '0 cases rerun after a run that printed nothing' out ||
  fail "a passing case: no count of reruns"$'\n'"$(cat out)"

run_wine 1 0
[ "$status" = 0 ] || fail "one silent run: status $status"$'\n'"$(cat out)"
grep -qx '1 case rerun after a run that printed nothing' out ||
  fail "one silent run: not counted as rerun"$'\n'"$(cat out)"
grep -qx '1 passed, 0 failed' out || fail "one silent run: not passed on the rerun"$'\n'"$(cat out)"

run_wine 2 0
[ "$status" = 1 ] || fail "two silent runs: status $status, expected 1"$'\n'"$(cat out)"
grep -qx '0 passed, 1 failed' out || fail "two silent runs: not failed"$'\n'"$(cat out)"

run_wine 0 1
[ "$status" = 1 ] || fail "a run with wrong output: status $status, expected 1"$'\n'"$(cat out)"
grep -qx '0 cases rerun after a run that printed nothing' out ||
  fail "a run with wrong output was rerun"$'\n'"$(cat out)"

[ "$failed" = 0 ] && echo "wine rerun checks passed"
exit "$failed"
