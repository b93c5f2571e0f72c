#!/bin/sh
# Runs a Windows program under Wine, for configure's probes and the tests:
#
#   run-under-wine.sh DLL-DIRECTORIES PROGRAM [ARGUMENT...]
#
# DLL-DIRECTORIES, separated by colons, are put on the program's PATH, where
# Windows looks for the DLLs that a program needs. Wine runs in a scratch
# prefix of its own, $SWAPDEMO_WINEPREFIX or one in the temporary directory,
# made on first use, and prints none of its own messages.
set -eu
dll_directories=$1
shift

WINEPREFIX=${SWAPDEMO_WINEPREFIX:-${TMPDIR:-/tmp}/swapdemo-wine-$(id -u)}
WINEDEBUG=-all
WINEPATH=""
old_ifs=$IFS
IFS=:
for directory in $dll_directories; do
    WINEPATH="$WINEPATH${WINEPATH:+;}Z:$(printf '%s' "$directory" | tr / '\\')"
done
IFS=$old_ifs
export WINEPREFIX WINEDEBUG WINEPATH

# Debian's Wine starts its loader, which is not position-independent,
# without the preloader that would hold the addresses Wine keeps for itself
# before anything else is mapped. The kernel puts the loader's heap anywhere
# in the gigabyte after it, and about one start in 5,000 the heap covers the
# page at 0x7ffe0000 that Wine then maps for the data it shares with every
# program: Wine gives up before the program runs ("failed to map the shared
# user data", status 1), and where a program started it, CreateProcessW
# fails with "Internal error". So Wine starts here without address-space
# randomisation, which the programs it starts inherit: the heap then follows
# the loader directly, far below that page. Wine lays out a Windows
# program's own memory itself.
#
# The first program of a cold Wine starts Wine's helper processes, which
# inherit that program's standard streams and hold them open long after it
# has ended, so that whoever reads its output to the end waits for them.
# They are started here instead, once and under a lock, with no stream of
# ours, and the server is kept for a minute after the last program ends so
# that they last from one program to the next.
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX/.swapdemo-lock"
flock 9
if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    setarch --addr-no-randomize wineboot --init </dev/null >/dev/null 2>&1 9>&-
fi
exec 9>&-
exec setarch --addr-no-randomize wine "$@"
