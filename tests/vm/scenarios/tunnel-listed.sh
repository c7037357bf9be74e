#!/bin/sh
# Only the listed network goes through the tunnel: the VPN's host answers through it, the internet's
# test address stays on the local link (not a packet more through the tunnel), the VPN's name server
# is reached through the tunnel and answers the VPN's name, and Zelvo's SIGTERM ends it with the
# routes and /etc/resolv.conf exactly as they were.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
# shellcheck source=network-common.sh
. "$here/network-common.sh"
start_server "$vpn_password"
connect_in_background --networks 10.99.0.0/24 --dns-domains corp.test
echo "== while connected"; ip route; cat /etc/resolv.conf
expect_through "$iface" 10.99.0.5
before=$(packets "$iface")
expect_through veth0 203.0.113.10
[ "$(packets "$iface")" -lt $((before + 3)) ] || fail "the internet's test address went through the tunnel"
[ "$(route_dev 10.99.0.53)" = "$iface" ] || fail "the VPN's name server is not reached through the tunnel"
expect_name secret.corp.test 10.99.0.5
expect_name outside.test 203.0.113.10
[ -z "$(ip route show 0.0.0.0/1)" ] || fail "all traffic goes through the tunnel"
[ "$(route_dev "$server_address")" = veth0 ] || fail "the server is routed through '$(route_dev "$server_address")'"
# As Zelvo ends on a logout or kill: the engine stops the tunnel as it goes.
pkill -TERM -f "^$here/zelvo_tunnel_probe"
wait "$probe_runner"
probe_status=$?
cat "$RESULTS/probe-run.txt"
i=0
while pgrep -x sstpc >/dev/null && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
expect_network_restored "after Zelvo's SIGTERM"
expect_name secret.corp.test none
finish
