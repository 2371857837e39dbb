#!/usr/bin/env bash
# The printer application against documents and clients that misbehave:
# a PDF whose only page keeps Ghostscript busy for many minutes, cancelled
# in the middle of that page (Ghostscript must be gone within a second) or
# stopped by the server's time limit per page; a memory limit Ghostscript
# cannot start with; Cancel-Job right after Print-Job and between
# Create-Job and Send-Document, twenty times each (the server stays up);
# streamed rasters damaged after their first page (the job is aborted with
# the reason, the first page decodes); limit values the server refuses.
#
#   printer_app_faults_test.sh APP PAPP_STREAM_CHECK
set -euo pipefail
APP=$1
CHECK=$2
for tool in ipptool gs ps2pdf python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 77; }
done

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Ghostscript processes the server runs, from /proc ("PID (COMM) STATE
# PPID ..." in each process's stat).
gs_children() {
  local stat line comm state ppid
  for stat in /proc/[0-9]*/stat; do
    line=$(cat "$stat" 2>/dev/null) || continue
    comm=${line#*(}
    comm=${comm%)*}
    read -r state ppid _ <<<"${line##*) }"
    [ "$ppid" = "$SERVER_PID" ] && [ "$comm" = gs ] && [ "$state" != Z ] && echo "${line%% *}"
  done
  return 0
}

# --- A PDF that renders for minutes: form XObjects nested nine deep, each
# drawing the next ten times, so the one page holds 10^8 small squares in
# 4 KB (Ghostscript 10 takes about 6 s for 10^6 of them on a fast core).
python3 - "$WORK/slow.pdf" <<'PY'
import sys

def stream(head, body):
    return b"<< %s /Length %d >>\nstream\n%s\nendstream" % (head, len(body), body)

depth, fan = 9, 10
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
           b" /Resources << /XObject << /F 5 0 R >> >> >>",
           stream(b"", b"q 0.5 0 0 0.5 50 50 cm /F Do Q")]
for level in range(depth):
    box = b"/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]"
    if level == depth - 1:
        objects.append(stream(box, b"0 0 1 rg 0 0 0.5 0.5 re f"))
    else:
        body = b" ".join(b"q 1 0 0 1 %d %d cm /F Do Q" % (k * 7 % 900, k * 13 % 900)
                         for k in range(fan))
        objects.append(stream(box + b" /Resources << /XObject << /F %d 0 R >> >>" % (6 + level),
                              body))
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
printf '%%!PS\n0 0 1 setrgbcolor 20 20 100 100 rectfill showpage\n' >"$WORK/small.ps"
ps2pdf "$WORK/small.ps" "$WORK/small.pdf"

start_server
add_printer four inkband-four-ink

# --- Cancel in the middle of the page Ghostscript renders.
cat >"$WORK/slow-job.test" <<TEST
{
  NAME "Print-Job of the slow PDF"
  OPERATION Print-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format application/pdf
  ATTR name job-name slow-cancelled
  FILE $WORK/slow.pdf
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
  DISPLAY job-id
}
TEST
job_id=$(ipptool -t "$(printer_uri four)" "$WORK/slow-job.test" |
  sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p')
[ -n "$job_id" ] || fail "Print-Job of the slow PDF"
gs_pid=""
for _ in $(seq 1 300); do
  gs_pid=$(gs_children)
  [ -n "$gs_pid" ] && break
  sleep 0.1
done
[ -n "$gs_pid" ] || fail "Ghostscript did not start for the slow PDF"
sleep 1.5
kill -0 "$gs_pid" 2>/dev/null || fail "Ghostscript finished the slow PDF's page within 1.5 s"
cancel_test "$job_id" >"$WORK/cancel.test"
cancelled_at=$(now_ms)
run_ipptool four cancel "Cancel-Job of the slow PDF"
while kill -0 "$gs_pid" 2>/dev/null; do
  [ $(($(now_ms) - cancelled_at)) -lt 5000 ] || break
  sleep 0.01
done
took=$(($(now_ms) - cancelled_at))
kill -0 "$gs_pid" 2>/dev/null && fail "Ghostscript $gs_pid still runs 5 s after the cancel"
echo "Ghostscript ($gs_pid) gone $took ms after Cancel-Job"
[ "$took" -lt 1000 ] || fail "Ghostscript took $took ms to stop after the cancel"
{ wait_test "$job_id" 600; ended_test "$job_id" 7; } >"$WORK/cancelled.test"
run_ipptool four cancelled "the slow PDF's job did not end canceled"

# A page the job's planes cannot carry is the job's reason, not Ghostscript
# (which is stopped for it).
print_job four application/pdf "$WORK/small.pdf" pdf-too-wide 8 "pixels wide at 1200 dpi" \
  "enum print-quality 5" "keyword media iso_a3_297x420mm"
[ -z "$(gs_children)" ] || fail "Ghostscript still runs after the refused page"

# --- Cancel-Job at once after Print-Job, and between Create-Job and
# Send-Document: a job PAPPL 1.3.1 has started without its file reaches the
# PDF filter (pdf_filter.cpp); every job ends canceled, the server lives on.
ROUNDS=20
{
  for round in $(seq 1 "$ROUNDS"); do
    cat <<TEST
{
  NAME "Print-Job $round"
  OPERATION Print-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format application/pdf
  ATTR name job-name race-print-$round
  FILE $WORK/slow.pdf
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
$(cancel_test '$job-id')
$(wait_test)
$(ended_test '$job-id' 7)
{
  NAME "Create-Job $round"
  OPERATION Create-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR name job-name race-create-$round
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
$(cancel_test '$job-id')
{
  NAME "Send-Document to the canceled job $round"
  OPERATION Send-Document
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR integer job-id \$job-id
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format application/pdf
  ATTR boolean last-document true
  FILE $WORK/slow.pdf
  STATUS client-error-not-possible
}
$(ended_test '$job-id' 7)
TEST
  done
} >"$WORK/races.test"
started=$SECONDS
ipptool -t "$(printer_uri four)" "$WORK/races.test" >"$WORK/races.log" 2>&1 ||
  { grep -B2 -A8 FAIL "$WORK/races.log" | head -60; fail "cancel races"; }
echo "$ROUNDS rounds of cancel races: $((SECONDS - started)) s;" \
  "$(grep -c 'Canceled before it started' "$SPOOL/inkband-printer-app.log" || true) jobs" \
  "reached the PDF filter without their file"
kill -0 "$SERVER_PID" 2>/dev/null || fail "the server died in the cancel races"
for _ in $(seq 1 50); do [ -z "$(gs_children)" ] && break; sleep 0.1; done
[ -z "$(gs_children)" ] || fail "Ghostscript processes left after the cancels: $(gs_children)"

# --- Streamed rasters damaged after their first page (their headers
# announce two pages): aborted with the reason; page 1 reached the printer
# whole and decodes. A header libcups refuses, garbage, a cut inside the
# header; a colour space of no number, which reaches the application.
while read -r damage message; do
  "$CHECK" make-pwg --out "$WORK/$damage.pwg" --type srgb_8 --resolution 600 --width-mm 30 \
    --length-mm 30 --pages 2 --seed 5 --damage "$damage" || fail "make-pwg --damage $damage"
  print_job four image/pwg-raster "$WORK/$damage.pwg" "damaged-$damage" 8 "$message"
  "$CHECK" check --raster "$WORK/$damage.pwg" --stream "$(job_output "damaged-$damage")" \
    --driver inkband-four-ink --partial --expect-pages 1 ||
    fail "page 1 of the raster damaged by $damage"
done <<'DAMAGE'
header stops after page 1 of the 2 pages
garbage stops after page 1 of the 2 pages
cut stops after page 1 of the 2 pages
space Page 2 is not 8-bit sRGB or sGray raster
DAMAGE
# A page taller than any host prints: refused before a byte reaches the
# printer.
"$CHECK" make-pwg --out "$WORK/tall.pwg" --type sgray_8 --resolution 600 --width-mm 2 \
  --length-mm 2775 --pages 1 || fail "make-pwg of a tall page"
print_job four image/pwg-raster "$WORK/tall.pwg" tall 8 "Page 1 is 65551 lines long"
[ ! -s "$(job_output tall)" ] || fail "a page too tall sent bytes to the printer"
# The same pages whole still print.
"$CHECK" make-pwg --out "$WORK/whole.pwg" --type srgb_8 --resolution 600 --width-mm 30 \
  --length-mm 30 --pages 2 --seed 5 || fail "make-pwg"
print_job four image/pwg-raster "$WORK/whole.pwg" whole 9 ""
"$CHECK" check --raster "$WORK/whole.pwg" --stream "$(job_output whole)" --driver inkband-four-ink \
  --expect-pages 2 || fail "the whole raster"
stop_server

# --- The time limit per page: the slow page is stopped and the job says why;
# a small document still prints under the same limit.
# The server keeps its printer in the state of its spool folder.
start_server -o ghostscript-seconds-per-page=3
print_job four application/pdf "$WORK/slow.pdf" slow-limited 8 \
  "Ghostscript took longer than 3 s on page 1"
for _ in $(seq 1 50); do [ -z "$(gs_children)" ] && break; sleep 0.1; done
[ -z "$(gs_children)" ] || fail "Ghostscript still runs after the time limit"
print_job four application/pdf "$WORK/small.pdf" small-limited 9 "" \
  "keyword media na_index-4x6_4x6in"
stop_server

# --- A memory limit Ghostscript cannot live with.
start_server -o ghostscript-memory-mib=16
print_job four application/pdf "$WORK/small.pdf" small-no-memory 8 \
  "Ghostscript ran out of its memory limit"
stop_server

# --- Values the server refuses before it starts.
for option in ghostscript-seconds-per-page=0 ghostscript-seconds-per-page=5s \
  ghostscript-memory-mib=8 ghostscript-memory-mib=-1 ghostscript-memory-mib=99999999; do
  status=0
  timeout 20 "$APP" server -o server-port=0 -o spool-directory="$WORK/refused" -o dns-sd=no \
    -o "$option" >"$WORK/refused.log" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "-o $option: exit status $status, not 1"
  grep -q "Bad '${option%%=*}' value" "$WORK/refused.log" ||
    { cat "$WORK/refused.log"; fail "-o $option: no reason given"; }
done
echo "printer application faults: all handled"
