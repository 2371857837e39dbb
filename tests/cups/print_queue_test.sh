#!/usr/bin/env bash
# A real print queue: installs the filter and the PPD (cmake --install of the
# cups-filter component), starts a private cupsd in a temporary folder (on
# 127.0.0.1 and a private socket only, file: devices allowed, filters run as
# lp), makes a queue with the PPD, and prints a three-page PDF at 600 and
# 1200 dpi in colour and in black. Each job's output file must decode into
# three pages with the job's planes, inked as the colour mode says. A job
# cancelled in the middle of a page must leave a stream that decodes cleanly,
# and the filter must have exited 0. The daemon is stopped by its pid, and
# the installed files are put back as they were.
#
#   INKBAND_TEST_PRINT_QUEUE=1 print_queue_test.sh BUILD_DIR CHECKER PPD [INKBAND_CLI]
# It changes system folders for its duration, so it runs only when asked
# (scripts/check does) and as root; otherwise, or without CUPS, it exits 77
# (skipped).
set -euo pipefail

build=$1
check=$2
ppd_source=$3
cli=${4:-}

[ "${INKBAND_TEST_PRINT_QUEUE:-0}" = 1 ] ||
  { echo "SKIP: set INKBAND_TEST_PRINT_QUEUE=1 to install the filter and run a private cupsd"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to install the filter and run cupsd"; exit 77; }
for tool in cupsd lpadmin lp lpstat cancel cups-config cupstestppd ps2pdf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
getent passwd lp >/dev/null || { echo "SKIP: no user lp"; exit 77; }

work=$(mktemp -d /tmp/inkband-cups.XXXXXX)
chmod 755 "$work"
cupsd_pid=
backup=$work/backup
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/log/error_log" ] && tail -40 "$work/log/error_log" >&2
  exit 1
}
step() { echo "== $*"; }
# shellcheck source=../support/private_cupsd.sh
source "$(dirname "$0")/../support/private_cupsd.sh"

# --- Install, keeping what was there before -------------------------------
# The component's files, found by staging it first.
DESTDIR=$work/stage cmake --install "$build" --component cups-filter >/dev/null
mapfile -t installed < <(cd "$work/stage" && find . -type f -o -type l | sed 's|^\.||')
[ ${#installed[@]} -gt 0 ] || fail "the cups-filter component installs nothing"
mkdir -p "$backup"
for f in "${installed[@]}"; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    mkdir -p "$backup$(dirname "$f")"
    cp -a "$f" "$backup$f"
  fi
done

cleanup() {
  local status=$?
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill -TERM "$cupsd_pid"
    for _ in $(seq 1 100); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$cupsd_pid" 2>/dev/null && kill -KILL "$cupsd_pid"
  fi
  for f in "${installed[@]}"; do
    if [ -e "$backup$f" ] || [ -L "$backup$f" ]; then
      cp -a "$backup$f" "$f"
    else
      rm -f "$f"
      rmdir --ignore-fail-on-non-empty "$(dirname "$f")" 2>/dev/null || true
    fi
  done
  [ "$status" -eq 0 ] && rm -rf "$work" || echo "kept $work" >&2
  exit "$status"
}
trap cleanup EXIT

step "cmake --install of the cups-filter component"
cmake --install "$build" --component cups-filter
filter=$(cups-config --serverbin)/filter/rastertoinkband
[ -x "$filter" ] || fail "$filter is not installed"
[ "$(stat -c '%U %a' "$filter")" = "root 755" ] || fail "$filter is $(stat -c '%U %a' "$filter"), not root 755"
installed_ppd=$(cups-config --datadir)/model/inkband/inkband.ppd
[ -f "$installed_ppd" ] || fail "the PPD is not in CUPS's model folder"
cmp -s "$installed_ppd" "$ppd_source" || fail "the installed PPD differs from the source"
cupstestppd -q "$installed_ppd" || fail "cupstestppd fails with the filter installed"
"$filter" >/dev/null 2>&1 && fail "the installed filter ran without arguments"

# --- A private cupsd -------------------------------------------------------
private_cupsd_configure "$work"
mkdir -p "$work/out"
chown lp "$work/out"
# The page log is read whole, and the queue's device is a file.
cat >>"$work/cupsd.conf" <<EOF
MaxLogSize 0
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
echo "FileDevice Yes" >>"$work/cups-files.conf"
cupsd -t -c "$work/cupsd.conf" -s "$work/cups-files.conf" >/dev/null || fail "cupsd -t refuses the configuration"

step "start cupsd on 127.0.0.1:$cupsd_port and $work/cups.sock"
private_cupsd_start "$work"

queue=inkband_test
out=$work/out/$queue.bin
lpadmin -p "$queue" -E -v "file:$out" -P "$installed_ppd" || fail "lpadmin"
lpstat -p "$queue" | grep -q enabled || fail "the queue is not enabled"

# The document: three pages, text and rules, colour fills, a nearly blank page.
cat >"$work/doc.ps" <<'EOF'
%!PS-Adobe-3.0
%%Pages: 3
%%EndComments
%%Page: 1 1
/Helvetica findfont 24 scalefont setfont
0 setgray 72 740 moveto (inkband print queue test, page 1) show
/Times-Roman findfont 12 scalefont setfont
0 1 25 { /i exch def 72 700 i 18 mul sub moveto (Text in black on a white page, 0123456789.) show } for
2 setlinewidth 72 200 moveto 520 200 lineto stroke
showpage
%%Page: 2 2
1 0 0 0 setcmykcolor 72 560 140 140 rectfill
0 1 0 0 setcmykcolor 230 560 140 140 rectfill
0 0 1 0 setcmykcolor 388 560 140 140 rectfill
1 0 0 setrgbcolor 72 380 140 140 rectfill
0 0 0 1 setcmykcolor 230 380 140 140 rectfill
0 1 100 { /i exch def i 100 div setgray 72 i 4 mul add 200 4 100 rectfill } for
showpage
%%Page: 3 3
/Helvetica findfont 10 scalefont setfont
0 setgray 72 60 moveto (page 3) show
showpage
%%EOF
EOF
ps2pdf "$work/doc.ps" "$work/doc.pdf"
chmod 644 "$work/doc.pdf"

# wait_job ID SECONDS: until the job has left the queue.
wait_job() {
  local id=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 10))); do
    lpstat -o "$queue" 2>/dev/null | grep -q "^$queue-$id " || return 0
    sleep 0.1
  done
  fail "job $id still queued after $seconds s"
}

# Each job's filter exit as cupsd logged it.
filter_exit() {
  local job=$1
  grep "\[Job $job\] PID [0-9]* (.*rastertoinkband)" "$work/log/error_log" | tail -1
}

# print_job NAME LP_OPTIONS RASTER CHECK_OPTIONS INKED BLANK [PAGES]: RASTER is
# what the filter must have been given, as its DEBUG: line names it.
print_job() {
  local name=$1 lp_options=$2 raster=$3 options=$4 inked=$5 blank=$6 pages=${7:-3}
  step "lp $lp_options"
  rm -f "$out"
  local id
  # shellcheck disable=SC2086
  id=$(lp -d "$queue" $lp_options "$work/doc.pdf" | sed -n 's/.*request id is [^-]*-\([0-9]*\).*/\1/p')
  [ -n "$id" ] || fail "$name: lp gave no job id"
  wait_job "$id" 600
  grep -q "\[Job $id\] Job completed" "$work/log/error_log" || fail "$name: job $id did not complete"
  filter_exit "$id" | grep -q "exited with no errors" || fail "$name: filter: $(filter_exit "$id")"
  grep -q "\[Job $id\] page 1: .* at $raster," "$work/log/error_log" ||
    fail "$name: the filter was not given $raster raster"
  [ -s "$out" ] || fail "$name: no output"
  cp "$out" "$work/$name.bin"
  "$check" inspect --stream "$work/$name.bin" --ppd "$installed_ppd" --options "$options" \
    --expect-pages "$pages" --inked "$inked" --blank "$blank" || fail "$name: the output"
  if [ -n "$cli" ]; then
    "$cli" inspect "$work/$name.bin" --summary >"$work/$name.inspect" ||
      fail "$name: inkband inspect refuses the output"
    head -1 "$work/$name.inspect" | grep -q " $pages pages$" ||
      fail "$name: inkband inspect: $(head -1 "$work/$name.inspect")"
  fi
  # The page log counts the filter's PAGE: lines ("... total N" per job).
  local logged
  logged=$(awk -v q="$queue" -v j="$id" '$1 == q && $3 == j && $6 == "total" { n = $7 } END { print n + 0 }' \
    "$work/log/page_log")
  [ "$logged" -eq "$pages" ] || fail "$name: the page log counts $logged pages, not $pages"
}

print_job color600 "-o ColorModel=CMYK -o Resolution=600dpi" "600 x 600 dpi, CMYK 8-bit" \
  "" CMYK ""
print_job color1200 "-o ColorModel=RGB -o Resolution=1200dpi" "1200 x 1200 dpi, RGB 8-bit" \
  "" CMYK ""
print_job black600 "-o ColorModel=Black -o Resolution=600dpi" "600 x 600 dpi, K 8-bit" \
  "" K CMY
print_job black1200 "-o ColorModel=Mono -o Resolution=1200dpi -o InkbandQuality=15 -o InkbandPlaneSet=Reduced" \
  "1200 x 1200 dpi, K 1-bit" "InkbandQuality=15 InkbandPlaneSet=Reduced" K ""
print_job sixinks "-o ColorModel=Gray -o InkbandMedia=28 -o InkbandQuality=0 -o InkbandPageEnd=FormFeed" \
  "600 x 600 dpi, W 8-bit" "InkbandMedia=28 InkbandQuality=0 InkbandPageEnd=FormFeed" K CMYcm
print_job srgb "-o ColorModel=sRGB -o InkbandMode=240 -o InkbandMedia=16 -o InkbandBandHeight=8" \
  "600 x 600 dpi, sRGB 8-bit" "InkbandMode=240 InkbandMedia=16 InkbandBandHeight=8" CMYK ""
print_job copies "-n 2 -o ColorModel=Black -o Resolution=600dpi" "600 x 600 dpi, K 8-bit" \
  "" K CMY 6

step "a job cancelled in the middle of a page"
rm -f "$out"
id=$(lp -d "$queue" -o ColorModel=CMYK -o Resolution=1200dpi "$work/doc.pdf" |
  sed -n 's/.*request id is [^-]*-\([0-9]*\).*/\1/p')
[ -n "$id" ] || fail "cancel: lp gave no job id"
for _ in $(seq 1 3000); do
  grep -q "\[Job $id\] Printing page 2, 25% complete" "$work/log/error_log" && break
  lpstat -o "$queue" | grep -q "^$queue-$id " || fail "cancel: job $id ended before it could be cancelled"
  sleep 0.1
done
grep -q "\[Job $id\] Printing page 2, 25% complete" "$work/log/error_log" ||
  fail "cancel: the filter never reached page 2"
cancel "$queue-$id"
wait_job "$id" 120
for _ in $(seq 1 100); do
  [ -n "$(filter_exit "$id")" ] && break
  sleep 0.1
done
filter_exit "$id" | grep -q "exited with no errors" || fail "cancel: filter: $(filter_exit "$id")"
grep -q "\[Job $id\] Job completed" "$work/log/error_log" && fail "cancel: job $id completed"
[ -s "$out" ] || fail "cancel: no output"
cp "$out" "$work/cancelled.bin"
"$check" inspect --stream "$work/cancelled.bin" --ppd "$installed_ppd" --options "ColorModel=CMYK" \
  --expect-pages 2 --inked CMYK || fail "cancel: the output does not decode as two pages"
if [ -n "$cli" ]; then
  "$cli" inspect "$work/cancelled.bin" --summary >/dev/null || fail "cancel: inkband inspect refuses the output"
fi

echo "PASS"
