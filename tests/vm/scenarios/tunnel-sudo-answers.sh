#!/bin/sh
# Accounts outside the group zelvo: bob has a sudo rule of his own for the launcher, so sudo asks
# his password; a wrong one is asked for again, and the right one connects through the launcher.
# carol has no sudo rights at all: sudo refuses her, and she reads how to get the right.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
for who in bob carol; do
  useradd --create-home --shell /bin/sh "$who"
  echo "$who:$admin_password" | chpasswd
  install -d -o "$who" -g "$who" -m 0700 "/run/user/$(id -u "$who")"
done
printf 'bob ALL=(root) %s\n' "$launcher" >/etc/sudoers.d/bob
chmod 0440 /etc/sudoers.d/bob
visudo -c -q || fail "sudo does not take bob's rule"
start_server "$vpn_password"

echo "=== bob"
probe_user=bob run_probe --wrong-admin-first --hold 2 --timeout 240
[ "$probe_status" -eq 0 ] || fail "bob's probe exited $probe_status"
expect_states 'Connecting…' Disconnected 'Connecting…' Disconnected 'Connecting…' Disconnected 'Connecting…' Connected 'Disconnecting…' Disconnected
grep -q ' outcome adminPasswordWrong$' "$RESULTS/probe/events.txt" || fail "the wrong password was not its own outcome"
expect_log "${own}Wrong administrator password\\.$"
expect_summary connected yes
expect_summary outcome endedByUser
cp -r "$RESULTS/probe" "$RESULTS/probe-bob"

echo "=== carol"
probe_user=carol run_probe --timeout 120
[ "$probe_status" -eq 0 ] || fail "carol's probe exited $probe_status"
expect_summary connected no
expect_summary outcome sudoRefused
expect_summary headline 'sudo does not let this account start the VPN tunnel.'
grep -qF 'hint=An administrator adds this account to the group “zelvo” with "sudo adduser carol zelvo"; then log out and in again.' \
  "$RESULTS/probe/summary.txt" || fail "carol's hint: $(grep '^hint=' "$RESULTS/probe/summary.txt")"
expect_log 'carol is not in the sudoers file'
finish
