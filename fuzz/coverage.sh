#!/usr/bin/env bash
# Line and branch coverage of the program's code reached by the fuzz corpus (fuzz/corpus-work/,
# the seeds of ../shared/corpus/ and the end-to-end cases), under every option set of the target.
#
#   fuzz/coverage.sh        prints llvm-cov's report for src/
set -euo pipefail
cd "$(dirname "$0")/.."
build=${COVERAGE_BUILD_DIR:-build-fuzz-coverage}
for tool in clang++ llvm-profdata llvm-cov; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (packages clang, llvm)" >&2; exit 1; }
done
CXX=clang++ CXXFLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 fuzz/case_seeds.py "$tmp/seeds" tests/e2e/cases/*.cases >/dev/null
dirs=("$tmp/seeds")
[ -d fuzz/corpus-work ] && dirs+=(fuzz/corpus-work)
[ -d ../shared/corpus ] && dirs+=(../shared/corpus)
mkdir -p "$tmp/merged"
# -runs=0 runs each input once; the leak checker is off (coverage only).
TMPDIR=$tmp LLVM_PROFILE_FILE="$tmp/cov-%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
  "$build/quorvane_fuzz" -runs=0 -close_fd_mask=3 -max_len=65536 "$tmp/merged" "${dirs[@]}" \
  >/dev/null 2>&1
llvm-profdata merge -sparse "$tmp"/cov-*.profraw -o "$tmp/cov.profdata"
llvm-cov report "$build/quorvane_fuzz" -instr-profile="$tmp/cov.profdata" "$(pwd)/src"
