#!/usr/bin/env bash
# Installs what is needed, builds both presets and runs the whole test suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh win32 win64
. scripts/wine-env.sh
zel_wine_prefix
zel_xvfb
# One Wine server and its system services for the whole run, started here with their
# output detached: a service started by a test program would inherit that program's
# output pipe and keep ctest waiting for it.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
"$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
# The same for the desktop's process, which the first test program that makes a window
# would otherwise start.
("$WINE64" explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
for _ in $(seq 50); do
  for pid in $(pgrep -f 'explorer.exe /desktop' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && break 2
  done
  sleep 0.1
done
rc=0
ctest --preset win64 "$@" || rc=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $rc
