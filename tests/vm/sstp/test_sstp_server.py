#!/usr/bin/env python3
"""The test SSTP server over real TLS and a real pty, with echo_pppd.py in pppd's
place (this kernel has no PPP) and a scripted client speaking the protocol.

  python3 tests/vm/sstp/test_sstp_server.py
"""

import os
import pty
import select
import socket
import hashlib
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import sstp_server as sstp  # noqa: E402

SERVER = os.path.join(HERE, "..", "sstp_server.py")
SSTPC = "/usr/sbin/sstpc"
ECHO_PPPD = os.path.join(HERE, "echo_pppd.py")
WAIT = 10  # seconds before a test gives up waiting; never a measured time


def read(path):
    with open(path) as file:
        return file.read()


class Client:
    """The client's side of a call, one step at a time."""

    def __init__(self, port):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        raw = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.tls = context.wrap_socket(raw, suppress_ragged_eofs=False)
        self.reader = sstp.PacketReader()
        self.pending = []

    def http(self, path=sstp.HTTP_PATH):
        self.tls.sendall(
            f"SSTP_DUPLEX_POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Length: {sstp.HTTP_CONTENT_LENGTH}\r\nSSTPCORRELATIONID: {{1}}\r\n\r\n".encode()
        )
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self.tls.recv(4096)
            if not chunk:
                break
            answer += chunk
        head, _, rest = answer.partition(b"\r\n\r\n")
        self.pending += self.reader.feed(rest)
        return head.decode().split("\r\n")

    def send(self, message_type, attributes=()):
        self.tls.sendall(sstp.control_packet(message_type, attributes))

    def connect_request(self, protocol=sstp.PROTOCOL_PPP):
        self.send(
            sstp.MSG_CALL_CONNECT_REQUEST,
            [sstp.attribute(sstp.ATTR_ENCAPSULATED_PROTOCOL_ID, struct.pack("!H", protocol))],
        )

    def connected(self, nonce=bytes(32)):
        certificate = hashlib.sha256(self.tls.getpeercert(binary_form=True)).digest()
        binding = b"\0\0\0\x02" + nonce + certificate + bytes(32)
        self.send(sstp.MSG_CALL_CONNECTED, [sstp.attribute(sstp.ATTR_CRYPTO_BINDING, binding)])

    def next(self):
        """The next packet, or None once the server closed the connection."""
        while not self.pending:
            data = self.tls.recv(65536)
            if not data:
                return None
            self.pending += self.reader.feed(data)
        return self.pending.pop(0)

    def next_control(self):
        """The next control packet, answering echo requests on the way like the client does."""
        while True:
            packet = self.next()
            if packet is None or packet.control and packet.message_type != sstp.MSG_ECHO_REQUEST:
                return packet
            if packet.control:
                self.send(sstp.MSG_ECHO_RESPONSE)

    def close(self):
        self.tls.close()


class ServerTest(unittest.TestCase):
    started = 0

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.cert = os.path.join(cls.folder.name, "cert.pem")
        cls.key = os.path.join(cls.folder.name, "key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
             "-keyout", cls.key, "-out", cls.cert],
            check=True, capture_output=True,
        )

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def start(self, *switches, client=True):
        """The server with these switches, and a client connected to it."""
        ServerTest.started += 1
        ready = os.path.join(self.folder.name, f"ready-{self.started}")
        self.log = open(os.path.join(self.folder.name, f"log-{self.started}"), "w+")
        self.server = subprocess.Popen(
            [sys.executable, SERVER, "--cert", self.cert, "--key", self.key, "--port", "0", "--ready-file", ready,
             "--once", "--pppd", ECHO_PPPD, "--pppd-option", "require-mschap-v2 logfd 2",
             *switches],
            stderr=self.log,
        )
        self.addCleanup(self.stop, self.server, self.log)
        for _ in range(WAIT * 20):
            if os.path.exists(ready) and read(ready).endswith("\n"):
                break
            self.assertIsNone(self.server.poll(), "the server ended before listening")
            time.sleep(0.05)
        self.port = int(read(ready))
        if not client:
            return None
        client = Client(self.port)
        self.addCleanup(client.close)
        return client

    def stop(self, server, log):
        if server.poll() is None:
            server.terminate()
        server.wait(WAIT)
        log.close()
        if os.environ.get("SSTP_SERVER_LOG"):
            sys.stderr.write(read(log.name))

    def server_log(self):
        return read(self.log.name)

    def call(self, client):
        """HTTP, Connect-Request, Ack: the server's pppd is running after this."""
        self.assertEqual(client.http()[0], "HTTP/1.1 200")
        client.connect_request()
        ack = client.next_control()
        self.assertEqual(ack.message_type, sstp.MSG_CALL_CONNECT_ACK)
        return ack

    def test_a_call_bridges_frames_both_ways_keeps_alive_and_ends_on_disconnect(self):
        client = self.start("--echo-interval", "0.2")
        headers = client.http()
        self.assertEqual(headers[0], "HTTP/1.1 200")
        self.assertIn(f"Content-Length: {sstp.HTTP_CONTENT_LENGTH}", headers)

        client.connect_request()
        ack = client.next_control()
        self.assertEqual(ack.message_type, sstp.MSG_CALL_CONNECT_ACK)
        self.assertEqual(len(ack.attributes), 1)
        request = ack.attribute(sstp.ATTR_CRYPTO_BINDING_REQUEST)
        self.assertEqual(len(request), 36)
        self.assertEqual(request[3], sstp.HASH_SHA1 | sstp.HASH_SHA256)

        # Through the pty to pppd and back: bytes HDLC must escape, and a frame of full size.
        frames = [b"\xff\x03\xc0\x21\x01\x01\x00\x04", bytes([0x7E, 0x7D, 0x00, 0x11, 0x13, 0x20]), bytes(range(256)) * 6]
        for frame in frames:
            client.tls.sendall(sstp.data_packet(frame))
        for frame in frames:
            packet = client.next()
            while packet.control and packet.message_type == sstp.MSG_ECHO_REQUEST:
                client.send(sstp.MSG_ECHO_RESPONSE)
                packet = client.next()
            self.assertFalse(packet.control)
            self.assertEqual(packet.payload, frame)

        client.connected(request[4:])
        echo = client.next()
        self.assertEqual((echo.control, echo.message_type), (True, sstp.MSG_ECHO_REQUEST))
        client.send(sstp.MSG_ECHO_RESPONSE)
        client.send(sstp.MSG_ECHO_REQUEST)
        self.assertEqual(client.next_control().message_type, sstp.MSG_ECHO_RESPONSE)

        client.send(sstp.MSG_CALL_DISCONNECT, [sstp.status_info(sstp.STATUS_NO_ERROR)])
        self.assertEqual(client.next_control().message_type, sstp.MSG_CALL_DISCONNECT_ACK)
        self.assertIsNone(client.next())
        self.assertEqual(self.server.wait(WAIT), 0)
        self.assertIn("crypto binding: hash SHA-256, nonce matches, certificate hash matches ours", self.server_log())

    def test_when_pppd_ends_the_server_disconnects_with_a_status(self):
        client = self.start("--hangup-grace", "0.2")
        self.call(client)
        client.tls.sendall(sstp.data_packet(b"bye"))
        disconnect = client.next_control()
        self.assertEqual(disconnect.message_type, sstp.MSG_CALL_DISCONNECT)
        # The client acts on a disconnect only with its status attribute, and only one.
        self.assertEqual([found for found, _ in disconnect.attributes], [sstp.ATTR_STATUS_INFO])
        client.send(sstp.MSG_CALL_DISCONNECT_ACK)
        self.assertIsNone(client.next())
        self.assertIn("pppd hung up (status 19)", self.server_log())

    def test_requests_the_server_cannot_serve_are_refused(self):
        with self.subTest("not the SSTP path"):
            client = self.start()
            self.assertEqual(client.http("/index.html")[0], "HTTP/1.1 404 Not Found")
        with self.subTest("not PPP"):
            client = self.start()
            self.assertEqual(client.http()[0], "HTTP/1.1 200")
            client.connect_request(protocol=2)
            nak = client.next_control()
            self.assertEqual(nak.message_type, sstp.MSG_CALL_CONNECT_NAK)
            status = nak.attribute(sstp.ATTR_STATUS_INFO)
            self.assertEqual(struct.unpack("!I", status[4:8])[0], sstp.STATUS_VALUE_NOT_SUPPORTED)
            self.assertNotIn("starting", self.server_log())
        with self.subTest("a stream that is not SSTP is closed unanswered"):
            client = self.start()
            self.assertEqual(client.http()[0], "HTTP/1.1 200")
            client.tls.sendall(bytes([0x20, 0x01, 0x00, 0x08, 0, 1, 0, 0]))
            self.assertIsNone(client.next())
        with self.subTest("a message out of place aborts the call"):
            client = self.start()
            self.call(client)
            client.connect_request()
            abort = client.next_control()
            self.assertEqual(abort.message_type, sstp.MSG_CALL_ABORT)
            status = abort.attribute(sstp.ATTR_STATUS_INFO)
            self.assertEqual(struct.unpack("!I", status[4:8])[0], sstp.STATUS_UNACCEPTED_FRAME_RECEIVED)
            self.assertIsNone(client.next())

    def test_drop_ends_the_connection_without_a_tls_close(self):
        client = self.start("--drop-after", "0.2", "--echo-interval", "60")
        self.call(client)
        client.connected()
        with self.assertRaises((ConnectionResetError, ssl.SSLError)):
            while True:
                packet = client.next()
                self.assertIsNotNone(packet, "the connection ended with a TLS close, not a reset")
                self.assertFalse(packet.control and packet.message_type != sstp.MSG_ECHO_REQUEST, packet.name())
        self.assertEqual(self.server.wait(WAIT), 0)

    def test_freeze_stops_all_answers_until_the_client_gives_up(self):
        client = self.start("--freeze-after", "0.5", "--echo-interval", "0.1", "--echo-failures", "100")
        self.call(client)
        client.connected()
        self.assertEqual(client.next().message_type, sstp.MSG_ECHO_REQUEST)
        for _ in range(WAIT * 20):
            if "fault: freezing" in self.server_log():
                break
            time.sleep(0.05)
        client.send(sstp.MSG_ECHO_REQUEST)
        client.tls.sendall(sstp.data_packet(b"\xff\x03\xc0\x21\x09\x01\x00\x08\0\0\0\0"))
        client.tls.settimeout(1.5)
        late = []  # echo requests sent before the freeze may still be on the way
        with self.assertRaises(TimeoutError):
            while len(late) < 5:
                late.append(client.next().name())
        client.close()
        self.assertEqual(self.server.wait(WAIT), 0)
        self.assertIn("the client closed the frozen connection", self.server_log())

    @unittest.skipUnless(os.access(SSTPC, os.X_OK), "needs the real client, package sstp-client")
    def test_the_real_client_gets_its_frames_through_and_back(self):
        # Without pppd (no PPP in this kernel), the client speaks HDLC on its own terminal.
        self.start(client=False)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        tty.setraw(slave)
        client_log = tempfile.TemporaryFile()
        self.addCleanup(client_log.close)
        client = subprocess.Popen(
            [SSTPC, "--nolaunchpppd", "--log-stderr", "--log-level", "4", "--cert-warn", "--user", "u",
             "--password", "p", f"127.0.0.1:{self.port}"],
            stdin=slave, stdout=slave, stderr=client_log,
        )
        os.close(slave)
        self.addCleanup(client.wait, WAIT)
        self.addCleanup(client.terminate)
        for _ in range(WAIT * 20):
            if "starting" in self.server_log():
                break
            time.sleep(0.05)
        frames = [b"\xff\x03\xc0\x21\x01\x01\x00\x0a\x05\x06\x12\x7e\x7d\x00", b"\xff\x03\x80\x21" + bytes(range(64))]
        for frame in frames:
            os.write(master, sstp.hdlc_encode(frame))
        decoder, back = sstp.HdlcDecoder(), []
        while len(back) < len(frames) and select.select([master], [], [], WAIT)[0]:
            back += decoder.feed(os.read(master, 65536))
        client_log.seek(0)
        lines = client_log.read().replace(b"\0", b"").decode()
        self.assertEqual(back, frames, lines + self.server_log())
        self.assertIn("TYPE(2): CONNECT ACK, ATTR(1):", lines)
        self.assertIn("Started PPP Link Negotiation", lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
