#!/bin/sh
# The client's own TLS session accepts exactly what Zelvo's check accepted, against an interceptor
# that lets Zelvo's check through to the real server and answers the client's connection itself:
# with a certificate of a trusted authority for another name, or, against a pinned server, with
# one of a trusted authority for the right name; or a name server that answers the client's look-up
# of the server's name with the attacker's address. Each attack ends before the client sends its
# Call-Connect-Request; a server of a trusted authority connects by name, and one of a private
# authority connects once its certificate is trusted.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
probe_host=vpn.test
probe_options=
printf '127.0.0.1 vpn.test\n127.0.0.1 attacker.test\n' >>/etc/hosts

# authority NAME: a CA of its own; issue CA NAME DNS: a server certificate from it.
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Zelvo test $1" \
    -keyout "/run/$1.key" -out "/run/$1.pem" >/dev/null 2>&1
}
issue() {
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$3" -keyout "/run/$2.key" -out "/run/$2.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n' "$3" >"/run/$2.ext"
  openssl x509 -req -in "/run/$2.csr" -CA "/run/$1.pem" -CAkey "/run/$1.key" -CAcreateserial -days 1 \
    -extfile "/run/$2.ext" -out "/run/$2.pem" >/dev/null 2>&1
}
authority public
authority company
# The public one is in this machine's store, as the authorities of real servers are.
cp /run/public.pem /etc/ssl/certs/zelvo-test-public.pem
openssl rehash /etc/ssl/certs 2>/dev/null || c_rehash /etc/ssl/certs >/dev/null
issue public honest vpn.test
issue public attacker attacker.test
issue public forged vpn.test
issue company private vpn.test
issue company company-other attacker.test
cat /run/private.pem /run/company.pem >/run/private-chain.pem

# attack NAME [sstp_server.py options]: the probe's attempt fails at the client's own check, which
# the engine calls a refused certificate, and the server never got the call's first message.
attack() {
  name=$1
  shift
  echo "=== $name"
  start_server "$vpn_password" "$@"
  # shellcheck disable=SC2086 # the options are words
  run_probe --timeout 120 ${pin:+--pin "$pin"} $probe_options
  [ "$probe_status" -eq 0 ] || fail "$name: the probe exited $probe_status"
  expect_summary connected no
  expect_summary outcome certificateRefused
  expect_log "$expected"
  if grep -q 'Call-Connect-Request' "$RESULTS/server.log"; then
    fail "$name: the client sent its Call-Connect-Request"
  fi
  grep -q 'intercepting' "$RESULTS/server.log" || fail "$name: the client's connection was not intercepted"
  stop_server
  cp -r "$RESULTS/probe" "$RESULTS/probe-$name"
}
# connects NAME [options]: the same server serves every connection, and the tunnel comes up.
connects() {
  name=$1
  shift
  echo "=== $name"
  start_server "$vpn_password" "$@"
  # shellcheck disable=SC2086 # the options are words
  run_probe --timeout 120 --hold 1 $probe_options
  [ "$probe_status" -eq 0 ] || fail "$name: the probe exited $probe_status"
  expect_summary connected yes
  stop_server
  cp -r "$RESULTS/probe" "$RESULTS/probe-$name"
}
stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  cp "$RESULTS/server.log" "$RESULTS/server-$name.log"
  server=
}

expected='hostname mismatch'
pin=
attack another-name --cert /run/honest.pem --key /run/honest.key \
  --intercept-cert /run/attacker.pem --intercept-key /run/attacker.key
expected='unable to get local issuer certificate'
pin=/run/cert.pem
attack pinned --cert /run/cert.pem --key /run/key.pem \
  --intercept-cert /run/forged.pem --intercept-key /run/forged.key
echo "=== second-lookup"
pin=
name=second-lookup
start_server "$vpn_password" --cert /run/honest.pem --key /run/honest.key --repoint-host vpn.test=127.0.0.2
python3 "$here/sstp_server.py" --cert /run/attacker.pem --key /run/attacker.key --address 127.0.0.2 \
  --port "$port" --chap-secrets-file /run/attacker-chap-secrets 2>"$RESULTS/attacker.log" &
attacker=$!
i=0
while ! grep -q listening "$RESULTS/attacker.log" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
run_probe --timeout 120
expect_summary outcome certificateRefused
expect_log 'hostname mismatch'
grep -q 'vpn.test now resolves to 127.0.0.2' "$RESULTS/server.log" || fail "second-lookup: the name was not repointed"
grep -q 'connection from' "$RESULTS/attacker.log" || fail "second-lookup: the client did not reach the attacker"
if grep -q 'Call-Connect-Request' "$RESULTS/attacker.log"; then
  fail "second-lookup: the client sent its Call-Connect-Request to the attacker"
fi
kill "$attacker"
wait "$attacker" 2>/dev/null
stop_server
cp -r "$RESULTS/probe" "$RESULTS/probe-second-lookup"
sed -i 's/^127\.0\.0\.2 vpn\.test$/127.0.0.1 vpn.test/' /etc/hosts

connects by-name --cert /run/honest.pem --key /run/honest.key
expect_summary trusted no
connects private-authority --cert /run/private.pem --key /run/private.key
expect_summary trusted yes
# The same server's authority trusted in place of its certificate: what it issued for the name
# connects, what it issued for another name does not.
probe_options=--trust-authority
connects company-authority --cert /run/private-chain.pem --key /run/private.key
expect_summary trusted yes
grep -q "trusted $(openssl x509 -in /run/company.pem -noout -fingerprint -sha256 | cut -d= -f2)" \
  "$RESULTS/probe/events.txt" || fail "company-authority: the authority was not what was trusted"
expected='hostname mismatch'
# Zelvo's two checks (the first asks, the second finds the authority trusted) pass; the client's
# connection gets the authority's certificate for another name.
attack company-other-name --cert /run/private-chain.pem --key /run/private.key --intercept-after 2 \
  --intercept-cert /run/company-other.pem --intercept-key /run/company-other.key
probe_options=
probe_status=0
finish
