#!/usr/bin/env bash
# A relocatable install: 'cmake --install BUILD --prefix DIR' into a fresh
# temporary folder, then the installed command runs from there without any
# library path, pkg-config gives DIR as the prefix, and a C host built from
# the installed header and library with pkg-config's flags prints a page.
# Then a packager's staging: DESTDIR with another prefix (the CUPS filter with
# the configured one, which its run path follows), the staged tree moved, and
# every installed program runs from it with a run path relative to its folder.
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

# A program's run path: relative to its own folder, never naming a folder
# of the configured or staged install.
check_run_path() {
  local runpath
  runpath=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  # shellcheck disable=SC2016 # the loader's $ORIGIN, literally
  case $runpath in
  '$ORIGIN/'*) ;;
  *) fail "$1 has run path '$runpath', not one relative to its folder" ;;
  esac
  case $runpath in *:* | */usr/local/lib* | *"$work"*) fail "$1 has run path '$runpath'" ;; esac
  local module
  module=$(env -u LD_LIBRARY_PATH ldd "$1" | awk '$1 == "libinkband.so.1" { print $3 }')
  case $module in "$staged"/*) ;; *) fail "$1 loads libinkband from '$module'" ;; esac
}
staged="$work/staged"
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/inkband >/dev/null
has_printer_app=""
if [ -x "$build/printer-app/inkband-printer-app" ]; then
  has_printer_app=1
  DESTDIR="$work/stage" cmake --install "$build" --component printer-app --prefix /opt/inkband \
    >/dev/null
fi
mv "$work/stage" "$staged"
check_run_path "$staged/opt/inkband/bin/inkband"
env -u LD_LIBRARY_PATH "$staged/opt/inkband/bin/inkband" --help | grep -q '^usage: inkband ' ||
  fail "the staged command does not run"
if [ -n "$has_printer_app" ]; then
  app="$staged/opt/inkband/bin/inkband-printer-app"
  check_run_path "$app"
  env -u LD_LIBRARY_PATH "$app" drivers | grep -q '^inkband-six-ink ' ||
    fail "the staged printer application does not run"
fi

if [ -x "$build/filter/rastertoinkband" ]; then
  # cupsd's folder is absolute: another prefix at install time is refused
  # before anything is written.
  if DESTDIR="$work/refused" cmake --install "$build" --component cups-filter \
    --prefix /opt/inkband >/dev/null 2>&1; then
    fail "the cups-filter component installs with a prefix its run path does not follow"
  fi
  [ ! -e "$work/refused" ] || fail "a refused cups-filter install wrote files"
  staged="$work/filter-staged"
  DESTDIR="$work/filter-stage" cmake --install "$build" --component cups-filter >/dev/null
  mv "$work/filter-stage" "$staged"
  filter=$(find "$staged" -path '*/filter/rastertoinkband' -type f | head -1)
  [ -n "$filter" ] || fail "the cups-filter component installs no filter"
  check_run_path "$filter"
  # Without arguments a CUPS filter prints its usage and fails.
  usage=$(env -u LD_LIBRARY_PATH "$filter" 2>&1 || true)
  case $usage in "Usage: rastertoinkband "*) ;; *) fail "the staged filter does not run: $usage" ;; esac
fi
echo PASS
