#!/bin/sh
# The tunnel comes up for the right password: both addresses reach the engine from pppd's own
# lines, and the user's disconnect ends it cleanly. alice is in the group zelvo: sudo runs the
# launcher for her without asking, and the launcher hands pppd the password through its own pipe.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
start_server "$vpn_password"
run_probe --hold 3 --timeout 180
expect_states 'Connecting…' Disconnected 'Connecting…' Connected 'Disconnecting…' Disconnected
expect_client_ran
expect_summary connected yes
expect_summary localIP 192.168.30.10
expect_summary remoteIP 192.168.30.1
# The interface from pppd's line (ppp0 or ppp1: the server's own pppd in the same machine may take
# either first), gone with the tunnel; its counters were read before it went.
grep -qxE 'interface=ppp[01]' "$RESULTS/probe/summary.txt" ||
  fail "interface is '$(sed -n 's/^interface=//p' "$RESULTS/probe/summary.txt")', expected ppp0 or ppp1"
expect_summary interfaceAfterEnd none
expect_summary totalsAfterEnd yes
# Her own private pipe is never made: the password went to the launcher.
expect_summary optionsPathWhileConnected gone
# The watcher that stops the tunnel should Zelvo be killed, a program of its own beside it.
expect_summary watcherWhileConnected yes
# A user's disconnect leaves no end text.
expect_summary lastExit none
expect_summary outcome endedByUser
! grep -q 'Administrator password needed' "$RESULTS/probe/log.txt" || fail "sudo asked alice for a password"
! grep -q 'waiting for the VPN password' "$RESULTS/probe/log.txt" || fail "the launcher's request reached the log"
# The launcher recorded her tunnel while it ran, and removed the record and its pipe at the end.
[ -z "$(ls -A /run/zelvo/tunnels 2>/dev/null)" ] || fail "records left: $(ls -A /run/zelvo/tunnels)"
left=$(ls -A /run/zelvo/private 2>/dev/null | grep -vx no-authorities)
[ -z "$left" ] || fail "private files left: $left"
expect_log 'Connection Established'
expect_log '^CHAP authentication succeeded'
expect_log '^local  IP address 192\.168\.30\.10'
expect_log '^remote IP address 192\.168\.30\.1'
expect_log 'Terminating on Terminated'
expect_log '^Sent [0-9]+ bytes, received [0-9]+ bytes'
expect_log "${own}\\[Disconnected\\]$"
finish
