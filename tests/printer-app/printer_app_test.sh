#!/usr/bin/env bash
# The printer application end to end: a server on a free loopback port with
# its own state folder, printers added with 'add' and with Create-Printer,
# ipptool jobs in every format, colour mode, print quality and vendor
# option, each output decoded and compared with the host library's
# rendering (PWG and Apple raster line by line; JPEG, PNG and PDF by pages,
# size and planes); the refusals, a cancel and two printers at once.
#
#   printer_app_test.sh APP PAPP_STREAM_CHECK
#
# INKBAND_PAPP_QUICK=1 (sanitizer builds): fewer and smaller jobs.
set -euo pipefail
APP=$1
CHECK=$2
command -v ipptool >/dev/null || { echo "ipptool is missing (cups-ipp-utils)"; exit 77; }
command -v gs >/dev/null || { echo "gs is missing (ghostscript)"; exit 77; }
QUICK=${INKBAND_PAPP_QUICK:-0}

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

start_server
add_printer six inkband-six-ink
add_printer four inkband-four-ink
add_printer black inkband-black

# --- Create-Printer over IPP, and what the new printer reports.
cat >"$WORK/create.test" <<TEST
{
  NAME "Create-Printer"
  OPERATION Create-Printer
$(ipp_header)
  ATTR uri system-uri $SYSTEM_URI
  ATTR keyword printer-service-type print
  ATTR keyword smi55357-driver inkband-black
  ATTR uri smi55357-device-uri file://$OUT?ext=prn
  GROUP printer-attributes-tag
  ATTR name printer-name created
  STATUS successful-ok
}
{
  NAME "The created printer's attributes"
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri $(printer_uri created)
  STATUS successful-ok
  EXPECT printer-make-and-model WITH-VALUE "Inkband-Black-K"
  EXPECT color-supported WITH-VALUE false
  EXPECT pwg-raster-document-type-supported WITH-VALUE sgray_8
  EXPECT pwg-raster-document-resolution-supported WITH-VALUE 600dpi
  EXPECT pwg-raster-document-resolution-supported WITH-VALUE 1200dpi
  EXPECT media-supported WITH-VALUE iso_a4_210x297mm
  EXPECT media-supported WITH-VALUE na_letter_8.5x11in
  EXPECT media-supported WITH-VALUE iso_a3_297x420mm
  EXPECT media-supported WITH-VALUE na_index-4x6_4x6in
  EXPECT inkband-media-supported WITH-VALUE plain
  EXPECT !inkband-media-default
  EXPECT media-type-supported WITH-VALUE stationery
  EXPECT media-col-default/media-type WITH-VALUE stationery
  EXPECT job-presets-supported OF-TYPE collection
  EXPECT printer-strings-uri OF-TYPE uri
  EXPECT inkband-quality-supported WITH-VALUE auto
  EXPECT inkband-quality-supported WITH-VALUE draft
  EXPECT inkband-plane-set-default WITH-VALUE reduced
  EXPECT inkband-band-height-supported WITH-VALUE rows-8
  EXPECT inkband-page-end-supported WITH-VALUE form-feed
  EXPECT inkband-render-threads-supported WITH-VALUE threads-4
  EXPECT inkband-render-threads-default WITH-VALUE auto
  EXPECT inkband-icc-profile-supported WITH-VALUE none
  EXPECT inkband-icc-profile-default WITH-VALUE none
  EXPECT inkband-rendering-intent-supported WITH-VALUE saturation
  EXPECT inkband-rendering-intent-supported WITH-VALUE relative-no-bpc
  EXPECT document-format-supported WITH-VALUE application/pdf
  EXPECT document-format-supported WITH-VALUE image/jpeg
  EXPECT document-format-supported WITH-VALUE image/png
  EXPECT document-format-supported WITH-VALUE image/pwg-raster
  EXPECT document-format-supported WITH-VALUE image/urf
}
{
  NAME "Each media size is offered on each media type"
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri $(printer_uri six)
  ATTR keyword requested-attributes all,media-col-database
  STATUS successful-ok
  EXPECT media-col-database/media-type WITH-VALUE stationery
  EXPECT media-col-database/media-size OF-TYPE collection
  # Its four sizes on each of its fifteen media types.
  EXPECT media-col-database COUNT 60
  EXPECT media-type-supported COUNT 15
}
{
  NAME "The six-ink printer prints colour at 600 dpi only"
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri $(printer_uri six)
  STATUS successful-ok
  EXPECT color-supported WITH-VALUE true
  EXPECT pwg-raster-document-type-supported WITH-VALUE srgb_8
  EXPECT pwg-raster-document-resolution-supported WITH-VALUE 600dpi
  EXPECT pwg-raster-document-resolution-supported WITH-ALL-VALUES 600dpi
  EXPECT inkband-plane-set-default WITH-VALUE full
  EXPECT inkband-icc-profile-supported WITH-VALUE default_cmyk
}
TEST
ipptool -t "$SYSTEM_URI" "$WORK/create.test" >"$WORK/create.log" 2>&1 ||
  { cat "$WORK/create.log"; fail "Create-Printer"; }
"$APP" drivers | grep -q '^inkband-four-ink ' || fail "'drivers' does not list inkband-four-ink"

# --- Rasters, line by line against the host library's rendering.
make_pwg() { # NAME TYPE DPI WIDTH-MM LENGTH-MM PAGES [make-pwg args]
  local name=$1 type=$2 dpi=$3 w=$4 l=$5 pages=$6
  shift 6
  "$CHECK" make-pwg --out "$WORK/$name" --type "$type" --resolution "$dpi" --width-mm "$w" \
    --length-mm "$l" --pages "$pages" --seed "$RANDOM" "$@" || fail "make-pwg $name"
}
compare() { # JOB RASTER DRIVER PRINT-QUALITY VENDOR [check args]
  local job=$1 raster=$2 driver=$3 quality=$4 vendor=$5
  shift 5
  "$CHECK" check --raster "$WORK/$raster" --stream "$(job_output "$job")" --driver "$driver" \
    --print-quality "$quality" --vendor "$vendor" "$@" || fail "output of $job"
}

if [ "$QUICK" = 1 ]; then SMALL=(20 25); else SMALL=(40 60); fi
make_pwg rgb600.pwg srgb_8 600 "${SMALL[@]}" 2
make_pwg gray600.pwg sgray_8 600 "${SMALL[@]}" 2
make_pwg rgb1200.pwg srgb_8 1200 "${SMALL[@]}" 1
make_pwg gray1200.pwg sgray_8 1200 "${SMALL[@]}" 1
make_pwg rgb600.urf srgb_8 600 "${SMALL[@]}" 2 --apple

PWG=image/pwg-raster
# name printer raster quality expected-inks band-height vendor-options...
while read -r job printer raster quality inks bands vendor; do
  attrs=("enum print-quality $quality")
  for v in $vendor; do attrs+=("keyword ${v%%=*} ${v#*=}"); done
  format=$PWG
  [ "${raster##*.}" = urf ] && format=image/urf
  print_job "$printer" "$format" "$WORK/$raster" "$job" 9 "" "${attrs[@]}"
  driver=$(case $printer in six) echo inkband-six-ink ;; four) echo inkband-four-ink ;;
    *) echo inkband-black ;; esac)
  vendorText=${vendor//,/ }
  compare "$job" "$raster" "$driver" "$quality" "$vendorText" --expect-inks "$inks" \
    --expect-band-height "$bands"
done <<'JOBS'
four-rgb600-draft four rgb600.pwg 3 CMYK 16
four-gray600-normal four gray600.pwg 4 CMYK 16
four-rgb1200-high four rgb1200.pwg 5 CMYK 16
four-gray1200-high four gray1200.pwg 5 CMYK 16
four-urf600 four rgb600.urf 4 CMYK 16
six-rgb600-high six rgb600.pwg 5 CMYKcm 16
six-rgb600-one-thread six rgb600.pwg 5 CMYKcm 16 inkband-render-threads=threads-1
four-rgb1200-four-threads four rgb1200.pwg 5 CMYK 16 inkband-render-threads=threads-4
six-gray600-normal six gray600.pwg 4 CMYKcm 16
six-rgb600-draft six rgb600.pwg 3 CMYK 16
six-quality-normal-rows8 six rgb600.pwg 5 CMYK 8 inkband-quality=normal inkband-band-height=rows-8
six-form-feed six rgb600.pwg 5 CMYKcm 8 inkband-page-end=form-feed
six-photo-explicit six gray600.pwg 3 CMYKcm 16 inkband-quality=photo inkband-media=plain
six-reduced-fast six rgb600.pwg 4 K 16 inkband-plane-set=reduced inkband-quality=fast
six-icc-relative six rgb600.pwg 5 CMYKcm 16 inkband-icc-profile=default_cmyk inkband-rendering-intent=relative
four-icc-gray four gray600.pwg 4 CMYK 16 inkband-icc-profile=ps_cmyk
black-gray600-draft black gray600.pwg 3 K 16
black-gray1200-high black gray1200.pwg 5 K 16
black-gray600-full black gray600.pwg 4 CMYK 16 inkband-plane-set=full
JOBS
# A profile changes what is printed: the same job read as one without it differs.
"$CHECK" check --raster "$WORK/rgb600.pwg" --stream "$(job_output six-icc-relative)" \
  --driver inkband-six-ink --print-quality 5 --vendor "" >/dev/null 2>&1 &&
  fail "six-icc-relative printed as if without its profile"

# The job's print-rendering-intent picks the profile's intent over
# inkband-rendering-intent; auto leaves it to that.
print_job six $PWG "$WORK/rgb600.pwg" six-ipp-relative 9 "" "enum print-quality 5" \
  "keyword inkband-icc-profile default_cmyk" "keyword print-rendering-intent relative"
print_job six $PWG "$WORK/rgb600.pwg" six-ipp-auto 9 "" "enum print-quality 5" \
  "keyword inkband-icc-profile default_cmyk" "keyword inkband-rendering-intent relative" \
  "keyword print-rendering-intent auto"
for job in six-ipp-relative six-ipp-auto; do
  cmp -s "$(job_output "$job")" "$(job_output six-icc-relative)" ||
    fail "$job differs from the job with inkband-rendering-intent=relative"
done
compare six-ipp-relative rgb600.pwg inkband-six-ink 5 "inkband-icc-profile=default_cmyk" \
  --rendering-intent relative
"$CHECK" check --raster "$WORK/rgb600.pwg" --stream "$(job_output six-ipp-relative)" \
  --driver inkband-six-ink --print-quality 5 --vendor "inkband-icc-profile=default_cmyk" \
  >/dev/null 2>&1 && fail "six-ipp-relative printed with the perceptual intent"

# Another media of the contract, where the six-ink printer has one.
cat >"$WORK/media.test" <<TEST
{
  NAME "inkband-media-supported"
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes inkband-media-supported
  STATUS successful-ok
  DISPLAY inkband-media-supported
}
TEST
other_media=$(ipptool -tv "$(printer_uri six)" "$WORK/media.test" 2>/dev/null |
  sed -n 's/.*inkband-media-supported (1setOf keyword) = //p' | tr ',' '\n' |
  grep -v '^plain$' | head -n 1 || true)
[ -n "$other_media" ] || fail "the six-ink printer lists no media but plain"
print_job six $PWG "$WORK/rgb600.pwg" six-other-media 9 "" "keyword inkband-media $other_media" \
  "keyword inkband-quality normal"
compare six-other-media rgb600.pwg inkband-six-ink 4 \
  "inkband-media=$other_media inkband-quality=normal"

# An omitted vendor option takes the printer's default, as set over IPP.
cat >"$WORK/defaults.test" <<TEST
{
  NAME "Set the black printer's band height default"
  OPERATION Set-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri $(printer_uri black)
  GROUP printer-attributes-tag
  ATTR keyword inkband-band-height-default rows-8
  STATUS successful-ok
}
TEST
run_ipptool black defaults "Set-Printer-Attributes"
print_job black $PWG "$WORK/gray600.pwg" black-default-rows8 9 ""
"$CHECK" check --raster "$WORK/gray600.pwg" --stream "$(job_output black-default-rows8)" \
  --driver inkband-black --vendor "inkband-band-height=rows-8" --expect-band-height 8 ||
  fail "the printer's default band height was not used"

# --- JPEG, PNG and PDF: pages, size and planes.
cat >"$WORK/pages.ps" <<'PS'
%!PS
/box { setrgbcolor rectfill } def
/page { /n exch def
  72 620 120 120 1 0 0 box   200 620 120 120 1 0 1 box   328 620 120 120 0 0 1 box
  72 480 120 120 0.3 0.8 1 box  200 480 120 120 1 0.7 0.9 box  328 480 120 120 0.2 0.2 0.2 box
  0 setgray /Helvetica findfont 36 scalefont setfont 72 300 moveto (Page ) show n 3 string cvs show
  showpage } def
1 page 2 page 3 page
PS
ps2pdf "$WORK/pages.ps" "$WORK/pages.pdf"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r40 -dLastPage=1 -sOutputFile="$WORK/page.jpg" \
  "$WORK/pages.pdf"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r40 -dLastPage=1 -sOutputFile="$WORK/page.png" \
  "$WORK/pages.pdf"
# Whole pages of A4 at 600 and 1200 dpi in pixels; sanitizer runs print the
# images and PDFs on 4x6 inch cards instead.
A4_600=(--width 4961 --height 7016)
A4_1200=(--width 9922 --height 14032)
MEDIA=()
if [ "$QUICK" = 1 ]; then
  A4_600=(--width 2400 --height 3600)
  MEDIA=("keyword media na_index-4x6_4x6in")
fi
inspect() { # JOB DRIVER QUALITY VENDOR [inspect args]
  local job=$1 driver=$2 quality=$3 vendor=$4
  shift 4
  "$CHECK" inspect --stream "$(job_output "$job")" --driver "$driver" --print-quality "$quality" \
    --vendor "$vendor" "$@" || fail "output of $job"
}
print_job four image/jpeg "$WORK/page.jpg" jpeg-draft 9 "" "${MEDIA[@]}" "enum print-quality 3"
inspect jpeg-draft inkband-four-ink 3 "" --expect-pages 1 "${A4_600[@]}" --inked CMYK
print_job six image/png "$WORK/page.png" png-mono 9 "" "${MEDIA[@]}" "enum print-quality 3" \
  "keyword print-color-mode monochrome"
inspect png-mono inkband-six-ink 3 "" --expect-pages 1 "${A4_600[@]}" --inked K --blank CMY
print_job four application/pdf "$WORK/pages.pdf" pdf-copies-range 9 "" \
  "${MEDIA[@]}" "enum print-quality 3" "integer copies 2" "rangeOfInteger page-ranges 2-2"
inspect pdf-copies-range inkband-four-ink 3 "" --expect-pages 2 "${A4_600[@]}" --inked CMYK
# Each colour mode of a PDF: Ghostscript renders sGray for monochrome, and
# auto prints colour on the colour printer.
while read -r job mode inked blank; do
  print_job six application/pdf "$WORK/pages.pdf" "$job" 9 "" "${MEDIA[@]}" "enum print-quality 3" \
    "keyword print-color-mode $mode" "rangeOfInteger page-ranges 1-1"
  inspect "$job" inkband-six-ink 3 "" --expect-pages 1 "${A4_600[@]}" --inked "$inked" \
    ${blank:+--blank "$blank"}
done <<'MODES'
pdf-monochrome monochrome K CMY
pdf-auto auto CMYK
pdf-color color CMYK
MODES
# Whole A4 pages take long under the sanitizers: these only in full runs.
if [ "$QUICK" != 1 ]; then
  print_job created image/png "$WORK/page.png" png-black 9 "" "enum print-quality 3"
  inspect png-black inkband-black 3 "" --expect-pages 1 "${A4_600[@]}" --inked K
  print_job six image/jpeg "$WORK/page.jpg" jpeg-six 9 "" "enum print-quality 4"
  inspect jpeg-six inkband-six-ink 4 "" --expect-pages 1 "${A4_600[@]}" --inked CMYKcm
  print_job four application/pdf "$WORK/pages.pdf" pdf-draft 9 "" "enum print-quality 3"
  inspect pdf-draft inkband-four-ink 3 "" --expect-pages 3 "${A4_600[@]}" --inked CMYK
  print_job four application/pdf "$WORK/pages.pdf" pdf-high 9 "" "enum print-quality 5" \
    "rangeOfInteger page-ranges 1-1"
  inspect pdf-high inkband-four-ink 5 "" --expect-pages 1 "${A4_1200[@]}" --inked CMYK
fi

# --- PNG and JPEG, decoded by the application a few rows at a time: each
# page against the image placed and sampled on the whole image by the test's
# reference (tests/support/placed_image_reference.h), line by line.
driver_of() { case $1 in six) echo inkband-six-ink ;; four) echo inkband-four-ink ;;
  *) echo inkband-black ;; esac; }
CARD=(--media na_index-4x6_4x6in --resolution 600)
"$CHECK" make-image --out "$WORK/boxes.png" --format png --width 300 --height 200 --seed 5
"$CHECK" make-image --out "$WORK/boxes-gray.png" --format png --gray --width 90 --height 170 \
  --seed 6
"$CHECK" make-image --out "$WORK/boxes.jpg" --format jpeg --width 300 --height 200 --seed 7
"$CHECK" make-image --out "$WORK/boxes-150ppi.jpg" --format jpeg --width 300 --height 200 \
  --seed 7 --ppi 150
"$CHECK" make-image --out "$WORK/boxes-progressive.jpg" --format jpeg-progressive --width 200 \
  --height 260 --seed 8
"$CHECK" make-image --out "$WORK/boxes-cmyk.jpg" --format jpeg-cmyk --width 120 --height 200 \
  --seed 9
"$CHECK" make-image --out "$WORK/boxes-bare.jpg" --format jpeg --bare --width 160 --height 90 \
  --seed 10
# job printer image document-format print-scaling copies raster sampling print-color-mode
while read -r job printer image format scaling copies type sampling mode; do
  attrs=("keyword media na_index-4x6_4x6in" "enum print-quality 3" "integer copies $copies")
  [ "$scaling" = - ] || attrs+=("keyword print-scaling $scaling")
  [ "$mode" = - ] || attrs+=("keyword print-color-mode $mode")
  print_job "$printer" "$format" "$WORK/$image" "$job" 9 "" "${attrs[@]}"
  "$CHECK" place-image --image "$WORK/$image" --out "$WORK/$job.pwg" "${CARD[@]}" --type "$type" \
    --scaling "${scaling/#-/auto}" --copies "$copies" --sampling "$sampling" >/dev/null ||
    fail "place-image for $job"
  # The black printer's default band height was set above.
  vendor=""
  [ "$printer" = black ] && vendor="inkband-band-height=rows-8"
  compare "$job" "$job.pwg" "$(driver_of "$printer")" 3 "$vendor" --expect-pages "$copies"
done <<'IMAGES'
png-fit four boxes.png image/png - 1 srgb_8 nearest -
png-fill-copies four boxes.png image/png fill 2 srgb_8 nearest -
png-none six boxes.png image/png none 1 srgb_8 nearest -
png-gray-auto six boxes-gray.png image/png - 1 sgray_8 nearest auto
png-gray-color four boxes-gray.png image/png fit 1 srgb_8 nearest color
jpeg-fit four boxes.jpg image/jpeg - 1 srgb_8 bilinear -
jpeg-own-size four boxes-150ppi.jpg image/jpeg auto 1 srgb_8 bilinear -
jpeg-monochrome six boxes.jpg image/jpeg - 1 sgray_8 bilinear monochrome
jpeg-black black boxes-progressive.jpg image/jpeg - 1 sgray_8 bilinear -
jpeg-cmyk four boxes-cmyk.jpg image/jpeg fill 1 srgb_8 bilinear -
jpeg-as-png four boxes.jpg image/png - 1 srgb_8 bilinear -
png-as-jpeg four boxes.png image/jpeg - 1 srgb_8 nearest -
jpeg-untyped four boxes-bare.jpg application/octet-stream - 1 srgb_8 bilinear -
IMAGES
# A PDF sent as an image prints as the PDF it is.
print_job four image/png "$WORK/pages.pdf" pdf-as-png 9 "" "keyword media na_index-4x6_4x6in" \
  "enum print-quality 3"
inspect pdf-as-png inkband-four-ink 3 "" --expect-pages 3 --width 2400 --height 3600 --inked CMYK

# What is not the image it claims to be, or is cut short, ends the job at
# once with the reason (PAPPL 1.3.1's own PNG decoder never ends on them).
printf 'hello, I am text\n' >"$WORK/text.png"
"$CHECK" make-image --out "$WORK/noise.png" --format png --noise --width 300 --height 200 --seed 11
"$CHECK" make-image --out "$WORK/noise.jpg" --format jpeg --noise --width 300 --height 200 --seed 11
"$CHECK" make-image --out "$WORK/noise-progressive.jpg" --format jpeg-progressive --noise \
  --width 300 --height 200 --seed 11
# Its coefficients would take 91 MB, more than a job may hold.
"$CHECK" make-image --out "$WORK/large-progressive.jpg" --format jpeg-progressive --width 4000 \
  --height 4000 --seed 12
for image in noise.png noise.jpg noise-progressive.jpg; do
  head -c $(($(stat -c %s "$WORK/$image") * 6 / 10)) "$WORK/$image" >"$WORK/cut-$image"
done
# job image document-format message
while read -r job image format message; do
  started=$SECONDS
  print_job four "$format" "$WORK/$image" "$job" 8 "$message" "keyword media na_index-4x6_4x6in" \
    "enum print-quality 3"
  [ $((SECONDS - started)) -le 10 ] || fail "$job took $((SECONDS - started)) s to be refused"
done <<'BROKEN'
text-as-png text.png image/png sent as image/png but is plain text
text-as-jpeg text.png image/jpeg sent as image/jpeg but is plain text
text-untyped text.png application/octet-stream format is not supported .*: the document is plain text
postscript-as-png pages.ps image/png but is a PostScript document
pwg-as-png rgb600.pwg image/png is PWG raster but was sent as image/png
cut-png cut-noise.png image/png The PNG image cannot be printed: bad PNG: the file ends early
cut-jpeg cut-noise.jpg image/jpeg The JPEG image cannot be printed: bad JPEG: Premature end of JPEG file
cut-progressive cut-noise-progressive.jpg image/jpeg bad JPEG: Premature end of JPEG file
large-progressive large-progressive.jpg image/jpeg progressive JPEG of 4000x4000 pixels needs 91 MB
BROKEN
# The rows before the cut were printed, the page ended well-formed.
for job in cut-png cut-jpeg; do
  image=noise.png sampling=nearest
  [ $job = cut-jpeg ] && image=noise.jpg sampling=bilinear
  "$CHECK" place-image --image "$WORK/$image" --out "$WORK/$job.pwg" "${CARD[@]}" --type srgb_8 \
    --sampling $sampling >/dev/null || fail "place-image for $job"
  compare "$job" "$job.pwg" inkband-four-ink 3 "" --partial --expect-pages 1
done
kill -0 "$SERVER_PID" || fail "the server died on a broken image"

# --- Refusals.
print_job four $PWG "$WORK/rgb600.pwg" bad-media 8 "inkband-media 'glossy' is not supported" \
  "keyword inkband-media glossy"
print_job four $PWG "$WORK/rgb600.pwg" bad-band 8 "inkband-band-height 'rows-12' is not supported" \
  "keyword inkband-band-height rows-12"
print_job four $PWG "$WORK/rgb600.pwg" bad-threads 8 \
  "inkband-render-threads 'threads-3' is not supported" "keyword inkband-render-threads threads-3"
print_job six $PWG "$WORK/rgb600.pwg" no-configuration 8 "no ink configuration" \
  "keyword inkband-quality fine"
print_job six $PWG "$WORK/rgb600.pwg" bad-intent 8 "print-rendering-intent 'vivid' is not supported" \
  "keyword inkband-icc-profile default_cmyk" "keyword print-rendering-intent vivid"
[ ! -s "$(job_output bad-intent)" ] || fail "a job with a bad intent sent bytes to the device"
make_pwg wide1200.pwg srgb_8 1200 297 8 1
print_job four $PWG "$WORK/wide1200.pwg" too-wide 8 "pixels wide at 1200 dpi" "enum print-quality 5"
[ ! -s "$(job_output too-wide)" ] || fail "a too-wide page sent bytes to the device"

# PAPPL 1.3.1 accepts any document-format and aborts what it cannot read
# (and without the application's guard crashed on it): the server lives on.
print_job four application/postscript "$WORK/pages.ps" postscript 8 ""
head -c 4000 /dev/urandom >"$WORK/junk.bin"
print_job four application/octet-stream "$WORK/junk.bin" unknown-data 8 \
  "document format is not supported"
kill -0 "$SERVER_PID" || fail "the server died on an unsupported format"

make_pwg cut.pwg srgb_8 600 "${SMALL[@]}" 1 --keep-percent 60
# PAPPL 1.3.1 waits 60 s for the rest of a streamed raster: the client hangs
# up after 2 s, and the job is found by its name.
cat >"$WORK/truncated.test" <<TEST
{
  NAME "Print a raster that ends in the middle of a page"
  OPERATION Print-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format image/pwg-raster
  ATTR name job-name truncated
  FILE $WORK/cut.pwg
}
TEST
cat >"$WORK/jobs.test" <<TEST
{
  NAME "Get-Jobs"
  OPERATION Get-Jobs
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword which-jobs completed
  ATTR keyword requested-attributes job-name,job-state,job-state-message
  STATUS successful-ok
  DISPLAY job-name
  DISPLAY job-state
  DISPLAY job-state-message
}
TEST
ipptool -T 2 "$(printer_uri four)" "$WORK/truncated.test" >/dev/null 2>&1 || true
result=""
for i in $(seq 1 300); do
  result=$(ipptool -c "$(printer_uri four)" "$WORK/jobs.test" | grep '^truncated,' || true)
  [ -n "$result" ] && break
  sleep 0.1
done
case $result in
*aborted*"ended in the middle of page 1"*) ;;
*) fail "a truncated raster: '$result'" ;;
esac
compare truncated cut.pwg inkband-four-ink 4 "" --partial

# A device that refuses the bytes (a full disk): the job fails and the
# printer's state reasons say so, also when the whole stream fits in PAPPL's
# write buffer and only the last flush fails (the tiny page).
"$APP" add -u "$SYSTEM_URI" -d full -m inkband-black -v "file:///dev/full" ||
  fail "cannot add a printer on /dev/full"
print_job full $PWG "$WORK/gray600.pwg" device-full 8 "Unable to send the print data"
make_pwg tiny.pwg sgray_8 600 4 4 1
print_job full $PWG "$WORK/tiny.pwg" device-full-tiny 8 "Unable to send the print data"
cat >"$WORK/reasons.test" <<TEST
{
  NAME "The printer reports the device error"
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  STATUS successful-ok
  EXPECT printer-state-reasons WITH-VALUE other
}
TEST
run_ipptool full reasons "no printer state reason after a device error"

# A printer on a socket: device, a listener on a free loopback port that
# keeps what one connection sends: the job completes and the bytes decode.
# Not in sanitizer runs: PAPPL 1.3.1's socket device leaks the copy of the
# host name it makes on opening, which stops the server under LeakSanitizer.
if [ "$QUICK" != 1 ]; then
  python3 - "$WORK/socket.prn" >"$WORK/listener.port" <<'PY' &
import socket, sys
server = socket.socket()
server.settimeout(60)
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
connection, _ = server.accept()
connection.settimeout(60)
with open(sys.argv[1], "wb") as out:
    while chunk := connection.recv(65536):
        out.write(chunk)
PY
  listener=$!
  for _ in $(seq 1 50); do [ -s "$WORK/listener.port" ] && break; sleep 0.1; done
  "$APP" add -u "$SYSTEM_URI" -d net -m inkband-four-ink \
    -v "socket://127.0.0.1:$(cat "$WORK/listener.port")" || fail "cannot add a printer on a socket"
  print_job net $PWG "$WORK/rgb600.pwg" socket-job 9 "" "enum print-quality 4"
  wait "$listener" || fail "the socket listener"
  "$CHECK" check --raster "$WORK/rgb600.pwg" --stream "$WORK/socket.prn" --driver inkband-four-ink \
    --print-quality 4 --vendor "" || fail "output of socket-job"
fi

# --- Cancel in the middle of a job: the stream still decodes.
{ echo '%!PS'; sed -n '2,8p' "$WORK/pages.ps"; for i in $(seq 1 40); do echo "$i page"; done; } >"$WORK/long.ps"
ps2pdf "$WORK/long.ps" "$WORK/long.pdf"
cat >"$WORK/cancel.test" <<TEST
{
  NAME "Print a long PDF"
  OPERATION Print-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format application/pdf
  ATTR name job-name cancelled
  GROUP job-attributes-tag
  ATTR enum print-quality 3
$([ "$QUICK" = 1 ] && echo "  ATTR keyword media na_index-4x6_4x6in")
  FILE $WORK/long.pdf
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
{
  NAME "Wait until a page is out"
  OPERATION Get-Job-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR integer job-id \$job-id
  STATUS successful-ok
  DELAY 0.05
  EXPECT job-impressions-completed WITH-VALUE >0 REPEAT-NO-MATCH
  REPEAT-LIMIT 2000
}
$(cancel_test '$job-id')
$(wait_test)
{
  NAME "Cancelled"
  OPERATION Get-Job-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR integer job-id \$job-id
  STATUS successful-ok
  EXPECT job-state WITH-VALUE 7
  EXPECT job-impressions-completed WITH-VALUE <40
}
TEST
run_ipptool four cancel "cancel"
inspect cancelled inkband-four-ink 3 "" "${A4_600[@]}" --inked CMYK

# --- Cancel in the middle of a streamed raster page. A client sends the
# first half of the raster and holds the rest until the cancel is in, so the
# page cannot be whole; once the server has read that half, the job is
# cancelled and the rest sent. The stream must decode, match the rendering,
# and hold the lines of that half: the rows kept back when the cancel came
# go out through the page end. Seed 3 puts noise across the middle of the
# page, so those rows carry ink.
make_pwg slow.pwg srgb_8 600 60 80 1 --seed 3
fed=$(($(stat -c %s "$WORK/slow.pwg") / 2))
python3 - "$PORT" /ipp/print/four raster-cancelled "$WORK/slow.pwg" "$fed" "$WORK/held" \
  "$WORK/go" >"$WORK/slow-client.log" 2>&1 <<'PY' &
import os, socket, struct, sys, time
port, path, name, raster, fed, held, go = sys.argv[1:8]
port, fed = int(port), int(fed)

def attr(tag, key, value):
    return struct.pack(">BH", tag, len(key)) + key + struct.pack(">H", len(value)) + value

uri = f"ipp://localhost:{port}{path}".encode()
request = (struct.pack(">BBHI", 2, 0, 0x0002, 1) + b"\x01"
           + attr(0x47, b"attributes-charset", b"utf-8")
           + attr(0x48, b"attributes-natural-language", b"en")
           + attr(0x45, b"printer-uri", uri)
           + attr(0x42, b"requesting-user-name", b"tester")
           + attr(0x49, b"document-format", b"image/pwg-raster")
           + attr(0x42, b"job-name", name.encode())
           + b"\x02" + attr(0x23, b"print-quality", struct.pack(">i", 3)) + b"\x03")

def wait_for(what, condition, seconds=120):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.02)

def queues(local_port, remote_port):
    # (tx, rx) of the IPv4 connection between these ports, from /proc/net/tcp.
    with open("/proc/net/tcp") as table:
        for row in table.readlines()[1:]:
            fields = row.split()
            if (int(fields[1].split(":")[1], 16) == local_port
                    and int(fields[2].split(":")[1], 16) == remote_port):
                tx, rx = fields[4].split(":")
                return int(tx, 16), int(rx, 16)
    return (-1, -1)

with open(raster, "rb") as f:
    data = f.read()
client = socket.create_connection(("127.0.0.1", port), timeout=120)
mine = client.getsockname()[1]
client.sendall(f"POST {path} HTTP/1.1\r\nHost: localhost:{port}\r\n"
               "Content-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n".encode())

def chunk(body):
    client.sendall(b"%x\r\n" % len(body) + body + b"\r\n")

chunk(request + data[:fed])
# Held until the server has read every byte sent so far.
wait_for("the server to read the first half",
         lambda: queues(mine, port)[0] == 0 and queues(port, mine)[1] == 0)
open(held, "w").close()
wait_for("the cancel", lambda: os.path.exists(go))
try:
    for start in range(fed, len(data), 65536):
        chunk(data[start:start + 65536])
    client.sendall(b"0\r\n\r\n")
    print(client.recv(65536).split(b"\r\n", 1)[0].decode())
except OSError as error:
    print(f"the server closed the connection: {error}")
PY
slow_client=$!
for _ in $(seq 1 1200); do
  [ -e "$WORK/held" ] && job_writing && break
  kill -0 "$slow_client" 2>/dev/null || break
  sleep 0.05
done
if [ ! -e "$WORK/held" ] || ! job_writing; then
  cat "$WORK/slow-client.log"
  fail "the slowly sent raster did not start printing"
fi
cat >"$WORK/active-jobs.test" <<TEST
{
  NAME "Get-Jobs"
  OPERATION Get-Jobs
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes job-id,job-name
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-name
}
TEST
job_id=$(ipptool -c "$(printer_uri four)" "$WORK/active-jobs.test" |
  sed -n 's/^\([0-9]*\),raster-cancelled$/\1/p')
[ -n "$job_id" ] || fail "no job raster-cancelled among the printer's jobs"
cancel_test "$job_id" >"$WORK/raster-cancel.test"
run_ipptool four raster-cancel "Cancel-Job of the streamed raster"
touch "$WORK/go"
wait "$slow_client" || { cat "$WORK/slow-client.log"; fail "the client of the slow raster"; }
{ wait_test "$job_id"; ended_test "$job_id" 7; } >"$WORK/raster-cancelled.test"
run_ipptool four raster-cancelled "the streamed raster job did not end canceled"
# The server may still hold up to 96 KiB it has read but not decoded (the
# raster reader's buffer and HTTP's): lines before the last 128 KiB sent
# were certainly handed to the printer before the cancel.
compare raster-cancelled slow.pwg inkband-four-ink 3 "" --partial \
  --fed-bytes $((fed - 131072)) --expect-pages 1
"$CHECK" check --raster "$WORK/slow.pwg" --stream "$(job_output raster-cancelled)" \
  --driver inkband-four-ink --print-quality 3 --vendor "" >/dev/null 2>&1 &&
  fail "the cancelled raster printed its whole page"

# --- Two printers at once, each job its own libinkband instance.
if [ "$QUICK" = 1 ]; then BIG_A=(30 40) BIG_B=(50 70); else BIG_A=(60 80) BIG_B=(100 140); fi
make_pwg big-a.pwg srgb_8 1200 "${BIG_A[@]}" 1
make_pwg big-b.pwg sgray_8 600 "${BIG_B[@]}" 1
print_job four $PWG "$WORK/big-a.pwg" together-a 9 "" "enum print-quality 5" &
first=$!
print_job created $PWG "$WORK/big-b.pwg" together-b 9 "" "enum print-quality 4" &
second=$!
wait "$first" || fail "the first of two printers"
wait "$second" || fail "the second of two printers"
compare together-a big-a.pwg inkband-four-ink 5 ""
compare together-b big-b.pwg inkband-black 4 ""

# --- A large image (8000 x 8000 pixels, 192 MB whole; PAPPL's own decoders
# hold it whole, once per printer): three printers print it at once within a
# few tens of MB of what the server held before, and a cancel in the middle
# of it ends the job at once.
"$CHECK" make-image --out "$WORK/large.png" --format png --width 8000 --height 8000 --seed 12
peak_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$SERVER_PID/status"; }
# Under the sanitizers the allocator keeps what is freed: no bound there.
if [ "$QUICK" != 1 ]; then
  before=$(peak_kb)
  pids=()
  for printer in four six black; do
    # Four threads a job: the pipeline holds a few bands a thread, so the
    # bound does not grow with the machine's cores.
    print_job "$printer" image/png "$WORK/large.png" "large-$printer" 9 "" "enum print-quality 3" \
      "keyword inkband-render-threads threads-4" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || fail "a large image on three printers"; done
  after=$(peak_kb)
  echo "large images on three printers: the server's peak went from $before to $after kB"
  [ $((after - before)) -lt 40960 ] ||
    fail "three large images took the server's peak from $before kB to $after kB"
  inspect large-four inkband-four-ink 3 "" --expect-pages 1 "${A4_600[@]}" --inked CMYK
fi
cat >"$WORK/image-cancel.test" <<TEST
{
  NAME "Print a large image"
  OPERATION Print-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format image/png
  ATTR name job-name image-cancelled
  GROUP job-attributes-tag
  ATTR enum print-quality 5
$([ "$QUICK" = 1 ] && echo "  ATTR keyword media na_index-4x6_4x6in")
  FILE $WORK/large.png
  STATUS successful-ok
}
TEST
cat >"$WORK/image-jobs.test" <<TEST
{
  NAME "Get-Jobs"
  OPERATION Get-Jobs
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword which-jobs all
  ATTR keyword requested-attributes job-id,job-name,job-state
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-name
  DISPLAY job-state
}
TEST
run_ipptool four image-cancel "Print-Job of the large image"
for _ in $(seq 1 600); do job_writing && break; sleep 0.05; done
job_writing || fail "the large image did not start printing"
job_of() { # NAME: the job's id and state
  ipptool -c "$(printer_uri four)" "$WORK/image-jobs.test" | awk -F, -v n="$1" '$2 == n'
}
image_job=$(job_of image-cancelled | cut -d, -f1)
cancel_test "$image_job" >"$WORK/image-cancel-now.test"
cancelled_at=$(date +%s%N)
run_ipptool four image-cancel-now "Cancel-Job of the large image"
state=""
for _ in $(seq 1 600); do
  state=$(job_of image-cancelled | cut -d, -f3)
  case $state in canceled | aborted | completed) break ;; esac
  sleep 0.02
done
took_ms=$((($(date +%s%N) - cancelled_at) / 1000000))
echo "the large image's job ended $state $took_ms ms after Cancel-Job"
[ "$state" = canceled ] || fail "the large image's job ended '$state', not canceled"
[ "$took_ms" -le 5000 ] || fail "the large image's job took $took_ms ms to stop"
inspect image-cancelled inkband-four-ink 5 "" --expect-pages 1

# --- The test page through PAPPL (a PNG the application makes per call).
cat >"$WORK/identify.test" <<TEST
{
  NAME "Identify-Printer"
  OPERATION Identify-Printer
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword identify-actions display
  ATTR text message "Hello"
  STATUS successful-ok
}
TEST
run_ipptool six identify "Identify-Printer"

# No file or socket outside the spool folder, then the state file there
# holds the printers.
expect_no_outside_files
stop_server
grep -q 'created' "$SPOOL/inkband-printer-app.state" || fail "the state does not hold the printers"

# --- A profile that cannot be used (one cut short, in the CUPS profile folder
# the application also lists) fails the job with its reason before any byte.
mkdir -p "$WORK/cups-data/profiles"
head -c 3000 /usr/share/color/icc/ghostscript/default_cmyk.icc >"$WORK/cups-data/profiles/cut.icc"
export CUPS_DATADIR="$WORK/cups-data"
start_server
print_job four $PWG "$WORK/rgb600.pwg" cut-profile 8 "cut.icc: truncated ICC profile" \
  "keyword inkband-icc-profile cut"
[ ! -s "$(job_output cut-profile)" ] || fail "a job with a cut profile sent bytes to the device"
print_job four $PWG "$WORK/rgb600.pwg" after-cut-profile 9 "" "enum print-quality 4"
compare after-cut-profile rgb600.pwg inkband-four-ink 4 ""
stop_server
unset CUPS_DATADIR
echo "printer application: all jobs printed and checked"
