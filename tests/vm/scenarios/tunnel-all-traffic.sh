#!/bin/sh
# All traffic goes through the tunnel by default, on a machine with its own default route and name
# server: the internet's test address and the VPN's own host answer through the tunnel's interface
# (its counters), the route to the server stays on the local link, the VPN's name server answers
# alone, IPv6 (which the server does not carry) goes nowhere as the user chose, and a clean
# disconnect leaves the routes and /etc/resolv.conf exactly as they were.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
# shellcheck source=network-common.sh
. "$here/network-common.sh"
start_server "$vpn_password"
expect_through veth0 203.0.113.10
expect_unreachable 10.99.0.5
expect_name outside.test 203.0.113.10
expect_name secret.corp.test none
expect_ipv6 yes

connect_in_background --block-ipv6
echo "== while connected"; ip route; ip -6 route; cat /etc/resolv.conf
expect_through "$iface" 203.0.113.10
expect_through "$iface" 10.99.0.5
[ "$(route_dev "$server_address")" = veth0 ] || fail "the server is routed through '$(route_dev "$server_address")'"
expect_name secret.corp.test 10.99.0.5
expect_name outside.test 203.0.113.10
grep -qx 'nameserver 10.99.0.53' /etc/resolv.conf || fail "the VPN's name server is not in /etc/resolv.conf"
! grep -q '^nameserver 192\.168\.77\.1' /etc/resolv.conf || fail "the machine's own name server is still asked"
grep -qx 'options timeout:1 attempts:1' /etc/resolv.conf || fail "the machine's own options were dropped"
expect_ipv6 no
release
expect_summary outcome endedByUser
expect_summary traffic 'All traffic through the VPN; IPv6 blocked'
expect_summary nameServers 10.99.0.53
expect_summary warnings none
expect_network_restored "after a clean disconnect"
expect_name secret.corp.test none
expect_through veth0 203.0.113.10
expect_ipv6 yes
finish
