# shellcheck shell=sh
# Sourced by the tunnel scenarios: Zelvo's engine (zelvo_tunnel_probe, brought in with run.sh's
# --with) drives the real sudo and sstpc as an ordinary user against the tests' SSTP server, which
# bridges to a real server-side pppd. Each scenario starts the server, runs the probe, then checks
# the records with the expect_* helpers and ends with "finish".
#
# The machine is set up as Zelvo's package sets one up: the launcher (zelvo-tunnel, also brought
# in) and its TLS guard root's at the path its sudo rule names, that rule (sudoers, from the build) in
# /etc/sudoers.d, the group zelvo, and alice in it, so sudo asks her nothing. A scenario that sets
# fallback=yes before sourcing this has no launcher and the old rule for sstpc instead, for which
# sudo asks alice's password.
set -u
here=$(cd "$(dirname "$0")" && pwd)
failed=0
server=
port=
vpn_password='right horse'
admin_password='alice at her desk'

# An ordinary account with its own password, which sudo asks for before it runs sstpc as root, and
# the session folder the login manager would make for it.
useradd --create-home --shell /bin/sh alice
echo "alice:$admin_password" | chpasswd
launcher=$(sed -n 's/^%zelvo ALL=(root) NOPASSWD: //p' "$here/sudoers")
[ -n "$launcher" ] || { echo "FAIL: no launcher path in the sudo rule"; exit 1; }
groupadd --system zelvo
if [ "${fallback:-no}" = yes ]; then
  printf 'alice ALL=(root) /usr/sbin/sstpc\n' >/etc/sudoers.d/zelvo-test
  chmod 0440 /etc/sudoers.d/zelvo-test
  probe_launcher=
else
  # The folder is in the machine's shared root: each scenario mounts its own over it.
  mkdir -p "$(dirname "$launcher")"
  mount -t tmpfs -o mode=0755 tmpfs "$(dirname "$launcher")"
  install -o root -g root -m 0755 "$here/zelvo-tunnel" "$launcher"
  install -o root -g root -m 0644 "$here/libzelvo-tls-guard.so" "$(dirname "$launcher")/"
  for script in zelvo-network zelvo-ip-up zelvo-ip-down; do
    install -o root -g root -m 0755 "$here/$script" "$(dirname "$launcher")/"
  done
  install -o root -g root -m 0755 "$here/ipv6-up.d-zelvo" /etc/ppp/ipv6-up.d/zelvo
  # What tunnels changed beyond their links, kept across a power cut: this machine's own.
  mkdir -p /var/lib/zelvo
  mount -t tmpfs -o mode=0755 tmpfs /var/lib/zelvo
  install -o root -g root -m 0440 "$here/sudoers" /etc/sudoers.d/zelvo
  usermod -a -G zelvo alice
  probe_launcher=$launcher
fi
visudo -c -q || { echo "FAIL: sudo does not take the rules"; exit 1; }
uid=$(id -u alice)
install -d -o alice -g alice -m 0700 "/run/user/$uid"
install -o alice -g alice -m 0600 /dev/null /run/probe-password
printf '%s\n' "$vpn_password" >/run/probe-password
install -o alice -g alice -m 0600 /dev/null /run/probe-admin-password
printf '%s\n' "$admin_password" >/run/probe-admin-password

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout /run/key.pem -out /run/cert.pem >/dev/null 2>&1

# start_server SECRET [sstp_server.py options...]: the server's chap-secrets gives alice SECRET.
# It serves one connection after another (the engine's own check of the certificate is one), until
# finish stops it.
# require-mschap-v2 on the client's side makes it ask the server to authenticate too, so the
# server's pppd (named after the machine) has a secret of its own. "silent": the server's pppd
# waits for the client's first LCP packet; when it spoke first, its frames sometimes reached
# sstpc's pty before the client's pppd had made it raw, came back as an echo, and both ended on
# "Serial line is looped back" (once in six runs).
start_server() {
  secret=$1
  shift
  rm -f /run/ready
  # server_in (a command prefix, such as a network namespace's) and server_address place it
  # elsewhere; server_dns is the name server its pppd hands out, server_pppd more options of its pppd.
  ${server_in:-} python3 "$here/sstp_server.py" --cert /run/cert.pem --key /run/key.pem \
    --address "${server_address:-127.0.0.1}" --port 0 \
    --ready-file /run/ready --chap-secret "alice:$secret" --chap-secret "$(hostname):$vpn_password" \
    --pppd-option "silent require-mschap-v2 noccp ms-dns ${server_dns:-192.168.30.1} ${server_pppd:-} logfd 2 192.168.30.1:192.168.30.10" \
    "$@" 2>"$RESULTS/server.log" &
  server=$!
  i=0
  while [ ! -s /run/ready ] && [ $i -lt 100 ]; do sleep 0.2; i=$((i + 1)); done
  port=$(cat /run/ready)
}

# run_probe [zelvo_tunnel_probe options...]: as alice (probe_user), in her session's environment,
# against the server at 127.0.0.1 (probe_host) on its port. The probe
# trusts the test server's self-signed certificate on first use, as a user would in the trust sheet,
# and then connects with it pinned.
run_probe() {
  who=${probe_user:-alice}
  rm -rf "$RESULTS/probe"
  mkdir -p "$RESULTS/probe"
  chown "$who" "$RESULTS/probe"
  chown "$who" /run/probe-password /run/probe-admin-password
  setpriv --reuid "$who" --regid "$who" --init-groups --reset-env \
    env XDG_RUNTIME_DIR="/run/user/$(id -u "$who")" "$here/zelvo_tunnel_probe" --server "${probe_host:-127.0.0.1}:$port" \
    --user alice --password-file /run/probe-password --admin-password-file /run/probe-admin-password \
    --out "$RESULTS/probe" --trust-first-use ${probe_launcher:+--launcher "$probe_launcher"} "$@" \
    >"$RESULTS/probe.out" 2>&1
  probe_status=$?
  echo "probe exit $probe_status"
  echo "== events"
  cat "$RESULTS/probe/events.txt"
  echo "== summary"
  cat "$RESULTS/probe/summary.txt"
  echo "== log"
  cat "$RESULTS/probe/log.txt"
}

# The time Zelvo's own log lines start with, as the client's do: "Dec  1 09:05:07 ".
# shellcheck disable=SC2034 # used by the scenarios
own='^[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} '

fail() {
  echo "FAIL: $*"
  failed=1
}

# expect_summary KEY VALUE
expect_summary() {
  grep -qxF "$1=$2" "$RESULTS/probe/summary.txt" ||
    fail "$1 is '$(sed -n "s/^$1=//p" "$RESULTS/probe/summary.txt")', expected '$2'"
}

# expect_log EXTENDED_REGEX: a line of the engine's log matches.
expect_log() {
  grep -qE "$1" "$RESULTS/probe/log.txt" || fail "no line matching '$1' in the engine's log"
}

# expect_states STATE...: the engine's states, in this order and no others.
expect_states() {
  got=$(awk '$2 == "state" {$1 = $2 = ""; sub(/^ +/, ""); print}' "$RESULTS/probe/events.txt" | paste -sd,)
  want=$(printf '%s\n' "$@" | paste -sd,)
  [ "$got" = "$want" ] || fail "states were '$got', expected '$want'"
}

# The client ran: the certificate was trusted on first use, then pinned; sudo asked for a password
# only without the launcher.
expect_client_ran() {
  expect_summary trusted yes
  if [ -n "$probe_launcher" ]; then expect_summary adminRetry no; else expect_summary adminRetry yes; fi
  expect_log 'Certificate: It is self-signed'
  expect_log 'The server presented the certificate you trusted\.'
}

finish() {
  [ "$probe_status" -eq 0 ] || fail "the probe exited $probe_status"
  expect_summary optionsFileLeft no
  # Nothing of the tunnel's may outlive it.
  if pgrep -x sstpc >/dev/null; then
    fail "sstpc is still running: $(pgrep -a -x sstpc)"
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    echo "== server (last lines)"
    tail -25 "$RESULTS/server.log"
  fi
  exit $failed
}
