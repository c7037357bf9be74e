#!/bin/sh
# The real sstpc through a real HTTP CONNECT proxy (tinyproxy), with the direct route to the server
# blocked: the tunnel comes up through an open proxy (--proxy) and through one that wants Basic
# authentication (the credentials in http_proxy, the client's environment, which only root reads),
# and each of the proxy's refusals ends the client with its own lines.
#
#   this machine (the client)          "px": the proxy's machine, no forwarding
#   veth0 10.30.1.2/24  ------------   veth1 10.30.1.1/24: tinyproxy on 3128 (open), 3129 (Basic
#   no other route                     auth), 3130 (CONNECT only to 8443), nothing on 3131
#                                      outside 198.51.100.1 (vpn.test): the SSTP server on 443
set -u
here=$(dirname "$0")
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
in_px() { ip netns exec px "$@"; }

ip netns add px || { echo "FAIL: no network namespaces"; exit 1; }
ip link add veth0 type veth peer name veth1 netns px
ip addr add 10.30.1.2/24 dev veth0
ip link set veth0 up
in_px ip link set lo up
in_px ip addr add 10.30.1.1/24 dev veth1
in_px ip link set veth1 up
in_px ip link add outside type dummy
in_px ip addr add 198.51.100.1/32 dev outside
in_px ip link set outside up
# As over a real network: sstpc needs its first write to wait (README.md).
tc qdisc add dev veth0 root netem delay 50ms
# Only the proxy needs the name; the client hands it on in its CONNECT.
echo '198.51.100.1 vpn.test' >>/etc/hosts

# tinyproxy CONFIG_NAME PORT LINE...: one instance, as nobody, logging to /tmp/tinyproxy-NAME.log.
tinyproxy() {
  name=$1 port=$2
  shift 2
  log=/tmp/tinyproxy-$name.log
  : >"$log"
  chown nobody "$log"
  {
    printf 'User nobody\nGroup nogroup\nListen 10.30.1.1\nPort %s\nTimeout 60\nMaxClients 10\n' "$port"
    printf 'Allow 10.30.1.0/24\nLogLevel Info\nLogFile "%s"\n' "$log"
    printf '%s\n' "$@"
  } >"/tmp/tinyproxy-$name.conf"
  in_px /usr/bin/tinyproxy -d -c "/tmp/tinyproxy-$name.conf" 2>>"$log" &
}
tinyproxy open 3128 'ConnectPort 443'
tinyproxy auth 3129 'ConnectPort 443' 'BasicAuth bob s3cret'
tinyproxy port 3130 'ConnectPort 8443'

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=vpn.test \
  -keyout /run/key.pem -out /run/cert.pem >/dev/null 2>&1
umask 077
printf 'password "right horse"\nlogfd 2\n' >/run/pppd-options
umask 022
# The server answers every connection, one at a time, until the end.
in_px python3 "$here/sstp_server.py" --cert /run/cert.pem --key /run/key.pem --address 198.51.100.1 --port 443 \
  --ready-file /run/ready --chap-secret 'alice:right horse' --chap-secret "$(hostname):right horse" \
  --pppd-option 'require-mschap-v2 noccp ms-dns 192.168.30.1 logfd 2 192.168.30.1:192.168.30.10' \
  2>"$RESULTS/server.log" &
server=$!
i=0
while { [ ! -s /run/ready ] || [ "$(cat /tmp/tinyproxy-*.log | grep -c 'Starting main loop')" -lt 3 ]; } && [ $i -lt 50 ]; do
  sleep 0.2
  i=$((i + 1))
done
[ -s /run/ready ] || fail "the server did not start"
[ $i -lt 50 ] || fail "the proxies did not start"

client_words='--log-stderr --log-level 4 --cert-warn --user alice'
pppd_words='usepeerdns require-mschap-v2 noauth noipdefault refuse-eap noccp file /run/pppd-options'

# refused NAME PROXY_URL LINE...: sstpc with --proxy PROXY_URL ends by itself, exit 255, with each
# LINE (a fixed string) in its output.
refused() {
  name=$1 proxy=$2
  shift 2
  out="$RESULTS/$name.log"
  # shellcheck disable=SC2086 # the words split as written
  timeout 60 /usr/sbin/sstpc $client_words --proxy "$proxy" vpn.test $pppd_words >"$out" 2>&1
  status=$?
  echo "== $name (exit $status)"
  cat "$out"
  [ $status -eq 255 ] || fail "$name: exit $status, expected 255"
  for line in "$@"; do
    grep -qF "$line" "$out" || fail "$name: no '$line'"
  done
  grep -q 'via proxy server' "$out" && fail "$name: the client got through"
}

# tunnel NAME [VAR=VALUE...] SSTPC SSTPC_WORD...: the client's tunnel comes up, its addresses are seen,
# and SIGTERM ends it with exit 0.
tunnel() {
  name=$1
  shift
  out="$RESULTS/$name.log"
  : >"$out"
  set -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
  # shellcheck disable=SC2086 # the words split as written
  "$@" $pppd_words >>"$out" 2>&1 &
  client=$!
  i=0
  while [ $i -lt 60 ] && kill -0 $client 2>/dev/null && ! grep -q 'remote IP address' "$out"; do
    sleep 1
    i=$((i + 1))
  done
  ip -brief address show type ppp >"$RESULTS/$name.interfaces" 2>&1
  if [ "$name" = auth-env ]; then
    # The password is in no process's arguments, and only root reads the client's environment.
    for pid in $client $(pgrep -P $client); do
      tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q s3cret && fail "$name: the password in the arguments of $pid"
      setpriv --reuid nobody --regid nogroup --clear-groups cat "/proc/$pid/environ" >/dev/null 2>&1 &&
        fail "$name: nobody reads the environment of $pid"
      echo "$name: $(cat "/proc/$pid/comm") $pid: http_proxy in its environment:" \
        "$(tr '\0' '\n' <"/proc/$pid/environ" | grep -c '^http_proxy=')"
    done
  fi
  kill -TERM $client 2>/dev/null
  wait $client
  status=$?
  # The status stays out of the log, where the client's pppd may still be writing its last lines;
  # the next tunnel starts once that pppd is gone.
  i=0
  while pgrep -f 'file /run/pppd-options' >/dev/null && [ $i -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  echo "== $name (exit $status)"
  tr -d '\000' <"$out"
  [ $status -eq 0 ] || fail "$name: exit $status after SIGTERM, expected 0"
  for pattern in 'Connected to vpn.test via proxy server' 'Connection Established' \
    '^local  IP address 192\.168\.30\.10' '^remote IP address 192\.168\.30\.1'; do
    tr -d '\000' <"$out" | grep -q "$pattern" || fail "$name: no '$pattern'"
  done
  sed 's/^/    /' "$RESULTS/$name.interfaces"
  grep -q 'ppp' "$RESULTS/$name.interfaces" || fail "$name: no PPP interface"
}

# The direct route is blocked: the client cannot reach the server by itself.
# shellcheck disable=SC2086 # the words split as written
timeout 60 /usr/sbin/sstpc $client_words vpn.test $pppd_words >"$RESULTS/direct.log" 2>&1
status=$?
echo "== direct (exit $status)"
cat "$RESULTS/direct.log"
[ $status -eq 255 ] || fail "direct: exit $status, expected 255"
grep -qF 'Could not connect to the server, Network is unreachable (101)' "$RESULTS/direct.log" ||
  fail "direct: not 'Network is unreachable'"

# shellcheck disable=SC2086 # the words split as written
tunnel open /usr/sbin/sstpc $client_words --proxy http://10.30.1.1:3128 vpn.test
# shellcheck disable=SC2086
tunnel auth-env http_proxy=http://bob:s3cret@10.30.1.1:3129 /usr/sbin/sstpc $client_words vpn.test
# shellcheck disable=SC2086
tunnel auth-url /usr/sbin/sstpc $client_words --proxy http://bob:s3cret@10.30.1.1:3129 vpn.test

refused auth-none http://10.30.1.1:3129 'Proxy asked for credentials, none provided' \
  '**Error: Proxy asked for credentials, none provided, (-1)'
refused auth-wrong http://bob:wrong@10.30.1.1:3129 '**Error: Could not connect to proxy server, (-1)'
refused port http://10.30.1.1:3130 '**Error: Could not connect to proxy server, (-1)'
refused down http://10.30.1.1:3131 'Unrecoverable socket error, 111' \
  '**Error: Could not perform HTTP handshake with server, (-1)'
grep -qF 'Refused CONNECT method on port 443' /tmp/tinyproxy-port.log || fail "tinyproxy did not refuse the port"

for name in open auth port; do
  echo "== tinyproxy $name"
  grep -E 'CONNECT|Refused|auth|ERROR' "/tmp/tinyproxy-$name.log"
done
kill $server 2>/dev/null
wait $server
echo "== server"
tail -30 "$RESULTS/server.log"
# Every connection the server saw came from the proxy's machine.
grep -q 'connection from 10\.30\.1\.2' "$RESULTS/server.log" && fail "the client reached the server directly"
[ "$(grep -c 'sstp-server: connection from' "$RESULTS/server.log")" -eq 3 ] || fail "the server did not see three tunnels"
exit $failed
