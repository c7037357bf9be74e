#!/bin/sh
# A real SSTP tunnel: the tests' server bridging to a real server-side pppd, and the real sstpc
# with Zelvo's argument words and private options file (the password and logfd 2).
set -u
here=$(dirname "$0")
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout /run/key.pem -out /run/cert.pem >/dev/null 2>&1
umask 077
printf 'password "right horse"\nlogfd 2\n' >/run/pppd-options
# Zelvo's require-mschap-v2 asks the server to authenticate itself as well, so the server's pppd
# (named after the machine) has a secret of its own.
python3 "$here/sstp_server.py" --cert /run/cert.pem --key /run/key.pem --address 127.0.0.1 --port 0 \
  --ready-file /run/ready --once --chap-secret 'alice:right horse' --chap-secret "$(hostname):right horse" \
  --pppd-option 'require-mschap-v2 noccp ms-dns 192.168.30.1 logfd 2 192.168.30.1:192.168.30.10' \
  2>"$RESULTS/server.log" &
server=$!
i=0
while [ ! -s /run/ready ] && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
port=$(cat /run/ready)
/usr/sbin/sstpc --log-stderr --log-level 4 --cert-warn --user alice "127.0.0.1:$port" usepeerdns \
  require-mschap-v2 noauth noipdefault defaultroute refuse-eap noccp file /run/pppd-options \
  >"$RESULTS/client.log" 2>&1 &
client=$!
i=0
while [ $i -lt 60 ] && kill -0 $client 2>/dev/null && ! grep -q 'remote IP address' "$RESULTS/client.log"; do
  sleep 1; i=$((i + 1))
done
ip -brief address show type ppp >"$RESULTS/interfaces.txt" 2>&1
kill -TERM $client 2>/dev/null
wait $client; echo "sstpc exit $?" >>"$RESULTS/client.log"
wait $server
echo "== client"; cat "$RESULTS/client.log"; echo "== server"; tail -40 "$RESULTS/server.log"
failed=0
for pattern in 'Connection Established' '^local  IP address 192\.168\.30\.10' '^remote IP address 192\.168\.30\.1' \
  'CHAP authentication succeeded' 'sstpc exit 0'; do
  tr -d '\000' <"$RESULTS/client.log" | grep -q "$pattern" || { echo "FAIL: no '$pattern' in the client's log"; failed=1; }
done
exit $failed
