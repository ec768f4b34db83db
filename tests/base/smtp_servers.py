#!/usr/bin/python3
"""Loopback SMTP servers for the e-mail dispatcher tests and benchmark (aiosmtpd).

    smtp_servers.py STATE_DIR [NAME ...]

Makes two self-signed certificates for localhost / 127.0.0.1 in STATE_DIR (trusted.pem,
which the tests trust, and untrusted.pem, which nobody trusts), starts the servers named
(all by default) on free loopback ports and writes STATE_DIR/servers.txt ("name=port"
lines) once every server listens. Each received message is saved as msg-N.eml and parsed
with Python's email package into msg-N.txt ("key=value" lines, values in Windows-1252 with
CR, LF and backslash escaped); STATE_DIR/last holds the number of the last message. Each
connection adds one to STATE_DIR/conn-NAME. Runs until SIGTERM or until an hour passes.
"""
import datetime
import email
import email.policy
import hashlib
import ipaddress
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

USER = b"fulano@empresa.com.br"
PASSWORD = b"segredo"
LIFETIME = 3600

state = sys.argv[1]
os.makedirs(state, exist_ok=True)
lock = threading.Lock()


def make_cert(stem):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName([
                x509.DNSName("localhost"),
                x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(True, False, True, False, False, True, False, False, False),
                           critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .sign(key, hashes.SHA256()))
    pem = os.path.join(state, stem + ".pem")
    keyfile = os.path.join(state, stem + ".key")
    with open(pem, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(keyfile, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(pem, keyfile)
    return ctx


def esc(value):
    """Text in Windows-1252; bytes as they are."""
    data = value if isinstance(value, bytes) else str(value).encode("cp1252", "replace")
    return data.replace(b"\\", b"\\\\").replace(b"\r", b"\\r").replace(b"\n", b"\\n")


def bump(path):
    with lock:
        try:
            with open(path) as f:
                n = int(f.read().strip() or "0")
        except FileNotFoundError:
            n = 0
        n += 1
        with open(path + ".tmp", "w") as f:
            f.write(str(n))
        os.replace(path + ".tmp", path)
        return n


STRICT = email.policy.default.clone(raise_on_defect=True)


def strict_reading(raw):
    """"ok", or what a strict reader finds wrong: a defect of the message or of any header."""
    try:
        msg = email.message_from_bytes(raw, policy=STRICT)
        for m in msg.walk():
            for name, value in m.items():
                if value.defects:
                    return "%s: %s" % (name, value.defects[0])
    except Exception as e:  # the strict policy raises on the first defect
        return "%s: %s" % (type(e).__name__, e)
    return "ok"


def summary(envelope, session, raw, tls):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    lines = [("mail_from", envelope.mail_from), ("rcpt", ",".join(envelope.rcpt_tos)),
             ("tls", 1 if tls else 0),
             ("auth", session.auth_data.login.decode("latin-1")
              if session.authenticated and isinstance(session.auth_data, LoginPassword) else ""),
             ("size", len(raw)), ("defects", len(msg.defects)), ("strict", strict_reading(raw)),
             ("longest_line", max(len(line) for line in raw.split(b"\r\n")))]
    for h in ("X-Unsent", "Subject", "From", "Reply-To", "Disposition-Notification-To", "To", "Cc",
              "Date", "Message-ID", "MIME-Version"):
        if h in msg:
            lines.append(("h." + h, msg[h]))
    lines.append(("content_type", msg.get_content_type()))
    parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
    lines.append(("parts", len(parts)))
    for i, part in enumerate(parts):
        p = "part%d." % i
        lines.append((p + "type", part.get_content_type()))
        lines.append((p + "charset", part.get_content_charset() or ""))
        lines.append((p + "cte", part.get("Content-Transfer-Encoding", "")))
        lines.append((p + "cid", part.get("Content-ID", "")))
        lines.append((p + "filename", part.get_filename() or ""))
        lines.append((p + "name", part["Content-Type"].params.get("name", "") if "Content-Type" in part else ""))
        lines.append((p + "defects", len(part.defects)))
        data = part.get_payload(decode=True) or b""
        lines.append((p + "length", len(data)))
        lines.append((p + "md5", hashlib.md5(data).hexdigest()))
        if part.get_content_maintype() == "text":
            lines.append((p + "text", data))
    return b"".join(k.encode() + b"=" + esc(v) + b"\n" for k, v in lines)


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("recusado"):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        n = bump(os.path.join(state, "seq"))
        with open(os.path.join(state, "msg-%d.eml" % n), "wb") as f:
            f.write(raw)
        with open(os.path.join(state, "msg-%d.txt" % n), "wb") as f:
            tls = session.ssl or server.transport.get_extra_info("ssl_object") is not None
            f.write(summary(envelope, session, raw, tls))
        # Servers of different set-ups finish in any order: "last" only grows.
        with lock:
            last = os.path.join(state, "last")
            top = n
            try:
                with open(last) as f:
                    top = max(n, int(f.read().strip() or "0"))
            except FileNotFoundError:
                pass
            with open(last + ".tmp", "w") as f:
                f.write(str(top))
            os.replace(last + ".tmp", last)
        return "250 2.0.0 Ok: queued as M%d" % n


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class Counting(SMTP):
    name = ""

    def connection_made(self, transport):
        bump(os.path.join(state, "conn-" + self.name))
        super().connection_made(transport)


class Server(Controller):
    def __init__(self, name, port, smtp_kwargs, ssl_context=None):
        self.name = name
        self.smtp_kwargs = smtp_kwargs
        super().__init__(Handler(), hostname="127.0.0.1", port=port, ssl_context=ssl_context)

    def factory(self):
        s = Counting(self.handler, hostname="mx.teste.local", authenticator=authenticator,
                     data_size_limit=64 * 1024 * 1024, timeout=60, **self.smtp_kwargs)
        s.name = self.name
        return s

    def _trigger_server(self):
        # The readiness probe of the implicit-TLS servers must not check their certificate.
        if self.ssl_context is None:
            return super()._trigger_server()
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", self.port), 5) as s:
            with ctx.wrap_socket(s) as t:
                t.recv(1024)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    trusted = make_cert("trusted")
    untrusted = make_cert("untrusted")
    setups = {
        "plain": ({"auth_require_tls": False}, None),
        "starttls": ({"tls_context": trusted}, None),
        "starttls_required": ({"tls_context": trusted, "require_starttls": True}, None),
        # Implicit TLS: the whole session is encrypted, so login is offered from the start.
        "implicit": ({"auth_require_tls": False}, trusted),
        "untrusted": ({"auth_require_tls": False}, untrusted),
    }
    names = sys.argv[2:] or list(setups)
    servers = []
    for name in names:
        kwargs, ctx = setups[name]
        srv = Server(name, free_port(), kwargs, ctx)
        srv.start()
        servers.append(srv)
    with open(os.path.join(state, "servers.tmp"), "w") as f:
        for srv in servers:
            f.write("%s=%d\n" % (srv.name, srv.port))
    os.replace(os.path.join(state, "servers.tmp"), os.path.join(state, "servers.txt"))
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())
    done.wait(LIFETIME)
    for srv in servers:
        srv.stop()


main()
