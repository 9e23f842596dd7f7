#!/usr/bin/env bash
# Times the drive scan against its floor and reference tools on one tree, with a warm cache.
#
#   bench/scan.sh [ROOT]
#
# Runs makeScan (scan file written), the bare walk (bench/walk_bench: the scan's own listing on as
# many threads, nothing recorded), `find ROOT -printf '%s %T@ %p\n'`, `du -s ROOT` and, when
# installed, fd-find, one after another, RUNS rounds, and prints each median and its ratio
# to find's. Then the scan's memory: the median peak resident size of the scanning process against
# the size of the scan file it wrote. The last two lines read "scan/find ratio: R" and
# "scan/floor ratio: R". With no ROOT a synthetic tree is made under /tmp once and reused.
#
#   bench/scan.sh                              the 1,000,000-file tree, 8 cores
#   CPUS=0-1 bench/scan.sh                     the same on 2 cores
#   TREE=flat300k bench/scan.sh                one folder of 300,000 files
#   TREE=4m bench/scan.sh                      4,000,000 files (the scan memory goal)
#
# Environment (and BUILD, RUNS, JOBS: see bench/common.sh):
#   TREE     with no ROOT: the synthetic tree, 10k, 200k, 1m, 4m or flat300k (default 1m)
#   CPUS     a CPU list for taskset, such as 0-1: every tool runs on those CPUs only
#   LISTERS  threads listing besides the scan's walk (default: makeScan's own choice; 0 for none)
#   WALKERS  threads of the bare walk (default: LISTERS + 1, the scan's threads that list; with no
#            LISTERS the scan's own choice, see bench/walk_bench.cpp)
#
# The tools, for other scripts: $BUILD/bench/make_tree ROOT SIZE makes a synthetic tree;
# $BUILD/bench/scan_bench ROOT OUT.dmp [LISTERS] scans it and prints its figures;
# $BUILD/bench/walk_bench ROOT [THREADS] walks it bare.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_bench make_tree scan_bench walk_bench
root=${1:-$(synthetic_tree "${TREE:-1m}")}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs a command on the CPUs of $CPUS, or on all.
pinned() { ${CPUS:+taskset -c "$CPUS"} "$@"; }

tools=(scan floor find du)
# Each scan's figures go to a file, for its memory.
run_scan() {
    pinned "$BUILD/bench/scan_bench" "$root" "$out/scan.dmp" ${LISTERS:+"$LISTERS"} \
        >> "$out/scans"
}
# With LISTERS alone the floor walks on as many threads as the scan lists with, so that the ratio
# compares like with like.
walkers=${WALKERS:-${LISTERS:+$((LISTERS + 1))}}
run_floor() { pinned "$BUILD/bench/walk_bench" "$root" ${walkers:+"$walkers"}; }
run_find() { pinned find "$root" -printf '%s %T@ %p\n'; }
run_du() { pinned du -s "$root"; }
if command -v fdfind > /dev/null; then
    tools+=(fd)
    run_fd() { pinned fdfind --unrestricted --size -1000000t . "$root"; }
fi

echo "tree: $root${CPUS:+, on CPUs $CPUS}"
find "$root" > /dev/null  # warms the cache
run_scan
sed 's/^/scan: /' "$out/scans"
run_floor | sed 's/^/floor: /'
: > "$out/scans"
# Round by round, so that a change in the machine's load falls on every tool alike.
for ((i = 0; i < RUNS; i++)); do
    for tool in "${tools[@]}"; do seconds "run_$tool" >> "$out/$tool.seconds"; done
done
declare -A med
for tool in "${tools[@]}"; do med[$tool]=$(median < "$out/$tool.seconds"); done
for tool in "${tools[@]}"; do
    printf '%-5s median %6.3f s  %5.2fx find\n' "$tool" "${med[$tool]}" \
        "$(ratio "${med[$tool]}" "${med[find]}")"
done
peak=$(field peak-rss-mib < "$out/scans" | median)
file=$(echo "scale=1; $(field bytes < "$out/scans" | head -1) / 1048576" | bc)
printf 'scan memory: peak resident median %.1f MiB, scan file %.1f MiB, peak - file %.1f MiB\n' \
    "$peak" "$file" "$(echo "$peak - $file" | bc)"
printf 'scan/find ratio: %.2f\n' "$(ratio "${med[scan]}" "${med[find]}")"
printf 'scan/floor ratio: %.2f\n' "$(ratio "${med[scan]}" "${med[floor]}")"
