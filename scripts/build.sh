#!/usr/bin/env bash
# Configures and builds the given presets (default: both). A preset alone builds all of it
# (the benches excepted: they have their own targets); `<preset>:<target>[,<target>...]`
# builds only those targets of it, e.g. `win32:product`. A bench target first builds the
# libraries that only the benches link (`scripts/setup.sh --bench`).
set -euo pipefail
cd "$(dirname "$0")/.."
bench_libs() { ls third/win*/lib/libZydis.a third/win*/lib/libpng.a 2>/dev/null | tr '\n' ' ' || true; }
presets=("$@"); [ ${#presets[@]} -gt 0 ] || presets=(win32 win64)
for arg in "${presets[@]}"; do
  p=${arg%%:*}
  targets=()
  if [ "$p" != "$arg" ]; then
    IFS=, read -ra targets <<<"${arg#*:}"
  fi
  if [[ ",${targets[*]+${targets[*]}}," == *bench* ]]; then
    before=$(bench_libs)
    bash scripts/setup.sh --bench
    # The benches find their peers when the build is configured.
    [ "$(bench_libs)" = "$before" ] || rm -f "build/$p/build.ninja"
  fi
  [ -f "build/$p/build.ninja" ] || cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" ${targets[@]+--target "${targets[@]}"}
done
