#!/usr/bin/env bash
# Builds the module and runs its main job: the demo host loads it, calls zelTraceProcess
# from a worker thread and prints the whole-process report. Then exception capture: a host
# loads a module whose reporter is switched on, a worker thread raises an exception, and
# the bug report file that results is printed. Last a host built from the module's host
# folder alone shows a data form over the embedded engine (on an Xvfb display), catches the
# module's exceptions and prints the crash report's stack line of a fault inside the
# module. Where the machine runs 32-bit programs this is the product itself (the win32
# build under 32-bit Wine); elsewhere the win64 build of the same sources under 64-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
bash scripts/build.sh win32 win64 >&2
. scripts/wine-env.sh
# The display first: Wine's processes of the prefix take it when they start, and the data
# form's windows need it.
zel_xvfb
if zel_win32_runs; then
  zel_wine_prefix32
  cd build/win32/bin
  run() { WINEPREFIX="$ZEL_WINEPREFIX32" WINEARCH=win32 "$WINE32" "$@"; }
else
  echo "demo: this machine does not run 32-bit programs: the win64 build runs instead" >&2
  zel_wine_prefix
  cd build/win64/bin
  run() { "$WINE64" "$@"; }
fi
run tracehost.exe vtxmod.dll
echo
echo "== exception capture: a worker thread raises; the bug report file demo-bugreport.txt:"
rm -f demo-bugreport.txt
run zelcap_host.exe zelcap_active.dll workeronly demo-bugreport.txt >/dev/null
cat demo-bugreport.txt
echo
echo "== a data form through the module: datahost with its database datahost.db beside it:"
rm -f datahost.db datahost.grid.png
run datahost.exe datahost.db datahost.grid.png
