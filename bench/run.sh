#!/usr/bin/env bash
# Benchmark: quorvane against openssl asn1parse and cat on large generated inputs.
#
#   bench/run.sh [BUILD_DIR]
#
# Builds quorvane (Release) in BUILD_DIR (default build-bench) unless it is there, generates the
# inputs in a temporary directory (removed at the end), times every command with hyperfine
# (medians of RUNS runs, default 5; the 1 GB file BIG_RUNS, default 3) and measures peak RSS
# with /usr/bin/time -v. Prints a table per file, the ratios quorvane/openssl and quorvane/cat,
# and the targets. FILES="crl small" limits the run to some of crl, small, octet and big.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-bench}
runs=${RUNS:-5}
big_runs=${BIG_RUNS:-3}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v openssl >/dev/null || need+=(openssl)
command -v python3 >/dev/null || need+=(python3)
bash scripts/install-packages.sh ${need[@]+"${need[@]}"}

if [ ! -x "$build/quorvane" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
q=$(cd "$build" && pwd)/quorvane

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "generating inputs in $tmp ..."
python3 bench/gen_inputs.py "$tmp"

# Median wall time in seconds of a command (run through the shell, output discarded). One warm-up
# run first, except for the 1 GB file, which stays in the page cache from the run before.
median() {
  local count=$1 cmd=$2 json="$tmp/h.json" warmup=1
  [ "$count" = "$big_runs" ] && [ "$name" = big ] && warmup=0
  hyperfine --style none --warmup "$warmup" --runs "$count" --export-json "$json" "$cmd" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
}

# Peak resident set size in KiB.
peak_rss() {
  /usr/bin/time -v bash -c "exec $1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

ratio() {
  python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print("%.3f" % (a / b if b > 0 else float("inf")))' "$1" "$2"
}

declare -A result
read -r -a files <<<"${FILES:-crl small octet big}"
declare -A label=([crl]="CRL, 200,000 entries" [small]="100 MB of small items"
  [octet]="50 MB OCTET STRING" [big]="1 GB indefinite-length SEQUENCE")

for name in "${files[@]}"; do
  f="$tmp/$name.der"
  n=$runs
  [ "$name" = big ] && n=$big_runs
  size=$(stat -c %s "$f")
  echo
  echo "== $name.der: ${label[$name]} ($size bytes), medians of $n runs"
  result[$name.dump]=$(median "$n" "$q $f >/dev/null 2>&1")
  result[$name.check]=$(median "$n" "$q -s $f >/dev/null 2>&1")
  result[$name.ossl_i]=$(median "$n" "openssl asn1parse -inform DER -i -in $f >/dev/null 2>&1")
  result[$name.ossl_noout]=$(median "$n" "openssl asn1parse -inform DER -noout -in $f >/dev/null 2>&1")
  result[$name.cat]=$(median "$n" "cat $f >/dev/null")
  result[$name.rss_dump]=$(peak_rss "$q $f >/dev/null 2>/dev/null")
  result[$name.rss_check]=$(peak_rss "$q -s $f 2>/dev/null")
  result[$name.rss_ossl]=$(peak_rss "openssl asn1parse -inform DER -i -in $f >/dev/null 2>/dev/null")
  printf '  %-48s %9s s\n' "quorvane FILE >/dev/null" "${result[$name.dump]}" \
    "quorvane -s FILE" "${result[$name.check]}" \
    "openssl asn1parse -inform DER -i -in FILE" "${result[$name.ossl_i]}" \
    "openssl asn1parse -inform DER -noout -in FILE" "${result[$name.ossl_noout]}" \
    "cat FILE >/dev/null" "${result[$name.cat]}"
  printf '  ratio quorvane / openssl -i:       %s\n' "$(ratio "${result[$name.dump]}" "${result[$name.ossl_i]}")"
  printf '  ratio quorvane -s / openssl -noout: %s\n' "$(ratio "${result[$name.check]}" "${result[$name.ossl_noout]}")"
  printf '  ratio quorvane / cat:               %s\n' "$(ratio "${result[$name.dump]}" "${result[$name.cat]}")"
  printf '  ratio quorvane -s / cat:            %s\n' "$(ratio "${result[$name.check]}" "${result[$name.cat]}")"
  printf '  peak RSS: quorvane %s KiB, quorvane -s %s KiB, openssl -i %s KiB\n' \
    "${result[$name.rss_dump]}" "${result[$name.rss_check]}" "${result[$name.rss_ossl]}"
done

echo
echo "== targets"
verdict() { if python3 -c "import sys; sys.exit(0 if $1 else 1)"; then echo met; else echo "NOT met"; fi; }
if [ -n "${result[crl.dump]:-}" ]; then
  crl_ratio=$(ratio "${result[crl.dump]}" "${result[crl.ossl_i]}")
  echo "  CRL dump at least 5x faster than openssl -i (ratio <= 0.2): $crl_ratio, $(verdict "$crl_ratio <= 0.2")"
fi
if [ -n "${result[small.check]:-}" ]; then
  check_ratio=$(ratio "${result[small.check]}" "${result[small.ossl_noout]}")
  echo "  -s on 100 MB at least as fast as openssl -noout (ratio <= 1): $check_ratio, $(verdict "$check_ratio <= 1.0")"
fi
max_rss=0
for name in "${files[@]}"; do
  for kind in rss_dump rss_check; do
    [ "${result[$name.$kind]}" -gt "$max_rss" ] && max_rss=${result[$name.$kind]}
  done
done
echo "  peak RSS under 4 MiB (4096 KiB) for every file: $max_rss KiB, $(verdict "$max_rss < 4096")"
