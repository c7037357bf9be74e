#!/usr/bin/env python3
"""Stands in for the server-side pppd where the kernel has no PPP: opens the tty it is
given like pppd does and sends every PPP frame back, so the server's bridge and HDLC
framing can be checked both ways. A frame "bye" makes it exit with status 19, as pppd
does when the peer's password is refused."""

import os
import sys
import termios
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sstp_server import HdlcDecoder, hdlc_encode  # noqa: E402

fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
# Without the flush pppd does: the tests' frames may already be waiting.
tty.setraw(fd, termios.TCSANOW)
print(f"echo-pppd on {sys.argv[1]} with {' '.join(sys.argv[2:])}", file=sys.stderr, flush=True)
decoder = HdlcDecoder()
while True:
    data = os.read(fd, 65536)
    if not data:
        sys.exit(0)
    for frame in decoder.feed(data):
        if frame == b"bye":
            print("echo-pppd: told to end", file=sys.stderr, flush=True)
            sys.exit(19)
        os.write(fd, hdlc_encode(frame))
