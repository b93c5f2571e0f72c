#!/usr/bin/env bash
# Times the README's "Build and run" in a new build directory against
# compiling and linking main.cpp by hand into the same kind of program, side
# by side in one hyperfine session, and prints how their median times
# compare. Nearly all that the build adds on top of the compiler is
# configure, and most of that is its flag checks.
#
# bench/first-build.sh --help says how to run it.
set -euo pipefail

default_runs=5
usage() {
    echo "usage: bench/first-build.sh [--runs N]"
    echo "  N, the number of timed runs of each, defaults to $default_runs."
}

source "$(dirname "$0")/options.sh"
if (($# > 0)); then
    usage >&2
    exit 2
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results.csv

# The README's command as it stands, run in a copy of the sources, so that
# the build directory that it makes is not the checkout's.
tree=$work/tree
mkdir "$tree"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$tree"
# shellcheck disable=SC2016
build_and_run=$(sed -n '/^## Build and run$/,/^## /{/^```sh$/,/^```$/{/^```/!p;};}' "$tree/README.md")
[[ -n $build_and_run ]] || { echo "bench/first-build.sh: README.md shows no \"Build and run\"" >&2; exit 1; }
# Quoted for the shell that hyperfine runs each command in.
printf -v build_and_run 'cd %q && %s' "$tree" "$build_and_run"
printf -v by_hand 'g++ -std=c++17 -O2 -static-pie %q -o %q' "$tree/main.cpp" "$work/by-hand"
printf -v fresh 'rm -rf %q %q' "$tree/build" "$work/by-hand"

hyperfine --shell=bash --runs "$runs" --prepare "$fresh" --export-csv "$results" \
    --command-name "build and run" "$build_and_run" --command-name "by hand" "$by_hand"
# Rows of the CSV: a header, then one row per command: command, mean,
# stddev, median, user, system, min, max.
awk -F, '
    NR == 2 { build = $4 }
    NR == 3 { hand = $4 }
    END { printf "\nbuild and run / by hand, median time: %.2f\n", build / hand }' "$results"
