#!/usr/bin/env bash
# The web interface and the administrative requests, without and with
# authentication. Without avahi-daemon PAPPL 1.3.1 aborted on one
# unauthenticated GET /addprinter (its DNS-SD browse): the Add Printer page,
# PAPPL-Find-Devices and 'devices' now list what they can without DNS-SD or
# SNMP, and the server lives on. Without the server option auth-service
# the administrative requests from this machine work; with it every one of
# them -- over IPP and on the web pages, the printer page's actions
# included -- is refused without credentials, and with wrong ones.
#
#   web_safety_test.sh APP PAPP_STREAM_CHECK
set -euo pipefail
APP=$1
command -v ipptool >/dev/null || { echo "SKIP: ipptool is missing (cups-ipp-utils)"; exit 77; }
command -v curl >/dev/null || { echo "SKIP: curl is missing"; exit 77; }

WORK=$(mktemp -d)
trap 'stop_server; [ -n "${INKBAND_PAPP_KEEP:-}" ] || rm -rf "$WORK"' EXIT
# shellcheck source=server_control.sh
source "$(dirname "$0")/server_control.sh"

jar=$WORK/cookies
page() { # URL [curl args]: the HTTP status; the body in $WORK/page.html
  local url=$1
  shift
  curl -s -o "$WORK/page.html" -w '%{http_code}' -c "$jar" -b "$jar" "$@" "$url"
}
session_of() { # URL: the session token of the form on that page
  page "$1" >/dev/null
  grep -o 'name="session" value="[^"]*"' "$WORK/page.html" | head -n 1 | sed 's/.*value="//; s/"$//'
}
printer_state() { # PRINTER: printer-state as ipptool prints it
  cat >"$WORK/state.test" <<TEST
{
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes printer-state
  STATUS successful-ok
  DISPLAY printer-state
}
TEST
  ipptool -tv "$(printer_uri "$1")" "$WORK/state.test" | sed -n 's/.*printer-state (enum) = //p'
}
# URI STATUS[|STATUS] OPERATION [ATTR lines]: one request and its status;
# STATUS "refused": refused for want of authentication.
ipp_expect() {
  local uri=$1 status=$2 op=$3
  shift 3
  {
    echo "{"
    echo "  OPERATION $op"
    ipp_header
    case $uri in */ipp/system) echo "  ATTR uri system-uri \$uri" ;; *) echo "  ATTR uri printer-uri \$uri" ;; esac
    local line
    for line in "$@"; do echo "  $line"; done
    local one
    for one in ${status//|/ }; do [ "$one" = refused ] || echo "  STATUS $one"; done
    echo "}"
  } >"$WORK/op.test"
  if [ "$status" = refused ]; then
    # The server answers HTTP 401, which ipptool reports as a failed request.
    if ipptool -T 10 -t "$uri" "$WORK/op.test" >"$WORK/op.log" 2>&1 </dev/null ||
      ! grep -q "client-error-not-authenticated" "$WORK/op.log"; then
      cat "$WORK/op.log"
      fail "$op was not refused for want of authentication"
    fi
    return 0
  fi
  ipptool -T 10 -t "$uri" "$WORK/op.test" >"$WORK/op.log" 2>&1 </dev/null ||
    { cat "$WORK/op.log"; fail "$op: expected $status"; }
}

# --- No avahi-daemon (this test stops none; it needs none): discovery lists
# what it can, nothing aborts.
start_server
add_printer desk inkband-black
base=http://localhost:$PORT
[ "$(page "$base/addprinter")" = 200 ] || fail "GET /addprinter"
grep -q 'name="device_uri"' "$WORK/page.html" || fail "the Add Printer page has no device field"
ipp_expect "$SYSTEM_URI" "successful-ok|client-error-not-found" 0x402b
"$APP" devices >/dev/null 2>&1 || fail "'devices' failed"
kill -0 "$SERVER_PID" || fail "the server died listing devices"
# The page's form refuses a device the server may not use.
session=$(session_of "$base/addprinter")
page "$base/addprinter" -d "session=$session" -d printer_name=spooled -d driver_name=inkband-black \
  --data-urlencode "device_uri=file://$SPOOL" >/dev/null
ipptool -t "$(printer_uri spooled)" "$WORK/state.test" >/dev/null 2>&1 &&
  fail "the Add Printer form made a printer on the spool folder"
# And takes a network printer by its address.
session=$(session_of "$base/addprinter")
page "$base/addprinter" -d "session=$session" -d printer_name=network -d driver_name=inkband-black \
  -d device_uri=socket -d hostname=127.0.0.1:9 >/dev/null
[ "$(printer_state network)" = idle ] || fail "the Add Printer form made no socket printer"

# Without auth-service the administrator on this machine needs no password:
# the printer page's pause works, so does Set-Printer-Attributes.
session=$(session_of "$base/desk/")
[ "$(page "$base/desk/" -d "session=$session" -d action=pause-printer)" = 200 ] ||
  fail "pausing from the printer page"
[ "$(printer_state desk)" = stopped ] || fail "the printer page did not pause the printer"
ipp_expect "$(printer_uri desk)" successful-ok Resume-Printer
ipp_expect "$(printer_uri desk)" successful-ok Set-Printer-Attributes \
  "GROUP printer-attributes-tag" 'ATTR text printer-location "Front desk"'
stop_server

# --- With auth-service (login, a service every system has): nothing
# administrative happens without credentials, nor with wrong ones.
start_server -o auth-service=login
base=http://localhost:$PORT
for credentials in "" "-u nobody-here:wrong"; do
  # shellcheck disable=SC2086
  [ "$(page "$base/addprinter" $credentials)" = 401 ] || fail "GET /addprinter ($credentials)"
  # shellcheck disable=SC2086
  [ "$(page "$base/desk/delete" $credentials)" = 401 ] || fail "the delete page ($credentials)"
  # shellcheck disable=SC2086
  [ "$(page "$base/desk/config" $credentials)" = 401 ] || fail "the config page ($credentials)"
  session=$(session_of "$base/desk/")
  [ -n "$session" ] || fail "no session token on the printer page"
  for action in pause-printer hold-new-jobs set-as-default print-test-page; do
    # shellcheck disable=SC2086
    code=$(page "$base/desk/" $credentials -d "session=$session" -d "action=$action")
    [ "$code" = 401 ] || fail "the printer page's $action without authentication answered $code"
  done
done
[ "$(printer_state desk)" = idle ] || fail "the printer's state changed"
ipp_expect "$SYSTEM_URI" refused Create-Printer \
  "ATTR keyword printer-service-type print" "ATTR keyword smi55357-driver inkband-black" \
  "ATTR uri smi55357-device-uri file://$OUT" "GROUP printer-attributes-tag" \
  "ATTR name printer-name intruder"
ipp_expect "$SYSTEM_URI" refused Delete-Printer "ATTR integer printer-id 1"
ipp_expect "$(printer_uri desk)" refused Set-Printer-Attributes \
  "GROUP printer-attributes-tag" 'ATTR text printer-location "Cellar"'
ipp_expect "$(printer_uri desk)" refused Pause-Printer
ipp_expect "$SYSTEM_URI" refused 0x402b
# PAPPL asks for credentials to print, too.
ipp_expect "$(printer_uri desk)" refused Print-Job \
  "ATTR mimeMediaType document-format image/pwg-raster"
cat >"$WORK/location.test" <<TEST
{
  OPERATION Get-Printer-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  STATUS successful-ok
  EXPECT printer-location WITH-VALUE "Front desk"
}
TEST
ipptool -t "$(printer_uri desk)" "$WORK/location.test" >/dev/null 2>&1 ||
  fail "an unauthenticated Set-Printer-Attributes changed the printer"
ipptool -t "$(printer_uri intruder)" "$WORK/state.test" >/dev/null 2>&1 &&
  fail "an unauthenticated Create-Printer made a printer"
kill -0 "$SERVER_PID" || fail "the server died"
stop_server
echo "web and administration: discovery safe, authentication enforced"
