#!/bin/sh
# Nothing listens on the server's port: the engine's own check of the certificate finds no server,
# and nothing else starts (no sudo, no client).
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
port=47999
run_probe --timeout 120
expect_states 'Connecting…' Disconnected
expect_summary connected no
expect_summary outcome noAnswer
expect_summary headline 'The server did not answer on port 47999.'
expect_summary lastExit 'Not started'
expect_summary adminRetry no
grep -q 'sstp-plugin' "$RESULTS/probe/log.txt" && fail "the client ran"
finish
