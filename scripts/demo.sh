#!/usr/bin/env bash
# Builds the module and runs its main job: the demo host loads it, calls zelTraceProcess
# from a worker thread and prints the whole-process report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh win32 win64
. scripts/wine-env.sh
zel_wine_prefix
cd build/win64/bin
"$WINE64" tracehost.exe vtxmod.dll
