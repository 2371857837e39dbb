# Shell helpers of the print queue tests: a private cupsd with its folders,
# configuration, logs and socket in one folder, listening on 127.0.0.1 and
# that socket only, its filters run as lp. Sourced; expects fail from the
# test. A test adds its own directives to the two files between the calls.

# private_cupsd_configure DIR [AVOID_PORT]: the folders (the spool root:lp
# 0710 and its temporary folder 1770, as cupsd keeps its own), a port nobody
# listens on other than AVOID_PORT in cupsd_port, and DIR/cupsd.conf and
# DIR/cups-files.conf.
private_cupsd_configure() {
  local dir=$1 avoid=${2:-}
  mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log}
  chown root:lp "$dir/spool" "$dir/spool/tmp"
  chmod 0710 "$dir/spool"
  chmod 1770 "$dir/spool/tmp"
  for _ in $(seq 1 50); do
    cupsd_port=$((20000 + RANDOM % 40000))
    [ "$cupsd_port" != "$avoid" ] || continue
    (exec 3<>"/dev/tcp/127.0.0.1/$cupsd_port") 2>/dev/null || break
  done
  cat >"$dir/cupsd.conf" <<CONF
LogLevel debug
Listen 127.0.0.1:$cupsd_port
Listen $dir/cups.sock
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
  local system_group=root
  getent group lpadmin >/dev/null && system_group="root lpadmin"
  cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup $system_group
CONF
}

# private_cupsd_start DIR: cupsd in the background (its pid in cupsd_pid,
# for the test's cleanup to stop), CUPS_SERVER set to its socket, and back
# once it answers.
private_cupsd_start() {
  local dir=$1
  cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
  cupsd_pid=$!
  export CUPS_SERVER=$dir/cups.sock
  for _ in $(seq 1 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd exited"
    sleep 0.1
  done
  lpstat -r | grep -q "is running" || fail "cupsd does not answer"
}
