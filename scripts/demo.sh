#!/usr/bin/env bash
# Builds the module and runs its main job: the demo host loads it, calls zelTraceProcess
# from a worker thread and prints the whole-process report. Where the machine runs 32-bit
# programs this is the product itself (the win32 build under 32-bit Wine); elsewhere the
# win64 build of the same sources under 64-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
bash scripts/build.sh win32 win64 >&2
. scripts/wine-env.sh
if zel_win32_runs; then
  zel_wine_prefix32
  cd build/win32/bin
  WINEPREFIX="$ZEL_WINEPREFIX32" WINEARCH=win32 "$WINE32" tracehost.exe vtxmod.dll
else
  echo "demo: this machine does not run 32-bit programs: the win64 build runs instead" >&2
  zel_wine_prefix
  cd build/win64/bin
  "$WINE64" tracehost.exe vtxmod.dll
fi
