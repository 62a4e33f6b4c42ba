#!/usr/bin/env bash
# The point index's budget: a chain of FILES files and POINTS points written in the backup's format, then
# its first open from the storage, its open from the cache, a folder of 10,000 entries listed, every
# version of one file, and the memory per entry of the newest point.
# Usage: bench/point_index.sh BUILD_DIR [FILES] [POINTS] [WORK_DIR]
set -euo pipefail
build=$1
files=${2:-200000}
points=${3:-30}
work=$(mktemp -d "${4:-${TMPDIR:-/tmp}}/morvane-index-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
bench="$build/bin/morvane_point_index_bench"
[ -x "$bench" ] || bench="$build/bench/morvane_point_index_bench"
"$bench" "$work" "$files" "$points"
