#!/bin/sh
# Nothing listens on the server's port: the client's connection is refused before TLS.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
port=47999
run_probe --timeout 60
expect_states 'Connecting…' Disconnected 'Connecting…' Disconnected
expect_summary connected no
expect_summary outcome noAnswer
expect_summary headline 'The server did not answer on port 47999.'
expect_summary lastExit 'Exited with code 255'
expect_log 'Unrecoverable socket error, 5'
finish
