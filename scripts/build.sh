#!/usr/bin/env bash
# Configures and builds the given presets (default: both). A preset alone builds all of it
# (the benches excepted: they have their own targets); `<preset>:<target>[,<target>...]`
# builds only those targets of it, e.g. `win32:product`.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@"); [ ${#presets[@]} -gt 0 ] || presets=(win32 win64)
for arg in "${presets[@]}"; do
  p=${arg%%:*}
  targets=()
  if [ "$p" != "$arg" ]; then
    IFS=, read -ra targets <<<"${arg#*:}"
  fi
  [ -f "build/$p/build.ninja" ] || cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" ${targets[@]+--target "${targets[@]}"}
done
