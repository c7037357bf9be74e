#!/bin/sh
# With resolvconf (openresolv) keeping the machine's name servers, the VPN's go in as the tunnel's
# own entry (ppp0.zelvo), alone as all traffic goes through the tunnel, and resolve the VPN's name; once the tunnel has ended the entry is gone and
# /etc/resolv.conf reads exactly as before.
resolver=resolvconf
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
# shellcheck source=network-common.sh
. "$here/network-common.sh"
start_server "$vpn_password"
connect_in_background
echo "== while connected"; resolvconf -l; cat /etc/resolv.conf
resolvconf -l "$iface.zelvo" | grep -qx 'nameserver 10.99.0.53' || fail "no resolvconf entry $iface.zelvo"
grep -qx 'nameserver 10.99.0.53' /etc/resolv.conf || fail "/etc/resolv.conf does not name the VPN's name server"
! grep -q '^nameserver 192\.168\.77\.1' /etc/resolv.conf || fail "the machine's own name server is still asked"
expect_name secret.corp.test 10.99.0.5
release
expect_summary outcome endedByUser
expect_summary nameServers 10.99.0.53
expect_network_restored "after a clean disconnect"
expect_name secret.corp.test none
finish
