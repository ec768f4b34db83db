#!/usr/bin/env bash
# Installs what is needed, builds both presets and runs the whole test suite under Wine:
# the win64 build under 64-bit Wine, then, where the machine runs 32-bit programs, the
# win32 build (the product's own width) under 32-bit Wine. Extra arguments go to ctest in
# both runs. Ends with a note of which widths ran and how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
t_start=$(date +%s)
bash scripts/setup.sh
t_setup=$(date +%s)
. scripts/wine-env.sh

summary=()
win32=no
if zel_win32_runs; then
  win32=yes
elif ! zel_runs_i386; then
  summary+=("win32 skipped: this machine does not run 32-bit programs")
else
  summary+=("win32 skipped: 32-bit Wine (wine32:i386) is not installed")
fi

# Only what runs is built: where the 32-bit run is skipped, the win32 build makes the
# product (the module, its host folder, the demo hosts), which the win64 run's checks read
# as data, and none of its test programs.
builds=()
if [ "$win32" = yes ]; then
  bash scripts/build.sh win32
  builds+=("win32 built in $(($(date +%s) - t_setup)) s")
else
  bash scripts/build.sh win32:product
  builds+=("win32 built in $(($(date +%s) - t_setup)) s (the product alone)")
fi
t0=$(date +%s)
bash scripts/build.sh win64
t_built=$(date +%s)
builds+=("win64 built in $((t_built - t0)) s")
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
      # grep reads to the end: quitting at the match would end tr by SIGPIPE, a failure
      # under pipefail.
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -x "WINEPREFIX=$WINEPREFIX" >/dev/null && return 0
    done
    sleep 0.1
  done
}

# Each width's run leaves its ctest output, its summary line and its result in $logs.
run_width() {  # run_width <preset> <wine loader> [ctest arguments...]
  local preset=$1 wine=$2 t0 t1 r=0 counts
  shift 2
  start_wine "$wine"
  t0=$(date +%s)
  set +e
  if [ "$in_turn" = yes ]; then  # shown as it runs
    ctest --preset "$preset" "$@" 2>&1 | tee "$logs/$preset.log"
    r=${PIPESTATUS[0]}
  else
    ctest --preset "$preset" "$@" >"$logs/$preset.log" 2>&1
    r=$?
  fi
  set -e
  t1=$(date +%s)
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  counts=$(grep -aE '^[0-9]+% tests passed' "$logs/$preset.log" | tail -1 || true)
  [ -n "$counts" ] || counts="no test ran"
  echo "$preset ran in $((t1 - t0)) s: $counts" >"$logs/$preset.summary"
  echo "$r" >"$logs/$preset.rc"
}

run_win64() {
  zel_wine_prefix
  run_width win64 "$WINE64" "$@"
}

run_win32() {
  zel_wine_prefix32
  export WINEPREFIX="$ZEL_WINEPREFIX32" WINEARCH=win32
  run_width win32 "$WINE32" "$@"
}

# As many test programs at once as there are processors, at least 2 and at most 8, unless
# the arguments say how many: the programs that time windows on the screen need the
# processor when their windows paint.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -ge 2 ] || jobs=2
[ "$jobs" -le 8 ] || jobs=8
# args_for <count>: the ctest arguments in $args, with -j count unless they say how many.
args=("$@")
args_for() {
  case " ${args[*]} " in
    *" -j"*|*" --parallel"*) run_args=("${args[@]}") ;;
    *) run_args=(-j "$1" "${args[@]}") ;;
  esac
}

in_turn=no

# The programs that show windows take turns on their Wine server's desktop, so a width's
# run lasts about as long as those programs one after another. With 4 processors or more
# and displays of our own, the two widths run side by side, each with its own Wine server
# and display and half the processors; their outputs follow each other at the end.
if [ "$win32" = yes ] && [ "$jobs" -ge 4 ] && [ "$DISPLAY" = ":${ZEL_XVFB_DISPLAY:-87}" ] &&
   [ "${ZEL_TEST_WIDTHS_IN_TURN:-}" != 1 ]; then
  args_for $((jobs / 2))
  (run_win64 "${run_args[@]}") &
  w64=$!
  (export ZEL_XVFB_DISPLAY=$((${ZEL_XVFB_DISPLAY:-87} + 1)); unset DISPLAY; zel_xvfb
   run_win32 "${run_args[@]}") &
  w32=$!
  wait "$w64" || true
  wait "$w32" || true
  cat "$logs/win64.log" "$logs/win32.log"
  widths=(win64 win32)
else
  args_for "$jobs"
  in_turn=yes
  (run_win64 "${run_args[@]}") || true
  widths=(win64)
  if [ "$win32" = yes ]; then
    (run_win32 "${run_args[@]}") || true
    widths+=(win32)
  fi
fi

rc=0
lines=()
for w in "${widths[@]}"; do
  lines+=("$(cat "$logs/$w.summary" 2>/dev/null || echo "$w did not end")")
  r=$(cat "$logs/$w.rc" 2>/dev/null || echo 1)
  [ "$r" -eq 0 ] || rc=$r
done
t_end=$(date +%s)
echo
echo "test: widths run"
for line in "${lines[@]}" "${summary[@]}"; do echo "  $line"; done
echo "test: $((t_end - t_start)) s in all: setup $((t_setup - t_start)) s, builds $((t_built - t_setup)) s, tests $((t_end - t_built)) s"
for line in "${builds[@]}"; do echo "  $line"; done
exit $rc
