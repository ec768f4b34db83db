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
import time

RECORDS = tempfile.mkdtemp(prefix="zel-delivery-")


def write_whole(path, text):
    """Writes a record that tests poll for: it appears under its name only when whole."""
    with open(path + ".part", "w") as f:
        f.write(text)
    os.replace(path + ".part", path)


class Conversation:
    def __init__(self, handler, name):
        self.h = handler
        self.sock = handler.request
        self.sock.settimeout(20)
        self.buf = b""
        if callable(name):
            name = name()
        self.path = os.path.join(RECORDS, name + ".txt")
        self.out = open(self.path + ".part", "wb")

    def close(self):
        self.out.close()
        os.replace(self.path + ".part", self.path)

    def send(self, data):
        self.out.flush()
        self.sock.sendall(data)

    def trickle(self, data):
        """Sends data one byte every 2 s: at most 30 bytes, then the connection ends."""
        self.out.flush()
        for b in data[:30]:
            self.sock.sendall(bytes([b]))
            time.sleep(2)
        raise OSError("trickled")

    def stop_reading(self):
        """Takes nothing more from the client for 45 s, then the connection ends."""
        self.out.flush()
        time.sleep(45)
        raise OSError("stopped reading")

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


def smtp_script(name, ehlo, quit_reply=True, greeting=b"220 recorder ready\r\n", hostile=None, login=None):
    """hostile: "greeting" trickles the greeting, "dataend" the reply to the data end;
    "data" stops reading once DATA was accepted. login: (account, password) that AUTH
    LOGIN must give before MAIL FROM is taken."""
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            c = Conversation(self, name)
            authenticated = login is None
            try:
                if hostile == "greeting":
                    c.trickle(greeting)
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
                        account = c.read_until(b"\r\n")
                        c.send(b"334 UGFzc3dvcmQ6\r\n")
                        password = c.read_until(b"\r\n")
                        if login is None or (decoded(account), decoded(password)) == login:
                            authenticated = True
                            c.send(b"235 accepted\r\n")
                        else:
                            c.send(b"535 authentication failed\r\n")
                    elif cmd.startswith(b"MAIL") and not authenticated:
                        c.send(b"530 authentication required\r\n")
                    elif cmd.startswith(b"RCPT") and b"REFUSE" in cmd:
                        c.send(b"550 no such user\r\n")
                    elif cmd == b"DATA":
                        c.send(b"354 go ahead\r\n")
                        if hostile == "data":
                            c.stop_reading()
                        if c.read_until(b"\r\n.\r\n") is None:
                            return
                        if hostile == "dataend":
                            c.trickle(b"250 queued, slowly\r\n")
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


def decoded(line):
    """The text of a Base64 line, or None."""
    import base64
    import binascii
    try:
        return base64.b64decode(line.strip(), validate=True).decode("latin-1")
    except (binascii.Error, ValueError, TypeError, AttributeError):
        return None


def http_script(name, reply, login=None):
    """Reads one request (head and Content-Length bytes), records it and checks the
    multipart body; then answers with reply (bytes, or a function of the request path).
    login: (account, password) that the Basic authorisation must give, else 401."""
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            c = Conversation(self, name)
            check = None
            try:
                head = c.read_until(b"\r\n\r\n")
                if head is None:
                    return
                lines = head.split(b"\r\n")
                length = 0
                for l in lines:
                    if l.lower().startswith(b"content-length:"):
                        length = int(l.split(b":", 1)[1])
                if reply == b"deaf":
                    c.stop_reading()
                body = c.buf
                c.sock.settimeout(1.0)
                try:
                    while True:
                        chunk = c.sock.recv(65536)
                        if not chunk:
                            break
                        c.out.write(chunk)
                        body += chunk
                        if len(body) >= length:
                            # Anything beyond the length would come at once.
                            c.sock.settimeout(0.3)
                except socket.timeout:
                    pass
                check = check_multipart(head, body, length)
                data = reply(lines[0]) if callable(reply) else reply
                if login is not None:
                    given = None
                    for l in lines:
                        if l.lower().startswith(b"authorization: basic "):
                            given = decoded(l[len(b"authorization: basic "):])
                    if given != "%s:%s" % login:
                        data = b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"
                if data == b"never":
                    for _ in range(40):
                        c.send(b"HTTP/1.1 100 " + b"x" * 4096)
                        time.sleep(0.05)
                else:
                    c.send(data)
            except OSError:
                pass
            finally:
                c.close()
            # The check comes last: a test that sees it finds the request in place.
            if check is not None:
                write_whole(os.path.join(RECORDS, name + ".check"), check)
    return Handler


def check_multipart(head, body, length):
    import email
    from email import policy
    out = "length=%d got=%d\n" % (length, len(body))
    ctype = b""
    for l in head.split(b"\r\n"):
        if l.lower().startswith(b"content-type:"):
            ctype = l.split(b":", 1)[1].strip()
    msg = email.message_from_bytes(b"Content-Type: " + ctype + b"\r\n" + body, policy=policy.compat32)
    if msg.is_multipart():
        for part in msg.get_payload():
            disp = part.get("Content-Disposition", "")
            payload = part.get_payload(decode=True) or b""
            fn = part.get_filename()
            pname = part.get_param("name", header="content-disposition")
            if fn:
                out += "file %s %s %d\n" % (pname, fn, len(payload))
                with open(os.path.join(RECORDS, "upload-" + fn), "wb") as f:
                    f.write(payload)
            else:
                out += "field %s=%s\n" % (pname, payload.decode("latin-1"))
    return out


def redirect(request_line):
    # "POST /302/<target> HTTP/1.1": the target, unquoted, is the Location.
    from urllib.parse import unquote
    path = request_line.split(b" ")[1].decode("latin-1")
    at = path.find("/302/")
    if at < 0:
        return b"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"
    return ("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % unquote(path[at + 5:])).encode("latin-1")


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
            write_whole(os.path.join(folder, "parsed.txt"), "subject=%s\nattachments=%d\nmultipart=%d\n" % (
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
        "slowgreeting": start(smtp_script("slowgreeting", ehlo_auth, hostile="greeting")),
        "slowdataend": start(smtp_script("slowdataend", ehlo_auth, hostile="dataend")),
        "deafdata": start(smtp_script("deafdata", ehlo_auth, hostile="data")),
        "authrelay": start(smtp_script("authrelay", ehlo_auth, login=("reporter@x.test", "c0rrect horse!"))),
        "authempty": start(smtp_script("authempty", ehlo_auth, login=("reporter@x.test", ""))),
        "authnoname": start(smtp_script("authnoname", ehlo_auth, login=("", "s3cret"))),
    }
    ports.update({
        "http200": start(http_script("http200", b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")),
        "http100": start(http_script("http100", b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n")),
        "http302": start(http_script("http302", redirect)),
        "http500": start(http_script("http500", b"HTTP/1.1 500 Oops\r\n\r\n")),
        "httpnever": start(http_script("httpnever", b"never")),
        "httpdeaf": start(http_script("httpdeaf", b"deaf")),
        "proxy": start(http_script("proxy", b"HTTP/1.1 200 OK\r\n\r\n")),
        "httpauth": start(http_script("httpauth", b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                                      login=("uploader", "up & away, 2026"))),
    })
    ctl = start_aiosmtpd(ports)
    env = dict(os.environ)
    env["ZEL_DELIVERY_PORTS"] = ",".join("%s=%d" % kv for kv in ports.items())
    env["ZEL_DELIVERY_RECORDS"] = windows_path(RECORDS) + "\\"
    rc = subprocess.call(sys.argv[1:], env=env, stdin=subprocess.DEVNULL)
    # Every zip that reached a recorder must pass unzip's own test.
    for fn in sorted(os.listdir(RECORDS)):
        if fn.lower().endswith(".zip"):
            t = subprocess.run(["unzip", "-t", os.path.join(RECORDS, fn)], capture_output=True, text=True)
            print("unzip -t %s: %s" % (fn, t.stdout.strip().splitlines()[-1] if t.stdout.strip() else t.stderr))
            if t.returncode != 0:
                rc = rc or 1
    if ctl:
        ctl.stop()
    import shutil
    shutil.rmtree(RECORDS, ignore_errors=True)
    sys.exit(rc)


if __name__ == "__main__":
    main()
