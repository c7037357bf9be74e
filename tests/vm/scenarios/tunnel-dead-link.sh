#!/bin/sh
# The server stops answering while the tunnel is up: the keep-alive of Zelvo's own pppd words
# (an echo every 10 s, four unanswered) notices and ends the link. The machine-wide options ask for
# 30 s and nine, which would outlast the probe: the count pppd reports shows whose words it took.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
sed -i -e 's/^lcp-echo-interval .*/lcp-echo-interval 30/' -e 's/^lcp-echo-failure .*/lcp-echo-failure 9/' \
  /etc/ppp/options
grep -E '^lcp-echo-(interval|failure)' /etc/ppp/options
start_server "$vpn_password" --freeze-after 4
run_probe --timeout 240
expect_states 'Connecting…' Disconnected 'Connecting…' Connected Disconnected
expect_client_ran
expect_summary connected yes
expect_log '^No response to 4 echo-requests'
expect_log '^Serial link appears to be disconnected'
expect_summary lastExit Exited
expect_summary outcome linkLost
expect_summary headline 'The link was lost.'
finish
