# Shell helpers of the printer application's tests: a server on a free
# loopback port with its own state folder, ipptool jobs, and their results,
# and a headless browser on its web pages.
# Sourced; expects APP (the program) and WORK (an empty folder); browser
# also CHROMIUM (the browser's program).

SPOOL="$WORK/spool"
OUT="$WORK/out"
mkdir -p "$SPOOL" "$OUT"
SERVER_PID=""
PORT=""

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$SPOOL/inkband-printer-app.log" ]; then
    echo "--- last lines of the log" >&2
    tail -n 30 "$SPOOL/inkband-printer-app.log" >&2
  fi
  exit 1
}

# Stops the server by its process id; a server that does not exit 0 (a
# sanitizer report, a crash) fails the test, and so does one that has not
# stopped 30 s after SIGTERM (its threads' stacks are shown when gdb is
# there: a deadlock).
stop_server() {
  if [ -n "$SERVER_PID" ]; then
    local pid=$SERVER_PID status=0 waited
    SERVER_PID=""
    kill -TERM "$pid" 2>/dev/null || true
    for waited in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      if command -v gdb >/dev/null; then
        timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt 12" 2>/dev/null |
          grep -E "^Thread|^#[0-9]+ .* in (pappl|_pappl|inkband)" >&2 || true
      fi
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      fail "the server did not stop within 30 s of SIGTERM"
    fi
    wait "$pid" 2>/dev/null || status=$?
    [ "$status" -eq 0 ] || fail "the server exited with status $status"
  fi
}

# Ends the server at once with SIGNAL (SIGKILL unless given), as a crash
# would, without judging how it exited.
kill_server() { # [SIGNAL]
  if [ -n "$SERVER_PID" ]; then
    kill "-${1:-KILL}" "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
  fi
}

# Starts the server on a port nobody listens on; retries another port when
# the chosen one was taken meanwhile. Its file: devices may write to $OUT,
# /dev/null and /dev/full unless FILE_DEVICE_FOLDERS says otherwise.
start_server() {
  local attempt
  for attempt in $(seq 1 20); do
    PORT=$((20000 + RANDOM % 40000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
      continue
    fi
    "$APP" server -o server-port="$PORT" -o spool-directory="$SPOOL" \
      -o log-level="${LOG_LEVEL:-info}" -o dns-sd=no \
      -o file-device-folders="${FILE_DEVICE_FOLDERS-$OUT:/dev/null:/dev/full}" "$@" &
    SERVER_PID=$!
    local waited
    for waited in $(seq 1 100); do
      if ! kill -0 "$SERVER_PID" 2>/dev/null; then
        break
      fi
      if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
        SYSTEM_URI="ipp://localhost:$PORT/ipp/system"
        return 0
      fi
      sleep 0.1
    done
    stop_server
  done
  fail "the server did not start"
}

# Fails when the running server holds a file or a named local socket outside
# $WORK: a self-contained server keeps everything in its spool folder. What
# it inherited from this script (the test runner's log) does not count.
expect_no_outside_files() {
  local fd target inode path inherited
  inherited=$(for fd in /proc/$$/fd/*; do readlink "$fd" 2>/dev/null || true; done)
  for fd in /proc/"$SERVER_PID"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    grep -qxF -- "$target" <<<"$inherited" && continue
    case $target in
    "$WORK"/* | /dev/* | pipe:* | anon_inode:*) ;;
    socket:*)
      inode=${target//[!0-9]/}
      path=$(awk -v n="$inode" '$7 == n { print $8 }' /proc/net/unix)
      case $path in "" | "$WORK"/*) ;; *) fail "the server listens on $path" ;; esac
      ;;
    *) fail "the server holds $target open" ;;
    esac
  done
}

printer_uri() { echo "ipp://localhost:$PORT/ipp/print/$1"; }

# The output of the job named NAME in FOLDER ($OUT unless given): a file:
# device names each job's file "<job-id>-<name>.prn". A path that does not
# exist when the job left no file.
job_output() { # NAME [FOLDER]
  local folder=${2:-$OUT} found
  found=$(find "$folder" -maxdepth 1 -regextype posix-extended \
    -regex ".*/[0-9]+-$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1")\.prn" | head -n 1)
  echo "${found:-$folder/no-output-of-$1.prn}"
}

# Whether a job is writing its output in FOLDER ($OUT unless given): its
# bytes go to a hidden temporary file until it ends.
job_writing() { # [FOLDER]
  local part
  for part in "${1:-$OUT}"/.*.part; do
    [ -s "$part" ] && return 0
  done
  return 1
}

add_printer() { # NAME DRIVER
  "$APP" add -u "$SYSTEM_URI" -d "$1" -m "$2" -v "file://$OUT?ext=prn" ||
    fail "cannot add printer $1 ($2)"
}

ipp_header() {
  cat <<'HEADER'
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
HEADER
}

# Waits (bounded: LIMIT tries 50 ms apart, 3000 unless given) until the job
# (the last one created unless JOB-ID is given) is canceled, aborted or
# completed.
wait_test() { # [JOB-ID [LIMIT]]
  cat <<WAIT
{
  NAME "Wait for job ${1:-\$job-id}"
  OPERATION Get-Job-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR integer job-id ${1:-\$job-id}
  STATUS successful-ok
  DELAY 0.05
  EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH
  REPEAT-LIMIT ${2:-3000}
}
WAIT
}

# Expects the job to have ended in STATE (7 canceled, 8 aborted, 9 completed).
ended_test() { # JOB-ID STATE
  cat <<ENDED
{
  NAME "Job $1 ended in state $2"
  OPERATION Get-Job-Attributes
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR integer job-id $1
  STATUS successful-ok
  EXPECT job-state WITH-VALUE $2
}
ENDED
}

cancel_test() { # JOB-ID
  cat <<CANCEL
{
  NAME "Cancel-Job $1"
  OPERATION Cancel-Job
$(ipp_header)
  ATTR uri printer-uri \$uri
  ATTR integer job-id $1
  ATTR name requesting-user-name tester
  STATUS successful-ok
}
CANCEL
}

# Runs $WORK/NAME.test against the printer, its output in $WORK/NAME.log,
# and fails saying WHAT when a test in it fails.
run_ipptool() { # PRINTER NAME WHAT
  ipptool -t "$(printer_uri "$1")" "$WORK/$2.test" >"$WORK/$2.log" 2>&1 ||
    { cat "$WORK/$2.log" >&2; fail "$3"; }
}

# print_job PRINTER FORMAT FILE JOB-NAME STATE MESSAGE-REGEX [ATTR ...]
# Print-Job with the job attributes given ("keyword inkband-media plain"),
# waits for the job to end and expects its job-state (7 canceled, 8
# aborted, 9 completed) and a job-state-message matching the regex (empty:
# any). The printer's output lands in $(job_output JOB-NAME).
print_job() {
  local printer=$1 format=$2 file=$3 name=$4 state=$5 message=$6
  shift 6
  local test="$WORK/$name.test"
  {
    echo "{"
    echo "  NAME \"Print-Job $name\""
    echo "  OPERATION Print-Job"
    ipp_header
    echo "  ATTR uri printer-uri \$uri"
    echo "  ATTR name requesting-user-name tester"
    echo "  ATTR mimeMediaType document-format $format"
    echo "  ATTR name job-name $name"
    if [ $# -gt 0 ]; then
      echo "  GROUP job-attributes-tag"
      local a
      for a in "$@"; do echo "  ATTR $a"; done
    fi
    echo "  FILE $file"
    echo "  STATUS successful-ok"
    echo "  EXPECT job-id OF-TYPE integer"
    echo "}"
    wait_test
    echo "{"
    echo "  NAME \"Result of $name\""
    echo "  OPERATION Get-Job-Attributes"
    ipp_header
    echo "  ATTR uri printer-uri \$uri"
    echo "  ATTR integer job-id \$job-id"
    echo "  STATUS successful-ok"
    echo "  EXPECT job-state WITH-VALUE $state"
    if [ -n "$message" ]; then
      echo "  EXPECT job-state-message WITH-VALUE \"/$message/\""
    fi
    echo "  DISPLAY job-state-message"
    echo "}"
  } >"$test"
  local started=$SECONDS
  ipptool -t "$(printer_uri "$printer")" "$test" >"$WORK/$name.log" 2>&1 || {
    cat "$WORK/$name.log" >&2
    fail "job $name on $printer"
  }
  echo "job $name on $printer: $((SECONDS - started)) s"
}

# Headless Chromium with a fresh profile each time, bounded in time; its
# messages go to $WORK/chromium.log.
browser() { # OUTPUT-OPTION URL
  local profile
  profile=$(mktemp -d "$WORK/profile.XXXXXX")
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    --user-data-dir="$profile" --window-size=1024,900)
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 60 "$CHROMIUM" "${flags[@]}" "$@" 2>>"$WORK/chromium.log"
}
