# Shared by the install checks (sourced): result reporting, and a run of an installed quorvane on a
# certificate from an unrelated directory in an empty environment. Needs $tmp and sets $fail.
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
absent() {  # absent TEXT FILE...: true when the files exist and none holds TEXT
  local status=0
  grep -qF "$@" || status=$?
  test "$status" = 1
}

# make_certificate CN: writes $tmp/cert.der and makes $tmp/elsewhere, the unrelated directory.
make_certificate() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tmp/key.pem" \
    -subj "/CN=$1" -days 30 -outform DER -out "$tmp/cert.der" 2>/dev/null
  mkdir -p "$tmp/elsewhere"
}

# run NAME COMMAND...: runs the installed program on the certificate from the unrelated directory
# and checks that the database was found.
run() {
  local name=$1
  shift
  local out=$tmp/run.out err=$tmp/run.err status=0 failed_before=$fail
  fail=0
  (cd "$tmp/elsewhere" && "$@" "$tmp/cert.der") >"$out" 2>"$err" || status=$?
  check "$name: exit status 0" test "$status" = 0
  check "$name: the line for 2 5 4 3 names commonName" \
    grep -Eq '^ *[0-9]+ +[0-9]+: +OBJECT IDENTIFIER commonName \(2 5 4 3\)$' "$out"
  check "$name: no notice about a missing config file" absent "Cannot open config file" "$out" "$err"
  check "$name: summary without warnings or errors" grep -qx '0 warnings, 0 errors.' "$err"
  if [ "$fail" != 0 ]; then
    echo "--- stdout of $name"
    cat "$out"
    echo "--- stderr of $name"
    cat "$err"
  fi
  [ "$failed_before" = 0 ] || fail=1
}
