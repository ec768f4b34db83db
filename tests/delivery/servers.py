#!/usr/bin/python3
"""Loopback servers for the delivery tests, and the runner that starts them around a
test program.

    servers.py EMULATOR PROGRAM [ARGS...]

Starts every scripted server on a free loopback port, passes the ports and the record
folder to the program in ZEL_DELIVERY_PORTS ("name=port,...") and ZEL_DELIVERY_RECORDS
(a Windows path), runs it and exits with its code. Each connection's client bytes are
written to RECORDS/<name>.txt as they arrive (the file is started anew per connection),
always before the server answers them.
"""
import os
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading

RECORDS = tempfile.mkdtemp(prefix="zel-delivery-")


class Conversation:
    def __init__(self, handler, name):
        self.h = handler
        self.sock = handler.request
        self.sock.settimeout(20)
        self.buf = b""
        self.path = os.path.join(RECORDS, name + ".txt")
        self.out = open(self.path + ".part", "wb")

    def close(self):
        self.out.close()
        os.replace(self.path + ".part", self.path)

    def send(self, data):
        self.out.flush()
        self.sock.sendall(data)

    def read_until(self, end):
        while end not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.out.write(chunk)
            self.buf += chunk
        at = self.buf.index(end) + len(end)
        data, self.buf = self.buf[:at], self.buf[at:]
        return data


def smtp_script(name, ehlo, quit_reply=True, greeting=b"220 recorder ready\r\n"):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            c = Conversation(self, name)
            try:
                c.send(greeting)
                if not greeting.endswith(b"\r\n"):
                    c.read_until(b"\r\n")
                    return
                while True:
                    line = c.read_until(b"\r\n")
                    if line is None:
                        return
                    cmd = line.strip().upper()
                    if cmd.startswith(b"EHLO"):
                        c.send(ehlo)
                    elif cmd.startswith(b"HELO"):
                        c.send(b"250 hello\r\n")
                    elif cmd == b"AUTH LOGIN":
                        c.send(b"334 VXNlcm5hbWU6\r\n")
                        c.read_until(b"\r\n")
                        c.send(b"334 UGFzc3dvcmQ6\r\n")
                        c.read_until(b"\r\n")
                        c.send(b"235 accepted\r\n")
                    elif cmd.startswith(b"RCPT") and b"REFUSE" in cmd:
                        c.send(b"550 no such user\r\n")
                    elif cmd == b"DATA":
                        c.send(b"354 go ahead\r\n")
                        if c.read_until(b"\r\n.\r\n") is None:
                            return
                        c.send(b"250 queued\r\n")
                    elif cmd == b"QUIT":
                        if quit_reply:
                            c.send(b"221 bye\r\n")
                        return
                    else:
                        c.send(b"250 ok\r\n")
            except OSError:
                pass
            finally:
                c.close()
    return Handler


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def start(handler):
    srv = Server(("127.0.0.1", 0), handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv.server_address[1]


def start_aiosmtpd(ports):
    try:
        from aiosmtpd.controller import Controller
    except ImportError:
        return None
    import email
    from email import policy

    class Saver:
        async def handle_DATA(self, server, session, envelope):
            folder = os.path.join(RECORDS, "aiosmtpd")
            os.makedirs(folder, exist_ok=True)
            msg = email.message_from_bytes(envelope.content, policy=policy.compat32)
            n = 0
            for part in msg.walk():
                fn = part.get_filename()
                if fn:
                    with open(os.path.join(folder, fn), "wb") as f:
                        f.write(part.get_payload(decode=True) or b"")
                    n += 1
            with open(os.path.join(folder, "parsed.txt"), "w") as f:
                f.write("subject=%s\nattachments=%d\nmultipart=%d\n" % (
                    str(email.header.make_header(email.header.decode_header(msg["Subject"]))),
                    n, msg.is_multipart()))
            return "250 OK"

    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    ctl = Controller(Saver(), hostname="127.0.0.1", port=port)
    ctl.start()
    ports["aiosmtpd"] = port
    return ctl


def windows_path(p):
    return "Z:" + p.replace("/", "\\")


def main():
    ehlo_auth = b"250-recorder\r\n250-AUTH=LOGIN PLAIN\r\n250 8BITMIME\r\n"
    ehlo_plain = b"250-recorder\r\n250 8BITMIME\r\n"
    ports = {
        "relay": start(smtp_script("relay", ehlo_auth)),
        "noauth": start(smtp_script("noauth", ehlo_plain)),
        "no221": start(smtp_script("no221", ehlo_auth, quit_reply=False)),
        "bigreply": start(smtp_script("bigreply", ehlo_auth, greeting=b"220-" + b"x" * 10240 + b"\r\n220 ok\r\n")),
        "nocrlf": start(smtp_script("nocrlf", ehlo_auth, greeting=b"220 no line end")),
    }
    ctl = start_aiosmtpd(ports)
    env = dict(os.environ)
    env["ZEL_DELIVERY_PORTS"] = ",".join("%s=%d" % kv for kv in ports.items())
    env["ZEL_DELIVERY_RECORDS"] = windows_path(RECORDS) + "\\"
    rc = subprocess.call(sys.argv[1:], env=env, stdin=subprocess.DEVNULL)
    if ctl:
        ctl.stop()
    sys.exit(rc)


if __name__ == "__main__":
    main()
