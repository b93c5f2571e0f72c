# What the scripts in .ci/ share, sourced by each. .ci/run runs every script;
# each runs alone too, from a checkout, as root: it installs what the
# machine lacks with apt-get. $version is the project's, as project() says,
# and $hidden_by_node the tests that node keeps from the program it runs.

# Ended from outside, as .ci/run ends the others, a script still cleans up.
trap 'exit 143' TERM INT

script=.ci/$(basename "$0")
step="" repeat=""
version=$(sed -n 's/^project(swapdemo VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
hidden_by_node='ProgramOnPipe.IsEndedBySigpipeWhenTheReaderHasGone|ProgramOnBrokenOutput.ReportsTheErrorOnceAndFails/closed'

# Names the step that the checks after it are about, and the command that
# repeats it (by default, the script), for fail to print.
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

# Installs with apt-get those of the Debian packages named that this machine
# lacks; for one named PACKAGE:ARCH, dpkg first adds a foreign ARCH. With
# SWAPDEMO_CI_INSTALL_ONLY set, as .ci/run sets it to install every script's
# packages before it runs them side by side, the script ends here.
install_missing() {
    local native package arch known missing=()
    native=$(dpkg --print-architecture)
    for package; do
        arch=$native
        [[ $package != *:* ]] || arch=${package#*:}
        # dpkg-query prints a line for each architecture a package is known for.
        known=$(dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "${package%%:*}" 2>/dev/null) || true
        ! grep -qxE "($arch|all) installed" <<<"$known" || continue
        missing+=("$package")
        if [[ $arch != "$native" && " $(dpkg --print-foreign-architectures | tr '\n' ' ') " != *" $arch "* ]]; then
            echo "::: adding the architecture $arch"
            dpkg --add-architecture "$arch"
        fi
    done
    if ((${#missing[@]} > 0)); then
        echo "::: installing ${missing[*]}"
        # Another apt-get may hold dpkg's lock for a while; this one waits.
        apt-get -o DPkg::Lock::Timeout=600 update
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y \
            --no-install-recommends "${missing[@]}"
    fi
    [[ -z ${SWAPDEMO_CI_INSTALL_ONLY-} ]] || exit 0
}

# Copies the checkout's files, committed or not but for those git ignores,
# and its .git, into DIR: a run neither sees nor changes its build directories.
copy_checkout() {
    mkdir -p "$1"
    {
        printf '.git\0'
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do [[ ! -e $file ]] || printf '%s\0' "$file"; done
    } | tar -cf - --null -T - | tar -xf - -C "$1"
}

# Checks a test run's log: every test passed, and none was skipped but those
# that ALLOWED, a regular expression, matches whole.
#   check_test_log LOG [ALLOWED]
check_test_log() {
    local allowed=${2-} name
    grep 'tests passed' "$1"
    for name in $(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1"); do
        [[ -n $allowed && $name =~ ^($allowed)$ ]] || fail "$name was skipped"
        echo "skipped, as it may be here: $name"
    done
}

# Runs workflow preset PRESET, with its output in LOG, and checks that the
# build printed no warning (unless allow_warnings=yes), its tests as
# check_test_log does, and that the hardening tests knew its toolchain.
#   workflow PRESET LOG [ALLOWED]
workflow() {
    logged "$2" cmake --workflow --preset "$1"
    if [[ ${allow_warnings-} != yes ]] && grep -iE '(^|: )warning: ' "$2"; then
        fail "the build printed a warning"
    fi
    check_test_log "$2" "${3-}"
    grep -q 'hardening\.RecordIsTheKnownAnswer .* Passed' "$2" ||
        fail "tests/known-answers.cmake knows no answer for this toolchain"
}

# Installs build directory DIR under /usr in STAGE, and checks that it
# installs exactly FILES (one a line, under STAGE) and doc/swapdemo.1 as the
# manual page.
#   check_installed DIR STAGE FILES
check_installed() {
    local installed
    DESTDIR=$2 logged "$2.log" cmake --install "$1" --prefix /usr
    installed=$(cd "$2" && find . -type f -o -type l | sort)
    [[ $installed == "$3" ]] || fail "cmake --install installed other files:
$(diff <(echo "$3") <(echo "$installed"))"
    cmp "$2/usr/share/man/man1/swapdemo.1" doc/swapdemo.1 || fail "installed another manual page"
}

# Opens PAGE in headless Chromium and Firefox ESR with no network at all,
# their output in WORK: each must show the two lines, nothing on standard
# error and status 0, and no message of the page's policy, which Chromium
# logs to standard error and Firefox to wasi/headless-firefox.js's console.
#   check_page PAGE WORK
check_page() {
    local browser shows shown expected='  <pre id="output">Values before swap(): mickie, minnie
Values AFTER swap():  minnie, mickie
</pre>
  <pre id="errors"></pre>
  <pre id="status">exited with status 0</pre>'
    for browser in chromium firefox; do
        case $browser in
        chromium) shows=(wasi/headless-chromium --enable-logging=stderr --log-level=0 --dump-dom) ;;
        firefox) shows=(node wasi/headless-firefox.js) ;;
        esac
        begin "$(basename "$1") in headless $browser" "${shows[*]} $1"
        # shellcheck disable=SC2016
        unshare --net sh -c 'ip link set lo up && exec "$@"' offline "${shows[@]}" "$1" \
            >"$2/$browser.html" 2>"$2/$browser.log" || { cat "$2/$browser.log" >&2; fail "the browser failed"; }
        shown=$(sed -n '/<pre id="output">/,/<pre id="status">/p' "$2/$browser.html")
        [[ $shown == "$expected" ]] || fail "the page shows other than the two lines, no error and status 0: $shown"
        if grep 'Content.Security.Policy' "$2/$browser.log"; then
            fail "the page's policy blocked something"
        fi
    done
}

# Ends the Wine server of PREFIX, which outlives the programs it ran, and
# removes its socket's directory (in TMPDIR or /tmp, named for the prefix).
#   end_wine PREFIX
end_wine() {
    local server
    [[ -d $1 ]] || return 0
    WINEPREFIX=$1 wineserver -k 2>/dev/null || true
    WINEPREFIX=$1 wineserver -w 2>/dev/null || true
    server=$(printf 'server-%s-%x' "$(stat -c %D "$1")" "$(stat -c %i "$1")")
    for server in "${TMPDIR:-/tmp}"/wine-*/"$server" /tmp/wine-*/"$server"; do
        [[ ! -d $server ]] || rm -rf "$(dirname "$server")"
    done
}

# Prints the shell blocks of the Markdown FILEs in their order, each as a
# line "FILE<TAB>HEADING<TAB>MARK", its lines, and a line "```". MARK is what
# a "<!-- ci: ... -->" line just above the block says: where else CI runs it,
# or why it does not. With -h HEADING, prints only the lines of the first
# block under that heading, for a script to run, and fails where there is none.
#   document_blocks [-h HEADING] FILE...
document_blocks() {
    local only=""
    [[ $1 != -h ]] || { only=$2; shift 2; }
    awk -v only="$only" '
        inside && /^```$/ { inside = 0; if (only != "") exit; print; next }
        inside { print; next }
        /^#/ { heading = $0; sub(/^#+ /, "", heading) }
        /^```sh$/ && (only == "" || only == heading) {
            inside = found = 1
            if (only == "") printf "%s\t%s\t%s\n", FILENAME, heading, mark
        }
        { mark = /^<!-- ci: .* -->$/ ? substr($0, 10, length($0) - 13) : "" }
        END { if (!found) print "no shell block under \"" only "\" in " FILENAME > "/dev/stderr"
              exit !found }' "$@"
}

# Runs the function named, as side_by_side's CHECK for a list of functions.
call() {
    "$1"
}

# Runs function CHECK for each NAME side by side, sharing out the cores, and
# shows each one's output, kept apart in WORK, once all have ended: whole,
# and on standard error, for each that failed.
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
