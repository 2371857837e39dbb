#!/usr/bin/env bash
# A private cupsd with a driverless queue ('lpadmin -m everywhere') on a
# printer of the application: lp prints a PDF into it, and the printer's
# output decodes with the pages and planes of the job.
#
#   driverless_queue_test.sh APP PAPP_STREAM_CHECK
#
# Needs root (cupsd runs its filters as lp); skipped otherwise.
set -euo pipefail
APP=$1
CHECK=$2
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to run a private cupsd"; exit 77; }
for tool in cupsd lpadmin lp lpstat ipptool ps2pdf; do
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
  rm -rf "$WORK"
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
private_cupsd_start "$cups"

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
