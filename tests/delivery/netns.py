#!/usr/bin/python3
"""Runs a delivery test program in a network namespace of its own, where it can use the
system resolver and the fixed ports of DNS and SMTP.

    unshare -rnm netns.py EMULATOR PROGRAM [ARGS...]

Inside: lo comes up, /etc/resolv.conf names 127.0.0.1, dnsmasq answers the mail zones
there, a hand-made responder (dnslib) on 127.0.0.2 gives the damaged replies, and the
SMTP recorder listens on 127.0.0.1:25. ZEL_DELIVERY_RECORDS names the record folder;
every conversation is kept as mx-<n>.txt.
"""
import os
import socketserver
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servers  # noqa: E402

from dnslib import DNSRecord, RR, QTYPE, MX, NS  # noqa: E402


def damaged_reply(data):
    """Replies of the hand-made responder, by the queried name."""
    q = DNSRecord.parse(data)
    name = str(q.q.qname).rstrip(".")
    head = bytearray(data[:12])
    head[2] |= 0x80  # response
    question = data[12:]
    if name == "ptr.test":
        # MX with the exchanger "mail" + a pointer to the question's name (offset 12).
        rdata = b"\x00\x0a\x04mail\xc0\x0c"
        record = b"\xc0\x0c\x00\x0f\x00\x01\x00\x00\x00\x3c" + len(rdata).to_bytes(2, "big") + rdata
        head[6:8] = (1).to_bytes(2, "big")
        return bytes(head) + question + record
    if name == "loop.test":
        at = 12 + len(question) + 12  # where the record's data name starts
        rdata = b"\x00\x0a" + bytes([0xC0 | (at >> 8), at & 0xFF])
        record = b"\xc0\x0c\x00\x0f\x00\x01\x00\x00\x00\x3c" + len(rdata).to_bytes(2, "big") + rdata
        head[6:8] = (1).to_bytes(2, "big")
        return bytes(head) + question + record
    if name == "trunc.test":
        rdata = b"\x00\x0a\x04mail\xc0\x0c"
        record = b"\xc0\x0c\x00\x0f\x00\x01\x00\x00\x00\x3c" + len(rdata).to_bytes(2, "big") + rdata
        head[6:8] = (3).to_bytes(2, "big")  # counts past the packet
        return bytes(head) + question + record[:9]
    if name == "wrongid.test":
        # First a reply with another id, which must be ignored, then the right one.
        other = bytearray(head)
        other[0:2] = b"\x12\x34"
        rdata = b"\x00\x0a\x05wrong\x00"
        rec = b"\xc0\x0c\x00\x0f\x00\x01\x00\x00\x00\x3c" + len(rdata).to_bytes(2, "big") + rdata
        other[6:8] = (1).to_bytes(2, "big")
        good = bytearray(head)
        good[6:8] = (1).to_bytes(2, "big")
        rdata2 = b"\x00\x0a\x05right\x00"
        rec2 = b"\xc0\x0c\x00\x0f\x00\x01\x00\x00\x00\x3c" + len(rdata2).to_bytes(2, "big") + rdata2
        return [bytes(other) + question + rec, bytes(good) + question + rec2]
    r = q.reply()
    r.header.rcode = 3
    return r.pack()


class Damaged(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        out = damaged_reply(data)
        for reply in (out if isinstance(out, list) else [out]):
            sock.sendto(reply, self.client_address)


def root_answers(data):
    """The two root servers on 127.0.0.3 and 127.0.0.4 delegate to 127.0.0.5, which
    names the zone's own server, which answers the MX query."""
    q = DNSRecord.parse(data)
    r = q.reply()
    name = str(q.q.qname).rstrip(".")
    if q.q.qtype == QTYPE.NS:
        r.add_auth(RR(name, QTYPE.NS, rdata=NS("ns.gamma.test"), ttl=60))
    elif q.q.qtype == QTYPE.MX:
        r.add_answer(RR(name, QTYPE.MX, rdata=MX("mx.gamma.test", 10), ttl=60))
    return r.pack()


class Roots(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        sock.sendto(root_answers(data), self.client_address)


def udp(address, handler):
    srv = socketserver.ThreadingUDPServer((address, 53), handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def wait_for_dns():
    import socket
    import time
    q = DNSRecord.question("alpha.test", "MX").pack()
    for _ in range(50):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(0.1)
        try:
            s.sendto(q, ("127.0.0.1", 53))
            s.recv(512)
            return
        except OSError:
            time.sleep(0.1)
        finally:
            s.close()
    raise SystemExit("dnsmasq did not start")


def main():
    subprocess.check_call(["ip", "link", "set", "lo", "up"])
    work = tempfile.mkdtemp(prefix="zel-netns-")
    resolv = os.path.join(work, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\n")
    subprocess.check_call(["mount", "--bind", resolv, "/etc/resolv.conf"])
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n127.0.0.3 a.root-servers.net\n127.0.0.4 b.root-servers.net\n"
                "127.0.0.5 ns.gamma.test\n127.0.0.1 mx.gamma.test\n")
    subprocess.check_call(["mount", "--bind", hosts, "/etc/hosts"])
    dnsmasq = subprocess.Popen([
        "dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts", "--bind-interfaces",
        "--listen-address=127.0.0.1", "--port=53", "--local=/test/", "--user=root", "--group=",
        "--pid-file=" + os.path.join(work, "dnsmasq.pid"),
        "--mx-host=alpha.test,mx.alpha.test,10", "--host-record=mx.alpha.test,127.0.0.1",
        "--mx-host=beta.test,mx.beta.test,10", "--host-record=mx.beta.test,127.0.0.1",
        "--mx-host=sub.beta.test,mx.sub.beta.test,10", "--host-record=mx.sub.beta.test,127.0.0.1",
    ])
    wait_for_dns()
    udp("127.0.0.2", Damaged)
    for a in ("127.0.0.3", "127.0.0.4", "127.0.0.5"):
        udp(a, Roots)

    counter = {"n": 0}
    lock = threading.Lock()

    def numbered():
        with lock:
            counter["n"] += 1
            return "mx-%d" % counter["n"]
    Numbered = servers.smtp_script(numbered, b"250-recorder\r\n250 8BITMIME\r\n")

    smtp = servers.Server(("127.0.0.1", 25), Numbered)
    threading.Thread(target=smtp.serve_forever, daemon=True).start()
    env = dict(os.environ)
    env["ZEL_DELIVERY_RECORDS"] = servers.windows_path(servers.RECORDS) + "\\"
    env["ZEL_NETNS"] = "1"
    # A Wine prefix of its own: its Wine server runs in this namespace, and the programs
    # outside keep theirs.
    # (Sockets are made by the Wine server, so it must be one started in here.) The 32-bit
    # run's emulator takes its prefix from ZEL_WINEPREFIX32.
    prefix = env.get("ZEL_WINEPREFIX") or os.path.expanduser("~/.cache/zel-wine64")
    env["ZEL_WINEPREFIX"] = env["WINEPREFIX"] = prefix.rstrip("/") + "-netns"
    prefix32 = env.get("ZEL_WINEPREFIX32") or os.path.expanduser("~/.cache/zel-wine32")
    env["ZEL_WINEPREFIX32"] = prefix32.rstrip("/") + "-netns"
    if "wine-run32" in os.path.basename(sys.argv[1]):
        env["WINEPREFIX"] = env["ZEL_WINEPREFIX32"]
        env["WINEARCH"] = "win32"
    wineserver = "/usr/lib/wine/wineserver"
    subprocess.Popen([wineserver, "-p"], env=env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait(30)
    # A new prefix is made here, then its copies of Wine's own files are linked to the
    # installed ones, as the scripts do for the other prefixes.
    if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
        subprocess.call([sys.argv[1], "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        share = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                             "scripts", "wine-share-dlls.py")
        subprocess.call([sys.executable, share, env["WINEPREFIX"]])
    try:
        rc = subprocess.call(sys.argv[1:], env=env, stdin=subprocess.DEVNULL)
    finally:
        subprocess.call([wineserver, "-k"], env=env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dnsmasq.terminate()
        try:
            dnsmasq.wait(5)
        except subprocess.TimeoutExpired:
            dnsmasq.kill()
        import shutil
        shutil.rmtree(servers.RECORDS, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(rc)


if __name__ == "__main__":
    main()
