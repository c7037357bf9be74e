#!/usr/bin/env python3
"""A name server for the test machine's networks: answers A queries for the names it is given,
NXDOMAIN for every other name, over UDP, and writes each name it was asked to --log.

    dns_server.py --address 10.99.0.53 --record secret.corp.test=10.99.0.5 --log FILE
"""
import argparse
import socket
import struct


def question(packet):
    """The query's name (lower case), type and the question's bytes."""
    at, labels = 12, []
    while packet[at]:
        length = packet[at]
        labels.append(packet[at + 1:at + 1 + length].decode("ascii", "replace").lower())
        at += 1 + length
    end = at + 5
    qtype = struct.unpack("!H", packet[at + 1:at + 3])[0]
    return ".".join(labels), qtype, packet[12:end]


def answer(packet, records):
    ident = packet[:2]
    name, qtype, asked = question(packet)
    address = records.get(name)
    flags = 0x8180 if address else 0x8183  # a response, recursion available; NXDOMAIN without a record
    answers = b""
    if address and qtype == 1:
        answers = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 5, 4) + socket.inet_aton(address)
    count = 1 if answers else 0
    return ident + struct.pack("!HHHHH", flags, 1, count, 0, 0) + asked + answers, name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--record", action="append", default=[])
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    records = dict(entry.split("=", 1) for entry in args.record)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.address, 53))
    with open(args.log, "a", buffering=1) as log:
        while True:
            packet, peer = sock.recvfrom(4096)
            try:
                reply, name = answer(packet, records)
            except (IndexError, struct.error):
                continue
            log.write(f"{peer[0]} {name}\n")
            sock.sendto(reply, peer)


if __name__ == "__main__":
    main()
