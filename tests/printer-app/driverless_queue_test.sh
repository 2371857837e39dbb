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

start_server
add_printer desk inkband-six-ink

cups=$WORK/cups
mkdir -p "$cups"/{etc/ppd,spool/tmp,cache,state,log}
chown root:lp "$cups/spool" "$cups/spool/tmp"
chmod 0710 "$cups/spool"
chmod 1770 "$cups/spool/tmp"
for _ in $(seq 1 50); do
  cups_port=$((20000 + RANDOM % 40000))
  [ "$cups_port" != "$PORT" ] || continue
  (exec 3<>"/dev/tcp/127.0.0.1/$cups_port") 2>/dev/null || break
done
cat >"$cups/cupsd.conf" <<CONF
LogLevel debug
Listen 127.0.0.1:$cups_port
Listen $cups/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Location /admin>
  Order allow,deny
  Allow localhost
</Location>
CONF
system_group=root
getent group lpadmin >/dev/null && system_group="root lpadmin"
cat >"$cups/cups-files.conf" <<CONF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
User lp
Group lp
SystemGroup $system_group
CONF
cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=$cups/cups.sock
for _ in $(seq 1 100); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd exited"
  sleep 0.1
done
lpstat -r | grep -q "is running" || fail "cupsd does not answer"

lpadmin -p driverless -E -v "ipp://127.0.0.1:$PORT/ipp/print/desk" -m everywhere ||
  fail "lpadmin -m everywhere"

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
out=$OUT/driverless-pdf.prn
for _ in $(seq 1 100); do [ -s "$out" ] && break; sleep 0.1; done
[ -s "$out" ] || { tail -20 "$cups/log/error_log" >&2; fail "no output in $out"; }
"$CHECK" inspect --stream "$out" --driver inkband-six-ink --print-quality 3 --expect-pages 2 \
  --width 5100 --height 7016 --inked CMYK || fail "the driverless job's output"
echo "driverless CUPS queue: the PDF printed and decodes"
