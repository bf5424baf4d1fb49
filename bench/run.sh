#!/usr/bin/env bash
# Benchmark: quorvane against openssl asn1parse, cat, /bin/true and a floor program on generated
# inputs.
#
#   bench/run.sh [BUILD_DIR]
#
# Builds quorvane (Release) in BUILD_DIR (default build-bench) unless it is there, and the floor
# program (bench/floor.c: maps the file, walks every header, touches every content octet once)
# beside it; generates the inputs in a temporary directory (removed at the end). The commands of
# one table are timed interleaved with hyperfine: ROUNDS rounds (default 5; the 1 GB file
# BIG_ROUNDS, default 3), in each of which every command runs once (the 1 KB certificate
# STARTUP_RUNS times, default 40), one warm-up in the first round except for the 1 GB file; the
# figure is the median over all rounds. Peak RSS with /usr/bin/time -v. Prints a table per file,
# the ratios and the targets. FILES="cert crl small" limits the run to some of cert, crl, small,
# octet, big and files (1,000 copies of the certificate in one run against one of them). The CRL is
# also dumped, and the small items checked, from a pipe on standard input (`cat FILE | quorvane -`,
# through sh).
# On the CRL and the small items also quorvane --der -s beside -s; on the CRL quorvane --json beside
# the dump, and on every large input the peak RSS of --json. On the CRL also quorvane --names (its
# first pass over the headers included) beside the dump, -s --schema=CertificateList beside -s, and
# the peak RSS of --names.
#
# BASE=COMMIT (or BASE=PATH of a quorvane binary) also times a second build, the commit built
# Release by bench/build_commit.sh: each table's quorvane commands run again with it, interleaved
# in the same rounds, and the table ends with the ratio of this build to the base for each, so
# that a regression shows as a ratio above 1. The targets then include the 1 KB certificate no
# slower than the base.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${ROUNDS:-5}
big_rounds=${BIG_ROUNDS:-3}
startup_runs=${STARTUP_RUNS:-40}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v openssl >/dev/null || need+=(openssl)
command -v python3 >/dev/null || need+=(python3)
command -v cc >/dev/null || need+=(gcc)
bash scripts/install-packages.sh ${need[@]+"${need[@]}"}

if [ ! -x "$build/quorvane" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
q=$(cd "$build" && pwd)/quorvane
floor=$(cd "$build" && pwd)/floor
base=""
if [ -n "${BASE:-}" ]; then
  if [ -x "$BASE" ] && [ -f "$BASE" ]; then
    base=$(cd "$(dirname "$BASE")" && pwd)/$(basename "$BASE")
  else
    base=$(bench/build_commit.sh "$BASE" 2>/dev/null)
  fi
  echo "base: $BASE ($base)"
fi
if [ ! -x "$floor" ] || [ bench/floor.c -nt "$floor" ]; then
  cc -O2 -o "$floor" bench/floor.c
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "generating inputs in $tmp ..."
python3 bench/gen_inputs.py "$tmp"

declare -A result

# `cat FILE | quorvane [OPTIONS] -` as one command for the timer.
printf '#!/bin/sh\nf=$1\nshift\ncat "$f" | "$@" -\n' >"$tmp/piped.sh"

# Times commands interleaved and stores the median of each in result[FILE.KEY]. Arguments: runs
# per round, then KEY COMMAND pairs (a command is split at blanks, no shell; its output is
# discarded).
time_interleaved() {
  local per_round=$1 count=$rounds warmup=1 round i
  shift
  local -a keys=() commands=()
  while [ $# -gt 0 ]; do
    keys+=("$1")
    commands+=("$2")
    shift 2
  done
  if [ "$name" = big ]; then
    count=$big_rounds
    warmup=0
  fi
  for i in "${!keys[@]}"; do
    : >"$tmp/times.${keys[$i]}"
  done
  for ((round = 0; round < count; round++)); do
    for i in "${!keys[@]}"; do
      if ! hyperfine -N --style none --warmup "$((round == 0 ? warmup : 0))" --runs "$per_round" \
        --export-json "$tmp/h.json" "${commands[$i]}" >"$tmp/h.log" 2>&1; then
        cat "$tmp/h.log" >&2
        exit 1
      fi
      python3 -c 'import json, sys
print("\n".join(repr(t) for t in json.load(open(sys.argv[1]))["results"][0]["times"]))' \
        "$tmp/h.json" >>"$tmp/times.${keys[$i]}"
    done
  done
  for i in "${!keys[@]}"; do
    result[$name.${keys[$i]}]=$(python3 -c 'import statistics, sys
print("%.6f" % statistics.median(float(t) for t in open(sys.argv[1])))' "$tmp/times.${keys[$i]}")
  done
}

# The exit status of a command split at blanks, its output discarded.
status_of() {
  local status=0
  # shellcheck disable=SC2086
  $1 >/dev/null 2>&1 || status=$?
  echo "$status"
}

# The KEY COMMAND pairs given, and with a base build each quorvane command once more as
# base_KEY with the base binary, into the array named twins. A command the base ends with
# another exit status (an option it does not have yet) gets no twin.
with_base() {
  twins=()
  while [ $# -gt 0 ]; do
    twins+=("$1" "$2")
    if [ -n "$base" ] && [[ "$2" == *"$q"* ]]; then
      local twin=${2//"$q"/"$base"}
      if [ "$(status_of "$2")" = "$(status_of "$twin")" ]; then
        twins+=("base_$1" "$twin")
      else
        echo "  (no base run of $1: the base ends it with another exit status)"
      fi
    fi
    shift 2
  done
}

# For every key given that has a base twin in this table, a line with both times and their ratio.
print_base_ratios() {
  [ -n "$base" ] || return 0
  local key
  for key in "$@"; do
    [ -n "${result[$name.base_$key]:-}" ] || continue
    printf '  against the base, %-14s %10s / %10s = %s\n' "$key:" "$(seconds "${result[$name.$key]}")" \
      "$(seconds "${result[$name.base_$key]}")" "$(ratio "${result[$name.$key]}" "${result[$name.base_$key]}")"
  done
}

# Peak resident set size in KiB.
peak_rss() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

ratio() {
  python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print("%.3f" % (a / b if b > 0 else float("inf")))' "$1" "$2"
}

seconds() {
  python3 -c 'import sys; t = float(sys.argv[1]); print("%.2f ms" % (t * 1e3) if t < 0.1 else "%.3f s" % t)' "$1"
}

read -r -a files <<<"${FILES:-cert crl small octet big files}"
declare -A label=([cert]="X.509 certificate, RSA 2048" [crl]="CRL, 200,000 entries"
  [small]="100 MB of small items" [octet]="50 MB OCTET STRING"
  [big]="1 GB indefinite-length SEQUENCE")

for name in "${files[@]}"; do
  [ "$name" = files ] && continue
  f="$tmp/$name.der"
  size=$(stat -c %s "$f")
  echo
  if [ "$name" = cert ]; then
    echo "== $name.der: ${label[$name]} ($size bytes), start-up: medians of $rounds rounds x $startup_runs runs"
    with_base true "/bin/true" dump "$q $f" check "$q -s $f" \
      ossl_i "openssl asn1parse -inform DER -i -in $f"
    time_interleaved "$startup_runs" "${twins[@]}"
    printf '  %-48s %12s\n' "/bin/true" "$(seconds "${result[$name.true]}")" \
      "quorvane FILE" "$(seconds "${result[$name.dump]}")" \
      "quorvane -s FILE" "$(seconds "${result[$name.check]}")" \
      "openssl asn1parse -inform DER -i -in FILE" "$(seconds "${result[$name.ossl_i]}")"
    printf '  ratio quorvane / bare process:        %s\n' "$(ratio "${result[$name.dump]}" "${result[$name.true]}")"
    printf '  ratio openssl -i / bare process:      %s\n' "$(ratio "${result[$name.ossl_i]}" "${result[$name.true]}")"
    printf '  ratio quorvane / openssl -i:          %s\n' "$(ratio "${result[$name.dump]}" "${result[$name.ossl_i]}")"
    print_base_ratios dump check
  else
    n=$rounds
    [ "$name" = big ] && n=$big_rounds
    echo "== $name.der: ${label[$name]} ($size bytes), medians of $n rounds"
    # The strict DER check beside the check-only run, on the CRL and the small items.
    der=()
    if [ "$name" = crl ] || [ "$name" = small ]; then
      der=(der_check "$q --der -s $f")
    fi
    json=()
    if [ "$name" = crl ]; then
      json=(json "$q --json $f" names "$q --names $f" check_schema "$q -s --schema=CertificateList $f")
    fi
    with_base dump "$q $f" check "$q -s $f" ${der[@]+"${der[@]}"} \
      ${json[@]+"${json[@]}"} floor "$floor $f" \
      ossl_i "openssl asn1parse -inform DER -i -in $f" \
      ossl_noout "openssl asn1parse -inform DER -noout -in $f" cat "cat $f"
    time_interleaved 1 "${twins[@]}"
    printf '  %-48s %12s\n' "quorvane FILE" "$(seconds "${result[$name.dump]}")" \
      "quorvane -s FILE" "$(seconds "${result[$name.check]}")" \
      "floor FILE (walk every header, touch every octet)" "$(seconds "${result[$name.floor]}")" \
      "openssl asn1parse -inform DER -i -in FILE" "$(seconds "${result[$name.ossl_i]}")" \
      "openssl asn1parse -inform DER -noout -in FILE" "$(seconds "${result[$name.ossl_noout]}")" \
      "cat FILE" "$(seconds "${result[$name.cat]}")"
    printf '  ratio openssl -i / quorvane:          %s (times faster)\n' "$(ratio "${result[$name.ossl_i]}" "${result[$name.dump]}")"
    printf '  ratio quorvane -s / floor:            %s\n' "$(ratio "${result[$name.check]}" "${result[$name.floor]}")"
    printf '  ratio quorvane -s / openssl -noout:   %s\n' "$(ratio "${result[$name.check]}" "${result[$name.ossl_noout]}")"
    printf '  ratio quorvane / cat:                 %s\n' "$(ratio "${result[$name.dump]}" "${result[$name.cat]}")"
    if [ -n "${result[$name.json]:-}" ]; then
      printf '  %-48s %12s\n' "quorvane --json FILE" "$(seconds "${result[$name.json]}")"
      printf '  ratio quorvane --json / quorvane:     %s\n' "$(ratio "${result[$name.json]}" "${result[$name.dump]}")"
      printf '  ratio openssl -i / quorvane --json:   %s (times faster)\n' "$(ratio "${result[$name.ossl_i]}" "${result[$name.json]}")"
    fi
    if [ -n "${result[$name.names]:-}" ]; then
      result[$name.rss_names]=$(peak_rss "$q" --names "$f")
      printf '  %-48s %12s\n' "quorvane --names FILE" "$(seconds "${result[$name.names]}")" \
        "quorvane -s --schema=CertificateList FILE" "$(seconds "${result[$name.check_schema]}")"
      printf '  ratio quorvane --names / quorvane:    %s\n' "$(ratio "${result[$name.names]}" "${result[$name.dump]}")"
      printf '  ratio -s --schema / -s:               %s\n' "$(ratio "${result[$name.check_schema]}" "${result[$name.check]}")"
      printf '  peak RSS: quorvane --names %s KiB\n' "${result[$name.rss_names]}"
    fi
    if [ -n "${result[$name.der_check]:-}" ]; then
      result[$name.rss_der]=$(peak_rss "$q" --der -s "$f")
      printf '  %-48s %12s\n' "quorvane --der -s FILE" "$(seconds "${result[$name.der_check]}")"
      printf '  ratio quorvane --der -s / -s:         %s\n' "$(ratio "${result[$name.der_check]}" "${result[$name.check]}")"
      printf '  peak RSS: quorvane --der -s %s KiB\n' "${result[$name.rss_der]}"
    fi
    if [ "$name" = crl ] || [ "$name" = small ]; then
      time_interleaved 1 plain "$q $f" plain_check "$q -s $f" piped "sh $tmp/piped.sh $f $q" \
        piped_check "sh $tmp/piped.sh $f $q -s"
      printf '  %-48s %12s\n' "quorvane FILE (again, beside the pipe)" "$(seconds "${result[$name.plain]}")" \
        "cat FILE | quorvane -" "$(seconds "${result[$name.piped]}")" \
        "quorvane -s FILE (again, beside the pipe)" "$(seconds "${result[$name.plain_check]}")" \
        "cat FILE | quorvane -s -" "$(seconds "${result[$name.piped_check]}")"
      printf '  ratio pipe / named file:              %s\n' "$(ratio "${result[$name.piped]}" "${result[$name.plain]}")"
      printf '  ratio pipe / named file, -s:          %s\n' "$(ratio "${result[$name.piped_check]}" "${result[$name.plain_check]}")"
      result[$name.rss_piped]=$(peak_rss sh "$tmp/piped.sh" "$f" "$q")
      printf '  peak RSS: cat FILE | quorvane - %s KiB\n' "${result[$name.rss_piped]}"
    fi
    print_base_ratios dump check der_check json names check_schema
  fi
  result[$name.rss_dump]=$(peak_rss "$q" "$f")
  result[$name.rss_check]=$(peak_rss "$q" -s "$f")
  result[$name.rss_ossl]=$(peak_rss openssl asn1parse -inform DER -i -in "$f")
  printf '  peak RSS: quorvane %s KiB, quorvane -s %s KiB, openssl -i %s KiB\n' \
    "${result[$name.rss_dump]}" "${result[$name.rss_check]}" "${result[$name.rss_ossl]}"
  if [ "$name" != cert ]; then
    result[$name.rss_json]=$(peak_rss "$q" --json "$f")
    printf '  peak RSS: quorvane --json %s KiB\n' "${result[$name.rss_json]}"
  fi
done

if [[ " ${files[*]} " == *" files "* ]]; then
  name=files
  mkdir "$tmp/files"
  many=()
  for ((i = 1; i <= 1000; i++)); do
    many+=("$tmp/files/cert$i.der")
    cp "$tmp/cert.der" "${many[-1]}"
  done
  echo
  echo "== 1,000 copies of cert.der in one run, medians of $rounds rounds x 10 runs"
  with_base one "$q -s $tmp/cert.der" many "$q -s ${many[*]}"
  time_interleaved 10 "${twins[@]}"
  printf '  %-48s %12s\n' "quorvane -s FILE" "$(seconds "${result[files.one]}")" \
    "quorvane -s FILE1 ... FILE1000" "$(seconds "${result[files.many]}")"
  printf '  ratio 1,000 files / one file:         %s\n' "$(ratio "${result[files.many]}" "${result[files.one]}")"
  print_base_ratios one many
  result[files.rss_dump]=$(peak_rss "$q" "${many[@]}")
  result[files.rss_check]=$(peak_rss "$q" -s "${many[@]}")
  printf '  peak RSS: quorvane %s KiB, quorvane -s %s KiB\n' "${result[files.rss_dump]}" \
    "${result[files.rss_check]}"
fi

echo
echo "== targets"
verdict() { if python3 -c "import sys; sys.exit(0 if $1 else 1)"; then echo met; else echo "NOT met"; fi; }
if [ -n "${result[cert.dump]:-}" ]; then
  startup=$(ratio "${result[cert.dump]}" "${result[cert.true]}")
  echo "  1 KB certificate in at most 1.25 times a bare process: $startup, $(verdict "$startup <= 1.25")"
  if [ -n "${result[cert.base_dump]:-}" ]; then
    cert_base=$(ratio "${result[cert.dump]}" "${result[cert.base_dump]}")
    echo "  1 KB certificate no slower than the base ($BASE): $cert_base, $(verdict "$cert_base <= 1.0")"
  fi
fi
if [ -n "${result[small.check]:-}" ]; then
  check_ratio=$(ratio "${result[small.check]}" "${result[small.floor]}")
  echo "  -s on 100 MB of small items at most 4.5 times the floor: $check_ratio, $(verdict "$check_ratio <= 4.5")"
fi
for name in crl small; do
  if [ -n "${result[$name.der_check]:-}" ]; then
    der_ratio=$(ratio "${result[$name.der_check]}" "${result[$name.check]}")
    echo "  --der -s on the ${label[$name]} at most 1.3 times -s: $der_ratio, $(verdict "$der_ratio <= 1.3")"
  fi
done
if [ -n "${result[files.many]:-}" ]; then
  files_ratio=$(ratio "${result[files.many]}" "${result[files.one]}")
  echo "  -s on 1,000 files of 1 KB at most 6 times one of them: $files_ratio, $(verdict "$files_ratio <= 6")"
fi
if [ -n "${result[crl.dump]:-}" ]; then
  crl_ratio=$(ratio "${result[crl.ossl_i]}" "${result[crl.dump]}")
  echo "  CRL dump at least 10 times faster than openssl -i: $crl_ratio, $(verdict "$crl_ratio >= 10")"
fi
if [ -n "${result[crl.json]:-}" ]; then
  json_ratio=$(ratio "${result[crl.json]}" "${result[crl.dump]}")
  echo "  --json on the CRL at most 1.5 times the dump: $json_ratio, $(verdict "$json_ratio <= 1.5")"
  json_ossl=$(ratio "${result[crl.ossl_i]}" "${result[crl.json]}")
  echo "  --json on the CRL at least 5 times faster than openssl -i: $json_ossl, $(verdict "$json_ossl >= 5")"
fi
if [ -n "${result[crl.names]:-}" ]; then
  names_ratio=$(ratio "${result[crl.names]}" "${result[crl.dump]}")
  echo "  --names on the CRL at most 1.3 times the dump: $names_ratio, $(verdict "$names_ratio <= 1.3")"
  schema_ratio=$(ratio "${result[crl.check_schema]}" "${result[crl.check]}")
  echo "  -s --schema=CertificateList on the CRL at most 1.5 times -s: $schema_ratio, $(verdict "$schema_ratio <= 1.5")"
fi
if [ -n "${result[crl.piped]:-}" ]; then
  pipe_ratio=$(ratio "${result[crl.piped]}" "${result[crl.plain]}")
  echo "  cat CRL | quorvane - within 1.2 times the named file: $pipe_ratio, $(verdict "$pipe_ratio <= 1.2")"
fi
if [ -n "${result[small.piped_check]:-}" ]; then
  pipe_ratio=$(ratio "${result[small.piped_check]}" "${result[small.plain_check]}")
  echo "  cat small items | quorvane -s - within 1.3 times the named file: $pipe_ratio, $(verdict "$pipe_ratio <= 1.3")"
fi
max_rss=0
for name in "${files[@]}"; do
  for kind in rss_dump rss_check rss_der rss_piped rss_json rss_names; do
    [ "${result[$name.$kind]:-0}" -gt "$max_rss" ] && max_rss=${result[$name.$kind]}
  done
done
echo "  peak RSS under 4 MiB (4096 KiB) for every file: $max_rss KiB, $(verdict "$max_rss < 4096")"
