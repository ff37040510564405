#!/usr/bin/env bash
# Rebuilds the Windows executables the version-resource tests read, with Debian's MinGW-w64
# tools (apt-get install binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 gcc-mingw-w64).
# The programs carry no C runtime, so each stays a few kilobytes; the link leaves out the time
# stamp, so a rebuild gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build NAME BITS [RC [EXT]]: a stripped console program, with the resources of RC when given,
# written as NAME.EXT (exe by default).
build() {
    local name=$1 bits=$2 rc=${3:-} ext=${4:-exe}
    local tool entry objects=()
    if [ "$bits" = 32 ]; then tool=i686-w64-mingw32; entry=_entry; else tool=x86_64-w64-mingw32; entry=entry; fi
    if [ -n "$rc" ]; then
        "$tool-windres" "$rc" -O coff -o "$work/$name.res.o"
        objects+=("$work/$name.res.o")
    fi
    "$tool-gcc" -Os -s -nostdlib -nostartfiles -e "$entry" -Wl,--no-insert-timestamp \
        -o "$name.$ext" tiny.c "${objects[@]}"
}

build app32 32 app32.rc
build app64 64 app64.rc
build translations 32 translations.rc
build noversion 64 noversion.rc
build norsrc 32
build ace100 32 ace100.rc dll
build ace101 32 ace101.rc dll
ls -l ./*.exe ./*.dll
