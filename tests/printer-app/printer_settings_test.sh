#!/usr/bin/env bash
# Set-Printer-Attributes round trips: every setting a printer lists in
# printer-settable-attributes-supported is set to another value, reads back
# with it, still has it after the server is restarted, and the print
# defaults take effect in a job that leaves them out; settings it does not
# list, and values outside what it supports, are refused and change nothing.
# (PAPPL 1.3.1 answered successful-ok to printer-location and the
# organization settings and dropped them.)
#
#   printer_settings_test.sh APP PAPP_STREAM_CHECK
set -euo pipefail
APP=$1
CHECK=$2
command -v ipptool >/dev/null || { echo "SKIP: ipptool is missing (cups-ipp-utils)"; exit 77; }

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

run_test() { # NAME FILE: ipptool -t against the printer
  ipptool -t "$(printer_uri desk)" "$2" >"$WORK/$1.log" 2>&1 || { cat "$WORK/$1.log"; fail "$1"; }
}

start_server
add_printer desk inkband-four-ink

# The settable list, and the supported values of each vendor option.
cat >"$WORK/list.test" <<TEST
{
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  STATUS successful-ok
  DISPLAY printer-settable-attributes-supported
}
TEST
ipptool -tv "$(printer_uri desk)" "$WORK/list.test" >"$WORK/list.log" 2>&1 || fail "list"
settable=$(sed -n 's/.*printer-settable-attributes-supported (1setOf keyword) = //p' \
  "$WORK/list.log" | tr ',' ' ')
[ -n "$settable" ] || { cat "$WORK/list.log"; fail "no printer-settable-attributes-supported"; }
supported_of() { # OPTION: its -supported values, one per line
  cat >"$WORK/sup.test" <<TEST
{
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes $1-supported,$1-default
  DISPLAY $1-supported
  DISPLAY $1-default
}
TEST
  ipptool -tv "$(printer_uri desk)" "$WORK/sup.test" 2>/dev/null
}

# One Set-Printer-Attributes per setting with a value other than the
# printer's default, and what reading it back must show.
: >"$WORK/set.test"
: >"$WORK/expect.test"
set_one() { # ATTR-LINES EXPECT-LINES
  cat >>"$WORK/set.test" <<TEST
{
  NAME "Set $name"
  OPERATION Set-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  GROUP printer-attributes-tag
$1
  STATUS successful-ok
}
TEST
  expects+="$2"$'\n'
}
expects=""
for name in $settable; do
  case $name in
  media-col-default)
    set_one "  ATTR collection media-col-default { MEMBER keyword media-size-name na_letter_8.5x11in }" \
      "  EXPECT media-col-default/media-size-name WITH-VALUE na_letter_8.5x11in" ;;
  media-default)
    set_one "  ATTR keyword media-default na_letter_8.5x11in" \
      "  EXPECT media-default WITH-VALUE na_letter_8.5x11in" ;;
  media-col-ready)
    # (the default media follows the media loaded in its source)
    set_one "  ATTR collection media-col-ready { MEMBER keyword media-size-name na_letter_8.5x11in }" \
      "  EXPECT media-col-ready/media-size-name WITH-VALUE na_letter_8.5x11in" ;;
  media-ready)
    set_one "  ATTR keyword media-ready na_letter_8.5x11in" \
      "  EXPECT media-ready WITH-VALUE na_letter_8.5x11in" ;;
  print-color-mode-default)
    set_one "  ATTR keyword print-color-mode-default monochrome" \
      "  EXPECT print-color-mode-default WITH-VALUE monochrome" ;;
  print-content-optimize-default)
    set_one "  ATTR keyword print-content-optimize-default photo" \
      "  EXPECT print-content-optimize-default WITH-VALUE photo" ;;
  print-quality-default)
    set_one "  ATTR enum print-quality-default 3" "  EXPECT print-quality-default WITH-VALUE 3" ;;
  printer-geo-location)
    set_one "  ATTR uri printer-geo-location geo:46.52\\,6.63" \
      "  EXPECT printer-geo-location WITH-VALUE \"/^geo:46.52,6.63\$/\"" ;;
  printer-location)
    set_one "  ATTR text printer-location \"Room 12, second floor\"" \
      "  EXPECT printer-location WITH-VALUE \"Room 12, second floor\"" ;;
  printer-organization)
    set_one "  ATTR text printer-organization \"Example Works\"" \
      "  EXPECT printer-organization WITH-VALUE \"Example Works\"" ;;
  printer-organizational-unit)
    set_one "  ATTR text printer-organizational-unit \"Print Room\"" \
      "  EXPECT printer-organizational-unit WITH-VALUE \"Print Room\"" ;;
  printer-resolution-default)
    set_one "  ATTR resolution printer-resolution-default 1200dpi" \
      "  EXPECT printer-resolution-default WITH-VALUE 1200dpi" ;;
  inkband-*-default)
    option=${name%-default}
    out=$(supported_of "$option")
    default=$(sed -n "s/.*$option-default ([a-z]*) = //p" <<<"$out")
    value=$(sed -n "s/.*$option-supported ([^)]*) = //p" <<<"$out" | tr ',' '\n' |
      grep -vx -- "$default" | tail -n 1)
    [ -n "$value" ] || fail "$option has no value but its default"
    set_one "  ATTR keyword $name $value" "  EXPECT $name WITH-VALUE $value" ;;
  *) fail "no round trip for the settable attribute $name" ;;
  esac
done
cat >"$WORK/expect.test" <<TEST
{
  NAME "Every setting reads back"
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  STATUS successful-ok
$expects}
TEST
run_test set "$WORK/set.test"
run_test expect "$WORK/expect.test"

# Refused: settings the printer does not list, values it does not support.
refuse() { # ATTR-LINE
  cat >"$WORK/refuse.test" <<TEST
{
  OPERATION Set-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  GROUP printer-attributes-tag
$1
  STATUS client-error-attributes-or-values-not-supported
}
TEST
  run_test "refuse" "$WORK/refuse.test"
}
while IFS= read -r line; do
  refuse "  $line"
done <<'REFUSED'
ATTR integer copies-default 3
ATTR keyword multiple-document-handling-default separate-documents-collated-copies
ATTR integer print-darkness-default 50
ATTR integer print-speed-default 10
ATTR keyword label-mode-configured tear-off
ATTR keyword identify-actions-default sound
ATTR keyword inkband-band-height-default rows-12
ATTR keyword inkband-no-such-option-default x
ATTR keyword media-default iso_a0_841x1189mm
ATTR keyword print-color-mode-default process-monochrome
ATTR enum print-quality-default 7
ATTR enum orientation-requested-default 4
ATTR collection printer-contact-col { MEMBER name contact-name "Ann" }
ATTR resolution printer-resolution-default 300dpi
ATTR keyword printer-location cellar
ATTR text printer-location "Cellar" ATTR integer print-speed-default 1
REFUSED
# A refused request changes nothing, not even its acceptable part.
run_test "after refusals" "$WORK/expect.test"

# And everything is still set after a restart.
stop_server
start_server
run_test "after restart" "$WORK/expect.test"

# The print defaults take effect: a job that gives neither print-quality
# nor the vendor options prints with the printer's defaults.
add_printer job inkband-four-ink
cat >"$WORK/job-defaults.test" <<TEST
{
  OPERATION Set-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  GROUP printer-attributes-tag
  ATTR enum print-quality-default 3
  ATTR keyword inkband-band-height-default rows-8
  ATTR keyword inkband-page-end-default form-feed
  STATUS successful-ok
}
TEST
run_ipptool job job-defaults "setting the job printer's defaults"
"$CHECK" make-pwg --out "$WORK/page.pwg" --type srgb_8 --resolution 600 --width-mm 20 \
  --length-mm 20 --seed 5 || fail "make-pwg"
print_job job image/pwg-raster "$WORK/page.pwg" defaults 9 ""
"$CHECK" check --raster "$WORK/page.pwg" --stream "$(job_output defaults)" \
  --driver inkband-four-ink --print-quality 3 \
  --vendor "inkband-band-height=rows-8 inkband-page-end=form-feed" --expect-band-height 8 ||
  fail "the job did not print with the printer's defaults"
stop_server
echo "printer settings: $(wc -w <<<"$settable") settable attributes round-trip and persist"
