#!/usr/bin/env bash
# Times the drive scan against reference tools on one tree, with a warm cache.
#
#   bench/scan.sh [ROOT]
#
# Runs makeScan (scan file written), `find ROOT -printf '%s %T@ %p\n'`, `du -s ROOT` and, when
# installed, gdu and fd-find, RUNS times each, and prints each median and its ratio to find's.
# The last line reads "scan/find ratio: R". With no ROOT the 1,000,000-file synthetic tree is made
# under /tmp once and reused.
#
# Environment:
#   BUILD    build folder for the bench tools (default: build-bench next to this folder)
#   RUNS     runs per tool (default 5)
#   LISTERS  threads listing ahead of the walk (default: makeScan's own choice; 0 for none)
#   TREE     with no ROOT: the synthetic tree's size, 10k, 200k or 1m (default 1m)
#
# The tools, for other scripts: $BUILD/bench/make_tree ROOT SIZE makes a synthetic tree;
# $BUILD/bench/scan_bench ROOT OUT.dmp [LISTERS] scans it and prints its figures;
# `bench/scan.sh --build-only` builds both and does nothing else.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$repo/build-bench}
RUNS=${RUNS:-5}
TREE=${TREE:-1m}

cmake -S "$repo" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARFO_DESKTOP=OFF \
    -DBUILD_TESTING=OFF > /dev/null
cmake --build "$BUILD" -j "$(nproc)" --target make_tree scan_bench > /dev/null
[[ "${1:-}" == --build-only ]] && exit 0

root=${1:-}
if [[ -z "$root" ]]; then
    root=/tmp/zarfo-bench-$TREE
    if [[ ! -e "$root.done" ]]; then
        rm -rf "$root"
        echo "making the $TREE-file tree in $root ..."
        "$BUILD/bench/make_tree" "$root" "$TREE"
        touch "$root.done"
    fi
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Seconds taken by one run of a command, its output dropped.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

tools=(scan find du)
run_scan() { "$BUILD/bench/scan_bench" "$root" "$out/scan.dmp" ${LISTERS:+"$LISTERS"}; }
run_find() { find "$root" -printf '%s %T@ %p\n'; }
run_du() { du -s "$root"; }
if command -v gdu > /dev/null; then
    tools+=(gdu)
    run_gdu() { gdu --non-interactive --no-progress "$root"; }
fi
if command -v fdfind > /dev/null; then
    tools+=(fd)
    run_fd() { fdfind --unrestricted --size -1000000t . "$root"; }
fi

echo "tree: $root"
find "$root" > /dev/null  # warms the cache
run_scan | sed 's/^/scan: /'
declare -A med
for tool in "${tools[@]}"; do
    med[$tool]=$(for ((i = 0; i < RUNS; i++)); do seconds "run_$tool"; done | median)
done
for tool in "${tools[@]}"; do
    printf '%-5s median %6.3f s  %5.2fx find\n' "$tool" "${med[$tool]}" \
        "$(echo "scale=4; ${med[$tool]} / ${med[find]}" | bc)"
done
printf 'scan/find ratio: %.2f\n' "$(echo "scale=4; ${med[scan]} / ${med[find]}" | bc)"
