#!/usr/bin/env bash
# PAPPL's client sub-commands against a server started as the guide shows
# (-o server-port=N -o spool-directory=DIR): 'printers', 'status', 'jobs'
# and 'cancel' given the server's spool folder reach it through its socket
# there, given its port through TCP; with neither, or with a folder or port
# no server has, they fail saying so and start no server of their own.
# (PAPPL 1.3.1's clients looked only at the machine's socket and started a
# second, empty server there.)
#
#   client_commands_test.sh APP PAPP_STREAM_CHECK
set -euo pipefail
APP=$1
command -v ipptool >/dev/null || { echo "SKIP: ipptool is missing (cups-ipp-utils)"; exit 77; }

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

# Servers started by a client are PAPPL's private ones.
private_servers() { pgrep -f -- "$APP server -o private-server=true" || true; }
before=$(private_servers)

start_server
add_printer desk inkband-black
[ -S "$SPOOL/inkband-printer-app.sock" ] || fail "no local socket in the spool folder"
expect_no_outside_files

# A job that stays: created, no document sent.
cat >"$WORK/create.test" <<TEST
{
  NAME "Create-Job"
  OPERATION Create-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name tester
  ATTR name job-name waiting
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
  DISPLAY job-id
}
TEST
job_state() { # ID: the job's state keyword
  cat >"$WORK/state.test" <<TEST
{
  OPERATION Get-Job-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR integer job-id $1
  STATUS successful-ok
  DISPLAY job-state
}
TEST
  ipptool -tv "$(printer_uri desk)" "$WORK/state.test" | sed -n 's/.*job-state (enum) = //p'
}


for way in "spool-directory=$SPOOL" "server-port=$PORT"; do
  out=$("$APP" printers -o "$way" 2>&1) || fail "printers -o $way: $out"
  [ "$out" = desk ] || fail "printers -o $way listed '$out'"
  out=$("$APP" status -o "$way" 2>&1) || fail "status -o $way: $out"
  case $out in Running,*) ;; *) fail "status -o $way: '$out'" ;; esac
  id=$(ipptool -tv "$(printer_uri desk)" "$WORK/create.test" | sed -n 's/.*job-id (integer) = //p')
  [ -n "$id" ] || fail "Create-Job"
  out=$("$APP" jobs -d desk -o "$way" 2>&1) || fail "jobs -o $way: $out"
  grep -qE "^$id .*tester +waiting$" <<<"$out" || fail "jobs -o $way listed '$out', not job $id"
  # The option inside one -o argument with another one.
  "$APP" cancel -d desk -j "$id" -o "$way job-priority=50" >"$WORK/cancel.log" 2>&1 ||
    { cat "$WORK/cancel.log"; fail "cancel -o $way"; }
  for _ in $(seq 1 50); do
    [ "$(job_state "$id")" = canceled ] && break
    sleep 0.1
  done
  [ "$(job_state "$id")" = canceled ] || fail "cancel -o $way left job $id $(job_state "$id")"
done

# No server there: a failure that says so, and no server started.
stop_server
for args in "-o spool-directory=$SPOOL" "-o server-port=$PORT" ""; do
  # shellcheck disable=SC2086
  if out=$(timeout 60 "$APP" printers $args 2>&1); then
    fail "printers $args succeeded with no server: '$out'"
  fi
  grep -q "No server is running" <<<"$out" || fail "printers $args said '$out'"
done
"$APP" printers -o spool-directory="$WORK/none" >"$WORK/none.log" 2>&1 &&
  fail "a spool folder that does not exist was taken"
grep -q "cannot be found" "$WORK/none.log" || fail "no reason for a missing folder"
sleep 0.5
[ "$(private_servers)" = "$before" ] || fail "a client started a server of its own"
echo "client sub-commands: printers, status, jobs, cancel through the socket and the port"
