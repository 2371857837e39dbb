#!/usr/bin/env bash
# The IPP Everywhere conformance suite CUPS ships (ipp-everywhere.test, with
# the ipp-2.0 and ipp-1.1 tests it includes), run from a copied folder with
# generated sample documents against a printer of the application. Judged
# by its [FAIL] lines: only those on the allow-list below may appear.
#
#   conformance_test.sh APP PAPP_STREAM_CHECK
set -euo pipefail
APP=$1
CHECK=$2
SUITE_DIR=/usr/share/cups/ipptool
for f in ipp-everywhere.test ipp-2.0.test ipp-1.1.test; do
  [ -f "$SUITE_DIR/$f" ] || { echo "SKIP: $SUITE_DIR/$f is missing (cups-ipp-utils)"; exit 77; }
done
command -v gs >/dev/null || { echo "SKIP: gs is missing"; exit 77; }

# PAPPL 1.3.1's own faults, not the application's:
#  - it does not implement overrides-supported (IPP Everywhere lists it);
#  - a Print-Job held with job-hold-until answers without job-state-reasons.
ALLOWED_FAILS=(
  "overrides-supported"
  "job-state-reasons"
)

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

suite=$WORK/suite
mkdir -p "$suite"
cp "$SUITE_DIR"/ipp-everywhere.test "$SUITE_DIR"/ipp-2.0.test "$SUITE_DIR"/ipp-1.1.test "$suite/"

# The documents the suite names, small so that it runs in seconds: its
# rasters are one small page each (the suite prints them, it does not look
# at their size).
cat >"$WORK/doc.ps" <<'PS'
%!PS
<< /PageSize [144 144] >> setpagedevice
0.2 0.4 0.8 setrgbcolor 20 20 60 60 rectfill showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$suite/document-a4.pdf" "$WORK/doc.ps"
cp "$suite/document-a4.pdf" "$suite/document-letter.pdf"
cp "$WORK/doc.ps" "$suite/document-a4.ps"
cp "$WORK/doc.ps" "$suite/document-letter.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r20 -sOutputFile="$suite/color.jpg" "$WORK/doc.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeggray -r20 -sOutputFile="$suite/gray.jpg" "$WORK/doc.ps"
# ipptool gives up on a file naming a document it cannot find, even in a
# test it skips: every sample exists; those of the printer's resolution and
# types are real rasters.
"$CHECK" make-pwg --out "$WORK/tiny-gray.pwg" --type sgray_8 --resolution 600 --width-mm 10 \
  --length-mm 10 || fail "make-pwg"
grep -o 'pwg-raster-samples-[0-9]*dpi/[a-z0-9-]*/[^ ]*\.pwg' "$suite/ipp-everywhere.test" | sort -u |
  while read -r sample; do
    mkdir -p "$suite/$(dirname "$sample")"
    case $sample in
    *600dpi/sgray-8/* | *600dpi/srgb-8/*)
      type=$(basename "$(dirname "$sample")")
      "$CHECK" make-pwg --out "$suite/$sample" --type "${type/-/_}" --resolution 600 \
        --width-mm 10 --length-mm 10 || fail "make-pwg $sample" ;;
    *) cp "$WORK/tiny-gray.pwg" "$suite/$sample" ;;
    esac
  done

start_server
add_printer conformance inkband-black
sleep 1 # printer-up-time is 0 during the first second

cd "$suite"
ipptool -t -I -V 2.0 -f "$suite/color.jpg" "$(printer_uri conformance)" \
  "$suite/ipp-everywhere.test" >"$WORK/suite.log" 2>&1 || true
grep -q 'PASS' "$WORK/suite.log" || { cat "$WORK/suite.log"; fail "the suite did not run"; }
# Each failed test with every expectation it missed ("EXPECTED: name ...");
# a failure is allowed only when all of them are on the allow-list.
unexpected=0
awk '/\[FAIL\]/ { name = $0; sub(/ *\[FAIL\].*/, "", name); sub(/^ */, "", name); next }
     /\[(PASS|SKIP)\]/ { name = ""; next }
     name != "" && /EXPECTED: / { e = $0; sub(/.*EXPECTED: /, "", e); split(e, w, " ");
                                  print name "\t" w[1] }' "$WORK/suite.log" >"$WORK/missed"
while IFS=$'\t' read -r test_name expected; do
  allowed=0
  for a in "${ALLOWED_FAILS[@]}"; do [ "$expected" = "$a" ] && allowed=1; done
  if [ "$allowed" = 0 ]; then
    echo "unexpected failure: $test_name: $expected" >&2
    unexpected=1
  fi
done <"$WORK/missed"
# A test that failed without a missed expectation (a wrong status) counts too.
while IFS= read -r line; do
  test_name=$(sed 's/ *\[FAIL\].*//; s/^ *//' <<<"$line")
  grep -q -F "$test_name	" "$WORK/missed" ||
    { echo "unexpected failure: $test_name" >&2; unexpected=1; }
done < <(grep '\[FAIL\]' "$WORK/suite.log")
passed=$(grep -c '\[PASS\]' "$WORK/suite.log" || true)
failed=$(grep -c '\[FAIL\]' "$WORK/suite.log" || true)
echo "conformance: $passed passed, $failed failed (allowed: ${ALLOWED_FAILS[*]})"
[ "$unexpected" = 0 ] || fail "the conformance suite failed beyond PAPPL's own faults"
