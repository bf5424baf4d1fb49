#!/usr/bin/env bash
# Builds the libFuzzer target and fuzzes for SECONDS seconds.
#
#   fuzz/run.sh SECONDS
#
# Environment: JOBS=N runs N fuzzing processes side by side (libFuzzer's fork mode, default 1);
# KEEP_GOING=1 (with JOBS > 1) goes on after a finding to collect more; FUZZ_BUILD_DIR (default
# build-fuzz). Seeds: ../shared/corpus/, the inputs of the end-to-end cases and headers with
# lengths of 2^63 and more in every class and form (fuzz/length_seeds.py). The corpus grows in
# fuzz/corpus-work/ and is kept between runs; crashes, timeouts and leaks are written to fuzz/out/
# and end the run with status 1. Each finding belongs in
# tests/e2e/cases/fuzz_regressions.cases once understood.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:?usage: fuzz/run.sh SECONDS}
jobs=${JOBS:-1}
build=${FUZZ_BUILD_DIR:-build-fuzz}

# clang with libFuzzer and the sanitizer runtimes.
need=()
command -v clang++ >/dev/null || need+=(clang)
if ! command -v clang++ >/dev/null ||
  [ ! -f "$(clang++ -print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ]; then
  need+=(libclang-rt-dev)
fi
command -v cmake >/dev/null || need+=(cmake)
command -v python3 >/dev/null || need+=(python3)
bash scripts/install-packages.sh ${need[@]+"${need[@]}"}

CXX=clang++ cmake -S fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

seeds=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$seeds" "$seeds.before" "$scratch"' EXIT
python3 fuzz/case_seeds.py "$seeds" tests/e2e/cases/*.cases
python3 fuzz/length_seeds.py "$seeds"
seed_dirs=("$seeds")
if [ -d ../shared/corpus ]; then
  seed_dirs+=("$(cd ../shared/corpus && pwd)")
else
  echo "../shared/corpus not found: seeding from the end-to-end cases only"
fi

mkdir -p fuzz/corpus-work fuzz/out
log=fuzz/out/fuzz.log
flags=(
  -max_total_time="$seconds"
  -timeout=10            # one input, all option sets: far more than any sound run takes
  -rss_limit_mb=2048
  -max_len=65536
  -close_fd_mask=2       # the summary lines of the runs; reports still reach the log
  -print_final_stats=1
  -artifact_prefix="$root/fuzz/out/"
)
if [ "$jobs" -gt 1 ]; then
  flags+=(-fork="$jobs")
  if [ "${KEEP_GOING:-0}" = 1 ]; then
    flags+=(-ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
fi

findings() {
  find fuzz/out -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' \
    -o -name 'oom-*' \) | sort
}
findings >"$seeds.before"

echo "fuzzing for $seconds s with $jobs process(es); log in $log"
status=0
TMPDIR=$scratch "$build/quorvane_fuzz" "${flags[@]}" fuzz/corpus-work "${seed_dirs[@]}" >"$log" 2>&1 || status=$?
new=$(findings | comm -13 "$seeds.before" - || true)
if [ -n "$new" ]; then
  status=1
  echo "new findings:" >&2
  echo "$new" >&2
fi

# The last status line carries the totals: executions, coverage (edges) and features.
grep -E '^#[0-9]+' "$log" | tail -n 1 || true
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "FUZZING FOUND A PROBLEM (status $status):" >&2
  grep -E -A 30 'ERROR: |SUMMARY: |Test unit written|timeout after' "$log" | head -n 80 >&2 || true
  exit 1
fi
echo "fuzzing passed: no crash, timeout or leak in $seconds s"
