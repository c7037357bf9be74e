#!/bin/sh
# A TLS server that is not an SSTP server: the client waits for an HTTP answer that never comes,
# the stage stays put (the card counts the seconds), and the client gives up after about 60 s.
# shellcheck source=tunnel-common.sh
. "$(dirname "$0")/tunnel-common.sh"
port=47443
# openssl answers the client's hello at once; over loopback on a busy machine sstpc 1.0.18 may then
# finish its handshake inside its first write and never read again (see sstp_server.py --latency).
# A network's delay on the loopback, as a real server has it.
tc qdisc add dev lo root netem delay 100ms
sleep 1000 | openssl s_server -accept "127.0.0.1:$port" -cert /run/cert.pem -key /run/key.pem \
  >"$RESULTS/s_server.log" 2>&1 &
i=0
while ! grep -q ACCEPT "$RESULTS/s_server.log" && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
run_probe --timeout 300
expect_summary connected no
expect_client_ran
expect_summary outcome notSstp
expect_summary lastExit 'Exited with code 255'
expect_log 'HTTP handshake with server failed'
# The last stage before the end was the secure connection's, where the client then waited.
awk '$2 == "stage" {last = $0} END {print "last stage: " last}' "$RESULTS/probe/events.txt"
grep -q "stage waiting for the server's secure answer" "$RESULTS/probe/events.txt" ||
  fail "the stage never reached the secure connection"
pkill -f 'openssl s_server'
finish
