#!/usr/bin/env bash
# Builds quorvane (Release) as it was at a commit and prints the path of the binary.
#
#   bench/build_commit.sh COMMIT
#
# The commit's tree is taken with git archive into build-base/SHA/src (the repository and its
# worktrees are left as they are) and built in build-base/SHA/build; a build already there is
# used again. The build's output goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: bench/build_commit.sh COMMIT" >&2; exit 2; }
sha=$(git rev-parse --verify "$1^{commit}")
dir=$PWD/build-base/$sha
if [ ! -x "$dir/build/quorvane" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/src"
  git archive "$sha" | tar -x -C "$dir/src"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release >&2
  cmake --build "$dir/build" -j"${JOBS:-6}" --target quorvane >&2
fi
echo "$dir/build/quorvane"
