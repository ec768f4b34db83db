#!/usr/bin/env bash
# The date-time picker's stepping keys (Up, Down, Home, End on every segment), run under this
# build's Wine (ZEL_WINE_RUN) on random values, minute intervals and date limits, against
# Python's datetime doing the same steps. The steps roll one part of the value: a day rolls
# within its month, a month within its year (the day clamped to the month's length), a year
# keeps month and day (29 February becomes 28), hours, minutes and seconds wrap; a step that
# leaves MinDate..MaxDate is not taken. ZEL_TEST_SEED replays a run.
set -euo pipefail
: "${ZEL_BINARY_DIR:?}" "${ZEL_WINE_RUN:?}"
out="$ZEL_BINARY_DIR/testdata/pickersteps"
rm -rf "$out"
mkdir -p "$out"
/usr/bin/python3 - "$out/cases.txt" <<'PY'
import calendar, datetime, os, random, sys

seed = int(os.environ.get("ZEL_TEST_SEED") or random.SystemRandom().randrange(2 ** 32))
print("seed %d (replay: ZEL_TEST_SEED=%d)" % (seed, seed), file=sys.stderr, flush=True)
rnd = random.Random(seed)

# Display formats and the part each of their segments holds, in text order.
FORMATS = {
    "dd/mm/yyyy hh:nn:ss": "DMYHNS",
    "yyyy/mm/dd hh:nn": "YMDHN",
    "d/m/yyyy h:n:s": "DMYHNS",
}


def last_day(y, m):
    return calendar.monthrange(y, m)[1]


def with_date(dt, y, m, d):
    """The value with another date, or None when that date does not exist."""
    if not 1 <= y <= 9999 or not 1 <= m <= 12:
        return None
    return dt.replace(year=y, month=m, day=min(d, last_day(y, m)))


def step(dt, part, key, interval, rounding, lo, hi):
    y, m, d = dt.year, dt.month, dt.day
    h, n, s = dt.hour, dt.minute, dt.second
    new = dt
    if part == "D":
        if key == "U":
            d = 1 if d == last_day(y, m) else d + 1
        elif key == "D":
            d = last_day(y, m) if d == 1 else d - 1
        elif key == "H":
            d = lo.day if lo and (lo.year, lo.month) == (y, m) else 1
        else:
            d = hi.day if hi and (hi.year, hi.month) == (y, m) else last_day(y, m)
        new = dt.replace(day=d)
    elif part == "M":
        if key == "U":
            m = 1 if m == 12 else m + 1
        elif key == "D":
            m = 12 if m == 1 else m - 1
        elif key == "H":
            m = lo.month + (1 if d < lo.day else 0) if lo and lo.year == y else 1
        else:
            m = hi.month - (1 if d > hi.day else 0) if hi and hi.year == y else 12
        new = with_date(dt, y, m, d)
    elif part == "Y":
        if key == "U":
            y += 1
        elif key == "D":
            y -= 1
        elif key == "H":
            y = lo.year + (1 if (m, d) < (lo.month, lo.day) else 0) if lo else y
        else:
            y = hi.year - (1 if (m, d) > (hi.month, hi.day) else 0) if hi else y
        new = with_date(dt, y, m, d)
    elif part == "H":
        h = {"U": (h + 1) % 24, "D": (h + 23) % 24, "H": 0, "E": 23}[key]
        new = dt.replace(hour=h)
    elif part == "N":
        if key == "U":
            n = (n + interval) % 60
            if rounding:
                n -= n % interval
        elif key == "D":
            if rounding and n % interval:
                n -= n % interval
            else:
                n = (n + 60 - interval) % 60
        else:
            n = 0 if key == "H" else 59
        new = dt.replace(minute=n)
    else:
        s = {"U": (s + 1) % 60, "D": (s + 59) % 60, "H": 0, "E": 59}[key]
        new = dt.replace(second=s)
    if new is None or (lo and new.date() < lo) or (hi and new.date() > hi):
        return dt
    return new


def random_date():
    kind = rnd.random()
    if kind < 0.05:
        return datetime.date(rnd.choice([1, 9999]), rnd.randint(1, 12), 1)
    y = rnd.choice([rnd.randint(1900, 2100), 2000, 2024, 1900, 2100])
    m = rnd.randint(1, 12)
    d = rnd.choice([rnd.randint(1, last_day(y, m)), last_day(y, m), 1])
    return datetime.date(y, m, d)


ZERO = datetime.datetime(1899, 12, 30)
lines = []
for _ in range(1200):
    fmt = rnd.choice(list(FORMATS))
    parts = FORMATS[fmt]
    day = random_date()
    dt = datetime.datetime(day.year, day.month, day.day, rnd.randint(0, 23), rnd.randint(0, 59),
                           rnd.randint(0, 59) if "S" in parts else 0)
    interval = rnd.choice([1, 1, 5, 7, 10, 15, 30])
    rounding = rnd.random() < 0.5
    lo = hi = None
    if 1900 <= day.year <= 2100:
        if rnd.random() < 0.4:
            lo = day - datetime.timedelta(days=rnd.randint(0, 400))
        if rnd.random() < 0.4:
            hi = day + datetime.timedelta(days=rnd.randint(0, 400))
        # A limit on 30 December 1899 is the date 0, which sets no limit.
        lo, hi = (None if x == ZERO.date() else x for x in (lo, hi))
    start = dt
    keys = []
    for _ in range(rnd.randint(1, 12)):
        # 30 December 1899 at midnight is the value 0, the picker's empty value: a step
        # from it starts from today, so the sequence ends there.
        if dt == ZERO:
            break
        seg = rnd.randrange(len(parts))
        key = rnd.choice("UUDDHE")
        keys.append("%d%s" % (seg + 1, key))
        dt = step(dt, parts[seg], key, interval, rounding, lo, hi)
    stamp = lambda x: "%04d%02d%02d" % (x.year, x.month, x.day) if x else "0"
    # format|start|interval|rounding|min|max|keys (segment and U, D, H or E)|expected
    clock = lambda x: "%02d%02d%02d" % (x.hour, x.minute, x.second)
    shown = "%04d-%02d-%02d %02d:%02d:%02d" % (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second)
    lines.append("|".join([fmt, stamp(start) + clock(start), str(interval), "1" if rounding else "0",
                           stamp(lo), stamp(hi), " ".join(keys), shown]))
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
cd "$ZEL_BINARY_DIR/bin"
rc=0
ZEL_PICKER_STEPS="Z:$out/cases.txt" timeout -s KILL 300 "$ZEL_WINE_RUN" kx_pickersegments_test.exe \
  --gtest_filter='PickerStepsHost.*' >"$out/run.log" 2>&1 || rc=$?
if [ "$rc" != 0 ] || ! grep -q '\[  PASSED  \] 1 test' "$out/run.log" || grep -q 'SKIPPED' "$out/run.log"; then
  tail -n 60 "$out/run.log"
  echo "picker steps disagree with Python's datetime (status $rc)"
  exit 1
fi
echo "1200 step sequences agree with Python's datetime"
