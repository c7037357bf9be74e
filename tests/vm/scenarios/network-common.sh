# shellcheck shell=sh
# Sourced after tunnel-common.sh by the scenarios about what goes through a tunnel: real networks on
# both sides of it, in namespaces of the scenario's own.
#
#   this machine (the client)           "srv": the router and the VPN server      "corp": the VPN's network
#   veth0 192.168.77.2/24  --------  veth1 192.168.77.1/24 (local name server)
#   default via 192.168.77.1         outside: 203.0.113.10 (the internet's test    vcorp1 10.99.0.5 (a host)
#                                    address), 198.51.100.1 (the SSTP server)       10.99.0.53 (its name server)
#                                    vcorp0 10.99.0.1/24  -----------------------
#
# The VPN's network is reachable only through the tunnel: srv refuses what comes for it from the
# local link. The local name server knows outside.test; the VPN's also knows secret.corp.test, which
# no one else does. The client's resolver starts as a plain /etc/resolv.conf naming the local one.
# The local network has IPv6 as well (2001:db8:77::/64, the internet's 2001:db8:113::10); the VPN
# has none.
server_address=198.51.100.1
server_dns=10.99.0.53
server_in='ip netns exec srv'
# The VPN has no IPv6: its pppd refuses IPv6CP.
server_pppd=noipv6
probe_host=$server_address

in_srv() { ip netns exec srv "$@"; }
in_corp() { ip netns exec corp "$@"; }

ip netns add srv && ip netns add corp || { echo "FAIL: no network namespaces"; exit 1; }
ip link add veth0 type veth peer name veth1 netns srv
ip addr add 192.168.77.2/24 dev veth0
ip link set veth0 up
ip route add default via 192.168.77.1
# IPv6 on the local network too, as most have it; the tunnel's server carries none.
ip -6 addr add 2001:db8:77::2/64 dev veth0 nodad
ip -6 route add default via 2001:db8:77::1
in_srv ip link set lo up
in_srv ip addr add 192.168.77.1/24 dev veth1
in_srv ip link set veth1 up
in_srv ip -6 addr add 2001:db8:77::1/64 dev veth1 nodad
in_srv ip link add outside type dummy
in_srv ip addr add 203.0.113.10/24 dev outside
in_srv ip addr add 198.51.100.1/32 dev outside
in_srv ip -6 addr add 2001:db8:113::10/64 dev outside nodad
in_srv ip link set outside up
in_srv ip link add vcorp0 type veth peer name vcorp1 netns corp
in_srv ip addr add 10.99.0.1/24 dev vcorp0
in_srv ip link set vcorp0 up
in_corp ip link set lo up
in_corp ip addr add 10.99.0.5/24 dev vcorp1
in_corp ip addr add 10.99.0.53/24 dev vcorp1
in_corp ip link set vcorp1 up
in_corp ip route add default via 10.99.0.1
in_srv sysctl -qw net.ipv4.ip_forward=1
in_srv ip rule add iif veth1 to 10.99.0.0/24 prohibit
# As over a real network: sstpc needs its first write to wait (README.md).
tc qdisc add dev veth0 root netem delay 50ms

in_srv python3 "$here/dns_server.py" --address 192.168.77.1 --record outside.test=203.0.113.10 \
  --log /run/dns-local.log &
in_corp python3 "$here/dns_server.py" --address 10.99.0.53 --record outside.test=203.0.113.10 \
  --record secret.corp.test=10.99.0.5 --log /run/dns-vpn.log &

rm -f /etc/resolv.conf
if [ "${resolver:-file}" = resolved ]; then
  # systemd-resolved as the machine's resolver, with the local name server as its own; it runs on
  # the system bus, as under systemd.
  mkdir -p /run/dbus /run/systemd/resolve
  chown systemd-resolve: /run/systemd/resolve 2>/dev/null
  dbus-daemon --system --fork || { echo "FAIL: no system bus"; exit 1; }
  printf '[Resolve]\nDNS=192.168.77.1\nLLMNR=no\nMulticastDNS=no\nDNSSEC=no\n' >/etc/systemd/resolved.conf
  /lib/systemd/systemd-resolved >/run/resolved.log 2>&1 &
  i=0
  while [ ! -S /run/systemd/resolve/io.systemd.Resolve ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -S /run/systemd/resolve/io.systemd.Resolve ] || { echo "FAIL: systemd-resolved did not start"; cat /run/resolved.log; exit 1; }
  ln -s /run/systemd/resolve/stub-resolv.conf /etc/resolv.conf
elif [ "${resolver:-file}" = resolvconf ]; then
  # openresolv keeps the machine's name servers (the local network's as an interface's entry), in
  # place of systemd's resolvconf, in this scenario's own /usr/sbin.
  mkdir -p /run/real-sbin /run/resolvconf
  mount --bind /usr/sbin /run/real-sbin
  mount -t tmpfs -o mode=0755 tmpfs /usr/sbin
  for program in /run/real-sbin/*; do ln -s "$program" "/usr/sbin/${program##*/}"; done
  rm /usr/sbin/resolvconf
  install -m 0755 /opt/openresolv/sbin/resolvconf /usr/sbin/resolvconf
  printf 'resolv_conf_options="timeout:1 attempts:1"\n' >/etc/resolvconf.conf
  printf 'nameserver 192.168.77.1\n' | resolvconf -a veth0
  grep -q '^nameserver 192\.168\.77\.1' /etc/resolv.conf || { echo "FAIL: resolvconf did not write /etc/resolv.conf"; exit 1; }
else
  printf '# this machine own\nnameserver 192.168.77.1\noptions timeout:1 attempts:1\n' >/etc/resolv.conf
fi

# The machine's routes and resolver as they are before any tunnel, to compare with afterwards.
network_state() {
  ip route show table all | grep -v ' table local ' | sort
  ip -6 route show table all | grep -v ' table local ' | sort
  # resolvconf writes the file anew each time: the same text is the same state.
  if [ "${resolver:-file}" = resolvconf ]; then
    resolvconf -l
  else
    ls -l --time-style=+%s.%N /etc/resolv.conf | awk '{print $1, $3, $4, $6, $7, $8, $9}'
  fi
  cat /etc/resolv.conf
  if [ "${resolver:-file}" = resolved ]; then
    # Its settings, not what it learnt since (the server it last used).
    { resolvectl dns; resolvectl domain; } | grep -v 'Current DNS Server'
  fi
}
network_state >/run/network-before

# expect_network_restored WHEN: routes and resolver exactly as before (pppd's ip-down may still be
# at work when the tunnel's end is seen: it gets up to 15 s).
expect_network_restored() {
  i=0
  while [ $i -lt 75 ]; do
    network_state >/run/network-after
    if cmp -s /run/network-before /run/network-after &&
      [ -z "$(ls -A /var/lib/zelvo/network 2>/dev/null | grep -v '^\.lock$')" ]; then
      break
    fi
    sleep 0.2
    i=$((i + 1))
  done
  flock -w 30 /var/lib/zelvo/network/.lock true
  network_state >/run/network-after
  cp /run/network-before /run/network-after "$RESULTS/"
  diff /run/network-before /run/network-after >/run/network-diff ||
    fail "$1: the network differs from before: $(cat /run/network-diff)"
  [ -z "$(ls -A /var/lib/zelvo/network 2>/dev/null | grep -v '^\.lock$')" ] ||
    fail "$1: records left in /var/lib/zelvo/network: $(ls -A /var/lib/zelvo/network)"
}

# connect_in_background [probe options...]: the probe connects and holds the tunnel until
# /run/release exists; returns once the tunnel's routes are up (or after 60 s).
connect_in_background() {
  rm -f /run/release
  (
    run_probe --hold-until /run/release --timeout 240 "$@" >"$RESULTS/probe-run.txt" 2>&1
    exit "$probe_status"
  ) &
  probe_runner=$!
  i=0
  while [ $i -lt 300 ]; do
    iface=$(ip -o link show type ppp 2>/dev/null | awk -F': ' 'NR == 1 {print $2}')
    if [ -n "$iface" ] && [ -n "$(ip route show dev "$iface" 2>/dev/null | grep -v 'proto kernel')" ]; then
      # The name servers come after the routes, while the script holds its lock.
      sleep 0.5
      flock -w 30 /var/lib/zelvo/network/.lock true
      return 0
    fi
    sleep 0.2
    i=$((i + 1))
  done
  fail "no tunnel with routes came up"
}

# release: the probe disconnects; waits for it to end.
release() {
  touch /run/release
  wait "$probe_runner"
  probe_status=$?
  cat "$RESULTS/probe-run.txt"
}

# packets IFACE: the packets the interface sent.
packets() { cat "/sys/class/net/$1/statistics/tx_packets" 2>/dev/null || echo 0; }

# route_dev ADDRESS: the interface the kernel sends to ADDRESS through.
route_dev() { ip -o route get "$1" 2>/dev/null | sed -n 's/.* dev \([^ ]*\).*/\1/p'; }

# expect_through IFACE ADDRESS: ten pings reach ADDRESS and go out through IFACE.
expect_through() {
  [ "$(route_dev "$2")" = "$1" ] || fail "$2 is routed through '$(route_dev "$2")', not $1"
  before=$(packets "$1")
  ping -q -c 10 -i 0.2 -W 2 "$2" >/dev/null 2>&1 || fail "$2 does not answer through $1"
  after=$(packets "$1")
  [ $((after - before)) -ge 10 ] || fail "only $((after - before)) packets went out through $1 for $2"
}

# expect_unreachable ADDRESS
expect_unreachable() {
  ! ping -q -c 2 -i 0.2 -W 1 "$1" >/dev/null 2>&1 || fail "$1 answers"
}

# expect_ipv6 yes|no: the internet's IPv6 test address answers.
expect_ipv6() {
  if ping -6 -q -c 2 -i 0.2 -W 1 2001:db8:113::10 >/dev/null 2>&1; then got=yes; else got=no; fi
  [ "$got" = "$1" ] || fail "IPv6 to the internet's test address: answers=$got, expected $1"
}

# expect_name NAME ADDRESS|none
expect_name() {
  got=$(getent ahostsv4 "$1" 2>/dev/null | awk 'NR == 1 {print $1}')
  [ "${got:-none}" = "$2" ] || fail "$1 resolves to '${got:-none}', expected $2"
}
