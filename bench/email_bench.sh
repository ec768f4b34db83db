#!/usr/bin/env bash
# E-mail dispatch benchmark: starts an aiosmtpd STARTTLS server and a loopback runner for
# Debian's curl tool, then runs bench/email_bench.cpp under Wine (both sides in one run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
bash scripts/build.sh win64 >/dev/null
. scripts/wine-env.sh
zel_wine_prefix
state=$(mktemp -d /tmp/email-bench.XXXXXX)
runner_pid=""
cleanup() {
  [ -n "$runner_pid" ] && kill "$runner_pid" 2>/dev/null || true
  bash tests/base/smtp_servers.sh stop "$state" || true
  rm -rf "$state"
}
trap cleanup EXIT
[ -n "${ZEL_BENCH_KEEP:-}" ] && trap - EXIT
bash tests/base/smtp_servers.sh start "$state" starttls >/dev/null
port=$(sed -n 's/^starttls=//p' "$state/servers.txt")
# The runner: one "send" line in, curl's exit code out, on 127.0.0.1 only.
/usr/bin/python3 - "$state" "$port" <<'EOP' >"$state/runner.log" 2>&1 &
import socket, subprocess, sys
state, port = sys.argv[1], sys.argv[2]
cmd = ["curl", "-s", "-S", "--url", "smtp://localhost:%s" % port, "--ssl-reqd",
       "--cacert", state + "/trusted.pem", "-u", "fulano@empresa.com.br:segredo",
       "--mail-from", "fulano@empresa.com.br", "--mail-rcpt", "destino@cliente.com.br",
       "-T", state + "/bench-message.eml", "--max-time", "120"]
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(4)
with open(state + "/runner.port", "w") as f:
    f.write(str(srv.getsockname()[1]))
srv.settimeout(1800)
while True:
    conn, _ = srv.accept()
    with conn:
        line = conn.recv(64)
        if not line.startswith(b"send"):
            break
        rc = subprocess.run(cmd, timeout=180).returncode
        conn.sendall(str(rc).encode() + b"\n")
EOP
runner_pid=$!
for _ in $(seq 100); do [ -s "$state/runner.port" ] && break; sleep 0.1; done
timeout 600 "$WINE64" build/win64/bin/email_bench.exe "$state" "$(cat "$state/runner.port")"
