#!/usr/bin/env bash
# E-mail dispatch benchmark: starts an aiosmtpd STARTTLS server, a minimal SMTP sink and a
# loopback runner for Debian's curl tool, then runs bench/email_bench.cpp under Wine (both
# sides in one run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
bash scripts/build.sh win64 >/dev/null
. scripts/wine-env.sh
zel_wine_prefix
state=$(mktemp -d /tmp/email-bench.XXXXXX)
runner_pid="" sink_pid=""
cleanup() {
  [ -n "$runner_pid" ] && kill "$runner_pid" 2>/dev/null || true
  [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null || true
  bash tests/base/smtp_servers.sh stop "$state" || true
  rm -rf "$state"
}
trap cleanup EXIT
bash tests/base/smtp_servers.sh start "$state" starttls >/dev/null
port=$(sed -n 's/^starttls=//p' "$state/servers.txt")
# A minimal SMTP sink: plain, no login, reads DATA as fast as the socket delivers.
/usr/bin/python3 - "$state" <<'EOP' >"$state/sink.log" 2>&1 &
import socket, sys, threading
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(4)
srv.settimeout(1800)
with open(sys.argv[1] + "/sink.port", "w") as f:
    f.write(str(srv.getsockname()[1]))
def serve(c):
    with c:
        c.settimeout(120)
        f = c.makefile("rb")
        c.sendall(b"220 sink\r\n")
        while True:
            line = f.readline()
            verb = line[:4].upper()
            if not line or verb == b"QUIT":
                c.sendall(b"221 bye\r\n") if line else None
                return
            if verb in (b"EHLO", b"HELO"):
                c.sendall(b"250-sink\r\n250 SIZE 104857600\r\n")
            elif verb == b"DATA":
                c.sendall(b"354 go\r\n")
                while True:
                    data = f.readline()
                    if not data or data == b".\r\n":
                        break
                c.sendall(b"250 queued\r\n")
            else:
                c.sendall(b"250 ok\r\n")
while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
EOP
sink_pid=$!
for _ in $(seq 100); do [ -s "$state/sink.port" ] && break; sleep 0.1; done
sink=$(cat "$state/sink.port")
# The runner: one line in ("send": STARTTLS to aiosmtpd, "plain": to the sink), curl's exit
# code out, on 127.0.0.1 only.
/usr/bin/python3 - "$state" "$port" "$sink" <<'EOP' >"$state/runner.log" 2>&1 &
import socket, subprocess, sys
state, port, sink = sys.argv[1], sys.argv[2], sys.argv[3]
common = ["curl", "-s", "-S", "--mail-from", "fulano@empresa.com.br", "--mail-rcpt", "destino@cliente.com.br",
          "-T", state + "/bench-message.eml", "--max-time", "120"]
cmds = {b"send": common + ["--url", "smtp://localhost:%s" % port, "--ssl-reqd",
                           "--cacert", state + "/trusted.pem", "-u", "fulano@empresa.com.br:segredo"],
        b"plain": common + ["--url", "smtp://127.0.0.1:%s" % sink]}
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(4)
with open(state + "/runner.port", "w") as f:
    f.write(str(srv.getsockname()[1]))
srv.settimeout(1800)
while True:
    conn, _ = srv.accept()
    with conn:
        line = conn.recv(64).strip()
        if line not in cmds:
            break
        rc = subprocess.run(cmds[line], timeout=180).returncode
        conn.sendall(str(rc).encode() + b"\n")
EOP
runner_pid=$!
for _ in $(seq 100); do [ -s "$state/runner.port" ] && break; sleep 0.1; done
timeout 600 "$WINE64" build/win64/bin/email_bench.exe "$state" "$(cat "$state/runner.port")" "$sink"
