#!/usr/bin/env bash
# CI's cells' steps, a function each, which .ci/CMakeLists.txt runs as root at
# the top of a copy of the checkout: `bash .ci/cell.sh <function> [<argument>...]`.
# What a cell prints is its CTest test's output, which ctest shows where it
# fails, ending with the command that failed. TMPDIR is the cell's own, and
# $shared holds what one cell leaves another.
set -eEuo pipefail
cd "$(dirname "$0")/.."
trap 'echo ".ci/cell.sh, line $LINENO: failed: $BASH_COMMAND" >&2' ERR
work=${TMPDIR:-/tmp} shared=${SWAPDEMO_CI_SHARED:-/nonexistent}
release_one=$shared/release/one
# This machine's apt sources, from which the Debian 12 and 13 roots are made.
sources=/etc/apt/sources.list.d/debian.sources
[[ -f $sources ]] || sources=/etc/apt/sources.list

# apt-get waits for another's lock: here by this function, and in the Debian
# 13 root by its settings.
lock_wait=600
apt-get() { command apt-get -o DPkg::Lock::Timeout=$lock_wait "$@"; }
fail() { echo "$*" >&2; exit 1; }

# Copies the checkout's files to DIR, committed or not but for those git
# ignores, and its .git: the one way that CI copies the tree. With --commit,
# the commit alone, as a release is made from a clean checkout.
#   copy_tree [--commit] DIR
copy_tree() {
    [[ $1 != --commit ]] || { git clone -q . "$2"; return; }
    mkdir -p "$1"
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
        [[ ! -e $file ]] || printf '%s\0' "$file"
    done | tar -cf - --null -T - .git | tar -xf - -C "$1"
}

# Ends the Wine server of each PREFIX, which outlives its last program by a
# minute, writing in the prefix as it ends; Debian's Wine keeps its socket in
# the TMPDIR beside the prefix. With -r, the prefix is ROOT's, in ROOT.
#   end_wine [-r ROOT] PREFIX...
end_wine() {
    local root="" prefix
    [[ $1 != -r ]] || { root=$2; shift 2; }
    for prefix; do
        [[ -d $root$prefix ]] || continue
        ${root:+chroot "$root"} env TMPDIR="${prefix%/wine}" WINEPREFIX="$prefix" \
            sh -c 'wineserver -k; wineserver -w' 2>/dev/null || true
    done
}

# Prints the shell blocks of the Markdown FILEs, each as a line
# "FILE<TAB>HEADING<TAB>MARK", its lines, and "```"; MARK is what a
# "<!-- ci: ... -->" line just above it says. With -h HEADING, only the lines
# of the first block under that heading, which must be there.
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

# The one file that the pattern PATH matches.
only() {
    local files
    mapfile -t files < <(compgen -G "$1")
    ((${#files[@]} == 1)) || fail "not one file but ${#files[@]} is $1: ${files[*]}"
    echo "${files[0]}"
}

# Runs the program tests of build DIR against the swapdemo that the words
# COMMAND start.
#   program_tests DIR COMMAND
program_tests() {
    SWAPDEMO=$2 ctest --test-dir "$1" -L program --output-on-failure --no-tests=error
}

# Installs those of the PACKAGEs that the machine lacks (PACKAGE:ARCH from a
# foreign ARCH, which dpkg adds), and from npm, puppeteer-core, which drives
# the browsers.
packages() {
    local missing=() package arch
    for package in "$@"; do
        [[ $package == *:* ]] && arch=${package#*:} || arch=$(dpkg --print-architecture)
        dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "${package%%:*}" 2>/dev/null |
            grep -qxE "($arch|all) installed" || missing+=("$package")
        [[ $package != *:* || $arch == all ]] || dpkg --add-architecture "$arch"
    done
    if ((${#missing[@]} > 0)); then
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    npm install --no-save --no-audit --no-fund --prefix "$shared/npm" puppeteer-core@23.11.1 >/dev/null
}

# Runs workflow PRESET, and then shows what it wrote on standard error, each
# line marked.
workflow() {
    local status=0
    [[ $1 != windows-* ]] || export SWAPDEMO_WINEPREFIX=$work/wine
    cmake --workflow --preset "$1" 2>"$work/stderr" || status=$?
    sed 's/^/standard error: /' "$work/stderr"
    return $status
}
# Runs shell SCRIPT [ARGUMENT...] in the Debian 13 root, with a TMPDIR there.
in_root() {
    TMPDIR=/tmp chroot "$shared/debian13" /bin/sh -ec "$@"
}
# Runs its arguments' cmake in the Debian 13 root, on the copy there.
in_debian13() {
    cmake() { in_root 'cd /src && exec cmake "$@"' cmake "$@"; }
    "$@"
}

# Every shell block of the documents as a reader runs them, but those marked
# as run elsewhere, with a space in HOME. They leave the tracked files as they
# were, and HOME empty. What the README's platform table and WebAssembly
# block and PACKAGING's release name of packages and presets is as DOCUMENTED
# gives it, one "<what>=<words>" a line, whatever a Markdown formatter makes
# of their tables and paragraphs. CONTRIBUTING's Layout names every folder
# and file of the tree, or a pattern for it (`toolchains/*.cmake`).
documents() {
    local file heading mark line block status named name home="$work/a home" said pattern
    mkdir "$home"
    status=$(git status --porcelain)
    while IFS=$'\t' read -r -u 3 file heading mark; do
        block=""
        while IFS= read -r -u 3 line && [[ $line != '```' ]]; do block+=$line$'\n'; done
        echo "::: $file, \"$heading\"${mark:+: run elsewhere, as it says: $mark}"
        [[ -n $mark ]] || HOME=$home bash -euo pipefail -c "$block" ||
            fail "this block failed, after those above it: $block"
    done 3< <(document_blocks README.md CONTRIBUTING.md PACKAGING.md)
    said=$(awk -F'|' '/^## / { section = $0 } section == "## Platforms" && $3 ~ /`/ {
            for (i = 3; i <= 4; i++) { gsub(/`/, "", $i); gsub(/ +/, " ", $i); gsub(/^ | $/, "", $i) }
            if ($4 != "see below") print $3 "=" $4 }' README.md
        document_blocks -h WebAssembly README.md | sed -n 's/^apt-get install cmake make /wasi=/p'
        tr -s ' \n' '  ' <PACKAGING.md | grep -o 'platform table for \(`[^`]*`,\{0,1\} \)*and `[^`]*`' |
            grep -o '`[^`]*`' | tr -d '`' | paste -sd' ' | sed 's/^/release=/'
        tr -s ' \n' '  ' <PACKAGING.md | grep -o 'and `git [^`]*`' | sed 's/and `\(.*\)`/release-packages=\1/')
    for name in default wasi release release-packages; do
        grep -q "^$name=" <<<"$said" || fail "the documents say nothing of $name's packages"
    done
    while IFS= read -r line; do
        grep -qxF "$line" "$1" || fail "the documents say $line, where CMakePresets.json says \
$(grep "^${line%%=*}=" "$1")"
    done <<<"$said"
    named=$(sed -n '/^## Layout$/,/^## /p' CONTRIBUTING.md | grep -o '`[^`]*`' | tr -d '`')
    for file in $(git ls-files); do
        while IFS= read -r pattern; do
            [[ $pattern != *'*'* || ( $file != $pattern && $file != */$pattern ) ]] || continue 2
        done <<<"$named"
        for name in ${file//\// }; do
            grep -qxF "$name" <<<"${named//\//$'\n'}" || fail "the Layout does not name $name, of $file"
        done
    done
    [[ $(git status --porcelain) == "$status" ]] || fail "they changed the tree: $(git status --porcelain)"
    [[ -z $(find "$home" -type f) ]] || fail "they left files in HOME: $(find "$home" -type f)"
}

# The tarball that PACKAGING.md's block made, unpacked alone, passes the
# README's test command.
tarball() {
    local tarball name
    tarball=$(only 'build/swapdemo-*.tar.gz') && name=$(basename "$tarball" .tar.gz)
    tar -xzf "$tarball" -C "$work"
    (cd "$work/$name" && eval "$(document_blocks -h "Build and test" README.md)")
}

# A run of the default build takes no more instructions than /bin/true, and
# fewer than the dynamic build's, and under 2 MiB of memory; an empty or
# garbled figure fails. The benchmarks run, their noisy ratios not judged.
budget() {
    local ours dynamic true peak_kib
    instructions() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
            awk '/refs:/ { gsub(",", "", $NF); print $NF }'
    }
    ours=$(instructions build/swapdemo) true=$(instructions /bin/true)
    dynamic=$(instructions build-dynamic/swapdemo)
    peak_kib=$(/usr/bin/time -f %M build/swapdemo 2>&1 >/dev/null)
    echo "instructions per run: swapdemo $ours, the dynamic build's $dynamic, /bin/true $true;" \
        "swapdemo's peak memory: $peak_kib KiB"
    [[ "$ours $dynamic $true $peak_kib" =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]] || fail "it measured nothing"
    ((ours <= true && ours < dynamic && peak_kib < 2048)) || fail "a run of build/swapdemo must \
take no more instructions than /bin/true, fewer than build-dynamic/swapdemo, and under 2048 KiB"
    bench/startup.sh --runs 10 >/dev/null
    bench/first-build.sh --runs 1 >/dev/null
}

# A library preloaded into the tests, as reprotest's faketime is, must not
# reach the program that they start and fool them.
under_faketime() {
    for dir in build-dynamic build; do
        faketime '+1 day' ctest --test-dir "$dir" --output-on-failure --no-tests=error
    done
}

# The package as a packager builds it from a copy of the tree: dpkg-buildpackage,
# whose tests hold the build to its known answer; lintian, blhc on the build's
# log, and hardening-check on the program, for the reasons that PACKAGING gives.
debian_package() {
    local findings
    copy_tree "$shared/debian/swapdemo"
    cd "$shared/debian/swapdemo" && unset CXXFLAGS
    apt-get build-dep -y ./ >"$work/build.log"
    dpkg-buildpackage -us -uc -b >>"$work/build.log" 2>&1 || { tail -100 "$work/build.log"; false; }
    lintian --fail-on error,warning "$shared"/debian/swapdemo_*.changes
    findings=$(blhc --all "$work/build.log") || fail "blhc --all failed on the build log: $findings"
    [[ -z $findings ]] || fail "blhc --all finds flags missing: $findings"
    dpkg-deb -x "$(only "$shared/debian/swapdemo_*.deb")" "$work/unpacked"
    hardening-check --nofortify --nocfprotection "$work/unpacked/usr/bin/swapdemo"
}
# autopkgtest installs it here, tests /usr/bin/swapdemo, and writes nothing
# in the tree it tests, ignored files included.
debian_autopkgtest() {
    trap 'dpkg -r swapdemo >/dev/null 2>&1 || true' EXIT
    cd "$shared/debian/swapdemo"
    find . | sort >"$work/before"
    autopkgtest "$(only "$shared/debian/swapdemo_*.deb")" . -- null
    find . | sort | diff "$work/before" - || fail "autopkgtest changed the tree that it tested"
}
# reprotest builds the package twice, varying all it can here: not the user,
# which takes sudo and a second account, and so a machine set up for it.
reprotest_package() {
    copy_tree "$work/swapdemo"
    cd "$work/swapdemo" && unset CXXFLAGS
    reprotest --verbosity 1 --vary=-user_group --no-diffoscope . -- null
}
# The same package built in the Debian 13 root, from a copy of the tree of
# its own, and autopkgtest there.
debian13_package() {
    copy_tree "$shared/debian13/package/swapdemo"
    in_root 'unset CXXFLAGS; apt-get update -qq; cd /package/swapdemo
        apt-get build-dep -y ./; dpkg-buildpackage -us -uc -b; find . | sort >/tmp/before
        autopkgtest ../swapdemo_*.deb ./ -- null; find . | sort | diff /tmp/before -'
}

# Debian's clangd reports nothing, warnings logged as E[...] [name] too, on
# the default build (.clangd leaves out what only GCC or a newer clang has).
clangd_reports_nothing() {
    local file
    CXXFLAGS="" cmake -S . -B "$work/default" >/dev/null
    for file in $(git ls-files '*.cpp' '*.h'); do
        [[ $file != tests/program/platform_windows.cpp ]] || continue
        clangd --compile-commands-dir="$work/default" --check="$file" >"$work/clangd.log" 2>&1 || true
        grep -q 'All checks completed' "$work/clangd.log" ||
            { cat "$work/clangd.log"; fail "clangd --check=$file did not finish"; }
        ! grep -E '^E\[[^]]*\] \[' "$work/clangd.log" || fail "clangd reports a diagnostic in $file"
    done
}
# And clang-tidy passes the tests' Windows layer.
windows_clang_tidy() {
    clang-tidy --quiet -p build-windows-x64-clang tests/program/platform_windows.cpp \
        tests/program/program_test.cpp
}

# The program tests against what the wasi build installs, under Debian 12's
# nodejs 18, unpacked, and given in a mount namespace the /usr/share/nodejs
# that it reads parts of itself from.
wasi_installed() {
    local root=$work/node18 node18=$work/node18/node version deb
    DESTDIR=$work/staged cmake --install build-wasi --prefix /usr >/dev/null
    mkdir -p "$root/debs"
    apt-cache show libnode108 >/dev/null 2>&1 || apt-get update >/dev/null
    version=$(apt-cache policy libnode108 | sed -n 's/^ *Candidate: //p')
    (cd "$root/debs" && apt-get -o APT::Sandbox::User=root download \
        "nodejs=$version" "libnode108=$version" node-acorn node-cjs-module-lexer node-undici)
    for deb in "$root"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
    printf '%s\n' '#!/bin/sh' "exec unshare --mount sh -c 'mount --bind \"\$0/usr/share/nodejs\" \
/usr/share/nodejs && LD_LIBRARY_PATH=\"\$0/usr/lib/x86_64-linux-gnu\" exec \"\$0/usr/bin/node\" \"\$@\"' \
\"$root\" \"\$@\"" >"$node18"
    chmod +x "$node18"
    [[ -d /usr/share/nodejs ]] || { mkdir /usr/share/nodejs && trap 'rmdir /usr/share/nodejs' EXIT; }
    [[ $("$node18" --version) == v18.* ]] || fail "Debian's nodejs is not 18: $("$node18" --version)"
    program_tests build-wasi "$node18 $work/staged/usr/bin/swapdemo"
}
# CONTRIBUTING.md's screenshot of the page.
screenshot() {
    NODE_PATH=$shared/npm/node_modules eval "$(document_blocks -h "The page's picture" CONTRIBUTING.md)"
    [[ -s build-wasi/swapdemo-page.png ]] || fail "it made no build-wasi/swapdemo-page.png"
    [[ -z ${SWAPDEMO_CI_OUTPUT-} ]] || cp build-wasi/swapdemo-page.png "$SWAPDEMO_CI_OUTPUT/"
}

# A Debian 13 root with the PACKAGEs, from the suites of this machine's apt,
# with the tree in /src.
debian13_root() {
    sed 's/bookworm/trixie/g' "$sources" >"$work/trixie.${sources##*.}"
    mmdebstrap --variant=apt --include="$(IFS=,; echo "$*")" trixie "$shared/debian13" \
        "$work/trixie.${sources##*.}"
    echo "DPkg::Lock::Timeout \"$lock_wait\";" >"$shared/debian13/etc/apt/apt.conf.d/90lock-wait"
    copy_tree "$shared/debian13/src"
}

# The release from a copy of the tree, signed by a throwaway key.
release() {
    export GNUPGHOME=$shared/release/gnupg SWAPDEMO_WINEPREFIX=$work/wine
    mkdir -p "$shared/release" && mkdir -m 700 "$GNUPGHOME"
    trap 'gpgconf --kill all' EXIT
    gpg --batch --passphrase '' --quick-gen-key 'swapdemo CI <ci@swapdemo.invalid>' ed25519 sign never
    SWAPDEMO_SIGNING_KEY=$(gpg --list-keys --with-colons 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }')
    export SWAPDEMO_SIGNING_KEY
    copy_tree --commit "$release_one"
    cd "$release_one" && cmake -P release/release.cmake
}
# A Debian 12 root with the PACKAGEs alone.
debian12_root() {
    mmdebstrap --variant=apt --architectures=amd64,i386,arm64 --include="$(IFS=,; echo "$*")" \
        bookworm "$shared/debian12" "$sources"
}
# The release there, from a copy at another path, with a space in it, and a
# day later, by the library that faketime preloads, without the shared clock
# for which faketime waits on all it started, Wine's server too.
release_in_debian12() {
    copy_tree --commit "$shared/debian12/a day later/swapdemo"
    mount -t proc proc "$shared/debian12/proc"
    trap 'end_wine -r "$shared/debian12" /tmp/wine; umount "$shared/debian12/proc"' EXIT
    env TMPDIR=/tmp HOME=/tmp chroot "$shared/debian12" \
        env LD_PRELOAD=/usr/\$LIB/faketime/libfaketime.so.1 FAKETIME=+1d SWAPDEMO_WINEPREFIX=/tmp/wine \
        sh -c 'cd "/a day later/swapdemo" && cmake -P release/release.cmake'
}
# The same SHA256SUMS from both releases, a signature that verifies, and
# sha256sum -c passing, and failing once any file has a byte changed.
release_checksums() {
    local one=$release_one/build-release file byte
    diff "$one/SHA256SUMS" "$shared/debian12/a day later/swapdemo/build-release/SHA256SUMS" ||
        fail "another copy, at another path and time, with PACKAGING's packages alone, \
makes other bytes"
    GNUPGHOME=$shared/release/gnupg gpg --verify "$one/SHA256SUMS.asc" "$one/SHA256SUMS"
    (cd "$one" && sha256sum -c SHA256SUMS)
    while read -r _ file; do
        rm -rf "$work/changed" && cp -r "$one" "$work/changed"
        byte=$(od -An -tu1 -j40 -N1 "$work/changed/$file")
        printf "\\$(printf %03o $((byte ^ 0xff)))" |
            dd of="$work/changed/$file" bs=1 seek=40 conv=notrunc status=none
        ! (cd "$work/changed" && sha256sum -c --quiet SHA256SUMS >/dev/null 2>&1) ||
            fail "sha256sum -c passes $file changed by one byte"
    done <"$one/SHA256SUMS"
}

# A file of the release as a user gets it, tested by the program tests that
# the release built: Windows' for the Windows program, under Wine, which names
# the machine's / as Z:, and this machine's for the others.
release_file() {
    local file tests=$release_one/build command pattern=swapdemo-*-$1.*
    [[ $1 != npm ]] || pattern=swapdemo-*.tgz
    file=$(only "$release_one/build-release/$pattern")
    export SWAPDEMO_WINEPREFIX=$work/wine
    case $1 in
    linux-*) tar -xzf "$file" -C "$work" && command=$(only "$work/swapdemo-*-$1/bin/swapdemo") ;;
    windows-*) unzip -q "$file" -d "$work" && tests=$release_one/build-windows-x64
        command=Z:$(only "$work/swapdemo-*-$1/swapdemo.exe") ;;
    npm) npm install -g --offline --prefix "$work/npm" "$file" >/dev/null
        command=$work/npm/bin/swapdemo ;;
    esac
    [[ $1 != linux-aarch64 ]] || command="qemu-aarch64 $command"
    program_tests "$tests" "$command"
}

# A Debian package of the release as a user gets it: installed with apt-get,
# here or in Debian 13's root, arm64's beside this machine's libraries for
# arm64 and run under qemu; tested there by the program tests of the release
# or of Debian 13's default build; and removed again (by dpkg, which apt-get
# would only call after reading its lists again).
#   release_deb amd64|arm64 [debian13]
release_deb() {
    local deb command=/usr/bin/swapdemo
    deb=$(only "$release_one/build-release/swapdemo_*_$1.deb")
    if [[ -n ${2-} ]]; then
        cp "$deb" "$shared/debian13/tmp/swapdemo.deb"
        in_root 'apt-get install -y /tmp/swapdemo.deb >/dev/null
        SWAPDEMO=/usr/bin/swapdemo ctest --test-dir /src/build -L program \
            --output-on-failure --no-tests=error; dpkg -r swapdemo'
        return
    fi
    [[ $1 != arm64 ]] || command="qemu-aarch64 $command"
    trap "dpkg -r swapdemo:$1 >/dev/null 2>&1 || true" EXIT
    apt-get install -y "$deb" >/dev/null
    program_tests "$release_one/build" "$command"
    dpkg -r "swapdemo:$1"
}

# The release's page, offline in a headless browser, shows the two lines,
# nothing on standard error and status 0, with nothing blocked by its policy.
release_page() {
    local page=$release_one/build-release/swapdemo.html shown expected='  <pre id="output">Values before swap(): mickie, minnie
Values AFTER swap():  minnie, mickie
</pre>
  <pre id="errors"></pre>
  <pre id="status">exited with status 0</pre>'
    # shellcheck disable=SC2016
    NODE_PATH=$shared/npm/node_modules unshare --net sh -c 'ip link set lo up && exec "$@"' \
        offline node .ci/headless-browser.js "$1" "$page" >"$work/$1.html" 2>"$work/$1.log" ||
        { cat "$work/$1.log"; fail "the browser failed"; }
    shown=$(sed -n '/<pre id="output">/,/<pre id="status">/p' "$work/$1.html")
    [[ $shown == "$expected" ]] || fail "the page shows other than the two lines, no error and status 0: $shown"
    ! grep 'Content.Security.Policy' "$work/$1.log" || fail "the page's policy blocked something"
}

# The cell's output goes to CTest through a file, since a server that it
# starts (Wine's, which stays a minute after its last program) would hold
# CTest's pipe open, and CTest wait for it.
output=$(mktemp -p "$work" output.XXXXXX)
"$@" >"$output" 2>&1 &
wait $! && status=0 || status=$?
cat "$output" && rm "$output"
exit $status
