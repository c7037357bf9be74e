#!/bin/sh
# The server's connection is reset while the tunnel is up: the client reports the lost TLS session
# and ends with 255.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
start_server "$vpn_password" --drop-after 4
run_probe --timeout 180
expect_states 'Connecting…' Disconnected 'Connecting…' Connected Disconnected
expect_client_ran
expect_summary connected yes
expect_summary remoteIP 192.168.30.1
expect_summary lastExit 'Exited with code 255'
expect_log 'Connection was aborted'
expect_summary outcome endedByServer
expect_log "${own}\\[Connection ended, code 255\\]$"
finish
