#!/usr/bin/env bash
# Starts or stops the loopback SMTP servers of the e-mail tests (smtp_servers.py).
#   smtp_servers.sh start STATE_DIR [NAME ...]   returns once every server listens
#   smtp_servers.sh stop STATE_DIR
set -euo pipefail
cmd=$1 state=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
stop() {
  [ -f "$state/pid" ] || return 0
  local pid
  pid=$(cat "$state/pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$state/pid"
}
case $cmd in
  start)
    stop
    rm -rf "$state"
    mkdir -p "$state"
    # Detached from the caller's output, so that ctest does not wait for it.
    setsid /usr/bin/python3 "$here/smtp_servers.py" "$state" "$@" </dev/null >"$state/server.log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 300); do
      [ -f "$state/servers.txt" ] && { cat "$state/servers.txt"; exit 0; }
      kill -0 "$(cat "$state/pid")" 2>/dev/null || break
      sleep 0.1
    done
    echo "SMTP servers did not start:"; cat "$state/server.log"; stop; exit 1 ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE_DIR [NAME ...]"; exit 2 ;;
esac
