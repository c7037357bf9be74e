#!/bin/sh
# Two real pppd processes over a pseudo-terminal pair, as the SSTP server's bridge will have them:
# the server side demands MS-CHAP v2 against a chap-secrets entry and hands out addresses,
# the client side reports them. Then the same with a wrong password, which the server refuses.
set -u
cat >/etc/ppp/chap-secrets <<'SECRETS'
alice zelvo-server "right horse" *
SECRETS
chmod 600 /etc/ppp/chap-secrets

server="pppd notty nodetach name zelvo-server require-mschap-v2 \
  192.168.30.1:192.168.30.10 ms-dns 192.168.30.1 nodefaultroute noproxyarp \
  lcp-echo-interval 0 logfile /run/server.log"
failed=0

# client NAME PASSWORD: runs until the addresses are up or the link ends, at most 30 s.
client() {
  log="$RESULTS/$1-client.log"
  rm -f /run/server.log
  pppd pty "$server" nodetach logfd 2 user alice password "$2" remotename zelvo-server \
    noauth noipdefault usepeerdns nodefaultroute lcp-echo-interval 0 >"$log" 2>&1 &
  pid=$!
  i=0
  while [ $i -lt 30 ] && kill -0 $pid 2>/dev/null && ! grep -q '^remote IP address' "$log"; do
    sleep 1
    i=$((i + 1))
  done
  if grep -q '^remote IP address' "$log"; then
    ip -brief address show type ppp >"$RESULTS/$1-interfaces.txt" 2>&1
  fi
  kill -TERM $pid 2>/dev/null
  wait $pid
  echo "pppd exit $?" >>"$log"
  cp /run/server.log "$RESULTS/$1-server.log" 2>/dev/null
  echo "== $1: client"; cat "$log"
  echo "== $1: server"; cat "$RESULTS/$1-server.log" 2>/dev/null
}

expect() { # NAME FILE LINE-PATTERN
  if ! grep -q "$3" "$RESULTS/$1-$2.log"; then
    echo "FAIL $1: no line matching '$3' in the $2 log"
    failed=1
  fi
}

client accepted "right horse"
expect accepted client '^CHAP authentication succeeded'
expect accepted client '^local  IP address 192\.168\.30\.10$'
expect accepted client '^remote IP address 192\.168\.30\.1$'
expect accepted client '^primary   DNS address 192\.168\.30\.1$'
expect accepted client '^Connection terminated\.'
expect accepted server '^remote IP address 192\.168\.30\.10$'

client refused "wrong horse"
expect refused client '^MS-CHAP authentication failed'
expect refused client '^CHAP authentication failed'
expect refused server '^Peer alice failed CHAP authentication'
if grep -q 'IP address' "$RESULTS/refused-client.log"; then
  echo "FAIL refused: addresses came up for a refused password"
  failed=1
fi
exit $failed
