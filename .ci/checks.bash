# What .ci/toolchains, .ci/architectures, .ci/windows and .ci/wasi check in
# a build, sourced by each: configure and build pass with warnings as
# errors, no link prints a warning, every compile is ISO C++17, and each row
# of cmake/BuildOptions.md that applies is either on the command line (a
# link option also seen in the binary) or named in a configure notice; the
# notices must name exactly the options that the toolchain is known to
# refuse.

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

# The rows of cmake/BuildOptions.md, the one list of the build's options, as
# ROW_COMPILE, ROW_LINK, ROW_FOR, ROW_WHERE, ROW_GCC and ROW_CLANG, one
# element a row. A build for another machine sets traits to that machine's
# own (x86 or AArch64 beside any and the format), a Windows build sets
# format to pe, and a WebAssembly build to wasm, which is not native.
ROW_COMPILE=() ROW_LINK=() ROW_FOR=() ROW_WHERE=() ROW_GCC=() ROW_CLANG=()
table_rows() {
    grep -E '^\| (`-|\|)' "$1"
}
# A cell's text without its backticks and the spaces around it.
strip() {
    local text=${1//\`/}
    text=${text#"${text%%[! ]*}"}
    printf %s "${text%"${text##*[! ]}"}"
}
while IFS='|' read -r _ compile link for where gcc clang _; do
    ROW_COMPILE+=("$(strip "$compile")") ROW_LINK+=("$(strip "$link")")
    ROW_FOR+=("$(strip "$for")") ROW_WHERE+=("$(strip "${where//,/}")")
    ROW_GCC+=("$(strip "$gcc")") ROW_CLANG+=("$(strip "$clang")")
done < <(table_rows "$(dirname "${BASH_SOURCE[0]}")/../cmake/BuildOptions.md")
format=elf
traits="any x86"
# The words that run a program of the build's machine; none for this one.
emulator=()

# The options that configure's notices name as left out, one word each, from
# its log: what the compiler lacks, what clashes with the build's own flags,
# and what the linker or the C library refuses.
noticed_options() {
    sed -nE -e 's/^swapdemo: (GCC|Clang) [0-9.]+ lacks (.*) \((GCC|Clang) [0-9.]+ has it\);.*/\2/p' \
        -e 's/^swapdemo: (.*) clashes with this build.s own flags.*/\1/p' \
        -e 's/^swapdemo: this toolchain does not link with ([^;]*)(;| in ).*/\1/p' \
        -e 's/^swapdemo: a program linked with (.*) does not link and run here.*/\1/p' "$1" |
        tr ' \n' '  '
}

# Checks what configure said and what the build of swapdemo really did; with
# allow_warnings=yes, a build that warns, as one asked to may.
#   check_build DIR CONFIG STATIC DROPPED
# CONFIG is the build type; STATIC is on or off; DROPPED lists, space
# separated, the options that this toolchain is known to refuse, each by the
# words that configure's notice names it with. DIR holds configure.log and
# build.log, the verbose output of each.
#
# Every row of the table that applies to the build must be on swapdemo's
# compile and link lines, or named in a notice and absent from them; no
# option of a row for another compiler, format or machine may be there.
check_build() {
    local dir=$1 config=$2 static=$3 dropped=" $4 "
    local compile link exe="" compiler=gcc has=" ${traits,,} $format native "
    [[ $format != pe ]] || exe=.exe
    [[ $format != wasm ]] || exe=.wasm has=" ${traits,,} $format "
    compile=$(grep -E -- "-o CMakeFiles/swapdemo\.dir/([^ ]+/)?main\.cpp\.o(bj)? " "$dir/build.log") ||
        fail "no compile of main.cpp in the build log"
    link=$(grep -E -- "-o ([^ ]+/)?swapdemo$exe( |$)" "$dir/build.log") ||
        fail "no link of swapdemo in the build log"
    # An option that holds a space is quoted on the command line.
    compile=" ${compile//\"/} " link=" ${link//\"/} "

    if [[ ${allow_warnings-} != yes ]] && grep -iE '(^|: )warning: ' "$dir/build.log"; then
        fail "the build printed a warning"
    fi
    [[ $compile == *" -std=c++17 "* ]] || fail "main.cpp is not compiled as ISO C++17: $compile"

    local noticed word instead
    noticed=" $(noticed_options "$dir/configure.log") "
    instead=$(sed -n 's/^swapdemo: .*; building with \(.*\) instead, .*/\1/p' "$dir/configure.log")
    instead=" $(tr '\n' ' ' <<<"$instead") "
    for word in $noticed; do
        [[ $dropped == *" $word "* ]] || fail "configure left out $word, which this toolchain takes"
    done
    for word in $dropped; do
        [[ $noticed == *" $word "* ]] || fail "no configure notice names $word, which is refused"
    done
    grep -qx 'set(CMAKE_CXX_COMPILER_ID "GNU")' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
        compiler=clang

    # The static swapdemo falls back to the PIE rows where -static-pie is refused.
    local wanted=" warning hardening reproducible "
    if [[ $static == off || $dropped == *" -static-pie "* ]]; then
        wanted+="PIE "
    fi
    [[ $static == off ]] || wanted+="static "
    local i since applies trait options name group seen=" " used=" " absent=" "
    for i in "${!ROW_FOR[@]}"; do
        [[ $compiler == gcc ]] && since=${ROW_GCC[i]} || since=${ROW_CLANG[i]}
        applies=yes
        for trait in ${ROW_WHERE[i]}; do
            if [[ $trait == optimised ]]; then
                [[ $config =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]] || applies=no
            elif [[ $has != *" ${trait,,} "* ]]; then
                applies=no
            fi
        done
        [[ $since != "—" ]] || applies=no
        options="${ROW_COMPILE[i]} ${ROW_LINK[i]}"
        if [[ $applies == no ]]; then
            absent+="$options "
            continue
        fi
        [[ $wanted == *" ${ROW_FOR[i]} "* ]] || continue
        # Named as configure names it: by its link options, or else by its
        # compile options without a -U. Of rows of one kind, differing only
        # after "=" (-D_FORTIFY_SOURCE=3 and =2), a later one is used only
        # where configure says that it builds with it instead.
        name=""
        for word in ${ROW_LINK[i]:-${ROW_COMPILE[i]}}; do
            [[ $word == -U* ]] || name+="$word "
        done
        name=${name% }
        group=${name%%=*}
        if [[ $seen == *" $group "* && $instead != *" $name "* ]]; then
            absent+="$name "
            continue
        fi
        seen+="$group "
        if [[ ${ROW_FOR[i]} == reproducible && " ${CXXFLAGS-} " == *-prefix-map=* ]]; then
            continue
        fi
        local row_dropped=no
        for word in $options; do
            [[ $word == -U* || $dropped != *" $word "* ]] || row_dropped=yes
        done
        if [[ $row_dropped == yes ]]; then
            for word in $options; do
                [[ $word == -U* || $word == -fPIE ]] || absent+="$word "
            done
            continue
        fi
        for word in ${ROW_COMPILE[i]}; do
            word=${word//<source>=./}
            word=${word//<build>=./}
            [[ $compile == *" $word"* ]] || fail "$word is not on the compile line and no notice says why: $compile"
            used+="$word "
        done
        for word in ${ROW_LINK[i]}; do
            [[ $link == *" $word "* ]] || fail "$word is not on the link line and no notice says why: $link"
            used+="$word "
        done
    done
    for word in $absent; do
        [[ $word == *"<"* || $used == *" $word "* ]] && continue
        [[ $compile$link != *" $word "* ]] || fail "$word is on swapdemo's lines, where it does not apply"
    done
    [[ $config != Debug || $compile != *_FORTIFY_SOURCE* ]] ||
        fail "a Debug build is fortified, which needs the optimiser"

    [[ $link =~ -o\ ([^ ]*swapdemo$exe) ]] || fail "no output named on the link line: $link"
    check_binary "$dir/${BASH_REMATCH[1]}" "$link"
    [[ $format != elf ]] || check_elf_objects "$dir" "$config" "$compile"
}

# What the compiler's protection leaves in objects and programs that no
# option on a command line shows: control-flow protection in swapdemo's own
# object, and in the linked program only where every object linked in has
# it too (Debian 12's C library objects have none, so no x86 program here is
# marked); and, in an optimised build, a fortified call. swapdemo makes no
# call that fortification can check, so a memcpy whose length is known only
# at run time is compiled with main.cpp's own command, which must turn it
# into __memcpy_chk (clang leaves snprintf and read unfortified).
check_elf_objects() {
    local dir=$1 config=$2 compile=$3 object notes program
    object=$(find "$dir" -path '*CMakeFiles/swapdemo.dir/*main.cpp.o' | head -1)
    notes=$(readelf -nW "$object")
    if [[ " $traits " == *" x86 "* && $dropped != *" -fcf-protection=full "* ]]; then
        grep -q 'x86 feature: IBT, SHSTK' <<<"$notes" || fail "$object is not marked for CET: $notes"
    elif [[ " $traits " == *" AArch64 "* ]]; then
        grep -q 'AArch64 feature: BTI, PAC' <<<"$notes" || fail "$object is not marked for BTI and PAC: $notes"
    fi
    for program in "$dir/swapdemo" "$dir/tests/program_test"; do
        [[ -f $program ]] || continue
        notes=$(readelf -nW "$program")
        notes=$(grep -E 'feature:' <<<"$notes" || true)
        echo "$program: ${notes:-no control-flow marking} in .note.gnu.property"
    done
    [[ $config =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]] || return 0

    # The compile's options, without its output, dependency file and paths.
    local words=() word skip=no all
    # Ninja's line starts with its progress, make's may with a cd.
    compile=${compile##*&& }
    read -ra all <<<"${compile#*\] }"
    for word in "${all[@]:1}"; do
        [[ $word != -o ]] || break
        if [[ $skip == yes ]]; then
            skip=no
        elif [[ $word == -MT || $word == -MF ]]; then
            skip=yes
        elif [[ $word == -* && $word != -MD && $word != -ffile-prefix-map=* ]]; then
            words+=("$word")
        fi
    done
    local probe
    probe=$(mktemp -d)
    printf '%s\n' '#include <cstddef>' '#include <cstring>' 'char line[8];' \
        'int main(int argc, char** argv)' \
        '{ std::memcpy(line, argv[0], static_cast<std::size_t>(argc)); return line[0]; }' \
        >"$probe/fortified.cpp"
    "${all[0]}" "${words[@]}" -c "$probe/fortified.cpp" -o "$probe/fortified.o" ||
        fail "main.cpp's compile command does not compile a fortified call"
    notes=$(nm -u "$probe/fortified.o")
    grep -q '__memcpy_chk' <<<"$notes" ||
        fail "main.cpp's compile command does not fortify a call to memcpy: $notes"
    rm -rf "$probe"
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
    case $format in
    pe) check_pe_binary "$@" ;;
    wasm) check_wasm_binary "$@" ;;
    *) check_elf_binary "$@" ;;
    esac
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
    if [[ $link == *" -fstack-protector-strong "* ]]; then
        local symbols
        symbols=$(nm "$binary")
        grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$binary has no stack protector"
    fi
    # hardening-check reads a static PIE as a library, and finds no canary
    # in a program that defines __stack_chk_fail itself (PACKAGING.md), so
    # it judges only the dynamic programs. Fortification and control-flow
    # protection are judged by check_elf_objects instead.
    if [[ $headers == *INTERP* && $link == *" -Wl,-z,relro "* ]] && command -v hardening-check >/dev/null; then
        hardening-check --nofortify --nocfprotection "$binary" >/dev/null ||
            fail "hardening-check finds $binary unhardened: $(hardening-check "$binary")"
    fi
}

# A WebAssembly module of 200 KB at most, which asks its host for WASI's
# calls alone.
check_wasm_binary() {
    local binary=$1 size imports
    [[ $(head -c 8 "$binary" | od -An -tx1 | tr -d ' ') == 0061736d01000000 ]] ||
        fail "$binary is not a WebAssembly module, version 1"
    size=$(stat -c %s "$binary")
    ((size <= 200 * 1024)) || fail "$binary is $size bytes, more than 200 KB"
    echo "$binary: $size bytes"
    imports=$(wasm-dis "$binary" | sed -n 's/^ *(import "\([^"]*\)".*/\1/p' | sort -u)
    [[ $imports == wasi_snapshot_preview1 ]] || fail "$binary imports from other than WASI: $imports"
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
