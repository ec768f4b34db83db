#!/usr/bin/env bash
# Installs what is needed, builds both presets and runs the whole test suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh win32 win64
. scripts/wine-env.sh
zel_wine_prefix
zel_xvfb
/usr/lib/wine/wineserver -p 60 || true
ctest --preset win64 "$@"
