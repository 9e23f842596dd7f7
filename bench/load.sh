#!/usr/bin/env bash
# Times loading a scan (loadScans, then useIndex, as Show does) against scanning the same tree,
# and measures the resident memory that the loaded list adds.
#
#   bench/load.sh [ROOT]
#
# Scans ROOT, then a real tree, each with a warm cache, loads each scan and prints for each:
# the median scan time; the load in a fresh process, as every Show makes it (the program starts
# anew after each picture), its median over RUNS processes and the process's peak resident size;
# the median load in one process that has loaded before (a warm heap); the resident bytes that
# the loaded list adds, per file and as a ratio of the scan file's size (after free heap pages go
# back to the system; the growth before that is shown too). The last two lines read
# "fresh load/scan ratio: F, fresh peak/scan-file bytes: P" and
# "load/scan ratio: R, loaded bytes/scan-file bytes: M" (warm heap), for ROOT. With no ROOT a
# synthetic tree is made under /tmp once and reused.
#
# Environment (and BUILD, RUNS, JOBS: see bench/common.sh):
#   TREE     with no ROOT: the synthetic tree, as for bench/scan.sh (default 1m)
#   REAL     the real tree (default /usr)
set -euo pipefail
source "$(dirname "$0")/common.sh"
REAL=${REAL:-/usr}

build_bench make_tree scan_bench load_bench
root=${1:-$(synthetic_tree "${TREE:-1m}")}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Prints one tree's figures and leaves "F P R M" (fresh load/scan, fresh peak/scan-file bytes,
# warm load/scan, loaded/scan-file bytes) in $ratios.
measure() {
    local tree=$1 dmp=$out/scan.dmp scan load
    scan=$(median_scan "$tree" "$dmp")
    for ((i = 0; i < RUNS; i++)); do "$BUILD/bench/load_bench" "$dmp" 1 > "$out/fresh$i"; done
    local fresh peak
    fresh=$(cat "$out"/fresh* | field first_load_seconds | median)
    peak=$(cat "$out"/fresh* | field first_peak_bytes | median)
    load=$("$BUILD/bench/load_bench" "$dmp" "$RUNS")
    local seconds added trimmed bytes files dirs
    seconds=$(field load_seconds <<< "$load")
    added=$(field added_bytes <<< "$load")
    trimmed=$(field added_trimmed_bytes <<< "$load")
    bytes=$(field file_bytes <<< "$load")
    files=$(field files <<< "$load")
    dirs=$(field dirs <<< "$load")
    ratios="$(ratio "$fresh" "$scan") $(ratio "$peak" "$bytes") $(ratio "$seconds" "$scan")"
    ratios+=" $(ratio "$trimmed" "$bytes")"
    read -r -a r <<< "$ratios"
    echo "tree: $tree ($files files, $dirs dirs, scan file $bytes bytes)"
    printf '  scan median %8.3f s\n' "$scan"
    printf '  fresh-process load median %8.3f s  %5.3fx scan' "$fresh" "${r[0]}"
    printf ', peak resident %d bytes  %4.2fx scan file\n' "$peak" "${r[1]}"
    printf '  warm-heap load median %8.3f s  %5.3fx scan\n' "$seconds" "${r[2]}"
    printf '  loaded list %8d bytes  %5.1f bytes/file  %4.2fx scan file' "$trimmed" \
        "$(echo "scale=3; $trimmed / $files" | bc)" "${r[3]}"
    printf '  (before trimming the heap %d bytes, %4.2fx)\n' "$added" "$(ratio "$added" "$bytes")"
}

measure "$root"
read -r fresh_ratio peak_ratio load_ratio memory_ratio <<< "$ratios"
measure "$REAL"
printf 'fresh load/scan ratio: %.2f, fresh peak/scan-file bytes: %.2f\n' "$fresh_ratio" \
    "$peak_ratio"
printf 'load/scan ratio: %.2f, loaded bytes/scan-file bytes: %.2f\n' "$load_ratio" "$memory_ratio"
