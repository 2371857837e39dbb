#!/usr/bin/env bash
# A private cupsd with a driverless queue ('lpadmin -m everywhere') on a
# printer of the application: lp prints a PDF into it, and the printer's
# output decodes with the pages and planes of the job. With headless
# Chromium, a screenshot of CUPS's "Set Default Options" page of the queue,
# its Media Type list opened, goes to ARTEFACT-DIR
# (cups-set-default-options.png, the one docs/printer-app.md shows).
#
#   driverless_queue_test.sh APP PAPP_STREAM_CHECK ARTEFACT-DIR
#
# Needs root (cupsd runs its filters as lp); skipped otherwise.
set -euo pipefail
APP=$1
CHECK=$2
ARTEFACTS=$3
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to run a private cupsd"; exit 77; }
for tool in cupsd lpadmin lp lpstat ipptool ps2pdf curl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
getent passwd lp >/dev/null || { echo "SKIP: no user lp"; exit 77; }

WORK=$(mktemp -d /tmp/inkband-papp-cups.XXXXXX)
chmod 755 "$WORK"
cupsd_pid=""
cleanup() {
  if [ -n "$cupsd_pid" ]; then
    kill -TERM "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  stop_server
  [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"
# shellcheck source=../support/private_cupsd.sh
source "$(dirname "$0")/../support/private_cupsd.sh"

start_server
add_printer desk inkband-six-ink

cups=$WORK/cups
private_cupsd_configure "$cups" "$PORT"
# The web interface for the screenshot; cupsd in English, as a browser
# asks for it (the PPD's and the pages' labels follow cupsd's locale).
echo "WebInterface Yes" >>"$cups/cupsd.conf"
LANG=en_US.UTF-8 private_cupsd_start "$cups"

lpadmin -p driverless -E -v "ipp://127.0.0.1:$PORT/ipp/print/desk" -m everywhere ||
  fail "lpadmin -m everywhere"
# CUPS 2.4 answers lpadmin before it has the queue's PPD: it asks the
# printer in the background, and until then the queue is a raw one whose
# default is monochrome, so a job sent now would print in black only. Wait
# until the queue reports the printer's colour, as a user has to.
cat >"$WORK/queue-ready.test" <<'TEST'
{
  NAME "The queue has the printer's PPD"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes color-supported,print-color-mode-default,printer-make-and-model
  STATUS successful-ok
  DELAY 0.1
  EXPECT color-supported WITH-VALUE true REPEAT-NO-MATCH
  REPEAT-LIMIT 600
  EXPECT print-color-mode-default WITH-VALUE color
  DISPLAY printer-make-and-model
}
TEST
ipptool -t "ipp://127.0.0.1:$cupsd_port/printers/driverless" "$WORK/queue-ready.test" \
  >"$WORK/queue-ready.log" 2>&1 ||
  { cat "$WORK/queue-ready.log" >&2; fail "the queue did not get the printer's colour modes"; }

cat >"$WORK/doc.ps" <<'PS'
%!PS
/page { /n exch def
  1 0 0 setrgbcolor 72 600 200 100 rectfill
  0 0 1 setrgbcolor 300 600 200 100 rectfill
  0 setgray /Helvetica findfont 40 scalefont setfont 72 400 moveto (Page ) show
  n 3 string cvs show showpage } def
1 page 2 page
PS
ps2pdf "$WORK/doc.ps" "$WORK/doc.pdf"
lp -d driverless -t driverless-pdf -o print-quality=3 "$WORK/doc.pdf" >/dev/null || fail "lp"
for _ in $(seq 1 600); do
  [ -z "$(lpstat -o driverless 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(lpstat -o driverless 2>/dev/null)" ] || fail "the job did not leave the queue"
for _ in $(seq 1 100); do out=$(job_output driverless-pdf); [ -s "$out" ] && break; sleep 0.1; done
[ -s "$out" ] || { tail -20 "$cups/log/error_log" >&2; fail "no output in $out"; }
"$CHECK" inspect --stream "$out" --driver inkband-six-ink --print-quality 3 --expect-pages 2 \
  --width 5100 --height 7016 --inked CMYK || fail "the driverless job's output"
echo "driverless CUPS queue: the PDF printed and decodes"

# --- The driverless PPD: a MediaType choice per medium, labelled from the
# printer's strings file, presets, and a NickName that names the model.
ppd=$cups/etc/ppd/driverless.ppd
[ -s "$ppd" ] || fail "no PPD at $ppd"
# Debian's CUPS 2.4.2 keeps a make-and-model's first word only, as the
# manufacturer, and names every model "Printer" (driver_models.h); an
# unpatched one names it in the NickName.
grep -q -E '^\*(Manufacturer|NickName): "Inkband-Six-Ink-CMYKcm( - IPP Everywhere)?"' "$ppd" ||
  fail "the PPD does not name the model: $(grep -E '^\*(Manufacturer|NickName)' "$ppd")"
strings_uri=$(sed -n 's/^\*cupsStringsURI: "\(.*\)"$/\1/p' "$ppd")
[ -n "$strings_uri" ] || fail "the PPD names no strings file"
curl -sf "$strings_uri" >"$WORK/printer.strings" || fail "fetching $strings_uri"
cat >"$WORK/types.test" <<'TEST'
{
  NAME "Media types"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes media-type-supported
  STATUS successful-ok
  DISPLAY media-type-supported
}
TEST
types=$(ipptool -c "$(printer_uri desk)" "$WORK/types.test" | tail -n +2 | tr -d '"' | tr ',' ' ')
set -- $types
[ $# -gt 2 ] || fail "media-type-supported: '$types'"
[ "$(grep -c '^\*MediaType ' "$ppd")" -eq $# ] || fail "the PPD has not one MediaType per medium"
for type in $types; do
  label=$(sed -n "s/^\"media-type\\.$type\" = \"\\(.*\\)\";\$/\\1/p" "$WORK/printer.strings")
  [ -n "$label" ] || fail "the strings file has no label for $type"
  [ "$type" = stationery ] && continue # CUPS's own label wins for standard types
  grep -q "^\*[A-Za-z_]*\.MediaType [A-Za-z0-9.]*/$label: " "$ppd" ||
    fail "the PPD's MediaType for $type is not labelled '$label'"
done
for preset in "Photo/Photo" "FastDraft/Fast draft"; do
  grep -q "^\*[A-Za-z_]*\.APPrinterPreset $preset: " "$ppd" || fail "the PPD lacks preset $preset"
done

# --- CUPS's "Set Default Options" page of the queue, as a person sees it:
# the media types by their labels. CUPS's admin.cgi serves the page to the
# printer page's form only, a POST with its session cookie and token (any
# value, the same in both), so curl fetches it. A screenshot cannot open a
# drop-down list, so the page's Media Type list is shown as an open list of
# 15 rows, and that copy is captured.
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$CHROMIUM" ]; then
  mkdir -p "$ARTEFACTS"
  cups_base=http://127.0.0.1:$cupsd_port
  sid=inkband-test-session
  curl -sf -H "Accept-Language: en-US" -b "org.cups.sid=$sid" -d "org.cups.sid=$sid" \
    -d OP=set-printer-options -d PRINTER_NAME=driverless "$cups_base/admin" \
    >"$WORK/set-default-options.html" || fail "fetching CUPS's Set Default Options page"
  for label in "Media Type" "Media 28" "Print Quality" "Color Mode"; do
    grep -q -F ">$label" "$WORK/set-default-options.html" ||
      fail "CUPS's Set Default Options page does not show '$label'"
  done
  sed -i -e "s|<head>|<head><base href=\"$cups_base/\">|I" \
    -e 's|<select \(name="MediaType"\)|<select size="15" \1|I' "$WORK/set-default-options.html"
  grep -q -i '<select size="15" name="MediaType"' "$WORK/set-default-options.html" ||
    fail "no Media Type list on CUPS's Set Default Options page"
  rm -f "$ARTEFACTS/cups-set-default-options.png"
  browser --window-size=1024,800 --screenshot="$ARTEFACTS/cups-set-default-options.png" \
    "file://$WORK/set-default-options.html" >/dev/null || fail "chromium screenshot"
  [ -s "$ARTEFACTS/cups-set-default-options.png" ] || fail "no screenshot"
  echo "driverless CUPS queue: Set Default Options page in $ARTEFACTS"
else
  echo "driverless CUPS queue: chromium is not installed, no screenshot"
fi

# --- Jobs through the queue against the same job sent over IPP: each
# option the queue offers reaches the printer as it would from an IPP
# client, byte for byte, and changes what is printed. The document is a
# PNG sent raw (the printer takes it by its content): filtered, the queue
# would turn it into a PDF of its own for the printer.
"$CHECK" make-image --out "$WORK/page.png" --width 480 --height 360 --seed 11 || fail "make-image"
lp_job() { # NAME LP-OPTION...
  local name=$1 out
  shift
  lp -d driverless -t "$name" -o raw "$@" "$WORK/page.png" >/dev/null || fail "lp $name"
  for _ in $(seq 1 600); do
    out=$(job_output "$name")
    [ -s "$out" ] && [ -z "$(lpstat -o driverless 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  tail -20 "$cups/log/error_log" >&2
  fail "the queue's job $name printed nothing"
}
# CUPS 2.4.2 maps media-type to its MediaType choice only inside media-col
# (scheduler/job.c, _ppdCacheGetMediaType): lp's users pick the PPD's choice.
medium=org.inkband.media-28
medium_choice=$(sed -n 's/^\*MediaType \(Org\.inkband\.media28\): .*/\1/p' "$ppd")
[ -n "$medium_choice" ] || fail "the PPD has no MediaType choice for $medium"
# name | lp options | the IPP job's attributes (;-separated)
cases=(
  "default||"
  "media|-o MediaType=$medium_choice|collection media-col {MEMBER keyword media-type $medium}"
  "draft|-o print-quality=3|enum print-quality 3"
  "high|-o print-quality=5|enum print-quality 5"
  "mono|-o print-color-mode=monochrome|keyword print-color-mode monochrome"
  "photo-preset|-o cupsPrintQuality=High -o ColorModel=RGB|enum print-quality 5;keyword print-color-mode color;keyword print-rendering-intent perceptual;keyword inkband-halftone raster-diffusion"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name options attrs <<<"$entry"
  # shellcheck disable=SC2086
  lp_job "cups-$name" $options
  ipp_attrs=()
  if [ -n "$attrs" ]; then IFS=';' read -r -a ipp_attrs <<<"$attrs"; fi
  print_job desk image/png "$WORK/page.png" "ipp-$name" 9 "" "${ipp_attrs[@]}"
  cmp -s "$(job_output "cups-$name")" "$(job_output "ipp-$name")" ||
    fail "$name: the queue's job and the IPP job differ"
  if [ "$name" != default ] && [ "$name" != high ] && [ "$name" != photo-preset ]; then
    ! cmp -s "$(job_output "cups-$name")" "$(job_output cups-default)" ||
      fail "$name: the option changed nothing"
  fi
done
echo "driverless CUPS queue: media types, qualities, colour mode and preset as over IPP"
