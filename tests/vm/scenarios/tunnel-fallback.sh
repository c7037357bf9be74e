#!/bin/sh
# Without the launcher, sudo runs sstpc itself (the rule that allows it gives full root, which the
# components window says): sudo asks alice's password, pppd reads the VPN password from her own
# private pipe, and the tunnel comes up and ends as through the launcher.
fallback=yes
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
start_server "$vpn_password"
run_probe --hold 2 --timeout 180
expect_states 'Connecting…' Disconnected 'Connecting…' Disconnected 'Connecting…' Connected 'Disconnecting…' Disconnected
expect_client_ran
expect_summary connected yes
expect_summary localIP 192.168.30.10
expect_summary optionsPathWhileConnected gone
expect_summary watcherWhileConnected yes
expect_summary outcome endedByUser
expect_log "${own}Administrator password needed\\.$"
expect_log '^CHAP authentication succeeded'
finish
