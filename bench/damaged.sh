#!/usr/bin/env bash
# Times the refusal of big damaged scan files (a valid header followed by zeros) and measures the
# memory it takes, for each size in MEGABYTES (default: 100 and 1000).
#
#   bench/damaged.sh [MEGABYTES...]
#
# Prints, per size, the seconds, the seconds per 100 MB, the peak resident memory and its ratio to
# the file's size, and the error that refused the file. The files are written to a scratch folder
# under /tmp and removed.
#
# Environment:
#   BUILD    build folder for the bench tools (default: build-bench next to this folder)
set -euo pipefail

source "$(dirname "$0")/common.sh"

build_bench damaged_bench

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000)
"$BUILD/bench/damaged_bench" "$out" "${sizes[@]}"
