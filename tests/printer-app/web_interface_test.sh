#!/usr/bin/env bash
# PAPPL's web interface for a printer of the application, in a real browser:
# headless Chromium renders the printer's page, its printing-defaults page,
# its Advanced page and its media page; the rendered DOM must name the
# printer, its model and state, every user vendor option with its values on
# the printing-defaults page and none of the advanced ones (the job-option
# table's developer settings), those on the Advanced page, the media sizes
# and types, and show labels only, no keywords. Screenshots of the defaults
# and Advanced pages are kept as artefacts. Then the printing-defaults form
# saves a user default and leaves an advanced one alone, the Advanced form
# saves an advanced default (only with the session token), and the printer
# page's "Print Test Page" form prints the application's test page, which
# takes both and whose output decodes (not in sanitizer runs).
#
#   web_interface_test.sh APP PAPP_STREAM_CHECK ARTEFACT-DIR
set -euo pipefail
APP=$1
CHECK=$2
ARTEFACTS=$3
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || { echo "SKIP: chromium is not installed"; exit 77; }
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }
command -v ipptool >/dev/null || { echo "SKIP: ipptool is not installed"; exit 77; }

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"
mkdir -p "$ARTEFACTS"

start_server
add_printer desk inkband-six-ink
base=http://localhost:$PORT

expect_in() { # FILE TEXT WHAT
  grep -q -F -- "$2" "$1" || fail "$3: '$2' is not in the rendered page"
}

browser --dump-dom "$base/desk/" >"$WORK/printer.html" || fail "chromium on the printer page"
expect_in "$WORK/printer.html" "desk" "the printer page"
expect_in "$WORK/printer.html" "Inkband-Six-Ink-CMYKcm" "the printer page"
expect_in "$WORK/printer.html" "Idle" "the printer page"
defaults=$(grep -o 'href="[^"]*/printing"' "$WORK/printer.html" | head -n 1 | sed 's/^href="//; s/"$//')
[ -n "$defaults" ] || fail "the printer page links no printing-defaults page"
case $defaults in http*) ;; *) defaults=$base$defaults ;; esac

browser --dump-dom "$defaults" >"$WORK/printing.html" || fail "chromium on the defaults page"
for option in inkband-quality inkband-halftone inkband-icc-profile inkband-rendering-intent; do
  expect_in "$WORK/printing.html" "$option" "the printing-defaults page"
done
for value in '"photo"' '"blue-noise"' '"none"' '"relative"'; do
  expect_in "$WORK/printing.html" "value=$value" "the printing-defaults page"
done
advanced_options="inkband-plane-set inkband-band-height inkband-page-end inkband-render-threads"
for option in $advanced_options; do
  ! grep -q -F -- "$option" "$WORK/printing.html" ||
    fail "the printing-defaults page shows the advanced option $option"
done
# The Advanced page, found by its link: the developer settings, labelled.
advanced=$(grep -o 'href="[^"]*/advanced"' "$WORK/printer.html" | head -n 1 | sed 's/^href="//; s/"$//')
[ -n "$advanced" ] || fail "the printer page links no Advanced page"
case $advanced in http*) ;; *) advanced=$base$advanced ;; esac
browser --dump-dom "$advanced" >"$WORK/advanced.html" || fail "chromium on the Advanced page"
for option in $advanced_options; do
  expect_in "$WORK/advanced.html" "name=\"$option\"" "the Advanced page"
done
for label in '>Band height:<' '>Page end:<' '>Plane set:<' '>Rendering threads:<' '>8 rows<' \
  '>Reduced plane set<'; do
  expect_in "$WORK/advanced.html" "$label" "the Advanced page"
done
for value in '"rows-16" selected' '"rows-8"' '"form-feed"' '"reduced"' '"threads-4"'; do
  expect_in "$WORK/advanced.html" "value=$value" "the Advanced page"
done
for option in inkband-quality inkband-halftone inkband-icc-profile; do
  ! grep -q -F -- "$option" "$WORK/advanced.html" ||
    fail "the Advanced page shows the user option $option"
done
# The media page, also found by its link: the printer's sizes, A4 loaded.
media=$(grep -o 'href="[^"]*/media"' "$WORK/printer.html" | head -n 1 | sed 's/^href="//; s/"$//')
[ -n "$media" ] || fail "the printer page links no media page"
case $media in http*) ;; *) media=$base$media ;; esac
browser --dump-dom "$media" >"$WORK/media.html" || fail "chromium on the media page"
for size in '"iso_a4_210x297mm" selected' '"na_letter_8.5x11in"' '"iso_a3_297x420mm"' \
  '"na_index-4x6_4x6in"'; do
  expect_in "$WORK/media.html" "value=$size" "the media page"
done
# Every medium is a media type, shown by its label.
for type in '"stationery"' '"org.inkband.media-28"'; do
  expect_in "$WORK/media.html" "value=$type" "the media page"
done
expect_in "$WORK/media.html" ">Media 28<" "the media page"
# What a person reads on these pages holds no keyword of the application's
# (its name in the title and footer aside): every option, value and media
# type has its label.
for page in printing advanced media; do
  visible=$(sed -e 's/<[^>]*>/\n/g' "$WORK/$page.html" | grep -v -e '^[[:space:]]*$' |
    sed 's/inkband-printer-app//g')
  raw=$(grep -o -E 'inkband-[a-z0-9-]+|org\.inkband\.[a-z0-9.-]+|media-[0-9]+|rows-[0-9]+|threads-[0-9]+' \
    <<<"$visible" | sort -u | tr '\n' ' ' || true)
  [ -z "$raw" ] || fail "the $page page shows keywords: $raw"
done
browser --screenshot="$ARTEFACTS/printing-defaults.png" "$defaults" >/dev/null ||
  fail "chromium screenshot"
[ -s "$ARTEFACTS/printing-defaults.png" ] || fail "no screenshot"
browser --screenshot="$ARTEFACTS/advanced.png" "$advanced" >/dev/null ||
  fail "chromium screenshot of the Advanced page"
[ -s "$ARTEFACTS/advanced.png" ] || fail "no screenshot of the Advanced page"

jar=$WORK/cookies
session_of() { # URL: the session token of the form on that page
  curl -s -c "$jar" -b "$jar" "$1" | grep -o 'name="session" value="[^"]*"' | head -n 1 |
    sed 's/.*value="//; s/"$//'
}

expect_default() { # ATTRIBUTE VALUE WHAT
  cat >"$WORK/default.test" <<TEST
{
  NAME "The default saved on the web page"
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  STATUS successful-ok
  EXPECT $1 WITH-VALUE $2
}
TEST
  run_ipptool desk default "$3"
}

# A user default saved on the printing-defaults page is the printer's
# default over IPP (where a job that leaves the option out takes it); an
# advanced option posted there changes nothing.
session=$(session_of "$defaults")
[ -n "$session" ] || fail "no session token on the printing-defaults page"
curl -s -c "$jar" -b "$jar" -o /dev/null -d "session=$session" \
  -d "inkband-halftone=blue-noise" -d "inkband-band-height=rows-8" "$defaults" ||
  fail "posting the printing-defaults form"
expect_default inkband-halftone-default blue-noise "the printing-defaults page did not set the default"
expect_default inkband-band-height-default rows-16 \
  "the printing-defaults page set an advanced default"

# The Advanced form: without the session token, or with a value the printer
# does not support, nothing changes; with it, the default is saved.
curl -s -c "$jar" -b "$jar" -o "$WORK/refused.html" -d "inkband-band-height=rows-8" \
  "$advanced" || fail "posting the Advanced form without a token"
expect_in "$WORK/refused.html" "Invalid form submission." "the Advanced page without a token"
session=$(session_of "$advanced")
[ -n "$session" ] || fail "no session token on the Advanced page"
curl -s -c "$jar" -b "$jar" -o "$WORK/refused.html" -d "session=$session" \
  -d "inkband-band-height=rows-8" -d "inkband-page-end=rows-3" "$advanced" ||
  fail "posting the Advanced form with a bad value"
expect_in "$WORK/refused.html" "nothing was changed" "the Advanced page with a bad value"
expect_default inkband-band-height-default rows-16 "a refused Advanced form set a default"
curl -s -c "$jar" -b "$jar" -o "$WORK/saved.html" -d "session=$session" \
  -d "inkband-band-height=rows-8" "$advanced" || fail "posting the Advanced form"
expect_in "$WORK/saved.html" "Changes saved." "the Advanced page"
expect_in "$WORK/saved.html" 'value="rows-8" selected' "the Advanced page after saving"
expect_default inkband-band-height-default rows-8 "the Advanced page did not set the default"
expect_default inkband-halftone-default blue-noise "the Advanced page changed a user default"

# The test page, through the printer page's form (its session token first);
# a whole page, left out of the sanitizer runs (INKBAND_PAPP_QUICK=1).
if [ "${INKBAND_PAPP_QUICK:-0}" = 1 ]; then
  echo "web interface: pages rendered, screenshot in $ARTEFACTS, a default saved"
  exit 0
fi
session=$(session_of "$base/desk/")
[ -n "$session" ] || fail "no session token on the printer page"
curl -s -c "$jar" -b "$jar" -o /dev/null -d "session=$session" -d "action=print-test-page" \
  "$base/desk/" || fail "posting the test page form"
cat >"$WORK/jobs.test" <<TEST
{
  NAME "Get-Jobs"
  OPERATION Get-Jobs
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword which-jobs completed
  ATTR keyword requested-attributes job-name,job-state
  STATUS successful-ok
  DISPLAY job-name
  DISPLAY job-state
}
TEST
done_jobs=""
for _ in $(seq 1 300); do
  done_jobs=$(ipptool -c "$(printer_uri desk)" "$WORK/jobs.test" | tail -n +2 || true)
  [ -n "$done_jobs" ] && break
  sleep 0.1
done
case $done_jobs in *,completed) ;; *) fail "the test page job: '$done_jobs'" ;; esac
page=$(ls "$OUT"/*.prn | head -n 1)
# The test page names no vendor option: it takes the defaults saved above.
"$CHECK" inspect --stream "$page" --driver inkband-six-ink --print-quality 4 --expect-pages 1 \
  --vendor "inkband-band-height=rows-8 inkband-halftone=blue-noise" \
  --width 4961 --height 7016 --inked CMYKcm ||
  fail "the test page's output"
echo "web interface: pages rendered, screenshot in $ARTEFACTS, a default saved, test page printed"
