#!/bin/sh
# The server presents another certificate than the one trusted earlier: the engine stops before
# anything starts and says the certificate has changed; nothing is trusted without the user.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout /run/other-key.pem -out /run/other.pem >/dev/null 2>&1
chmod 0644 /run/other.pem
start_server "$vpn_password"
run_probe --pin /run/other.pem --timeout 120
expect_states 'Connecting…' Disconnected
expect_summary connected no
expect_summary outcome certificateChanged
expect_summary headline "The server's certificate has changed."
expect_summary lastExit 'Not started'
expect_summary trusted no
expect_summary adminRetry no
grep -q '^[0-9.]* changed ' "$RESULTS/probe/events.txt" || fail "the engine did not ask about the change"
grep -q 'sstp-plugin' "$RESULTS/probe/log.txt" && fail "the client ran"
finish
