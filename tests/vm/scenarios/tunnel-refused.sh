#!/bin/sh
# The server's pppd refuses the password: the tunnel never comes up and the attempt ends by itself.
# Which side hangs up first varies: pppd's refusal ends the client with 0, the server's
# Call-Disconnect arriving first with 255.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
start_server 'another horse'
run_probe --timeout 180
expect_states 'Connecting…' Disconnected 'Connecting…' Disconnected
expect_client_ran
expect_summary connected no
expect_summary localIP none
grep -qE '^lastExit=(Exited|Exited with code 255)$' "$RESULTS/probe/summary.txt" ||
  fail "lastExit is not Exited or Exited with code 255"
expect_log 'authentication failed|Connection was aborted'
# Whichever side hung up first, pppd's refusal decides where it got into the stream.
if grep -q 'authentication failed' "$RESULTS/probe/log.txt"; then
  expect_summary outcome authenticationRefused
  expect_summary headline 'The server refused the user name or password.'
else
  expect_summary outcome serverAborted
fi
finish
