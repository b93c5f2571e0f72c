#!/usr/bin/env bash
# Times a run of a program against a run of /bin/true, side by side in one
# hyperfine session, and prints how their mean times compare. Nearly all of
# swapdemo's run is start-up, so this measures what its linking costs.
#
# bench/startup.sh --help says how to run it.
set -euo pipefail

default_runs=1000
usage() {
    echo "usage: bench/startup.sh [--runs N] [--] [PROGRAM]"
    echo "  PROGRAM defaults to build/swapdemo; N, the number of timed runs of each,"
    echo "  to $default_runs. A PROGRAM whose path begins with - follows --."
}

source "$(dirname "$0")/options.sh"
if (($# > 1)); then
    usage >&2
    exit 2
fi
label=${1:-build/swapdemo}
program=${1:-$(dirname "$0")/../build/swapdemo}

if [[ ! -f $program || ! -x $program ]]; then
    echo "bench/startup.sh: no program at $program; build it with:" \
        "cmake -S . -B build && cmake --build build --target swapdemo" >&2
    exit 1
fi
# Without a slash the name would be looked up on PATH instead.
[[ $program == */* ]] || program=./$program
# hyperfine splits a command into words as a shell does, so the path goes in
# single quotes, each quote inside it closed, escaped and reopened.
quoted="'${program//\'/\'\\\'\'}'"

results=$(mktemp)
trap 'rm -f "$results"' EXIT

hyperfine --shell=none --warmup 100 --runs "$runs" --export-csv "$results" \
    --command-name "$label" "$quoted" --command-name /bin/true /bin/true
# Rows of the CSV: a header, then one row per command. A name may hold
# commas, so the mean is counted from the end: command, mean, stddev,
# median, user, system, min, max.
awk -F, -v label="$label" '
    NR == 2 { program = $(NF - 6) }
    NR == 3 { truth = $(NF - 6) }
    END { printf "\n%s / /bin/true, mean time per run: %.2f\n", label, program / truth }' "$results"
