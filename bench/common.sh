# shellcheck shell=bash
# The pieces that the bench scripts share; sourced by them, not run.
#
# Environment, for every script:
#   BUILD    build folder for the bench tools (default: build-bench next to this folder)
#   RUNS     runs per measurement (default 5)
#   JOBS     build jobs (default 4)
#
# Synthetic trees live under /tmp as zarfo-bench-SIZE, each made once (by bench/make_tree) and
# reused by every script; a lock keeps two scripts from making the same tree at once.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BUILD=${BUILD:-$repo/build-bench}
RUNS=${RUNS:-5}
JOBS=${JOBS:-4}

# Configures the bench build and builds the given targets.
build_bench() {
    cmake -S "$repo" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF > /dev/null
    cmake --build "$BUILD" -j "$JOBS" --target "$@" > /dev/null
}

# Prints the root of the synthetic tree of SIZE (see bench/make_tree), making it first if needed;
# make_tree must be built.
synthetic_tree() {
    local root=/tmp/zarfo-bench-$1
    (
        flock 9
        if [[ ! -e "$root.done" ]]; then
            rm -rf "$root"
            echo "making the $1-file tree in $root ..." >&2
            "$BUILD/bench/make_tree" "$root" "$1" >&2
            touch "$root.done"
        fi
    ) 9> "$root.lock"
    echo "$root"
}

# Scans TREE into DMP RUNS times, after a first scan that warms the cache, and prints the median
# seconds; scan_bench must be built.
median_scan() {
    local i
    "$BUILD/bench/scan_bench" "$1" "$2" > /dev/null
    for ((i = 0; i < RUNS; i++)); do "$BUILD/bench/scan_bench" "$1" "$2" | field seconds; done |
        median
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The value that follows `key` in "key value ..." text.
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'; }

# Seconds taken by one run of a command, its output dropped.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

# a / b with four decimals.
ratio() { echo "scale=4; $1 / $2" | bc; }
