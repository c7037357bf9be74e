#!/bin/sh
# zelvo-vm: alone
# The kernel's PPP modules are listed but not loaded and /dev/ppp is missing, as on a system whose
# device nodes were not made: the check before the start lets it run (the module list has PPP),
# and pppd's own lines, with the client's exit status 0, must still end as "no PPP".
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
rmmod ppp_mppe ppp_async ppp_deflate bsd_comp ppp_generic slhc 2>&1
rm -f /dev/ppp
start_server "$vpn_password"
run_probe --timeout 180
expect_summary connected no
expect_client_ran
expect_summary outcome noKernelPpp
expect_summary lastExit Exited
expect_log 'You need to create the /dev/ppp device node'
finish
