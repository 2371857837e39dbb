#!/usr/bin/env bash
# CUPS raster through rastertoinkband, without a daemon. Ghostscript's cups
# device and cups-filters' pdftoraster/gstoraster turn a test document made
# here into CUPS raster in every format the PPD asks for; the filter turns it
# into the printer's stream; cups_stream_check decodes the stream and
# compares every page, plane and line with the host's rendering of the same
# raster. Then the filter's edges: refusals, copies, truncated input, SIGTERM.
#
#   raster_pipeline_test.sh FILTER CHECKER PPD [INKBAND_CLI]
# INKBAND_CUPS_QUICK=1 (sanitizer builds) leaves out the largest pages.
set -euo pipefail

filter=$1
check=$2
ppd=$3
cli=${4:-}
quick=${INKBAND_CUPS_QUICK:-0}

for tool in gs ps2pdf cupstestppd od dd; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
cupsfilters=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)/filter

work=$(mktemp -d)
full_tmp=""
trap '[ -z "$full_tmp" ] || umount -l "$full_tmp"; rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "the PPD passes cupstestppd"
cupstestppd -W all -I filters "$ppd" || fail "cupstestppd refuses $ppd"

# Three pages: text and rules; colour fills and a gradient; a page whose top
# half is empty and whose only ink is a thin rule and small text at the foot.
cat > doc.ps <<'EOF'
%!PS-Adobe-3.0
%%Pages: 3
%%EndComments
/Helvetica findfont 28 scalefont setfont
%%Page: 1 1
0 setgray 72 740 moveto (inkband test page 1: text and rules) show
/Times-Roman findfont 12 scalefont setfont
0 1 30 { /i exch def 72 700 i 18 mul sub moveto (The quick brown fox jumps over the lazy dog 0123456789.) show } for
0.5 setlinewidth 72 150 moveto 520 150 lineto stroke
4 setlinewidth 72 130 moveto 520 130 lineto stroke
1 setlinewidth 72 100 moveto 72 160 lineto stroke 520 100 moveto 520 160 lineto stroke
showpage
%%Page: 2 2
/Helvetica findfont 28 scalefont setfont
0 0 0 1 setcmykcolor 72 740 moveto (page 2: colour fills) show
1 0 0 0 setcmykcolor 72 560 120 120 rectfill
0 1 0 0 setcmykcolor 200 560 120 120 rectfill
0 0 1 0 setcmykcolor 328 560 120 120 rectfill
1 0 0 setrgbcolor 72 420 120 120 rectfill
0 1 0 setrgbcolor 200 420 120 120 rectfill
0 0 1 setrgbcolor 328 420 120 120 rectfill
0 1 100 { /i exch def i 100 div setgray 72 i 4 mul add 250 4 100 rectfill } for
0 1 100 { /i exch def i 100 div 0.3 1 i 100 div sub setrgbcolor 72 i 4 mul add 130 4 100 rectfill } for
showpage
%%Page: 3 3
/Helvetica findfont 10 scalefont setfont
0 setgray 72 60 moveto (page 3: mostly blank) show
0.25 setlinewidth 72 50 moveto 300 50 lineto stroke
showpage
%%EOF
EOF
ps2pdf doc.ps doc.pdf

# gs_raster NAME DPI PAPER SPACE BITS [more gs arguments]
gs_raster() {
  local name=$1 dpi=$2 paper=$3 space=$4 bits=$5
  shift 5
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -r"$dpi" -sPAPERSIZE="$paper" \
    -dcupsColorSpace="$space" -dcupsBitsPerColor="$bits" -dcupsColorOrder=0 \
    "$@" -sOutputFile="$name.ras" doc.ps 2>/dev/null
}

# run_filter NAME OPTIONS [copies]: the filter on NAME.ras, as cupsd runs it
# on a file; stream in NAME.bin, messages in NAME.log.
run_filter() {
  local name=$1 options=$2 copies=${3:-1}
  if ! "$filter" 42 tester "$name" "$copies" "$options" "$name.ras" >"$name.bin" 2>"$name.log"; then
    cat "$name.log" >&2
    fail "$name: the filter failed"
  fi
}

# roundtrip NAME OPTIONS PAGES INKS BAND: filter, then decode and compare.
roundtrip() {
  local name=$1 options=$2 pages=$3 inks=$4 band=$5
  run_filter "$name" "$options"
  [ "$(grep -c '^PAGE: ' "$name.log")" -eq "$pages" ] || fail "$name: PAGE: lines $(grep -c '^PAGE: ' "$name.log"), not $pages"
  grep -q '^INFO: ' "$name.log" || fail "$name: no INFO: progress"
  "$check" check --raster "$name.ras" --stream "$name.bin" --options "$options" \
    --expect-pages "$pages" --expect-inks "$inks" --expect-band-height "$band" \
    --ink-log "$name.log" ||
    fail "$name: the stream does not match the rendering"
  if [ -n "$cli" ]; then
    "$cli" inspect "$name.bin" --summary >"$name.inspect" 2>&1 ||
      { cat "$name.inspect" >&2; fail "$name: inkband inspect refuses the stream"; }
    head -1 "$name.inspect" | grep -q " $pages pages\?$" ||
      fail "$name: inkband inspect: $(head -1 "$name.inspect")"
  fi
}

# Sanitizer builds (INKBAND_CUPS_QUICK=1) run every case on smaller pages:
# a quarter of the resolution.
res=600
hires=1200
cupsres=""
if [ "$quick" = 1 ]; then
  res=150
  hires=300
  cupsres=" Resolution=${res}dpi"
fi

step "Ghostscript, CMYK 8-bit, A4 at $res dpi, the PPD's defaults"
gs_raster cmyk "$res" a4 6 8
roundtrip cmyk "" 3 CMYK 16
"$check" check --raster cmyk.ras --stream cmyk.bin --ppd "$ppd" --expect-pages 3 >/dev/null ||
  fail "the PPD's defaults are not the filter's"

step "the same stream on 1, 2 and all threads; error diffusion on 3 threads"
for threads in 1 2 Auto; do
  ln -sf cmyk.ras "threads$threads.ras"
  run_filter "threads$threads" "InkbandThreads=$threads"
  cmp -s cmyk.bin "threads$threads.bin" || fail "InkbandThreads=$threads changes the stream"
done
ln -sf cmyk.ras diffusion.ras
roundtrip diffusion "InkbandHalftone=ErrorDiffusion InkbandThreads=3" 3 CMYK 16

step "the checker sees a wrong option and a changed byte"
if "$check" check --raster cmyk.ras --stream cmyk.bin --options "InkbandQuality=15" >/dev/null 2>&1; then
  fail "the checker accepted a stream made for other options"
fi
# One bit changed in the first payload byte of the second page's first
# non-empty band block.
page2=$(grep -obUaP '\x1b\(I' cmyk.bin | sed -n 2p | cut -d: -f1)
for off in $(grep -obUaP '\x1b\(F' cmyk.bin | cut -d: -f1); do
  [ "$off" -gt "$page2" ] && [ "$(od -An -tu2 -j $((off + 3)) -N2 cmyk.bin | tr -d ' ')" -gt 0 ] && break
done
byte=$(od -An -tu1 -j $((off + 5)) -N1 cmyk.bin | tr -d ' ')
cp cmyk.bin cmyk-bad.bin
printf "\\x$(printf %02x $((byte ^ 1)))" | dd of=cmyk-bad.bin bs=1 seek=$((off + 5)) conv=notrunc status=none
cmp -s cmyk.bin cmyk-bad.bin && fail "the changed stream is the same"
if "$check" check --raster cmyk.ras --stream cmyk-bad.bin >/dev/null 2>&1; then
  fail "the checker accepted a changed stream"
fi

# The other formats on fewer pages, to keep the test quick.
step "Ghostscript, K 8-bit, six inks (media 28, quality 0)"
gs_raster black "$res" a4 3 8 -dFirstPage=1 -dLastPage=2
roundtrip black "InkbandMedia=28 InkbandQuality=0" 2 CMYKcm 16

step "Ghostscript, K 1-bit: four 1-bit planes, and the reduced set's single K plane"
gs_raster mono "$res" letter 3 1 -dFirstPage=1 -dLastPage=1
roundtrip mono "InkbandQuality=15" 1 CMYK 16
roundtrip mono "InkbandQuality=15 InkbandPlaneSet=Reduced" 1 K 16

step "Ghostscript, W 8-bit gray, 8-row bands, feed byte 1"
gs_raster gray "$res" a4 0 8 -dFirstPage=2 -dLastPage=3
roundtrip gray "InkbandBandHeight=8 InkbandFeed=1" 2 CMYK 8

step "Ghostscript, RGB 8-bit, mode 240, seven inks to six, form feed per page, no feed command"
gs_raster rgb "$res" a4 1 8 -dFirstPage=2 -dLastPage=2
roundtrip rgb "InkbandMode=240 InkbandMedia=26 InkbandQuality=0 InkbandPageEnd=FormFeed InkbandFeed=10" 1 CMYKcm 8
roundtrip rgb "InkbandMedia=26 InkbandQuality=0" 1 CMYKcmR 16

step "Ghostscript, sRGB 8-bit, Letter at $hires dpi, first page"
gs_raster srgb "$hires" letter 19 8 -dFirstPage=1 -dLastPage=1
roundtrip srgb "" 1 CMYK 16

step "Ghostscript, CMYK at $res dpi on A3, four-plane override"
gs_raster a3 "$res" a3 6 8 -dFirstPage=2 -dLastPage=2
roundtrip a3 "InkbandQuality=0 InkbandFourPlane=True" 1 CMYK 16

step "Ghostscript, pages of different sizes in one job"
cat > sizes.ps <<'EOF'
%!PS
<< /PageSize [300 200] >> setpagedevice
/Helvetica findfont 20 scalefont setfont
0 0 1 setrgbcolor 20 20 200 100 rectfill 0 setgray 20 150 moveto (first) show showpage
<< /PageSize [200 400] >> setpagedevice
/Helvetica findfont 20 scalefont setfont
1 0 0 setrgbcolor 20 20 100 300 rectfill 0 setgray 20 370 moveto (second) show showpage
EOF
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -r600 -dcupsColorSpace=1 -dcupsBitsPerColor=8 \
  -sOutputFile=sizes.ras sizes.ps 2>/dev/null
roundtrip sizes "" 2 CMYK 16

step "a blank page between printed ones: a page without ink, no colour set"
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 72 moveto (one) show showpage\nshowpage\n72 72 moveto (three) show showpage\n' >blank.ps
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -r150 -sPAPERSIZE=a4 -dcupsColorSpace=6 \
  -dcupsBitsPerColor=8 -dcupsColorOrder=0 -sOutputFile=blank.ras blank.ps 2>/dev/null
roundtrip blank "" 3 CMYK 16

if [ -x "$cupsfilters/pdftoraster" ]; then
  step "cups-filters pdftoraster, compressed raster: cmyk_8 and black_1"
  for type in cmyk_8 black_1; do
    "$cupsfilters/pdftoraster" 1 tester doc 1 "pwg-raster-document-type=$type$cupsres" doc.pdf \
      >"pdf-$type.ras" 2>/dev/null
    quality=10
    [ "$type" = black_1 ] && quality=20
    roundtrip "pdf-$type" "InkbandQuality=$quality" 3 CMYK 16
  done
fi
if [ -x "$cupsfilters/gstoraster" ]; then
  step "cups-filters gstoraster, srgb_8"
  "$cupsfilters/gstoraster" 1 tester doc 1 "pwg-raster-document-type=srgb_8$cupsres" doc.pdf \
    >gst.ras 2>/dev/null
  roundtrip gst "InkbandMedia=16 InkbandQuality=10" 3 CMYKcm 16
fi

# Synthetic rasters (seeded) for what documents rarely show; in quick mode
# each side a quarter (wide.ras and syn-wide keep their widths: the width is
# what they test).
make_raster() { "$check" make-raster "$@" || fail "make-raster $*"; }
side() { if [ "$quick" = 1 ]; then echo $(( ($1 + 3) / 4 )); else echo "$1"; fi; }

step "every raster format the filter takes, seeded pages"
for format in cmyk8 k8 k1 w8 sw8 rgb8 srgb8; do
  for seed in 1234 1235; do
    make_raster --out "syn-$format-$seed.ras" --format "$format" --width "$(side 1203)" --height "$(side 517)" \
      --pages 2 --seed "$seed"
    roundtrip "syn-$format-$seed" "InkbandMedia=29 InkbandQuality=15" 2 CMYKcm 16
  done
done
make_raster --out syn-vary.ras --format cmyk8 --width "$(side 997)" --height "$(side 301)" \
  --pages 4 --vary
roundtrip syn-vary "" 4 CMYK 16
make_raster --out syn-wide.ras --format k1 --width 32000 --height 40 --seed 1240
roundtrip syn-wide "InkbandQuality=20" 1 CMYK 16

step "NumCopies in the raster repeats each page; copies with a file repeat the document"
make_raster --out copies.ras --format rgb8 --width "$(side 800)" --height "$(side 300)" --pages 2 \
  --num-copies 3
run_filter copies "" 1
"$check" check --raster copies.ras --stream copies.bin --expect-pages 6 || fail "NumCopies 3"
grep -q '^PAGE: 1 3$' copies.log && grep -q '^PAGE: 2 3$' copies.log || fail "PAGE: lines for copies"
make_raster --out doccopies.ras --format cmyk8 --width "$(side 800)" --height "$(side 300)" \
  --pages 2
run_filter doccopies "" 2
"$check" check --raster doccopies.ras --stream doccopies.bin --document-copies 2 --expect-pages 4 ||
  fail "two document copies"
"$filter" 42 tester stdin 2 "" <doccopies.ras >stdin-copies.bin 2>/dev/null ||
  fail "copies from standard input"
"$check" check --raster doccopies.ras --stream stdin-copies.bin --expect-pages 2 >/dev/null ||
  fail "copies from standard input are the filters' before"

# expect_refusal NAME STATUS PATTERN: the filter's last run refused as it should.
expect_refusal() {
  local name=$1 status=$2 pattern=$3
  [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1"
  grep -q "^ERROR: " "$name.log" || fail "$name: no ERROR: line"
  grep -q "^DEBUG: page [0-9]" "$name.log" || fail "$name: no DEBUG: line with the page"
  grep -q -- "$pattern" "$name.log" || { cat "$name.log" >&2; fail "$name: no '$pattern'"; }
}

step "a temporary folder that fills up while a page is kept for its copies"
# A real full file system: a 16 KB tmpfs, where the system lets us mount one
# (root, outside a locked-down container).
mkdir -p full-tmp
if mount -t tmpfs -o size=16k inkband-test full-tmp 2>/dev/null; then
  full_tmp=$work/full-tmp
  make_raster --out fills.ras --format cmyk8 --width "$(side 1200)" --height "$(side 600)" \
    --num-copies 2
  status=0
  TMPDIR=$full_tmp "$filter" 42 tester fills 1 "" fills.ras >fills.bin 2>fills.log || status=$?
  expect_refusal fills "$status" "^ERROR: Unable to keep the page for its copies (is the temporary folder full?)"
  grep -q "No space left on device" fills.log || { cat fills.log >&2; fail "fills: no system reason"; }
  # The file system can stay busy for a moment after the filter has exited
  # (seen under ThreadSanitizer).
  for _ in $(seq 1 50); do umount "$full_tmp" 2>/dev/null && break; sleep 0.1; done
  mountpoint -q "$full_tmp" && umount -l "$full_tmp"
  full_tmp=""
else
  echo "skipped: cannot mount a small tmpfs here"
fi

step "pages wider than the planes can carry are refused"
make_raster --out wide.ras --format cmyk8 --width 14031 --height 32
status=0
"$filter" 42 tester wide 1 "" wide.ras >wide.bin 2>wide.log || status=$?
expect_refusal wide "$status" "^ERROR: Page 1 is 14031 pixels wide"
[ ! -s wide.bin ] || fail "a refused page produced output"

step "a page taller than any host prints is refused before anything is allocated"
make_raster --out tall.ras --format k1 --width 8 --height 65536
status=0
"$filter" 42 tester tall 1 "" tall.ras >tall.bin 2>tall.log || status=$?
expect_refusal tall "$status" "8 x 65536 pixels is larger than the printer takes (32767 pixels per line, 65535 lines)"
[ ! -s tall.bin ] || fail "a refused page produced output"

step "bad arguments, options and input"
status=0
"$filter" 42 tester >/dev/null 2>args.log || status=$?
[ "$status" -eq 1 ] && grep -q Usage args.log || fail "wrong argument count"
status=0
"$filter" 42 tester t 1 "InkbandMedia=abc" </dev/null >/dev/null 2>badopt.log || status=$?
expect_refusal badopt "$status" "InkbandMedia=abc"
status=0
"$filter" 42 tester t 1 "InkbandMedia=33" </dev/null >/dev/null 2>empty-config.log || status=$?
expect_refusal empty-config "$status" "no plane configuration"
status=0
"$filter" 42 tester t 1 "" </dev/null >/dev/null 2>nopages.log || status=$?
expect_refusal nopages "$status" "^ERROR: No pages found"
status=0
head -c 100000 /dev/urandom >garbage.ras
"$filter" 42 tester t 1 "" garbage.ras >/dev/null 2>garbage.log || status=$?
[ "$status" -eq 1 ] && grep -q '^ERROR: ' garbage.log || fail "garbage input"
status=0
"$filter" 42 tester t 1 "" /nonexistent.ras >/dev/null 2>nofile.log || status=$?
expect_refusal nofile "$status" "^ERROR: Unable to open the print file"

mkdir -p a-folder
status=0
"$filter" 42 tester t 1 "" a-folder >/dev/null 2>folder.log || status=$?
expect_refusal folder "$status" "is a folder, not a print file"

step "input that ends inside a page: the page is ended cleanly, the job fails"
make_raster --out cut.ras --format cmyk8 --width 1000 --height 2000 --pages 2
head -c $(( $(stat -c %s cut.ras) * 3 / 4 )) cut.ras >cut-short.ras
status=0
"$filter" 42 tester cut 1 "" <cut-short.ras >cut.bin 2>cut.log || status=$?
expect_refusal cut "$status" "^DEBUG: page 2, line"
"$check" check --raster cut.ras --stream cut.bin --partial --expect-pages 2 ||
  fail "the stream of a truncated job"

step "input damaged after its first page: the job fails, page 1 is printed whole"
# A second header libcups refuses, garbage after page 1, a file cut inside
# the second header: libcups reads each like the end of the stream. Raster
# v3 and v2 (which libcups reads ahead), from a file and from a pipe.
for damage in header garbage cut; do
  for compressed in "" --compressed; do
    make_raster --out "damaged.ras" --format cmyk8 --width 400 --height 300 --pages 3 \
      --damage "$damage" $compressed
    for source in file stdin pipe; do
      name="damaged-$damage${compressed:+-v2}-$source"
      status=0
      if [ "$source" = file ]; then
        "$filter" 42 tester t 1 "" damaged.ras >"$name.bin" 2>"$name.log" || status=$?
      elif [ "$source" = stdin ]; then
        "$filter" 42 tester t 1 "" <damaged.ras >"$name.bin" 2>"$name.log" || status=$?
      else # read ahead on the filter's own thread
        cat damaged.ras | "$filter" 42 tester t 1 "" >"$name.bin" 2>"$name.log" || status=$?
      fi
      expect_refusal "$name" "$status" "^ERROR: The print data is damaged after page 1"
      grep -q '^PAGE: 1 1$' "$name.log" || fail "$name: page 1 was not printed"
      "$check" check --raster damaged.ras --stream "$name.bin" --expect-pages 1 ||
        fail "$name: the stream of page 1"
    done
  done
done
# The same pages whole, from a pipe, in both versions.
for compressed in "" --compressed; do
  make_raster --out whole.ras --format cmyk8 --width 400 --height 300 --pages 3 $compressed
  "$filter" 42 tester t 1 "" <whole.ras >whole.bin 2>whole.log || fail "whole${compressed}"
  "$check" check --raster whole.ras --stream whole.bin --expect-pages 3 >/dev/null ||
    fail "the whole raster${compressed}"
done

step "pages read straight from a file: the bytes of the same raster from a pipe"
# Pages of several sizes and bands, so that reads start and end at every
# band boundary; rows of three bytes (rgb8) go through the same path, and
# black ink amounts (k8), which are inverted where they are read. Banded
# diffusion reads a file by page bands, a pipe by bands of the renderer;
# raster diffusion renders a file's segments in page order.
for halftone in BlueNoise BandedDiffusion RasterDiffusion; do
  for format in cmyk8 rgb8 k8; do
    make_raster --out "file-$format.ras" --format "$format" --width "$(side 1301)" \
      --height "$(side 700)" --pages 3 --vary --seed 77
    run_filter "file-$format" "InkbandHalftone=$halftone"
    grep -q "rows read straight from the file" "file-$format.log" ||
      fail "file-$format, $halftone: the pages were not read from the file"
    cat "file-$format.ras" | "$filter" 42 tester pipe 1 "InkbandHalftone=$halftone" \
      >"pipe-$format.bin" 2>"pipe-$format.log" || fail "pipe-$format, $halftone: the filter failed"
    ! grep -q "rows read straight from the file" "pipe-$format.log" ||
      fail "pipe-$format: a pipe read as a file"
    cmp -s "file-$format.bin" "pipe-$format.bin" ||
      fail "$format, $halftone: file and pipe streams differ"
  done
done

# Compressed rasters (v2), which libcups reads through its own buffer, and
# one-bit rows, which libcups hands over as they are: the same stream from a
# file and through a pipe.
for format in cmyk8 k8 k1; do
  make_raster --out "v2-$format.ras" --format "$format" --width "$(side 1301)" \
    --height "$(side 700)" --pages 3 --vary --seed 78 --compressed
  run_filter "v2-$format" ""
  cat "v2-$format.ras" | "$filter" 42 tester pipe 1 "" >"v2-pipe-$format.bin" \
    2>"v2-pipe-$format.log" || fail "v2-pipe-$format: the filter failed"
  cmp -s "v2-$format.bin" "v2-pipe-$format.bin" ||
    fail "v2 $format: file and pipe streams differ"
done

step "a file that ends inside a page: the same page end and stream as from a pipe"
for halftone in BlueNoise BandedDiffusion RasterDiffusion; do
  status=0
  "$filter" 42 tester cutfile 1 "InkbandHalftone=$halftone" cut-short.ras >cutfile.bin \
    2>cutfile.log || status=$?
  expect_refusal cutfile "$status" "^DEBUG: page 2, line"
  grep -q "rows read straight from the file" cutfile.log || fail "cutfile: not read from the file"
  status=0
  cat cut-short.ras | "$filter" 42 tester cutpipe 1 "InkbandHalftone=$halftone" >cutpipe.bin \
    2>cutpipe.log || status=$?
  expect_refusal cutpipe "$status" "^DEBUG: page 2, line"
  cmp -s cutfile.bin cutpipe.bin ||
    fail "$halftone: a cut file and the same bytes from a pipe give different streams"
  [ "$(grep "^DEBUG: page 2, line" cutfile.log)" = "$(grep "^DEBUG: page 2, line" cutpipe.log)" ] ||
    fail "$halftone: a cut file and a pipe end the page at different lines"
  "$check" check --raster cut.ras --stream cutfile.bin --partial --expect-pages 2 \
    --options "InkbandHalftone=$halftone" ||
    fail "$halftone: the stream of a truncated file"
done

step "SIGTERM while the filter waits for input: the page ends, exit 0"
mkfifo term.fifo
head -c $(( $(stat -c %s cut.ras) / 4 )) cut.ras >term-part.ras
"$filter" 42 tester term 1 "" <term.fifo >term.bin 2>term.log &
pid=$!
exec 7>term.fifo
cat term-part.ras >&7
for _ in $(seq 1 200); do
  grep -q '25% complete' term.log && break
  sleep 0.05
done
grep -q '25% complete' term.log || fail "the filter did not take the first part"
kill -TERM "$pid"
status=0
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { exec 7>&-; fail "the filter did not stop on SIGTERM"; }
wait "$pid" || status=$?
exec 7>&-
[ "$status" -eq 0 ] || { cat term.log >&2; fail "exit status $status after SIGTERM"; }
grep -q '^PAGE: 1 1$' term.log || fail "no PAGE: line for the cancelled page"
"$check" check --raster cut.ras --stream term.bin --partial --expect-pages 1 ||
  fail "the stream of a cancelled job"

step "SIGTERM while the filter renders: the page ends, exit 0"
if [ "$quick" = 1 ]; then
  make_raster --out big.ras --format rgb8 --width 1000 --height 3000 --pages 3
else
  make_raster --out big.ras --format rgb8 --width 4000 --height 6000 --pages 3
fi
# One thread and the slowest halftone, so that the filter is still at work
# when the signal comes, however fast the machine.
busy="InkbandThreads=1 InkbandHalftone=BandedDiffusion"
"$filter" 42 tester busy 1 "$busy" big.ras >busy.bin 2>busy.log &
pid=$!
for _ in $(seq 1 600); do
  grep -q 'page 2, 25% complete' busy.log && break
  sleep 0.05
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat busy.log >&2; fail "exit status $status after SIGTERM"; }
"$check" check --raster big.ras --stream busy.bin --partial --options "$busy" ||
  fail "the stream of a job cancelled while rendering"

step "SIGTERM while the printer's side has stopped reading: exit 0 within a second"
mkfifo blocked.fifo
exec 8<>blocked.fifo # a reader that never reads: the pipe fills and stays full
"$filter" 42 tester blocked 1 "" big.ras >blocked.fifo 2>blocked.log &
pid=$!
for _ in $(seq 1 600); do
  grep -q 'Printing page 1\.' blocked.log && break
  sleep 0.05
done
sleep 0.5 # long enough to fill the pipe and block
kill -TERM "$pid"
for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  exec 8>&-
  fail "the filter did not stop within a second of SIGTERM with its output blocked"
fi
status=0
wait "$pid" || status=$?
exec 8>&-
[ "$status" -eq 0 ] || { cat blocked.log >&2; fail "exit status $status after SIGTERM, output blocked"; }

echo "PASS"
