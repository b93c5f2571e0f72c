# What the scripts in .ci/ share, sourced by each: naming the step that the
# checks after it are about, with the command that repeats it; running a
# workflow preset and judging its output; running the programs that no test
# runs; and the checks that more than one platform makes.

# A script ended from outside, as .ci/run ends the others when it fails,
# still runs its EXIT trap, which removes what it made.
trap 'exit 143' TERM INT

# The script's own name, for its failures.
script=.ci/$(basename "$0")
step=""
# The command that repeats the step being checked.
repeat=""

# Names the step that the checks after it are about, here and in failures,
# and the command that repeats it.
begin() {
    step=$1
    repeat=${2:-bash $script}
    echo "::: $step"
}

fail() {
    echo "$script: $step: $*" >&2
    echo "$script: $step: to repeat it: $repeat" >&2
    exit 1
}

# Runs a command with its output in LOG, and shows that output if it fails.
logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        fail "failed: $*"
    fi
}

# Copies the checkout's files, committed or not but for those git ignores,
# into DIR, with its .git so that the copy can be copied in turn, so that a
# run neither sees nor changes the build directories that a checkout may hold.
copy_checkout() {
    local dir=$1
    mkdir -p "$dir"
    {
        printf '.git\0'
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do [[ ! -e $file ]] || printf '%s\0' "$file"; done
    } | tar -cf - --null -T - | tar -xf - -C "$dir"
}

# Runs workflow preset PRESET, with its output in LOG, and checks that the
# build printed no warning (with allow_warnings=yes, one asked to may), that
# no test was skipped but those that ALLOWED, a regular expression, matches
# whole, and that the hardening tests held configure to what the preset
# expects this toolchain to leave out.
#   workflow PRESET LOG [ALLOWED]
workflow() {
    local preset=$1 log=$2
    logged "$log" cmake --workflow --preset "$preset"
    if [[ ${allow_warnings-} != yes ]] && grep -iE '(^|: )warning: ' "$log"; then
        fail "the build printed a warning"
    fi
    check_test_log "$log" "${3-}"
    grep -q 'hardening\.LeavesOutWhatThisToolchainIsKnownToLack .* Passed' "$log" ||
        fail "the preset gives no SWAPDEMO_EXPECTED_LEFT_OUT to hold configure to"
}

# Checks a test run's log: every test passed, and none was skipped but those
# that ALLOWED, a regular expression, matches whole.
#   check_test_log LOG [ALLOWED]
check_test_log() {
    local log=$1 allowed=${2-} skipped name
    grep 'tests passed' "$log"
    skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
    for name in $skipped; do
        if [[ -z $allowed || ! $name =~ ^($allowed)$ ]]; then
            fail "$name was skipped"
        fi
        echo "skipped, as it may be here: $name"
    done
}

# The words that run a program of the build's machine; none for this one.
emulator=()
# How the build's programs end their lines: as Windows does, for pe.
format=elf

# Runs a built program, through the emulator where there is one, and checks
# that it printed its two lines, the exact bytes, and nothing on standard
# error, and exited with status 0. A Windows program runs from a copy in a
# directory of its own, where no DLL of the build stands beside it.
check_run() {
    local binary=$1 ending=$'\n' status=0 scratch problem=""
    scratch=$(mktemp -d)
    if [[ $format == pe ]]; then
        ending=$'\r\n'
        cp "$binary" "$scratch/"
        binary=$scratch/$(basename "$binary")
    fi
    local expected="Values before swap(): mickie, minnie${ending}Values AFTER swap():  minnie, mickie${ending}"
    "${emulator[@]}" "$binary" >"$scratch/out" 2>"$scratch/err" || status=$?
    if [[ $status != 0 ]]; then
        problem="exited with status $status: $(<"$scratch/err")"
    elif [[ -s $scratch/err ]]; then
        problem="wrote to standard error: $(<"$scratch/err")"
    elif ! cmp -s "$scratch/out" <(printf %s "$expected"); then
        problem="did not print its two lines, ${#expected} bytes: $(od -An -c "$scratch/out")"
    fi
    rm -rf "$scratch"
    [[ -z $problem ]] || fail "$1 $problem"
}

# Installs build directory DIR under /usr in STAGE, and checks that it
# installs exactly the files listed (one a line, under STAGE), that the
# manual page is doc/swapdemo.1, and that bin/swapdemo prints its two lines.
#   check_installed DIR STAGE FILES
check_installed() {
    local dir=$1 stage=$2 installed
    DESTDIR=$stage logged "$stage.log" cmake --install "$dir" --prefix /usr
    installed=$(cd "$stage" && find . -type f -o -type l | sort)
    [[ $installed == "$3" ]] || fail "cmake --install installed other files:
$(diff <(echo "$3") <(echo "$installed"))"
    cmp "$stage/usr/share/man/man1/swapdemo.1" doc/swapdemo.1 || fail "installed another manual page"
    check_run "$stage/usr/bin/swapdemo"
}

# Builds preset PRESET without its tests from two copies of the checkout, at
# paths of different depths, under WORK, one of them built inside the tree
# and one outside it, and checks that each FILE comes out the same to the
# byte from both.
#   check_reproducible WORK PRESET [CONFIGURE-ARGUMENT...] -- FILE...
check_reproducible() {
    local work=$1 preset=$2 tree arguments=() file
    shift 2
    while [[ $1 != -- ]]; do arguments+=("$1"); shift; done
    shift
    local trees=("$work/one" "$work/and/another")
    local builds=("${trees[0]}/build-$preset" "$work/built/elsewhere")
    for tree in 0 1; do
        copy_checkout "${trees[tree]}"
        logged "$work.log" cmake --preset "$preset" -S "${trees[tree]}" -B "${builds[tree]}" \
            -DSWAPDEMO_BUILD_TESTS=OFF "${arguments[@]}"
        logged "$work.log" cmake --build "${builds[tree]}"
    done
    for file; do
        cmp "${builds[0]}/$file" "${builds[1]}/$file" ||
            fail "two builds of $preset ${arguments[*]} at different paths give different $file"
    done
}

# Runs function CHECK for each NAME side by side, each with its output kept
# apart in WORK, and shows that output once all have ended: whole, and on
# standard error, for each that failed. The machine's cores are shared out.
#   side_by_side WORK CHECK NAME...
side_by_side() {
    local work=$1 check=$2 name failed=()
    shift 2
    local share=$(( ($(nproc) + $# - 1) / $# + 1 ))
    declare -A pid
    for name; do
        (CMAKE_BUILD_PARALLEL_LEVEL=$share CTEST_PARALLEL_LEVEL=$share "$check" "$name") \
            >"$work/$name.out" 2>&1 &
        pid[$name]=$!
    done
    for name; do
        if wait "${pid[$name]}"; then
            cat "$work/$name.out"
        else
            failed+=("$name")
        fi
    done
    for name in "${failed[@]}"; do
        echo "::: $name failed; all that it printed:" >&2
        cat "$work/$name.out" >&2
    done
    ((${#failed[@]} == 0)) || { echo "$script: failed: ${failed[*]}" >&2; exit 1; }
}
