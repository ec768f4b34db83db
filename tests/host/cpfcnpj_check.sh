#!/usr/bin/env bash
# CPF and CNPJ check digits under Wine against Debian's python3-stdnum (br.cpf, br.cnpj):
# 10,000 valid numbers of each kind and 10,000 of each with one digit changed. Numbers of
# one repeated digit are left out (both sides accept them, by different rules).
set -euo pipefail
: "${ZEL_SOURCE_DIR:?}" "${ZEL_BINARY_DIR:?}"
. "$ZEL_SOURCE_DIR/scripts/wine-env.sh"
zel_wine_prefix

out="$ZEL_BINARY_DIR/testdata/cpfcnpj"
rm -rf "$out"
mkdir -p "$out"
/usr/bin/python3 - "$out/cases.txt" <<'PY'
import os, random, sys
from stdnum.br import cpf, cnpj
# ZEL_TEST_SEED replays a run; the seed is told before the cases are made.
seed = int(os.environ.get("ZEL_TEST_SEED") or random.SystemRandom().randrange(2 ** 32))
print("seed %d (replay: ZEL_TEST_SEED=%d)" % (seed, seed), file=sys.stderr, flush=True)
rnd = random.Random(seed)
lines = []
for mod, body in ((cpf, 9), (cnpj, 12)):
    made = 0
    while made < 10000:
        digits = "".join(rnd.choice("0123456789") for _ in range(body))
        calc = getattr(mod, "calc_check_digits", None) or getattr(mod, "_calc_check_digits")
        number = digits + calc(digits)
        if len(set(number)) == 1:
            continue
        pos = rnd.randrange(len(number))
        other = number[:pos] + rnd.choice([d for d in "0123456789" if d != number[pos]]) + number[pos + 1:]
        if len(set(other)) == 1:
            continue
        for n in (number, other):
            shown = mod.format(n) if rnd.random() < 0.5 else n
            lines.append("%s %d" % (shown.replace(" ", ""), 1 if mod.is_valid(n) else 0))
        made += 1
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
( cd "$ZEL_BINARY_DIR/bin" &&
  ZEL_CPF_CASES="Z:$out/cases.txt" \
    "$WINE64" base_cpfcnpj_test.exe --gtest_filter='CpfCnpjHost.*' ) >"$out/run.log" 2>&1 ||
  { cat "$out/run.log"; echo "check-digit test failed"; exit 1; }
grep -q '\[  PASSED  \] 1 test' "$out/run.log" || { cat "$out/run.log"; exit 1; }
grep -q 'SKIPPED' "$out/run.log" && { cat "$out/run.log"; echo "cases not read"; exit 1; }
echo "40000 numbers agree with python3-stdnum"
