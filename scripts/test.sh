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

# As many test programs at once as there are processors, at least 2 and at most 8, unless
# the arguments say how many: the programs that time windows on the screen need the
# processor when their windows paint.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -ge 2 ] || jobs=2
[ "$jobs" -le 8 ] || jobs=8

# The programs that show windows take turns on their Wine server's desktop, so a run on one
# server lasts at least as long as those programs one after another, and they wait more
# than they compute. So each width's tests run in lanes side by side (2, or 3 from 8
# processors; 2 also on 2 processors, where one lane spends half its time on that chain),
# each lane with its own Wine prefix and server and its own display; with 4 processors or
# more the widths run side by side too.
lanes=2
[ "$jobs" -ge 8 ] && lanes=3
[ "${ZEL_TEST_LANES:-}" != "" ] && lanes=$ZEL_TEST_LANES
widths=(win64)
[ "$win32" = yes ] && widths+=(win32)
side_by_side=no
if [ "$win32" = yes ] && [ "$jobs" -ge 4 ] && [ "${ZEL_TEST_WIDTHS_IN_TURN:-}" != 1 ]; then
  side_by_side=yes
fi

# lane_prefix <width> <lane>: the Wine prefix of a lane; the first lane's is the width's own.
lane_prefix() {
  local base=$WINEPREFIX
  [ "$1" = win32 ] && base=$ZEL_WINEPREFIX32
  if [ "$2" -eq 0 ]; then echo "$base"; else echo "${base%/}-lane$2"; fi
}
# lane_display <width> <lane>: the display number of a lane.
lane_display() {
  local w=0
  [ "$1" = win32 ] && w=1
  echo $((${ZEL_XVFB_DISPLAY:-87} + w + 2 * $2))
}
# prepare_prefix <width> <lane>: makes the lane's Wine prefix where it is missing.
prepare_prefix() {
  if [ "$1" = win64 ]; then
    WINEPREFIX=$(lane_prefix win64 "$2") zel_wine_prefix
  else
    ZEL_WINEPREFIX32=$(lane_prefix win32 "$2") zel_wine_prefix32
  fi
}

# The prefixes are made while the builds run.
(for w in "${widths[@]}"; do
   for k in $(seq 0 $((lanes - 1))); do prepare_prefix "$w" "$k"; done
 done) >/dev/null 2>&1 </dev/null &
prefixes=$!

# Only what runs is built: where the 32-bit run is skipped, the win32 build makes the
# product (the module, its host folder, the demo hosts), which the win64 run's checks read
# as data, and none of its test programs. The two builds run side by side (each one's last
# steps, the module's link and map, are single-threaded); the win32 build's output follows
# the win64 build's.
logs=$(mktemp -d "${TMPDIR:-/tmp}/zel-test.XXXXXX")
trap 'rm -rf "$logs"' EXIT
win32_target=win32:product
[ "$win32" = yes ] && win32_target=win32
(t=$(date +%s); bash scripts/build.sh "$win32_target" >"$logs/build32.log" 2>&1
 echo "$(($(date +%s) - t))" >"$logs/build32.time") &
build32=$!
t0=$(date +%s)
r64=0
bash scripts/build.sh win64 || r64=$?
builds=("win64 built in $(($(date +%s) - t0)) s")
r32=0
wait "$build32" || r32=$?
cat "$logs/build32.log"
what32=" (the product alone)"
[ "$win32" = yes ] && what32=""
builds+=("win32 built in $(cat "$logs/build32.time" 2>/dev/null || echo "?") s$what32, beside it")
[ "$r64" -eq 0 ] || { echo "test: the win64 build failed" >&2; exit "$r64"; }
[ "$r32" -eq 0 ] || { echo "test: the win32 build failed" >&2; exit "$r32"; }
t_built=$(date +%s)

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
      # under pipefail. A process gone since pgrep saw it is passed by quietly (its file's
      # error goes where the error output already points).
      tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -x "WINEPREFIX=$WINEPREFIX" >/dev/null && return 0
    done
    sleep 0.1
  done
}

# run_lane <preset> <wine loader> <name> [ctest arguments...]: one ctest run on the Wine
# server of WINEPREFIX and the display of DISPLAY; its output goes to $logs/<name>.log
# (shown as it runs when `show` is yes), its result to $logs/<name>.rc.
run_lane() {
  local preset=$1 wine=$2 name=$3 r=0
  shift 3
  start_wine "$wine"
  set +e
  if [ "$show" = yes ]; then
    ctest --preset "$preset" "$@" 2>&1 | tee "$logs/$name.log"
    r=${PIPESTATUS[0]}
  else
    ctest --preset "$preset" "$@" >"$logs/$name.log" 2>&1
    r=$?
  fi
  set -e
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  echo "$r" >"$logs/$name.rc"
}

# run_width <preset> <wine loader> [ctest arguments...]: the width's tests in its lanes;
# leaves the ctest output of all its lanes in $logs/<preset>.log, a summary line in
# $logs/<preset>.summary and the result in $logs/<preset>.rc.
run_width() {
  local preset=$1 wine=$2 t0 t1 k r=0 pids=() names=() passed=0 failed=0 total=0 line
  shift 2
  t0=$(date +%s)
  if [ "$lanes" -gt 1 ]; then
    python3 scripts/test-lanes.py "build/$preset" "$lanes" "$logs/$preset.lane"
  fi
  for k in $(seq 0 $((lanes - 1))); do
    names+=("$preset.$k")
    (
      if [ "$preset" = win32 ]; then
        export WINEPREFIX=$(lane_prefix win32 "$k") WINEARCH=win32
        export ZEL_WINEPREFIX32=$WINEPREFIX
      else
        export WINEPREFIX=$(lane_prefix win64 "$k")
        export ZEL_WINEPREFIX=$WINEPREFIX
      fi
      export ZEL_XVFB_DISPLAY=$(lane_display "$preset" "$k")
      unset DISPLAY
      # A display that the lane starts is stopped when its run ends; one that was there
      # before is left as it was.
      own_display=no
      DISPLAY=:$ZEL_XVFB_DISPLAY xdpyinfo >/dev/null 2>&1 || own_display=yes
      zel_xvfb
      if [ "$lanes" -gt 1 ]; then
        run_lane "$preset" "$wine" "$preset.$k" -I "$logs/$preset.lane$k" "$@"
      else
        run_lane "$preset" "$wine" "$preset.$k" "$@"
      fi
      [ "$own_display" = no ] || pkill -f "^Xvfb :$ZEL_XVFB_DISPLAY " || true
    ) &
    pids+=($!)
  done
  for k in "${pids[@]}"; do wait "$k" || true; done
  t1=$(date +%s)
  : >"$logs/$preset.log"
  for k in "${names[@]}"; do
    [ "$show" = yes ] || cat "$logs/$k.log" >>"$logs/$preset.log"
    [ "$(cat "$logs/$k.rc" 2>/dev/null || echo 1)" -eq 0 ] || r=1
    line=$(grep -aE '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$k.log" | tail -1 || true)
    if [ -n "$line" ]; then
      failed=$((failed + $(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')))
      total=$((total + $(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')))
    fi
  done
  if [ "$total" -gt 0 ]; then
    passed=$(( (total - failed) * 100 / total ))
    echo "$preset ran in $((t1 - t0)) s ($lanes lane(s)): $passed% tests passed, $failed tests failed out of $total" >"$logs/$preset.summary"
  else
    echo "$preset ran in $((t1 - t0)) s: no test ran" >"$logs/$preset.summary"
  fi
  echo "$r" >"$logs/$preset.rc"
}

# args_for <count>: the ctest arguments in $args, with -j count unless they say how many.
args=("$@")
args_for() {
  case " ${args[*]} " in
    *" -j"*|*" --parallel"*) run_args=("${args[@]}") ;;
    *) run_args=(-j "$1" "${args[@]}") ;;
  esac
}

wait "$prefixes" || true
# The processors are shared between the runs that go side by side.
runs=$lanes
[ "$side_by_side" = yes ] && runs=$((lanes * 2))
per=$((jobs / runs))
[ "$per" -ge 2 ] || per=2
args_for "$per"
show=no
[ "$runs" -eq 1 ] && show=yes
if [ "$side_by_side" = yes ]; then
  (run_width win64 "$WINE64" "${run_args[@]}") &
  w64=$!
  (run_width win32 "$WINE32" "${run_args[@]}") &
  w32=$!
  wait "$w64" || true
  wait "$w32" || true
else
  (run_width win64 "$WINE64" "${run_args[@]}") || true
  if [ "$win32" = yes ]; then
    (run_width win32 "$WINE32" "${run_args[@]}") || true
  fi
fi
[ "$show" = yes ] || for w in "${widths[@]}"; do cat "$logs/$w.log"; done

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
