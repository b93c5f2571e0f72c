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
# linking promise, each as FLAG, or FLAG|NAME where a notice calls the
# request that holds it NAME. A build for another machine sets
# control_flow_flags to that machine's own, and a Windows build sets format
# to pe.
hardening_compile_flags=(-Wformat -Wformat=2 -Wimplicit-fallthrough -Werror=format-security
    -fstack-protector-strong -D_GLIBCXX_ASSERTIONS -fstrict-flex-arrays=3
    -ftrivial-auto-var-init=zero -fno-delete-null-pointer-checks -fno-strict-overflow
    -fno-strict-aliasing)
# Offered to GCC alone, and never seen on clang's command line.
gcc_only_flags=(-Wtrampolines -Wbidi-chars=any -fzero-init-padding-bits=all)
control_flow_flags=(-fcf-protection=full)
fortify_flags=("-U_FORTIFY_SOURCE|-D_FORTIFY_SOURCE=3" -D_FORTIFY_SOURCE=3)
path_independence_flags=("-ffile-prefix-map=|-ffile-prefix-map")
elf_compile_flags=(-fstack-clash-protection)
elf_link_flags=(-fstack-protector-strong "-Wl,-z,relro" "-Wl,-z,now" "-Wl,-z,noexecstack"
    "-Wl,--as-needed" "-Wl,--no-copy-dt-needed-entries")
elf_dynamic_compile_flags=("-fPIE|-pie")
elf_dynamic_link_flags=("-fPIE|-pie" -pie)
elf_static_compile_flags=("-fPIE|-static-pie" "-ffunction-sections|-Wl,--gc-sections"
    "-fdata-sections|-Wl,--gc-sections")
elf_static_link_flags=(-static-pie "-Wl,-z,pack-relative-relocs" "-Wl,--gc-sections")
pe_compile_flags=()
pe_link_flags=(-fstack-protector-strong "-Wl,--dynamicbase" "-Wl,--high-entropy-va"
    "-Wl,--nxcompat" "-Wl,--no-insert-timestamp")
pe_static_compile_flags=("${elf_static_compile_flags[@]:1}")
pe_static_link_flags=(-static "-Wl,--gc-sections")
format=elf
# The words that run a program of the build's machine; none for this one.
emulator=()

# Checks that each flag promised is on LINE, the compile or the link command,
# or that a configure notice names it and it is not, as DROPPED expects.
#   check_flags LINE NOTICED DROPPED FLAG...
check_flags() {
    # An option that holds a space is quoted on the command line.
    local line=" ${1//\"/} " noticed=$2 dropped=$3 entry flag name used
    shift 3
    for entry in "$@"; do
        flag=${entry%%|*}
        name=${entry#*|}
        # A flag that ends in = takes a value, which any value matches.
        if [[ $flag == *= ]]; then
            name=${name%=}
            [[ $line == *" $flag"* ]] && used=yes || used=no
        else
            [[ $line == *" $flag "* ]] && used=yes || used=no
        fi
        if [[ $dropped == *" $name "* ]]; then
            [[ $noticed == *" $name "* ]] ||
                fail "no configure notice names $name, which is refused"
            [[ $used == no ]] || fail "$flag is used, though $name is refused"
        else
            [[ $used == yes ]] || fail "$flag is not used and no notice says why: $line"
        fi
    done
}

# Checks what configure said and what the build of swapdemo really did; with
# allow_warnings=yes, a build that warns, as one asked to may.
#   check_build DIR CONFIG STATIC DROPPED
# CONFIG is the build type; STATIC is on or off; DROPPED lists, space
# separated, the flags that this toolchain is known to refuse. DIR holds
# configure.log and build.log, the verbose output of each.
check_build() {
    local dir=$1 config=$2 static=$3 dropped=" $4 "
    local compile link flag exe=""
    [[ $format == elf ]] || exe=.exe
    compile=$(grep -E -- "-o CMakeFiles/swapdemo\.dir/([^ ]+/)?main\.cpp\.o(bj)? " "$dir/build.log") ||
        fail "no compile of main.cpp in the build log"
    link=$(grep -E -- "-o ([^ ]+/)?swapdemo$exe( |$)" "$dir/build.log") ||
        fail "no link of swapdemo in the build log"

    if [[ ${allow_warnings-} != yes ]] && grep -iE '(^|: )warning: ' "$dir/build.log"; then
        fail "the build printed a warning"
    fi
    [[ " $compile " == *" -std=c++17 "* ]] || fail "main.cpp is not compiled as ISO C++17: $compile"

    local noticed
    noticed=" $(sed -n 's/^swapdemo: this toolchain does not take \([^; ]*\)[; ].*/\1/p' \
        "$dir/configure.log" | tr '\n' ' ') "
    for flag in $noticed; do
        [[ $dropped == *" $flag "* ]] || fail "configure dropped $flag, which this toolchain takes"
    done

    local compile_flags=("${hardening_compile_flags[@]}" "${control_flow_flags[@]}"
        "${path_independence_flags[@]}")
    if grep -qx 'set(CMAKE_CXX_COMPILER_ID "GNU")' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
        compile_flags+=("${gcc_only_flags[@]}")
    else
        for flag in "${gcc_only_flags[@]}"; do
            [[ " $compile " != *" $flag "* ]] || fail "$flag, which only GCC has, reaches clang"
        done
    fi
    [[ $config == Debug ]] || compile_flags+=("${fortify_flags[@]}")
    local -n format_compile_flags=${format}_compile_flags link_flags=${format}_link_flags
    compile_flags+=("${format_compile_flags[@]}")
    local linked=("${link_flags[@]}")
    if [[ $static == on ]]; then
        local -n static_compile=${format}_static_compile_flags static_link=${format}_static_link_flags
        compile_flags+=("${static_compile[@]}")
        linked+=("${static_link[@]}")
    elif [[ $format == elf ]]; then
        compile_flags+=("${elf_dynamic_compile_flags[@]}")
        linked+=("${elf_dynamic_link_flags[@]}")
    fi
    check_flags "$compile" "$noticed" "$dropped" "${compile_flags[@]}"
    check_flags "$link" "$noticed" "$dropped" "${linked[@]}"
    if [[ $format == pe && $link =~ \ (-Wl,-z,[^ ]*|-Wl,--as-needed|-Wl,--no-copy-dt-needed-entries|-pie|-static-pie)\  ]]; then
        fail "${BASH_REMATCH[1]}, which is ELF's alone, reaches the PE linker"
    fi
    [[ $config != Debug || $compile != *_FORTIFY_SOURCE* ]] ||
        fail "a Debug build is fortified, which needs the optimiser"

    [[ $link =~ -o\ ([^ ]*swapdemo$exe) ]] || fail "no output named on the link line: $link"
    check_binary "$dir/${BASH_REMATCH[1]}" "$link"
}

# Runs a built program, through the emulator where there is one, and checks
# that it printed its two lines, the exact bytes, and nothing on standard
# error, and exited with status 0. A Windows program ends its lines as
# Windows does, and runs from a copy in a directory of its own, where no
# DLL of the build stands beside it.
check_run() {
    local binary=$1 ending=$'\n' status=0
    local out err copy=""
    if [[ $format == pe ]]; then
        ending=$'\r\n'
        copy=$(mktemp -d)
        cp "$binary" "$copy/"
        binary=$copy/$(basename "$binary")
    fi
    local expected="Values before swap(): mickie, minnie${ending}Values AFTER swap():  minnie, mickie${ending}"
    out=$(mktemp)
    err=$(mktemp)
    "${emulator[@]}" "$binary" >"$out" 2>"$err" || status=$?
    [[ $status == 0 ]] || fail "$binary exited with status $status: $(<"$err")"
    [[ ! -s $err ]] || fail "$binary wrote to standard error: $(<"$err")"
    cmp "$out" <(printf %s "$expected") ||
        fail "$binary did not print its two lines, ${#expected} bytes: $(od -An -c "$out")"
    rm -rf "$out" "$err" ${copy:+"$copy"}
}

# Checks in the binary what the link flags promise, and runs it.
check_binary() {
    if [[ $format == pe ]]; then
        check_pe_binary "$@"
    else
        check_elf_binary "$@"
    fi
    check_run "$1"
}

check_elf_binary() {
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
}

# The DLLs that every Windows has; a program that imports any other does not
# run where it is copied alone.
windows_dlls=" ADVAPI32.dll KERNEL32.dll msvcrt.dll "

check_pe_binary() {
    local binary=$1 link=" $2 "
    local headers dll symbols
    headers=$(x86_64-w64-mingw32-objdump -p "$binary")
    grep -q 'file format pei-x86-64' <<<"$headers" || fail "$binary is not a 64-bit PE program"
    for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers"); do
        [[ $windows_dlls == *" $dll "* ]] || [[ $link != *" -static "* ]] ||
            fail "$binary imports $dll, which Windows does not ship"
    done
    local flag characteristic
    for flag in dynamicbase:DYNAMIC_BASE high-entropy-va:HIGH_ENTROPY_VA nxcompat:NX_COMPAT; do
        characteristic=${flag#*:}
        if [[ $link == *" -Wl,--${flag%:*} "* ]]; then
            grep -Eq "^[[:space:]]+$characteristic\$" <<<"$headers" ||
                fail "$binary's DllCharacteristics lack $characteristic"
        fi
    done
    if [[ $link == *" -fstack-protector-strong "* ]]; then
        symbols=$(x86_64-w64-mingw32-nm "$binary")
        grep -q ' __stack_chk_fail$' <<<"$symbols" ||
            fail "$binary has no stack protector: no __stack_chk_fail"
    fi
}

# How many builds of the flag probe a configure made, from its log.
probe_builds() {
    local log
    log=$(<"$1")
    grep -cE '^-- swapdemo: trying .* - (clean|warned|failed)$' <<<"$log" || true
}

# A first configure builds the flag probe as often as expected of its
# toolchain (once, where it takes every flag), and a second, of an
# unchanged build directory, not at all.
#   check_probe_builds DIR EXPECTED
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
