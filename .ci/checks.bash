# What .ci/toolchains and .ci/architectures check in a build, sourced by
# both: configure and build pass with warnings as errors, no link prints a
# warning, every compile is ISO C++17, and each hardening and static-link
# flag is either on the command line (a link flag also seen in the binary)
# or named in a configure notice; the notices must name exactly the flags
# that the toolchain is known to refuse.

# The script's own name, for its failures.
script=.ci/$(basename "$0")
setup=""
# The command that repeats the setup being checked, where there is one.
reproduce=""

# Names the setup that the checks after it are about, here and in failures.
begin() {
    setup=$1
    reproduce=${2-}
    echo "::: $setup"
}

fail() {
    echo "$script: $setup: $*" >&2
    [[ -z $reproduce ]] || echo "$script: $setup: to repeat it: $reproduce" >&2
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

# The flags that the hardening, the path-independent build and the static
# linking promise. A build for another machine sets control_flow_flags to
# that machine's own.
hardening_compile_flags=(-D_GLIBCXX_ASSERTIONS -fstack-protector-strong -fstack-clash-protection)
control_flow_flags=(-fcf-protection=full)
hardening_link_flags=("-Wl,-z,relro" "-Wl,-z,now" "-Wl,-z,noexecstack")
path_independence_flags=(-ffile-prefix-map=)
static_link_flags=(-static-pie "-Wl,-z,pack-relative-relocs" "-Wl,--gc-sections")
# The words that run a program of the build's machine; none for this one.
emulator=()

# Checks what configure said and what the build of swapdemo really did.
#   check_build DIR CONFIG STATIC DROPPED
# CONFIG is the build type; STATIC is on or off; DROPPED lists, space
# separated, the flags that this toolchain is known to refuse. DIR holds
# configure.log and build.log, the verbose output of each.
check_build() {
    local dir=$1 config=$2 static=$3 dropped=" $4 "
    local compile link flag line
    compile=$(grep -E -- "-o CMakeFiles/swapdemo\.dir/([^ ]+/)?main\.cpp\.o " "$dir/build.log") ||
        fail "no compile of main.cpp in the build log"
    link=$(grep -E -- "-o ([^ ]+/)?swapdemo( |$)" "$dir/build.log") ||
        fail "no link of swapdemo in the build log"

    if grep -iE '(^|: )warning: ' "$dir/build.log"; then
        fail "the build printed a warning"
    fi
    [[ " $compile " == *" -std=c++17 "* ]] || fail "main.cpp is not compiled as ISO C++17: $compile"

    local noticed
    noticed=" $(sed -n 's/^swapdemo: this toolchain does not take \([^;]*\);.*/\1/p' \
        "$dir/configure.log" | tr '\n' ' ') "
    for flag in $noticed; do
        [[ $dropped == *" $flag "* ]] || fail "configure dropped $flag, which this toolchain takes"
    done

    local flags=("${hardening_compile_flags[@]}" "${control_flow_flags[@]}"
        "${hardening_link_flags[@]}" "${path_independence_flags[@]}")
    [[ $config == Debug ]] || flags+=(-D_FORTIFY_SOURCE=3)
    [[ $static == off ]] || flags+=("${static_link_flags[@]}")
    # A flag that ends in = takes a value, which any value matches.
    local name used
    for flag in "${flags[@]}"; do
        case $flag in -Wl,* | -static-pie) line=$link ;; *) line=$compile ;; esac
        name=${flag%=}
        used=no
        if [[ $flag == *= ]]; then
            [[ " $line " != *" $flag"* ]] || used=yes
        else
            [[ " $line " != *" $flag "* ]] || used=yes
        fi
        if [[ $dropped == *" $name "* ]]; then
            [[ $noticed == *" $name "* ]] ||
                fail "no configure notice names $name, which is refused"
            [[ $used == no ]] || fail "$name is used, though it is refused"
        else
            [[ $used == yes ]] || fail "$name is not used and no notice says why: $line"
        fi
    done
    [[ $config != Debug || $compile != *_FORTIFY_SOURCE* ]] ||
        fail "a Debug build is fortified, which needs the optimiser"

    [[ $link =~ -o\ ([^ ]*swapdemo) ]] || fail "no output named on the link line: $link"
    check_binary "$dir/${BASH_REMATCH[1]}" "$link"
}

# Checks in the binary what the link flags promise, and that it prints its
# two lines, through the emulator where there is one.
check_binary() {
    local binary=$1 link=" $2 "
    local headers dynamic
    headers=$(readelf -hlW "$binary")
    dynamic=$(readelf -dW "$binary")
    # A static PIE where the toolchain takes it, and an ordinary PIE where not.
    grep -q 'DYN (Position-Independent Executable file)' <<<"$headers" ||
        fail "$binary is not a position-independent executable"
    if [[ $link == *" -static-pie "* ]]; then
        [[ $headers != *INTERP* ]] || fail "$binary is not a static position-independent executable"
    fi
    if [[ $link == *" -Wl,-z,pack-relative-relocs "* ]]; then
        grep -q '(RELR)' <<<"$dynamic" || fail "$binary has no packed relocations"
    fi
    if [[ $link == *" -Wl,-z,now "* ]]; then
        grep -q 'BIND_NOW' <<<"$dynamic" || fail "$binary is not bound at start-up"
    fi
    if [[ $link == *" -Wl,-z,relro "* ]]; then
        grep -q 'GNU_RELRO' <<<"$headers" || fail "$binary has no read-only relocation segment"
    fi
    if [[ $link == *" -Wl,-z,noexecstack "* ]]; then
        grep -Eq 'GNU_STACK .* RW +0' <<<"$headers" || fail "$binary has an executable stack"
    fi
    cmp <("${emulator[@]}" "$binary") <(printf '%s\n' \
        "Values before swap(): mickie, minnie" "Values AFTER swap():  minnie, mickie") ||
        fail "$binary did not print its two lines, 74 bytes"
}

# How many builds of the flag probe a configure made, from its log.
probe_builds() {
    grep -cE '^-- swapdemo: trying .* - (taken|refused)$' "$1" || true
}

# A toolchain that takes every flag is asked once, all flags together, and
# an unchanged build directory is not asked again.
check_probe_builds() {
    local dir=$1 expected=$2 count
    count=$(probe_builds "$dir/configure.log")
    ((count == expected)) || fail "configure built the flag probe $count times, not $expected"
    logged "$dir/reconfigure.log" cmake "$dir"
    count=$(probe_builds "$dir/reconfigure.log")
    ((count == 0)) || fail "a second configure built the flag probe $count times, not 0"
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

run_tests() {
    local dir=$1
    shift
    logged "$dir/test.log" ctest --test-dir "$dir" --output-on-failure --no-tests=error "$@"
    check_test_log "$dir/test.log"
}
