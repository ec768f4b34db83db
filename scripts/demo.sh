#!/usr/bin/env bash
# Builds the module and runs its main job: the demo host loads it, calls zelTraceProcess
# from a worker thread and prints the whole-process report. Then exception capture: a host
# loads a module whose reporter is switched on, a worker thread raises an exception, and
# the bug report file that results is printed. Last a host built from the module's host
# folder alone shows a data form with the published grid over the embedded engine (on an
# Xvfb display), catches the module's exceptions and prints the crash report's stack line
# of a fault inside the module. Where the machine runs 32-bit programs this is the product
# itself (the win32 build under 32-bit Wine); elsewhere the win64 build of the same sources
# under 64-bit Wine. Only that width is built, and of it only what runs here (the test
# command builds everything).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
. scripts/wine-env.sh
if zel_win32_runs; then
  preset=win32
else
  echo "demo: this machine does not run 32-bit programs: the win64 build runs instead" >&2
  preset=win64
fi
# The module, the two demo hosts, and the capture's host with its module whose reporter is on.
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >&2
cmake --build --preset "$preset" --target vtxmod tracehost datahost zelcap_host zelcap_active >&2
# The programs write Windows-1252 (the system's texts are Portuguese): shown in the
# terminal's character set, UTF-8 unless the locale names another.
charset=$(locale charmap 2>/dev/null || true)
case "$charset" in ""|ANSI_X3.4-1968|ASCII|US-ASCII|POSIX) charset=UTF-8 ;; esac
shown() { iconv -c -f WINDOWS-1252 -t "$charset//TRANSLIT" || true; }
# The display first: Wine's processes of the prefix take it when they start, and the data
# form's windows need it.
zel_xvfb
if [ "$preset" = win32 ]; then
  zel_wine_prefix32
  run() { WINEPREFIX="$ZEL_WINEPREFIX32" WINEARCH=win32 "$WINE32" "$@"; }
else
  zel_wine_prefix
  run() { "$WINE64" "$@"; }
fi
cd "build/$preset/bin"
run tracehost.exe vtxmod.dll | shown
echo
echo "== exception capture: a worker thread raises; the bug report file demo-bugreport.txt:"
rm -f demo-bugreport.txt
run zelcap_host.exe zelcap_active.dll workeronly demo-bugreport.txt >/dev/null
shown <demo-bugreport.txt
echo
echo "== a data form through the module: datahost with its database datahost.db beside it:"
rm -f datahost.db datahost.grid.png
run datahost.exe datahost.db datahost.grid.png | shown
