#!/usr/bin/env bash
# The server killed (SIGKILL) at random moments while it adds printers,
# changes their settings, takes jobs and saves its state, and started again,
# round after round: every printer and setting it had saved is back, what
# came after is there whole or not at all, and job ids only grow -- no id a
# client was given is handed out again.
#
#   state_crash_test.sh APP PAPP_STREAM_CHECK
#
# INKBAND_PAPP_QUICK=1 (sanitizer builds): fewer rounds.
set -euo pipefail
APP=$1
CHECK=$2
command -v ipptool >/dev/null || { echo "SKIP: ipptool is missing (cups-ipp-utils)"; exit 77; }
command -v gs >/dev/null || { echo "SKIP: gs is missing"; exit 77; }
if [ "${INKBAND_PAPP_QUICK:-0}" = 1 ]; then ROUNDS=8; else ROUNDS=25; fi
IPP="python3 $(dirname "$0")/ipp_client.py"

WORK=$(mktemp -d)
trap 'kill_server; stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"
STATE=$SPOOL/inkband-printer-app.state

printf '%%!PS\n<< /PageSize [72 72] >> setpagedevice 10 10 40 40 rectfill showpage\n' >"$WORK/doc.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r20 -sOutputFile="$WORK/doc.jpg" "$WORK/doc.ps"

# set_printer PRINTER LOCATION QUALITY BAND-HEIGHT: Set-Printer-Attributes;
# true when the server said successful-ok.
set_printer() {
  cat >"$WORK/set-$1.test" <<TEST
{
  OPERATION Set-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  GROUP printer-attributes-tag
  ATTR text printer-location "$2"
  ATTR enum print-quality-default $3
  ATTR keyword inkband-band-height-default $4
  STATUS successful-ok
}
TEST
  ipptool -T 5 -t "$(printer_uri "$1")" "$WORK/set-$1.test" >/dev/null 2>&1
}

# Highest job id any client was given, per printer: "PRINTER ID" lines.
: >"$WORK/given"
highest_given() { awk -v p="$1" '$1 == p && $2 > m { m = $2 } END { print m + 0 }' "$WORK/given"; }
submit() { # PRINTER: one job; records its id
  local id
  id=$($IPP print "$PORT" "$1" image/jpeg "$WORK/doc.jpg" "$(printf 'job' | od -An -tx1 | tr -d ' \n')" \
    2>/dev/null) || return 0
  echo "$1 $id" >>"$WORK/given"
}

# Settings known to be saved: "PRINTER<tab>location<tab>quality<tab>band"
# lines, as ipp_client.py's table prints them.
: >"$WORK/saved"
quality=(3 4 5)
start_server
for round in $(seq 1 "$ROUNDS"); do
  name=r$round
  location="round $round"
  q=${quality[$((round % 3))]}
  band=$([ $((round % 2)) = 0 ] && echo rows-8 || echo rows-16)
  # Settled: a printer added, set and printed to; its state saved before the
  # kill (the server saves a change within a moment).
  "$APP" add -u "$SYSTEM_URI" -d "$name" -m inkband-black -v "file:///dev/null" >/dev/null ||
    fail "round $round: cannot add $name"
  set_printer "$name" "$location" "$q" "$band" || fail "round $round: cannot set $name"
  submit "$name"
  for _ in $(seq 1 100); do
    grep -q "name=\"$name\"" "$STATE" 2>/dev/null &&
      grep -q "^Location $location\$" "$STATE" && break
    sleep 0.05
  done
  grep -q "^Location $location\$" "$STATE" || fail "round $round: $name was not saved in 5 s"
  printf '%s\t%s\t%s\t%s\n' "$name" "$location" "$q" "$band" >>"$WORK/saved"

  # A burst of changes, jobs and saves, killed at a random moment.
  other=r$((RANDOM % round + 1))
  (
    set +e
    for i in 1 2 3; do
      kill -0 "$SERVER_PID" 2>/dev/null || exit 0
      submit "$name"
      set_printer "$other" "burst $round.$i" 5 rows-8 && echo "$other" >>"$WORK/burst-changed"
      kill -0 "$SERVER_PID" 2>/dev/null || exit 0
      "$APP" add -u "$SYSTEM_URI" -d "$name-b$i" -m inkband-four-ink -v "file:///dev/null" \
        >/dev/null 2>&1
      submit "$other"
    done
  ) &
  burst=$!
  sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
  kill_server
  wait "$burst" || true
  [ -s "$STATE" ] || fail "round $round: the state file is gone after the kill"

  start_server
  # Every saved printer is back with its settings -- unless the burst
  # changed it, and then it has the saved settings or the burst's, whole.
  cut -f1 "$WORK/saved" | xargs $IPP table "$PORT" \
    printer-location,print-quality-default,inkband-band-height-default >"$WORK/now" ||
    fail "round $round: Get-Printer-Attributes"
  while IFS= read -r line; do
    printer=${line%%$'\t'*}
    saved=$(grep -P "^$printer\t" "$WORK/saved")
    [ "$line" = "$saved" ] && continue
    [ "$line" != "$printer" ] || fail "round $round: printer $printer is gone"
    if grep -qx "$printer" "$WORK/burst-changed" 2>/dev/null &&
      grep -qP "^$printer\tburst [0-9]+\.[0-9]\t5\trows-8\$" <<<"$line"; then
      { grep -vP "^$printer\t" "$WORK/saved" || true; } >"$WORK/saved.new"
      echo "$line" >>"$WORK/saved.new"
      mv "$WORK/saved.new" "$WORK/saved"
      continue
    fi
    fail "round $round: $printer has '$line', saved '$saved'"
  done <"$WORK/now"
  rm -f "$WORK/burst-changed"
  # No job id is handed out twice: a new job on each printer of the round
  # gets an id above every id given before the kill.
  for printer in "$name" "$other"; do
    before=$(highest_given "$printer")
    id=$($IPP print "$PORT" "$printer" image/jpeg "$WORK/doc.jpg" 6e6577) ||
      fail "round $round: cannot print to $printer after the restart"
    [ "$id" -gt "$before" ] ||
      fail "round $round: $printer handed out job id $id again (clients had up to $before)"
    echo "$printer $id" >>"$WORK/given"
  done
done
stop_server
echo "state: $ROUNDS kills, $(wc -l <"$WORK/saved") printers and their settings kept, job ids grew"
