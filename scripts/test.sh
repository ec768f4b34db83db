#!/usr/bin/env bash
# Installs what is needed, builds both presets and runs the whole test suite under Wine:
# the win64 build under 64-bit Wine, then, where the machine runs 32-bit programs, the
# win32 build (the product's own width) under 32-bit Wine. Extra arguments go to ctest in
# both runs. Ends with a note of which widths ran.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh win32 win64
. scripts/wine-env.sh
zel_xvfb

logs=$(mktemp -d "${TMPDIR:-/tmp}/zel-test.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# One Wine server and its system services for a whole run, started here with their
# output detached: a service started by a test program would inherit that program's
# output pipe and keep ctest waiting for it. The same for the desktop's process, which
# the first test program that makes a window would otherwise start.
start_wine() {  # start_wine <wine loader>
  local wine=$1
  /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  ("$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
  for _ in $(seq 50); do
    for pid in $(pgrep -f 'explorer.exe /desktop' || true); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && return 0
    done
    sleep 0.1
  done
}

summary=()
rc=0
run_width() {  # run_width <preset> <wine loader> [ctest arguments...]
  local preset=$1 wine=$2 t0 t1 r=0 counts
  shift 2
  start_wine "$wine"
  t0=$(date +%s)
  set +e
  ctest --preset "$preset" "$@" 2>&1 | tee "$logs/$preset.log"
  r=${PIPESTATUS[0]}
  set -e
  t1=$(date +%s)
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  counts=$(grep -aE '^[0-9]+% tests passed' "$logs/$preset.log" | tail -1 || true)
  [ -n "$counts" ] || counts="no test ran"
  summary+=("$preset ran in $((t1 - t0)) s: $counts")
  [ "$r" -eq 0 ] || rc=$r
}

# As many test programs at once as there are processors, at least 2 and at most 8, unless
# the arguments say how many: the programs that time windows on the screen need the
# processor when their windows paint.
args=("$@")
case " $* " in
  *" -j"*|*" --parallel"*) ;;
  *) jobs=$(nproc 2>/dev/null || echo 2); [ "$jobs" -ge 2 ] || jobs=2; [ "$jobs" -le 8 ] || jobs=8
     args=(-j "$jobs" "${args[@]}") ;;
esac

zel_wine_prefix
run_width win64 "$WINE64" "${args[@]}"

if zel_win32_runs; then
  zel_wine_prefix32
  export WINEPREFIX="$ZEL_WINEPREFIX32" WINEARCH=win32
  run_width win32 "$WINE32" "${args[@]}"
elif ! zel_runs_i386; then
  summary+=("win32 skipped: this machine does not run 32-bit programs")
else
  summary+=("win32 skipped: 32-bit Wine (wine32:i386) is not installed")
fi

echo
echo "test: widths run"
for line in "${summary[@]}"; do echo "  $line"; done
exit $rc
