#!/usr/bin/env bash
# Times loading a scan (loadScans, then useIndex, as Show does) against scanning the same tree,
# and measures the resident memory that the loaded list adds.
#
#   bench/load.sh [ROOT]
#
# Scans ROOT, then a real tree, each with a warm cache, loads each scan and prints for each:
# the median scan and load times, load/scan, and the resident bytes the loaded list adds, per
# file and as a ratio of the scan file's size (after free heap pages go back to the system; the
# growth before that is shown too). The last line reads
# "load/scan ratio: R, loaded bytes/scan-file bytes: M", for ROOT. With no ROOT, the
# 1,000,000-file synthetic tree of bench/scan.sh is used (made under /tmp once and reused).
#
# Environment:
#   BUILD    build folder for the bench tools (default: build-bench next to this folder)
#   RUNS     runs per measurement (default 5)
#   REAL     the real tree (default /usr)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
export BUILD=${BUILD:-$repo/build-bench}
RUNS=${RUNS:-5}
REAL=${REAL:-/usr}

"$repo/bench/scan.sh" --build-only
cmake --build "$BUILD" -j "$(nproc)" --target load_bench > /dev/null

root=${1:-}
if [[ -z "$root" ]]; then
    # The same tree, and the same mark of a finished one, as bench/scan.sh makes.
    root=/tmp/zarfo-bench-1m
    if [[ ! -e "$root.done" ]]; then
        rm -rf "$root"
        echo "making the 1m-file tree in $root ..."
        "$BUILD/bench/make_tree" "$root" 1m
        touch "$root.done"
    fi
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The value that follows `key` in "key value ..." text.
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'; }

# Prints one tree's figures and leaves "R M" (load/scan, loaded/scan-file bytes) in $ratios.
measure() {
    local tree=$1 dmp=$out/scan.dmp scan load
    find "$tree" > /dev/null 2>&1 || true  # warms the cache
    "$BUILD/bench/scan_bench" "$tree" "$dmp" > /dev/null
    scan=$(for ((i = 0; i < RUNS; i++)); do
        "$BUILD/bench/scan_bench" "$tree" "$dmp" | field seconds
    done | median)
    load=$("$BUILD/bench/load_bench" "$dmp" "$RUNS")
    local seconds added trimmed bytes files dirs
    seconds=$(field load_seconds <<< "$load")
    added=$(field added_bytes <<< "$load")
    trimmed=$(field added_trimmed_bytes <<< "$load")
    bytes=$(field file_bytes <<< "$load")
    files=$(field files <<< "$load")
    dirs=$(field dirs <<< "$load")
    ratios="$(echo "scale=6; $seconds / $scan" | bc) $(echo "scale=6; $trimmed / $bytes" | bc)"
    echo "tree: $tree ($files files, $dirs dirs, scan file $bytes bytes)"
    printf '  scan median %8.3f s\n  load median %8.3f s  %5.3fx scan\n' "$scan" "$seconds" \
        "${ratios% *}"
    printf '  loaded list %8d bytes  %5.1f bytes/file  %4.2fx scan file' "$trimmed" \
        "$(echo "scale=3; $trimmed / $files" | bc)" "${ratios#* }"
    printf '  (before trimming the heap %d bytes, %4.2fx)\n' "$added" \
        "$(echo "scale=4; $added / $bytes" | bc)"
}

measure "$root"
read -r load_ratio memory_ratio <<< "$ratios"
measure "$REAL"
printf 'load/scan ratio: %.2f, loaded bytes/scan-file bytes: %.2f\n' "$load_ratio" "$memory_ratio"
