#!/usr/bin/env bash
# file: devices and the jobs that write to them: job names of every kind
# (255 bytes, '/', '..', control bytes) print to a file of their own in the
# printer's folder and block nothing; folders the administrator did not
# allow, the spool and state folder (also through a link or '..') and
# unlisted character devices are refused when a printer is created, and a
# printer restored from the state with such a folder fails its jobs without
# writing there; many clients printing to one printer at once (PAPPL 1.3.1
# handed a starting job the device a finishing one was freeing, and printed
# one job in two threads) all print. Fatal errors reach the log file.
#
#   device_safety_test.sh APP PAPP_STREAM_CHECK
set -euo pipefail
APP=$1
CHECK=$2
command -v ipptool >/dev/null || { echo "SKIP: ipptool is missing (cups-ipp-utils)"; exit 77; }
command -v gs >/dev/null || { echo "SKIP: gs is missing"; exit 77; }
QUICK=${INKBAND_PAPP_QUICK:-0}
IPP="python3 $(dirname "$0")/ipp_client.py"

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

printf '%%!PS\n<< /PageSize [144 144] >> setpagedevice 20 20 60 60 rectfill showpage\n' >"$WORK/doc.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r30 -sOutputFile="$WORK/doc.jpg" "$WORK/doc.ps"
"$CHECK" make-pwg --out "$WORK/doc.pwg" --type sgray_8 --resolution 600 --width-mm 10 \
  --length-mm 10 || fail "make-pwg"

# --- The server refuses to start with its own spool folder allowed, and says
# so in its log as well as on standard error.
mkdir -p "$SPOOL"
if "$APP" server -o server-port=1 -o spool-directory="$SPOOL" -o file-device-folders="$SPOOL" \
  2>"$WORK/refused.err"; then
  fail "the server started with its spool folder allowed for file: devices"
fi
grep -q "spool or state folder" "$WORK/refused.err" || fail "no reason on standard error"
grep -q "^F \[.*spool or state folder" "$SPOOL/inkband-printer-app.log" ||
  fail "no fatal line in the log file"
if "$APP" server -o spool-directory="$SPOOL" -o log-level=loud 2>"$WORK/bad-level.err"; then
  fail "the server started with a bad log level"
fi
grep -q "'log-level' takes" "$WORK/bad-level.err" || fail "no reason for the bad log level"

# A server stopped by a fatal signal says so in its log (sanitizer builds
# leave the signals to the sanitizer).
if [ "$QUICK" != 1 ]; then
  start_server
  kill_server SEGV
  grep -q "^F \[.*Stopped by signal 11" "$SPOOL/inkband-printer-app.log" ||
    fail "no fatal line in the log for SIGSEGV"
fi

# --- Creation: what may and may not be a printer's device.
mkdir -p "$WORK/elsewhere" "$SPOOL/inside"
ln -s "$SPOOL" "$OUT/to-spool"
FILE_DEVICE_FOLDERS="$WORK:/dev/full" start_server
"$APP" add -u "$SYSTEM_URI" -d allowed -m inkband-black -v "file://$OUT?ext=prn" ||
  fail "a printer on an allowed folder was refused"
"$APP" add -u "$SYSTEM_URI" -d full -m inkband-black -v "file:///dev/full" ||
  fail "a printer on a listed character device was refused"
while read -r uri; do
  "$APP" add -u "$SYSTEM_URI" -d refused -m inkband-black -v "$uri" 2>/dev/null &&
    fail "a printer on $uri was accepted"
done <<URIS
file://$SPOOL
file://$SPOOL/inside
file://$OUT/../spool
file://$OUT/to-spool
file://$OUT/to-spool/inside
file:///dev/null
file:///tmp
file://$OUT/missing
file://$OUT?ext=../x
dnssd://printer._pdl-datastream._tcp.local/
snmp://192.0.2.1
URIS
# (PAPPL's log puts a backslash before each quote.)
grep "Refusing the printer: The folder" "$SPOOL/inkband-printer-app.log" | grep -q -F "$SPOOL" ||
  fail "no reason logged for the spool folder"

# --- Job names of every kind print to files of their own, one after another.
long=$(printf 'n%.0s' $(seq 1 255))
names=("$long" "a/b/c" ".." "../../escape" $'ctl\x01\x1f\x7fend' "sp ace" "ünï" "." "")
ids=()
for name in "${names[@]}"; do
  id=$($IPP print "$PORT" allowed image/pwg-raster "$WORK/doc.pwg" "$(hex "$name")") ||
    fail "Print-Job with the name '$name'"
  result=$($IPP wait "$PORT" allowed "$id" 60)
  [ "${result%% *}" = 9 ] || fail "the job named '$name' did not complete: $result"
  ids+=("$id")
done
# The queue goes on: a job after them all prints too.
print_job allowed image/jpeg "$WORK/doc.jpg" after-names 9 ""
entries=$(ls -A "$WORK" | sort)
sort >"$WORK/expected-entries" <<ENTRIES
after-names.log
after-names.test
bad-level.err
doc.jpg
doc.ps
doc.pwg
elsewhere
out
refused.err
spool
ENTRIES
diff "$WORK/expected-entries" - <<<"$entries" || fail "a job wrote outside its folder"
[ "$(find "$OUT" -mindepth 1 -maxdepth 1 ! -name to-spool | wc -l)" = $((${#names[@]} + 1)) ] ||
  { ls -la "$OUT"; fail "not one file per job"; }
for file in "$OUT"/*; do
  base=$(basename "$file")
  [ "$base" = to-spool ] && continue
  [[ $base =~ ^[0-9]+-[A-Za-z0-9._-]{1,64}\.prn$ ]] || fail "the output name '$base'"
  "$CHECK" inspect --stream "$file" --driver inkband-black --print-quality 4 --expect-pages 1 \
    >/dev/null || fail "the output $base does not decode"
done
[ -f "$OUT/${ids[0]}-$(printf 'n%.0s' $(seq 1 64)).prn" ] || fail "the 255-byte name's file"
[ -f "$OUT/${ids[2]}-job.prn" ] || fail "the file of the job named '..'"
[ -z "$(ls -A "$SPOOL/inside")" ] || fail "a job wrote into the spool folder"

# --- Many clients, one printer: every job prints, the server lives on.
if [ "$QUICK" = 1 ]; then CLIENTS=4 JOBS=4; else CLIENTS=8 JOBS=8; fi
"$APP" add -u "$SYSTEM_URI" -d busy -m inkband-black -v "file://$WORK/elsewhere" ||
  fail "cannot add the busy printer"
$IPP many "$PORT" busy image/jpeg "$WORK/doc.jpg" "$CLIENTS" "$JOBS" burst >"$WORK/burst.ids" ||
  fail "a client's Print-Job failed"
while read -r id name; do
  result=$($IPP wait "$PORT" busy "$id" 120)
  [ "${result%% *}" = 9 ] || fail "job $id ($name) did not complete: $result"
done <"$WORK/burst.ids"
kill -0 "$SERVER_PID" || fail "the server died under many clients"
[ "$(find "$WORK/elsewhere" -name '*.prn' | wc -l)" = $((CLIENTS * JOBS)) ] ||
  fail "not one output per job of the burst"
[ -z "$(find "$WORK/elsewhere" -name '.*')" ] || fail "a temporary file was left behind"
# Streamed rasters, which the printer refuses while it prints: every one is
# printed or refused as busy, and the server keeps answering (PAPPL 1.3.1's
# refusal deadlocked it against a state save).
"$APP" add -u "$SYSTEM_URI" -d streamed -m inkband-black -v "file://$WORK/elsewhere" ||
  fail "cannot add the streamed printer"
$IPP attempts "$PORT" streamed image/pwg-raster "$WORK/doc.pwg" "$CLIENTS" $((JOBS * 3)) stream \
  >"$WORK/stream.ids" || fail "a streamed Print-Job failed otherwise than busy"
[ -s "$WORK/stream.ids" ] || fail "no streamed job was taken"
while read -r id name; do
  result=$($IPP wait "$PORT" streamed "$id" 60)
  [ "${result%% *}" = 9 ] || fail "streamed job $id ($name) did not complete: $result"
done <"$WORK/stream.ids"
timeout 10 $IPP get "$PORT" streamed printer-state >/dev/null || fail "the server stopped answering"
stop_server

# --- A printer restored from the state keeps a folder no longer allowed (or
# one pointed at the spool by an older server): it is not lost, and its jobs
# fail saying why, writing nothing there.
sed -i "s|uri=\"\\?file://$WORK/elsewhere\"\\?|uri=file://$SPOOL|" "$SPOOL/inkband-printer-app.state"
grep -q "uri=file://$SPOOL" "$SPOOL/inkband-printer-app.state" ||
  fail "the test could not point a printer at the spool folder"
cp "$SPOOL/inkband-printer-app.state" "$WORK/state.before"
FILE_DEVICE_FOLDERS="$WORK/elsewhere" start_server
print_job allowed image/jpeg "$WORK/doc.jpg" no-longer-allowed 8 \
  "not one the server option file-device-folders allows"
print_job busy image/jpeg "$WORK/doc.jpg" at-the-spool 8 "holds the server's own state or spool"
[ -z "$(find "$SPOOL" -maxdepth 1 -name '*.prn')" ] || fail "a job wrote into the spool folder"
stop_server
grep -q 'name="allowed"' "$SPOOL/inkband-printer-app.state" || fail "the restored printer was lost"
echo "file: devices: names, folders, restored printers and many clients checked"
