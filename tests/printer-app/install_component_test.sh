#!/usr/bin/env bash
# The printer-app install component on its own: 'cmake --install BUILD
# --component printer-app' into a temporary prefix, moved elsewhere, holds
# the program, the libraries it loads and its man page; the installed
# program runs without a library path, and its server prints a page whose
# stream matches the host library's rendering.
#
#   install_component_test.sh CMAKE BUILD PAPP_STREAM_CHECK
set -euo pipefail
CMAKE=$1
BUILD=$2
CHECK=$3
command -v ipptool >/dev/null || { echo "SKIP: ipptool is missing (cups-ipp-utils)"; exit 77; }

WORK=$(mktemp -d)
trap 'stop_server; rm -rf "$WORK"' EXIT
APP=""
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

"$CMAKE" --install "$BUILD" --component printer-app --prefix "$WORK/first place" >/dev/null ||
  fail "cmake --install --component printer-app"
mv "$WORK/first place" "$WORK/moved"
prefix=$WORK/moved
for file in bin/inkband-printer-app lib/libinkband.so.1 lib/libinkband_config.so.1 \
  share/man/man1/inkband-printer-app.1; do
  found=$(find "$prefix" -path "$prefix/${file%%/*}*/${file#*/}" | head -n 1)
  [ -n "$found" ] || fail "the component installs no $file"
done
APP=$(find "$prefix" -path '*/bin/inkband-printer-app' -type f)
# The program takes the module from the prefix, not from the build tree.
module=$(env -u LD_LIBRARY_PATH ldd "$APP" | awk '$1 == "libinkband.so.1" { print $3 }')
case $module in "$prefix"/*) ;; *) fail "the installed program loads libinkband from '$module'" ;; esac
env -u LD_LIBRARY_PATH "$APP" drivers | grep -q '^inkband-six-ink ' ||
  fail "the installed program lists no drivers"

start_server
add_printer desk inkband-four-ink
"$CHECK" make-pwg --out "$WORK/page.pwg" --type srgb_8 --resolution 600 --width-mm 30 \
  --length-mm 40 --seed 7 || fail "make-pwg"
print_job desk image/pwg-raster "$WORK/page.pwg" installed 9 "" "enum print-quality 4"
"$CHECK" check --raster "$WORK/page.pwg" --stream "$(job_output installed)" --driver inkband-four-ink \
  --print-quality 4 --vendor "" --expect-inks CMYK || fail "the installed program's output"
stop_server
echo "printer-app component: installed, moved, runs and prints"
