#!/bin/sh
# Every process of the tunnel SIGKILLed (Zelvo, sudo, the launcher, sstpc, pppd): the route to the
# server and /etc/resolv.conf stay as the tunnel left them, and what Zelvo's next start runs (the
# launcher's --stop, which finds no tunnel) puts both back exactly; so does the launcher's next start.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
# shellcheck source=network-common.sh
. "$here/network-common.sh"
start_server "$vpn_password"

kill_everything() {
  sstpc=$(pgrep -x sstpc)
  pppd=$(pgrep -P "$sstpc" -x pppd)
  # Those that would tidy on seeing the tunnel end go first; then pppd before it sees its link go.
  kill -KILL $(pgrep -f "^$here/zelvo_tunnel_probe") $(pgrep -x sudo) $(pgrep -x zelvo-tunnel)
  kill -KILL "$pppd" "$sstpc"
  wait "$probe_runner" 2>/dev/null
  sleep 1
  grep -qx 'nameserver 10.99.0.53' /etc/resolv.conf || fail "$1: the tunnel's resolv.conf did not stay"
  [ -n "$(ip route show "$server_address")" ] || fail "$1: the route to the server did not stay"
}

connect_in_background
kill_everything "killed once"
out=$(setpriv --reuid alice --regid alice --init-groups --reset-env sudo -n "$launcher" --stop default 2>&1)
status=$?
echo "--stop: $status $out"
[ $status -eq 3 ] || fail "--stop of a killed tunnel exited $status: $out"
expect_network_restored "after the next start's --stop"

connect_in_background
kill_everything "killed again"
# The launcher's next start tidies before its tunnel comes up; that tunnel's clean end then leaves
# the machine as it was before either.
connect_in_background
expect_ipv6 yes
release
# The server carries no IPv6, and this tunnel does not block it: the card says so.
grep -q '^warnings=IPv6 traffic does not use the VPN' "$RESULTS/probe/summary.txt" ||
  fail "the card does not say that IPv6 goes around the tunnel: $(grep '^warnings=' "$RESULTS/probe/summary.txt")"
expect_network_restored "after the next tunnel"
finish
