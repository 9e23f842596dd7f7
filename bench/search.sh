#!/usr/bin/env bash
# Times the duplicate search end to end against its analysis alone, on two scans of which one is
# a copy of the other with 1% of its files newer.
#
#   bench/search.sh [ROOT]
#
# Scans ROOT once and derives the second scan from that scan file (bench/derive_scan: the same
# names and sizes, every hundredth file an hour newer, another scan name). On the two together:
# the search end to end in RUNS fresh processes (bench/show_bench search: Search pressed in the
# real picture window to the coloured picture painted, through the real worker, the window's
# mailbox and its completion), with the process's resident size before Search (the loaded trees
# and the picture) and its peak; and the analysis alone (bench/analysis_bench: grouping and
# analysis as the worker runs them, nothing sent, in one process), with its load time. Medians.
# The last line reads "search s: S, analysis s: A, peak MB: M", M the peak in MiB. With no ROOT
# a synthetic tree is made under /tmp once and reused.
#
# Environment (and BUILD, RUNS, JOBS: see bench/common.sh):
#   TREE     with no ROOT: the synthetic tree, as for bench/scan.sh (default 4m)
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_bench make_tree scan_bench derive_scan show_bench analysis_bench
root=${1:-$(synthetic_tree "${TREE:-4m}")}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$BUILD/bench/scan_bench" "$root" "$out/first.dmp" > /dev/null
derived=$("$BUILD/bench/derive_scan" "$out/first.dmp" "$out/second.dmp" "bench copy")
scans=("$out/first.dmp" "$out/second.dmp")

search=$("$BUILD/bench/show_bench" search "$RUNS" "${scans[@]}" 2> "$out/stderr") || {
    cat "$out/stderr" >&2
    exit 1
}
analysis=$("$BUILD/bench/analysis_bench" real "$RUNS" "${scans[@]}")

mib() { echo "scale=1; $1 / 1048576" | bc; }
seconds=$(field search_seconds <<< "$search")
alone=$(field analysis_seconds <<< "$analysis")
before=$(field before_search_bytes <<< "$search")
peak=$(field search_peak_bytes <<< "$search")
echo "trees: $root scanned, and a copy of its scan with $(field newer <<< "$derived") of" \
    "$(field files <<< "$derived") files newer"
printf '  search, Search to coloured picture  %8.3f s  %5.2fx analysis\n' "$seconds" \
    "$(ratio "$seconds" "$alone")"
printf '  analysis alone                      %8.3f s  (its load %.3f s)\n' "$alone" \
    "$(field load_seconds <<< "$analysis")"
printf '  resident before Search %8.1f MiB, peak %8.1f MiB  %4.2fx before\n' "$(mib "$before")" \
    "$(mib "$peak")" "$(ratio "$peak" "$before")"
printf 'search s: %.2f, analysis s: %.2f, peak MB: %.0f\n' "$seconds" "$alone" "$(mib "$peak")"
