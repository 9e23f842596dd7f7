#!/usr/bin/env bash
# Times Show as the user meets it, in a fresh process each time (the program starts anew after
# every picture), against scanning the same tree, and its peak memory against the scan file.
#
#   bench/show.sh [ROOT...]
#
# For each tree: the median scan time (warm cache); then bench/show_bench shows the scan in RUNS
# fresh processes of the real program's windows (offscreen) and gives the medians of Show pressed
# to the painted picture (load, sizes, boxes, layout, rendering, first paint), of the process's
# start to the painted picture, and of the process's peak resident size then. Each tree's figures
# end with the line "show/scan ratio: R, peak/scan-file bytes: M", R taken from Show pressed.
# With no ROOT the synthetic trees are used, each made under /tmp once and reused.
#
# Then the many-roots case: for each count of ROOTS, a scan file of that many empty folders that
# are all roots (bench/make_roots), one top box each, and the median of Show pressed to the
# painted picture, in the line "roots N: show S s"; the goal is under 1 s for 200,000.
#
# Environment (and BUILD, RUNS, JOBS: see bench/common.sh):
#   TREES    with no ROOT: the synthetic trees, as TREE of bench/scan.sh (default "1m 4m"); empty
#            for none
#   ROOTS    the counts of empty roots (default "100000 200000"); empty for none
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_bench make_tree scan_bench show_bench make_roots
roots=("$@")
if ((${#roots[@]} == 0)); then
    for size in ${TREES-1m 4m}; do roots+=("$(synthetic_tree "$size")"); done
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The show_bench figures of the scan file $1.
show() {
    "$BUILD/bench/show_bench" show "$RUNS" "$1" 2> "$out/stderr" || {
        cat "$out/stderr" >&2
        exit 1
    }
}

for root in "${roots[@]}"; do
    dmp=$out/scan.dmp
    scan=$(median_scan "$root" "$dmp")
    bytes=$(stat -c %s "$dmp")
    show=$(show "$dmp")
    seconds=$(field show_seconds <<< "$show")
    peak=$(field show_peak_bytes <<< "$show")
    echo "tree: $root (scan file $bytes bytes)"
    printf '  scan median                  %8.3f s\n' "$scan"
    printf '  Show to painted picture      %8.3f s  %5.3fx scan\n' "$seconds" \
        "$(ratio "$seconds" "$scan")"
    printf '  process start to picture     %8.3f s\n' "$(field start_seconds <<< "$show")"
    printf '  resident before Show %12d bytes\n' "$(field before_show_bytes <<< "$show")"
    printf '  peak resident        %12d bytes  %4.2fx scan file\n' "$peak" \
        "$(ratio "$peak" "$bytes")"
    printf 'show/scan ratio: %.2f, peak/scan-file bytes: %.2f\n' "$(ratio "$seconds" "$scan")" \
        "$(ratio "$peak" "$bytes")"
done

for count in ${ROOTS-100000 200000}; do
    dmp=$out/roots.dmp
    "$BUILD/bench/make_roots" "$dmp" "$count"
    show=$(show "$dmp")
    printf 'roots %d: show %.3f s\n' "$count" "$(field show_seconds <<< "$show")"
done
