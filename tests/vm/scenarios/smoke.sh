#!/bin/sh
# Shows that the guest has kernel PPP and the real client and daemon: /dev/ppp opens, the PPP
# modules are loaded, pppd and sstpc report their versions.
set -eu
{
  echo "kernel $(uname -r)"
  lsmod | grep -E '^(ppp_|slhc|bsd_comp)' || true
  pppd --version 2>&1
  sstpc --version 2>&1 | head -3
  # pppd opens /dev/ppp itself; a failure here means the kernel has no PPP.
  python3 -c 'import os; os.close(os.open("/dev/ppp", os.O_RDWR)); print("/dev/ppp opens")'
} >"$RESULTS/smoke.txt" 2>&1
cat "$RESULTS/smoke.txt"
for m in ppp_generic ppp_async ppp_mppe; do
  grep -q "^$m " "$RESULTS/smoke.txt" || { echo "missing module $m"; exit 1; }
done
grep -q '^/dev/ppp opens$' "$RESULTS/smoke.txt"
grep -q '^pppd version' "$RESULTS/smoke.txt"
