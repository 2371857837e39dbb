#!/usr/bin/env bash
# A relocatable install: 'cmake --install BUILD --prefix DIR' into a fresh
# temporary folder, then the installed command runs from there without any
# library path, pkg-config gives DIR as the prefix, and a C host built from
# the installed header and library with pkg-config's flags prints a page.
#
#   install_test.sh BUILD MINIMAL_HOST_SOURCE [C COMPILER [C FLAGS]]
# (the build's compiler and flags: a sanitizer build's library needs its
# runtime in the host too)
set -euo pipefail
build=$1
host_source=$2
cc=${3:-cc}
cflags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/some where/inkband"
cmake --install "$build" --prefix "$prefix" >/dev/null
moved="$work/moved"
mv "$work/some where" "$moved" # the install works wherever it is moved
prefix="$moved/inkband"

cli=$(find "$prefix" -path '*/bin/inkband' -type f | head -1)
[ -n "$cli" ] || fail "no bin/inkband installed"
env -u LD_LIBRARY_PATH "$cli" --version | grep -q '^inkband ' || fail "the installed command does not run"
env -u LD_LIBRARY_PATH "$cli" configs >/dev/null || fail "the installed command fails"

pc=$(find "$prefix" -name inkband.pc | head -1)
[ -n "$pc" ] || fail "no inkband.pc installed"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
got=$(cd / && realpath "$(pkg-config --variable=prefix inkband)")
[ "$got" = "$(realpath "$prefix")" ] || fail "inkband.pc gives prefix $got, not $prefix"
grep -rq "$moved" "$prefix"/lib*/cmake/inkband/*.cmake 2>/dev/null &&
  fail "the CMake package holds an absolute path"

# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 $cflags -o "$work/host" "$host_source" $(pkg-config --cflags --libs inkband) ||
  fail "a host does not build with pkg-config's flags"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir inkband) "$work/host" "$work/page.prn" >/dev/null ||
  fail "the host built against the install fails"
[ -s "$work/page.prn" ] || fail "the host wrote no stream"
echo PASS
