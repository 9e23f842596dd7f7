#!/usr/bin/env bash
# Times the duplicate search's grouping and analysis (directory phase, then big-file phase, as the
# search worker runs them, nothing dropped) against loading the same scans.
#
#   bench/analysis.sh
#
# Real tree: REAL and two copies of it made with `cp -al` under /tmp (once, then reused), which
# keep sizes and times; in the second copy every 100th readable file under 1 MB is replaced by a
# fresh copy of itself, so it is newer. The three scans are loaded together; printed are the
# median load and analysis times, their ratio, the number of groups, the largest group and the
# number of relation calls. Worst cases: one group of 2,000 folders all different and one of
# 2,000 all equal. The last line reads "analysis/load ratio: R, worst 2000-group s: S", S being
# the slower of the two worst cases.
#
# Environment (and BUILD, RUNS, JOBS: see bench/common.sh):
#   REAL     the real tree (default /usr)
set -euo pipefail
source "$(dirname "$0")/common.sh"
REAL=${REAL:-/usr}

build_bench scan_bench analysis_bench

copies=/tmp/zarfo-bench-copies
if [[ ! -e "$copies.done" ]]; then
    rm -rf "$copies"
    mkdir -p "$copies"
    echo "copying $REAL twice into $copies ..."
    cp -al "$REAL" "$copies/same"
    cp -al "$REAL" "$copies/newer"
    # A fresh copy gets a new inode and the current time; the linked original keeps its own.
    find "$copies/newer" -type f -readable -size -1M | awk 'NR % 100 == 0' |
        while IFS= read -r f; do cp "$f" "$f.fresh" && mv -f "$f.fresh" "$f"; done
    touch "$copies.done"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

scans=()
for tree in "$REAL" "$copies/same" "$copies/newer"; do
    scans+=("$out/${#scans[@]}.dmp")
    "$BUILD/bench/scan_bench" "$tree" "${scans[-1]}" > /dev/null
done

real=$("$BUILD/bench/analysis_bench" real "$RUNS" "${scans[@]}")
load=$(field load_seconds <<< "$real")
analysis=$(field analysis_seconds <<< "$real")
ratio=$(echo "scale=6; $analysis / $load" | bc)
echo "trees: $REAL, its linked copy, its linked copy with newer files"
printf '  load median      %8.3f s\n  analysis median  %8.3f s  %5.2fx load\n' "$load" "$analysis" \
    "$ratio"
printf '  groups %s, largest group %s, relation calls %s, results %s folders, %s files\n' \
    "$(field groups <<< "$real")" "$(field largest_group <<< "$real")" \
    "$(field relation_calls <<< "$real")" "$(field dir_results <<< "$real")" \
    "$(field file_results <<< "$real")"

worst=$("$BUILD/bench/analysis_bench" worst "$RUNS")
different=$(field different_seconds <<< "$worst")
equal=$(field equal_seconds <<< "$worst")
printf 'worst cases, one group of 2,000 folders:\n'
printf '  all different %8.3f s  (%s relation calls)\n' "$different" \
    "$(field different_calls <<< "$worst")"
printf '  all equal     %8.3f s  (%s relation calls)\n' "$equal" "$(field equal_calls <<< "$worst")"
slowest=$(printf '%s\n%s\n' "$different" "$equal" | sort -n | tail -1)
printf 'analysis/load ratio: %.2f, worst 2000-group s: %.2f\n' "$ratio" "$slowest"
