#!/bin/sh
# The server stops answering while the tunnel is up: pppd's keep-alive notices and ends the link.
# The machine-wide pppd options set the keep-alive short here (Debian's are 30 s and 4 failures).
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
sed -i -e 's/^lcp-echo-interval .*/lcp-echo-interval 5/' -e 's/^lcp-echo-failure .*/lcp-echo-failure 3/' \
  /etc/ppp/options
grep -E '^lcp-echo-(interval|failure)' /etc/ppp/options
start_server "$vpn_password" --freeze-after 4
run_probe --timeout 120
expect_states 'Connecting…' Disconnected 'Connecting…' Disconnected 'Connecting…' Connected Disconnected
expect_client_ran
expect_summary connected yes
expect_log '^No response to 3 echo-requests'
expect_log '^Serial link appears to be disconnected'
expect_summary lastExit Exited
expect_summary outcome linkLost
expect_summary headline 'The link was lost.'
finish
