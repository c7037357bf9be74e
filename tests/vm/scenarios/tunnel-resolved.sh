#!/bin/sh
# With systemd-resolved as the machine's resolver, the VPN's name servers go on the tunnel's link
# for the listed domain only: the VPN's name resolves through the VPN's server, which the local one
# never hears of, other names still go to the local one; after the disconnect resolved's links and
# servers are exactly as they were.
resolver=resolved
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
# shellcheck source=network-common.sh
. "$here/network-common.sh"
start_server "$vpn_password"
expect_name outside.test 203.0.113.10
expect_name secret.corp.test none
connect_in_background --networks 10.99.0.0/24 --dns-domains corp.test
echo "== while connected"; ip route; resolvectl status "$iface"
resolvectl dns "$iface" | grep -q '10\.99\.0\.53' || fail "the tunnel's link has no VPN name server"
resolvectl domain "$iface" | grep -q '~corp\.test' || fail "the tunnel's link does not route corp.test"
: >/run/dns-local.log
: >/run/dns-vpn.log
expect_name secret.corp.test 10.99.0.5
expect_name outside.test 203.0.113.10
grep -q ' secret\.corp\.test$' /run/dns-vpn.log || fail "the VPN's name server was not asked for secret.corp.test"
! grep -q 'corp\.test$' /run/dns-local.log || fail "the local name server heard of corp.test: $(cat /run/dns-local.log)"
grep -q ' outside\.test$' /run/dns-local.log || fail "the local name server was not asked for outside.test"
release
expect_summary outcome endedByUser
expect_summary traffic '10.99.0.0/24'
expect_summary warnings none
resolvectl flush-caches
expect_network_restored "after a clean disconnect"
expect_name secret.corp.test none
finish
