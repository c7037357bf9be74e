#!/usr/bin/env python3
"""A small SSTP server for the tunnel tests: TLS, the HTTP handshake, the control
messages and data packets, bridged to a real server-side pppd on a pseudo-terminal.

Standard library only, so it runs in the test machine's bare Debian root (as root:
pppd needs it). It serves one client at a time (--once: one, then exit) and logs
everything it does to stderr, where the server-side pppd's own lines (with its
option "logfd 2") land too.

  sstp_server.py --cert server.pem --key server.key --port 443 --once \\
      --chap-secret 'u:p' \\
      --pppd-option 'require-mschap-v2 noccp ms-dns 192.168.30.1 logfd 2' \\
      --pppd-option '192.168.30.1:192.168.30.10'
  sstp_server.py --self-test

The call: after the HTTP answer the client's Call-Connect-Request gets a
Call-Connect-Ack with a Crypto-Binding-Request, and pppd starts on a fresh pty (as
its device, or on its standard input and output with "notty"; always "nodetach").
Data packets go to pppd HDLC-framed and come back unframed. The client's
Call-Connected is logged (nonce and certificate hash checked, the MAC not) and
starts an Echo-Request every --echo-interval seconds; after --echo-failures with
nothing at all from the client the call is aborted. When pppd ends (a refused
password, say), the client gets --hangup-grace seconds to hang up by itself, then
a Call-Disconnect.

Faults, both counted from Call-Connected:
  --drop-after S    the TCP connection is reset, without a TLS close;
  --freeze-after S  nothing is read, forwarded or answered any more (pppd keeps
                    running, unfed) until the client closes the connection.
A refused password is the server-side pppd's own doing: give a --chap-secret the
client does not know. --chap-secret entries replace /etc/ppp/chap-secrets (see
--chap-secrets-file) while the server runs; the old file is put back at exit.
--ready-file is written with the port once the server listens (--port 0 picks one).
"""

import argparse
import datetime
import email.utils
import hashlib
import os
import pty
import secrets
import select
import shlex
import signal
import socket
import ssl
import struct
import subprocess
import sys
import time
import tty

# --- protocol constants -----------------------------------------------------

VERSION = 0x10
CONTROL_BIT = 0x01
MAX_PACKET = 0x0FFF  # the length field has 12 bits

MSG_CALL_CONNECT_REQUEST = 0x0001
MSG_CALL_CONNECT_ACK = 0x0002
MSG_CALL_CONNECT_NAK = 0x0003
MSG_CALL_CONNECTED = 0x0004
MSG_CALL_ABORT = 0x0005
MSG_CALL_DISCONNECT = 0x0006
MSG_CALL_DISCONNECT_ACK = 0x0007
MSG_ECHO_REQUEST = 0x0008
MSG_ECHO_RESPONSE = 0x0009

MESSAGE_NAMES = {
    MSG_CALL_CONNECT_REQUEST: "Call-Connect-Request",
    MSG_CALL_CONNECT_ACK: "Call-Connect-Ack",
    MSG_CALL_CONNECT_NAK: "Call-Connect-Nak",
    MSG_CALL_CONNECTED: "Call-Connected",
    MSG_CALL_ABORT: "Call-Abort",
    MSG_CALL_DISCONNECT: "Call-Disconnect",
    MSG_CALL_DISCONNECT_ACK: "Call-Disconnect-Ack",
    MSG_ECHO_REQUEST: "Echo-Request",
    MSG_ECHO_RESPONSE: "Echo-Response",
}

ATTR_ENCAPSULATED_PROTOCOL_ID = 1
ATTR_STATUS_INFO = 2
ATTR_CRYPTO_BINDING = 3
ATTR_CRYPTO_BINDING_REQUEST = 4

PROTOCOL_PPP = 1
HASH_SHA1 = 0x01
HASH_SHA256 = 0x02

STATUS_NO_ERROR = 0x00
STATUS_VALUE_NOT_SUPPORTED = 0x04
STATUS_UNACCEPTED_FRAME_RECEIVED = 0x05
STATUS_RETRY_COUNT_EXCEEDED = 0x06
STATUS_ATTRIBUTE_MISSING = 0x0A

HTTP_PATH = "/sra_{BA195980-CD49-458b-9E23-C84EE0ADCD75}/"
HTTP_CONTENT_LENGTH = "18446744073709551615"


def log(message):
    stamp = datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3]
    sys.stderr.write(f"{stamp} sstp-server: {message}\n")
    sys.stderr.flush()


# --- SSTP packets -----------------------------------------------------------


class ProtocolError(Exception):
    pass


def data_packet(payload):
    length = 4 + len(payload)
    if length > MAX_PACKET:
        raise ProtocolError(f"PPP frame of {len(payload)} bytes does not fit a data packet")
    return struct.pack("!BBH", VERSION, 0, length) + payload


def attribute(attribute_id, value):
    return struct.pack("!BBH", 0, attribute_id, 4 + len(value)) + value


def control_packet(message_type, attributes=()):
    # The client reads only the first attribute correctly when there are several,
    # so every message sent here carries one at most.
    body = struct.pack("!HH", message_type, len(attributes)) + b"".join(attributes)
    return struct.pack("!BBH", VERSION, CONTROL_BIT, 4 + len(body)) + body


def status_info(status, attribute_id=0, value=b""):
    return attribute(ATTR_STATUS_INFO, b"\0\0\0" + bytes([attribute_id]) + struct.pack("!I", status) + value)


def crypto_binding_request(nonce, hashes=HASH_SHA1 | HASH_SHA256):
    return attribute(ATTR_CRYPTO_BINDING_REQUEST, b"\0\0\0" + bytes([hashes]) + nonce)


class Packet:
    def __init__(self, control, message_type=None, attributes=None, payload=b""):
        self.control = control
        self.message_type = message_type
        self.attributes = attributes or []  # [(id, value)]
        self.payload = payload

    def name(self):
        if not self.control:
            return "data"
        return MESSAGE_NAMES.get(self.message_type, f"message {self.message_type:#06x}")

    def attribute(self, attribute_id):
        for found, value in self.attributes:
            if found == attribute_id:
                return value
        return None


def parse_packet(raw):
    """One whole packet (as split off by PacketReader) into a Packet."""
    version, flags, length = struct.unpack("!BBH", raw[:4])
    if not flags & CONTROL_BIT:
        return Packet(False, payload=raw[4:])
    if len(raw) < 8:
        raise ProtocolError("control packet shorter than its header")
    message_type, count = struct.unpack("!HH", raw[4:8])
    attributes = []
    offset = 8
    for _ in range(count):
        if offset + 4 > len(raw):
            raise ProtocolError(f"{count} attributes announced, packet ends after {len(attributes)}")
        _, attribute_id, attribute_length = struct.unpack("!BBH", raw[offset : offset + 4])
        attribute_length &= 0x0FFF
        if attribute_length < 4 or offset + attribute_length > len(raw):
            raise ProtocolError(f"attribute {attribute_id} has a bad length {attribute_length}")
        attributes.append((attribute_id, raw[offset + 4 : offset + attribute_length]))
        offset += attribute_length
    return Packet(True, message_type, attributes)


class PacketReader:
    """Splits the TLS byte stream into whole SSTP packets."""

    def __init__(self):
        self.buffer = bytearray()

    def feed(self, data):
        self.buffer += data
        packets = []
        while len(self.buffer) >= 4:
            version, _, length = struct.unpack("!BBH", self.buffer[:4])
            length &= 0x0FFF
            if version != VERSION:
                raise ProtocolError(f"version {version:#04x} is not 1.0")
            if length < 4:
                raise ProtocolError(f"packet length {length} is shorter than its header")
            if len(self.buffer) < length:
                break
            packets.append(parse_packet(bytes(self.buffer[:length])))
            del self.buffer[:length]
        return packets


# --- HDLC-like framing on the pppd side ---------------------------------------

FLAG = 0x7E
ESCAPE = 0x7D
FCS_INIT = 0xFFFF
FCS_GOOD = 0xF0B8


def _fcs_table():
    table = []
    for byte in range(256):
        value = byte
        for _ in range(8):
            value = (value >> 1) ^ 0x8408 if value & 1 else value >> 1
        table.append(value)
    return table


FCS_TABLE = _fcs_table()


def fcs16(data, fcs=FCS_INIT):
    for byte in data:
        fcs = (fcs >> 8) ^ FCS_TABLE[(fcs ^ byte) & 0xFF]
    return fcs


def hdlc_encode(frame):
    """A PPP frame as pppd reads it from its tty: FCS appended, escaped, between flags.
    Every control character is escaped: pppd accepts that whatever it negotiated."""
    fcs = fcs16(frame) ^ 0xFFFF
    body = frame + bytes([fcs & 0xFF, fcs >> 8])
    out = bytearray([FLAG])
    for byte in body:
        if byte < 0x20 or byte in (FLAG, ESCAPE):
            out += bytes([ESCAPE, byte ^ 0x20])
        else:
            out.append(byte)
    out.append(FLAG)
    return bytes(out)


class HdlcDecoder:
    """Turns pppd's tty output into PPP frames (without FCS); frames with a bad FCS,
    too short or aborted (escape then flag) are dropped and counted."""

    def __init__(self):
        self.frame = bytearray()
        self.escaped = False
        self.dropped = 0

    def feed(self, data):
        frames = []
        for byte in data:
            if byte == FLAG:
                if self.escaped:
                    self.dropped += 1  # an aborted frame
                elif self.frame:
                    if len(self.frame) < 4 or fcs16(self.frame) != FCS_GOOD:
                        self.dropped += 1
                    else:
                        frames.append(bytes(self.frame[:-2]))
                self.frame.clear()
                self.escaped = False
            elif byte == ESCAPE:
                self.escaped = True
            elif self.escaped:
                self.frame.append(byte ^ 0x20)
                self.escaped = False
            else:
                self.frame.append(byte)
        return frames


# --- the server-side pppd ---------------------------------------------------


class Pppd:
    def __init__(self, program, options):
        self.master, self.slave = pty.openpty()
        # Raw before pppd opens it: the client's first LCP frames must not be echoed.
        # The slave stays open here until the session ends: a pty whose slave side
        # is closed by everyone loses what is written to it meanwhile.
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        # nodetach always: the call lasts as long as this process does.
        if "notty" in options:
            # pppd then speaks on its standard input and output.
            argv = [program, "nodetach"] + options
            stdin = stdout = self.slave
        else:
            argv = [program, os.ttyname(self.slave), "nodetach"] + options
            stdin, stdout = subprocess.DEVNULL, sys.stderr
        log("starting " + shlex.join(argv))
        self.process = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=sys.stderr)
        self.decoder = HdlcDecoder()

    def read_frames(self):
        """PPP frames pppd wrote; None once it hung up."""
        try:
            data = os.read(self.master, 65536)
        except BlockingIOError:
            return []
        except OSError:  # EIO: pppd closed its side
            return None
        if not data:
            return None
        return self.decoder.feed(data)

    def write_frame(self, frame):
        data = hdlc_encode(frame)
        try:
            written = os.write(self.master, data)
        except BlockingIOError:
            written = 0
        except OSError:
            return
        if written < len(data):
            # pppd is not reading; PPP copes with a lost frame, a stalled bridge does not.
            log(f"pppd is not reading: dropped {len(data) - written} bytes of a frame")
            if written:
                try:
                    os.write(self.master, bytes([FLAG]))  # end the torn frame so it is discarded
                except OSError:
                    pass

    def exited(self):
        return self.process.poll() is not None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        log(f"pppd ended with status {self.process.returncode}")
        if self.master >= 0:
            os.close(self.master)
            os.close(self.slave)
            self.master = -1


# --- one client session -----------------------------------------------------


class Session:
    def __init__(self, connection, args, certificate):
        self.tls = connection
        self.args = args
        self.certificate = certificate  # DER, for the log's check of the crypto binding
        self.reader = PacketReader()
        self.pppd = None
        self.nonce = secrets.token_bytes(32)
        self.connected_at = None
        self.next_echo = None
        self.unanswered_echoes = 0
        self.pppd_gone_at = None
        self.disconnect_sent_at = None
        self.done = False
        self.dropped = False

    def send(self, packet, what):
        log(f"send {what}")
        self.tls.sendall(packet)

    def send_control(self, message_type, attributes=()):
        self.send(control_packet(message_type, attributes), MESSAGE_NAMES[message_type])

    # HTTP ------------------------------------------------------------------

    def handshake(self):
        self.tls.settimeout(self.args.handshake_timeout)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.tls.recv(4096)
            if not chunk:
                log("client closed before its HTTP request ended")
                return False
            request += chunk
            if len(request) > 16384:
                log("HTTP request too long")
                return False
        head, rest = request.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        log("HTTP request: " + " | ".join(lines))
        parts = lines[0].split(" ")
        if len(parts) != 3 or parts[0] != "SSTP_DUPLEX_POST" or parts[1].lower() != HTTP_PATH.lower():
            self.tls.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            log("not an SSTP request: answered 404")
            return False
        answer = (
            "HTTP/1.1 200\r\n"
            f"Content-Length: {HTTP_CONTENT_LENGTH}\r\n"
            "Server: zelvo-test-sstp\r\n"
            f"Date: {email.utils.formatdate(usegmt=True)}\r\n"
            "\r\n"
        )
        self.tls.sendall(answer.encode("ascii"))
        log("answered HTTP 200")
        self.tls.settimeout(None)
        if rest:
            self.on_packets(self.reader.feed(rest))
        return True

    # control messages --------------------------------------------------------

    def on_packets(self, packets):
        for packet in packets:
            if self.done:
                return
            self.unanswered_echoes = 0  # any packet shows the client is there
            if not packet.control:
                if self.pppd and self.pppd_gone_at is None:
                    self.pppd.write_frame(packet.payload)
                else:
                    log(f"data packet of {len(packet.payload)} bytes before the call: dropped")
                continue
            names = [str(found) for found, _ in packet.attributes]
            log(f"recv {packet.name()} (attributes: {', '.join(names) or 'none'})")
            self.on_control(packet)

    def on_control(self, packet):
        kind = packet.message_type
        if kind == MSG_CALL_CONNECT_REQUEST:
            self.on_connect_request(packet)
        elif kind == MSG_CALL_CONNECTED:
            self.on_connected(packet)
        elif kind == MSG_ECHO_REQUEST:
            self.send_control(MSG_ECHO_RESPONSE)
        elif kind == MSG_ECHO_RESPONSE:
            self.unanswered_echoes = 0
        elif kind == MSG_CALL_DISCONNECT:
            self.send_control(MSG_CALL_DISCONNECT_ACK)
            self.finish("the client disconnected")
        elif kind == MSG_CALL_DISCONNECT_ACK:
            self.finish("the client acknowledged the disconnect")
        elif kind == MSG_CALL_ABORT:
            self.finish("the client aborted the call")
        else:
            log("unexpected control message: aborting the call")
            self.abort(STATUS_UNACCEPTED_FRAME_RECEIVED)

    def on_connect_request(self, packet):
        if self.pppd:
            log("second Call-Connect-Request: aborting the call")
            self.abort(STATUS_UNACCEPTED_FRAME_RECEIVED)
            return
        protocol = packet.attribute(ATTR_ENCAPSULATED_PROTOCOL_ID)
        if protocol is None or len(protocol) != 2:
            log("Call-Connect-Request without a protocol: Nak")
            self.send_control(MSG_CALL_CONNECT_NAK, [status_info(STATUS_ATTRIBUTE_MISSING, ATTR_ENCAPSULATED_PROTOCOL_ID)])
            return
        if struct.unpack("!H", protocol)[0] != PROTOCOL_PPP:
            log(f"Call-Connect-Request for protocol {protocol.hex()}: Nak")
            self.send_control(
                MSG_CALL_CONNECT_NAK,
                [status_info(STATUS_VALUE_NOT_SUPPORTED, ATTR_ENCAPSULATED_PROTOCOL_ID, struct.pack("!H", PROTOCOL_PPP))],
            )
            return
        self.send_control(MSG_CALL_CONNECT_ACK, [crypto_binding_request(self.nonce)])
        self.pppd = Pppd(self.args.pppd, self.args.pppd_options)

    def on_connected(self, packet):
        binding = packet.attribute(ATTR_CRYPTO_BINDING)
        if binding is None or len(binding) != 100:
            log("Call-Connected without a crypto binding of 100 bytes (accepted anyway)")
        else:
            hashes = {HASH_SHA1: "SHA-1", HASH_SHA256: "SHA-256"}.get(binding[3], f"{binding[3]:#04x}")
            nonce = "matches" if binding[4:36] == self.nonce else "does NOT match"
            digest = {HASH_SHA1: hashlib.sha1, HASH_SHA256: hashlib.sha256}.get(binding[3])
            ours = digest(self.certificate).digest().ljust(32, b"\0") if digest else None
            certificate = "matches ours" if binding[36:68] == ours else "is NOT ours"
            log(
                f"crypto binding: hash {hashes}, nonce {nonce}, certificate hash {certificate},"
                f" compound MAC {binding[68:100].hex()} (not verified)"
            )
        self.connected_at = time.monotonic()
        self.next_echo = self.connected_at + self.args.echo_interval
        log("call connected")

    def abort(self, status):
        self.send_control(MSG_CALL_ABORT, [status_info(status)])
        self.finish("call aborted")

    def finish(self, why):
        log(f"session ends: {why}")
        self.done = True

    # timers --------------------------------------------------------------------

    def deadline(self):
        times = [t for t in (self.next_echo, self.drop_time(), self.freeze_time(), self.disconnect_time()) if t]
        if self.disconnect_sent_at:
            times.append(self.disconnect_sent_at + 5)
        return min(times) if times else None

    def drop_time(self):
        if self.args.drop_after is None or self.connected_at is None:
            return None
        return self.connected_at + self.args.drop_after

    def freeze_time(self):
        if self.args.freeze_after is None or self.connected_at is None:
            return None
        return self.connected_at + self.args.freeze_after

    def disconnect_time(self):
        if self.pppd_gone_at is None or self.disconnect_sent_at:
            return None
        return self.pppd_gone_at + self.args.hangup_grace

    def on_timers(self, now):
        drop = self.drop_time()
        if drop and now >= drop:
            self.drop()
            return
        freeze = self.freeze_time()
        if freeze and now >= freeze:
            self.freeze()
            return
        if self.next_echo and now >= self.next_echo:
            if self.unanswered_echoes >= self.args.echo_failures:
                log(f"{self.unanswered_echoes} echo requests unanswered: aborting the call")
                self.abort(STATUS_RETRY_COUNT_EXCEEDED)
                return
            self.unanswered_echoes += 1
            self.send_control(MSG_ECHO_REQUEST)
            self.next_echo = now + self.args.echo_interval
        disconnect = self.disconnect_time()
        if disconnect and now >= disconnect:
            # The client's pppd saw the link terminate and has not hung up by itself.
            self.send_control(MSG_CALL_DISCONNECT, [status_info(STATUS_NO_ERROR)])
            self.disconnect_sent_at = now
            self.next_echo = None
        elif self.disconnect_sent_at and now >= self.disconnect_sent_at + 5:
            self.finish("no Call-Disconnect-Ack within 5 s")

    # faults ------------------------------------------------------------------------

    def drop(self):
        log(f"fault: dropping the TLS connection abruptly after {self.args.drop_after} s connected")
        # A reset, without a TLS close: the client sees the server vanish.
        self.tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.dropped = True
        self.finish("dropped on purpose")

    def freeze(self):
        log(f"fault: freezing after {self.args.freeze_after} s connected: nothing is read or answered any more")
        poller = select.poll()
        poller.register(self.tls.fileno(), select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        # pppd keeps running with nobody feeding it, as behind a dead link.
        while not poller.poll(1000):
            pass
        self.finish("the client closed the frozen connection")

    # the loop ------------------------------------------------------------------------

    def run(self):
        if not self.handshake():
            return
        while not self.done:
            watched = [self.tls]
            if self.pppd and self.pppd.master >= 0 and self.pppd_gone_at is None:
                watched.append(self.pppd.master)
            deadline = self.deadline()
            timeout = None if deadline is None else max(0.0, deadline - time.monotonic())
            if self.pppd and self.pppd_gone_at is None:
                timeout = 0.5 if timeout is None else min(timeout, 0.5)  # to notice pppd's exit
            readable, _, _ = select.select(watched, [], [], timeout)
            if self.tls in readable:
                self.read_tls()
            if self.done:
                break
            if self.pppd and self.pppd.master in readable:
                self.read_pppd()
            if self.pppd and self.pppd_gone_at is None and self.pppd.exited():
                self.read_pppd()
                self.pppd_gone()
            if not self.done:
                self.on_timers(time.monotonic())

    def read_tls(self):
        while True:
            try:
                data = self.tls.recv(65536)
            except (ssl.SSLError, OSError) as error:
                self.finish(f"TLS error: {error}")
                return
            if not data:
                self.finish("the client closed the connection")
                return
            try:
                self.on_packets(self.reader.feed(data))
            except ProtocolError as error:
                # A stream that cannot be split into packets is not answered: it is closed.
                self.finish(f"protocol error: {error}")
                return
            if self.done or not self.tls.pending():
                return

    def read_pppd(self):
        frames = self.pppd.read_frames()
        if frames is None:
            self.pppd_gone()
            return
        for frame in frames:
            try:
                self.tls.sendall(data_packet(frame))
            except ProtocolError as error:
                log(str(error))
        if self.pppd.decoder.dropped:
            log(f"dropped {self.pppd.decoder.dropped} bad frames from pppd")
            self.pppd.decoder.dropped = 0

    def pppd_gone(self):
        if self.pppd_gone_at is None:
            self.pppd_gone_at = time.monotonic()
            self.pppd.process.wait()
            log(f"pppd hung up (status {self.pppd.process.returncode})")

    def close(self):
        # The connection first: a dropped one must vanish before pppd says goodbye.
        if not self.dropped:
            # A TLS close, so that only --drop-after looks like a server gone.
            try:
                self.tls.settimeout(2)
                self.tls.unwrap()
            except (ssl.SSLError, OSError):
                pass
        try:
            self.tls.close()
        except OSError:
            pass
        if self.pppd:
            self.pppd.stop()


# --- serving ----------------------------------------------------------------------


class ChapSecrets:
    """Writes the given entries to pppd's chap-secrets, restoring the file at exit."""

    def __init__(self, path, entries):
        self.path = path
        self.saved = None
        if not entries:
            self.path = None
            return
        try:
            with open(path, "rb") as existing:
                self.saved = existing.read()
        except FileNotFoundError:
            pass
        lines = []
        for entry in entries:
            user, _, password = entry.partition(":")
            lines.append(f'"{user}" * "{password}" *\n')
        with open(path, "w") as secrets_file:
            os.fchmod(secrets_file.fileno(), 0o600)
            secrets_file.writelines(lines)
        log(f"wrote {len(lines)} entries to {path}")

    def restore(self):
        if self.path is None:
            return
        if self.saved is None:
            os.unlink(self.path)
        else:
            with open(self.path, "wb") as secrets_file:
                secrets_file.write(self.saved)


def server_context(cert, key):
    """The TLS context presenting the chain in cert, and the DER form of its first certificate."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    with open(cert) as chain:
        pem = chain.read()
    end = "-----END CERTIFICATE-----"
    return context, ssl.PEM_cert_to_DER_cert(pem[: pem.index(end) + len(end)])  # the first is the server's


def repoint(name, address, hosts="/etc/hosts"):
    """Makes name resolve to address, in place of what the hosts file said."""
    with open(hosts) as file:
        lines = [line for line in file.read().splitlines() if name not in line.split()[1:]]
    lines.append(f"{address} {name}")
    with open(hosts + ".new", "w") as file:
        file.write("\n".join(lines) + "\n")
    os.replace(hosts + ".new", hosts)


def serve(args):
    honest = server_context(args.cert, args.key)
    # An interceptor on the path: it lets the first connections (Zelvo's own check) through to the
    # real server and answers the later ones (the client's) with a certificate of its own.
    intercepting = server_context(args.intercept_cert, args.intercept_key) if args.intercept_cert else None
    served = 0
    listener = socket.create_server((args.address, args.port), reuse_port=False)
    log(f"listening on {args.address}:{listener.getsockname()[1]}")
    if args.ready_file:
        with open(args.ready_file + ".new", "w") as ready:
            ready.write(f"{listener.getsockname()[1]}\n")
        os.replace(args.ready_file + ".new", args.ready_file)
    while True:
        raw, peer = listener.accept()
        log(f"connection from {peer[0]}:{peer[1]}")
        # The answer to the client's hello waits as a network's round trip would make it. Debian's
        # sstpc 1.0.18 sets up its reader only when its first write has had to wait: a handshake
        # that completes inside that write (the server already answered when the client first
        # reads, as happens on a busy machine over loopback) leaves the client waiting forever.
        if args.latency > 0:
            select.select([raw], [], [], args.handshake_timeout)
            time.sleep(args.latency)
        served += 1
        if args.repoint_host and served == 1:
            # A name server on the path answers the next look-up of the name differently: the one
            # that led here is done.
            name, address = args.repoint_host.split("=", 1)
            repoint(name, address)
            log(f"{name} now resolves to {address}")
        context, certificate = honest
        if intercepting and served > args.intercept_after:
            context, certificate = intercepting
            log("intercepting: the other certificate")
        try:
            connection = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError) as error:
            log(f"TLS handshake failed: {error}")
            raw.close()
            if args.once:
                return 1
            continue
        log(f"TLS established ({connection.version()}, {connection.cipher()[0]})")
        if args.tls_only:
            log("TLS only: nothing is answered")
            try:
                while connection.recv(65536):
                    pass
            except (ssl.SSLError, OSError):
                pass
            connection.close()
            log("connection closed")
            if args.once:
                return 0
            continue
        session = Session(connection, args, certificate)
        try:
            session.run()
        except (ssl.SSLError, OSError) as error:
            log(f"session failed: {error}")
        finally:
            session.close()
        log("connection closed")
        if args.once:
            return 0


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="A small SSTP server for tests, bridged to a real pppd.")
    parser.add_argument("--self-test", action="store_true", help="check the framing code and exit")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443, help="0 picks a free port (see --ready-file)")
    parser.add_argument("--cert", help="the certificate chain to present (PEM)")
    parser.add_argument("--key", help="its private key (PEM)")
    parser.add_argument("--ready-file", help="written with the port once the server listens")
    parser.add_argument("--intercept-cert", help="the chain presented after --intercept-after connections")
    parser.add_argument("--intercept-key", help="its private key")
    parser.add_argument("--intercept-after", type=int, default=1, metavar="N", help="connections served honestly")
    parser.add_argument(
        "--repoint-host", metavar="NAME=ADDRESS", help="once the first connection came, make NAME resolve to ADDRESS"
    )
    parser.add_argument("--once", action="store_true", help="serve one connection, then exit")
    parser.add_argument(
        "--tls-only", action="store_true", help="a TLS server that is not an SSTP server: read, never answer"
    )
    parser.add_argument("--pppd", default="/usr/sbin/pppd", help="the pppd to run")
    parser.add_argument(
        "--pppd-option",
        action="append",
        default=[],
        metavar="OPTIONS",
        help="options for the server-side pppd, split like a shell (repeatable); the pty is passed as its device",
    )
    parser.add_argument(
        "--chap-secret",
        action="append",
        default=[],
        metavar="USER:PASSWORD",
        help="an entry for the chap-secrets file while the server runs (repeatable)",
    )
    parser.add_argument("--chap-secrets-file", default="/etc/ppp/chap-secrets")
    parser.add_argument("--echo-interval", type=float, default=4.0, help="seconds between echo requests")
    parser.add_argument(
        "--echo-failures", type=int, default=5, help="unanswered echo requests before the call is aborted"
    )
    parser.add_argument(
        "--hangup-grace",
        type=float,
        default=2.0,
        help="seconds the client gets to hang up by itself after the server-side pppd ended",
    )
    parser.add_argument("--handshake-timeout", type=float, default=60.0)
    parser.add_argument(
        "--latency", type=float, default=0.2, help="seconds before the TLS handshake is answered (a network's delay)"
    )
    parser.add_argument("--drop-after", type=float, metavar="SECONDS", help="reset the connection once connected this long")
    parser.add_argument(
        "--freeze-after", type=float, metavar="SECONDS", help="stop reading and answering once connected this long"
    )
    args = parser.parse_args(argv)
    if not args.self_test and not (args.cert and args.key):
        parser.error("--cert and --key are required")
    args.pppd_options = [word for option in args.pppd_option for word in shlex.split(option)]
    return args


def main(argv):
    args = parse_arguments(argv)
    if args.self_test:
        return self_test()
    secrets_file = ChapSecrets(args.chap_secrets_file, args.chap_secret)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        return serve(args)
    except KeyboardInterrupt:
        return 0
    finally:
        secrets_file.restore()


# --- self-test --------------------------------------------------------------------


def self_test():
    import unittest

    class FramingTest(unittest.TestCase):
        def test_frames_survive_the_round_trip_whatever_their_bytes(self):
            frames = [
                bytes.fromhex("ff03c021"),  # LCP, the shortest real frame
                bytes([FLAG, ESCAPE, 0x00, 0x1F, 0x20, 0x7F, 0xFF, FLAG]),
                bytes(range(256)) * 6,  # longer than one read
            ]
            stream = b"".join(hdlc_encode(frame) for frame in frames)
            for byte in stream[1:-1]:
                self.assertFalse(byte < 0x20, "a control character went out unescaped")
            self.assertEqual(stream.count(bytes([FLAG])), 2 * len(frames))  # only each frame's own flags
            self.assertEqual(HdlcDecoder().feed(stream), frames)
            # Split at every place, as reads from a pty may be.
            for cut in range(len(stream)):
                decoder = HdlcDecoder()
                self.assertEqual(decoder.feed(stream[:cut]) + decoder.feed(stream[cut:]), frames, f"cut at {cut}")

        def test_checksum_matches_the_standard_value(self):
            # FCS-16 of "123456789" is 0x906E; a frame with its FCS appended checks to the good value.
            self.assertEqual(fcs16(b"123456789") ^ 0xFFFF, 0x906E)
            self.assertEqual(hdlc_encode(b"123456789")[-3:-1], bytes([0x6E, 0x90]))

        def test_bad_frames_are_dropped_and_the_next_one_still_decodes(self):
            good = bytes.fromhex("ff03c0210101000e")
            corrupt = bytearray(hdlc_encode(good))
            corrupt[3] ^= 0x01
            cases = {
                "bad checksum": bytes(corrupt),
                "aborted": hdlc_encode(good)[:-3] + bytes([ESCAPE, FLAG]),
                "too short": bytes([FLAG, 0x41, 0x42, 0x43, FLAG]),
            }
            for name, bad in cases.items():
                with self.subTest(name):
                    decoder = HdlcDecoder()
                    self.assertEqual(decoder.feed(bad + hdlc_encode(good)), [good])
                    self.assertEqual(decoder.dropped, 1)

        def test_empty_frames_between_flags_are_ignored(self):
            decoder = HdlcDecoder()
            self.assertEqual(decoder.feed(bytes([FLAG] * 4) + hdlc_encode(b"\xff\x03\x80\x21")), [b"\xff\x03\x80\x21"])
            self.assertEqual(decoder.dropped, 0)

    class PacketTest(unittest.TestCase):
        def test_connect_ack_has_the_layout_the_client_reads(self):
            nonce = bytes(range(32))
            ack = control_packet(MSG_CALL_CONNECT_ACK, [crypto_binding_request(nonce)])
            self.assertEqual(ack[:4], bytes([0x10, 0x01, 0x00, 48]))
            self.assertEqual(ack[4:8], bytes([0x00, 0x02, 0x00, 0x01]))
            self.assertEqual(ack[8:12], bytes([0x00, 0x04, 0x00, 40]))
            self.assertEqual(ack[12:16], bytes([0, 0, 0, HASH_SHA1 | HASH_SHA256]))
            self.assertEqual(ack[16:], nonce)

        def test_packets_split_anywhere_come_out_whole(self):
            request = control_packet(MSG_CALL_CONNECT_REQUEST, [attribute(ATTR_ENCAPSULATED_PROTOCOL_ID, b"\0\1")])
            stream = request + data_packet(b"\xff\x03\xc0\x21\x01") + control_packet(MSG_ECHO_REQUEST)
            for cut in range(len(stream)):
                reader = PacketReader()
                packets = reader.feed(stream[:cut]) + reader.feed(stream[cut:])
                self.assertEqual([p.name() for p in packets], ["Call-Connect-Request", "data", "Echo-Request"])
                self.assertEqual(packets[0].attribute(ATTR_ENCAPSULATED_PROTOCOL_ID), b"\0\1")
                self.assertEqual(packets[1].payload, b"\xff\x03\xc0\x21\x01")

        def test_malformed_packets_are_protocol_errors(self):
            cases = {
                "wrong version": bytes([0x20, 0x00, 0x00, 0x05, 0x00]),
                "length shorter than the header": bytes([0x10, 0x00, 0x00, 0x02]),
                "control header cut short": bytes([0x10, 0x01, 0x00, 0x06, 0x00, 0x08]),
                "attribute past the end": bytes([0x10, 0x01, 0x00, 0x0C, 0, 1, 0, 1, 0, 1, 0, 0x20]),
                "missing attribute": bytes([0x10, 0x01, 0x00, 0x08, 0, 1, 0, 1]),
            }
            for name, raw in cases.items():
                with self.subTest(name):
                    with self.assertRaises(ProtocolError):
                        PacketReader().feed(raw)

        def test_frames_too_long_for_a_data_packet_are_refused(self):
            self.assertEqual(len(data_packet(bytes(MAX_PACKET - 4))), MAX_PACKET)
            with self.assertRaises(ProtocolError):
                data_packet(bytes(MAX_PACKET - 3))

    suite = unittest.TestSuite()
    for case in (FramingTest, PacketTest):
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
