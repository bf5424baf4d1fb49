#!/usr/bin/env bash
# Instruction counts (valgrind --tool=callgrind, the same on every run) of the dump and the check
# for two builds of quorvane, with the ratio of the second to the first.
#
#   bench/callgrind.sh REFERENCE [CANDIDATE]
#
# REFERENCE and CANDIDATE are each a quorvane binary or a commit (built Release with
# bench/build_commit.sh); CANDIDATE defaults to a Release build of the working tree in
# build-bench. The inputs, made with bench/gen_inputs.py in a temporary directory: a CRL of
# 100,000 entries (dumped), SMALL_MB (default 10) MB of small items (checked with -s, and also
# dumped) and the 1 KB certificate (dumped: start-up and the database read included).
# CASES="crl small" limits the run to some of crl, small, small_dump, cert, and crl_json,
# crl_check, crl_der, small_der (the CRL with --json, -s and --der -s; the small items with
# --der -s), which are counted only when named. JOBS (default 6)
# counts run in parallel. KEEP=PREFIX keeps the callgrind files as PREFIX.ref.CASE.out and
# PREFIX.cand.CASE.out (for callgrind_annotate).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: bench/callgrind.sh REFERENCE [CANDIDATE]" >&2; exit 2; }
command -v valgrind >/dev/null || bash scripts/install-packages.sh valgrind

# A binary as given, or the build of a commit.
binary() {
  if [ -x "$1" ] && [ -f "$1" ]; then
    (cd "$(dirname "$1")" && echo "$PWD/$(basename "$1")")
  else
    bench/build_commit.sh "$1"
  fi
}

ref=$(binary "$1")
if [ $# -eq 2 ]; then
  cand=$(binary "$2")
else
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-bench -j"${JOBS:-6}" --target quorvane >/dev/null
  cand=$PWD/build-bench/quorvane
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp" "${SMALL_MB:-10}" <<'PY'
import os, random, sys
sys.path.insert(0, "bench")
import gen_inputs
out, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240301)
open(os.path.join(out, "crl.der"), "wb").write(gen_inputs.crl(rng, 100000))
open(os.path.join(out, "small.der"), "wb").write(gen_inputs.small_items_file(rng, mb * 1000 * 1000))
open(os.path.join(out, "cert.der"), "wb").write(gen_inputs.certificate(random.Random(20240302)))
PY

declare -A args=([crl]="crl.der" [small]="-s small.der" [small_dump]="small.der" [cert]="cert.der"
  [crl_json]="--json crl.der" [crl_check]="-s crl.der" [crl_der]="--der -s crl.der"
  [small_der]="--der -s small.der")
declare -A input=([crl]=crl [small]=small [small_dump]=small [cert]=cert [crl_json]=crl
  [crl_check]=crl [crl_der]=crl [small_der]=small)
declare -A opts=([small]="-s" [crl_json]="--json" [crl_check]="-s" [crl_der]="--der -s"
  [small_der]="--der -s")
read -r -a cases <<<"${CASES:-crl small small_dump cert}"

# Runs one count in the background; its total goes to $tmp/WHICH.CASE.
count() {
  local which=$1 bin=$2 case=$3
  # shellcheck disable=SC2086
  local -a options=()
  read -r -a options <<<"${opts[$case]:-}"
  valgrind --tool=callgrind --callgrind-out-file="$tmp/$which.$case.out" "$bin" \
    ${options[@]+"${options[@]}"} "$tmp/${input[$case]}.der" >/dev/null 2>"$tmp/$which.$case.log" || true
  [ -n "${KEEP:-}" ] && cp "$tmp/$which.$case.out" "$KEEP.$which.$case.out"
  awk '/^summary:/ {print $2}' "$tmp/$which.$case.out" >"$tmp/$which.$case"
}

jobs_max=${JOBS:-6}
for case in "${cases[@]}"; do
  for which in ref cand; do
    bin=$ref
    [ "$which" = cand ] && bin=$cand
    while [ "$(jobs -r | wc -l)" -ge "$jobs_max" ]; do sleep 0.2; done
    count "$which" "$bin" "$case" &
  done
done
wait

echo "reference: $ref"
echo "candidate: $cand"
printf '%-36s %16s %16s %8s\n' "run" "reference Ir" "candidate Ir" "ratio"
for case in "${cases[@]}"; do
  a=$(cat "$tmp/ref.$case")
  b=$(cat "$tmp/cand.$case")
  printf '%-36s %16s %16s %8s\n' "quorvane ${args[$case]}" "$a" "$b" \
    "$(python3 -c 'import sys; print("%.3f" % (int(sys.argv[2]) / int(sys.argv[1])))' "$a" "$b")"
done
