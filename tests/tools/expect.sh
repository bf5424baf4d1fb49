# The checks of the scripts in tests/checks that run the program by hand: sourced, after which
# each run leaves its status in $status and its output in the files out and err, and the script
# ends with `exit "$failed"`.
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# expect NAME STATUS WANTED-STDOUT WANTED-STDERR: compares the last run's results.
expect() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  if [ "$status" != "$want_status" ]; then
    fail "$name: status $status, expected $want_status"
  fi
  if [ "$(cat out)" != "$want_out" ]; then
    fail "$name: standard output was"$'\n'"$(cat out)"$'\n'"expected"$'\n'"$want_out"
  fi
  if [ "$(cat err)" != "$want_err" ]; then
    fail "$name: standard error was"$'\n'"$(cat err)"$'\n'"expected"$'\n'"$want_err"
  fi
}
