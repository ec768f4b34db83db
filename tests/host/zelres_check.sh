#!/usr/bin/env bash
# The form-stream writer: exact bytes for each value type, nested objects, and refusal of
# malformed text.
set -euo pipefail
tool="$ZEL_SOURCE_DIR/tools/zelres.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/in.txt" <<'TEXT'
// comment line
object zelExcept: TZelExcept
  Off = False
  On = True
  Small = -5
  Mid = 1000
  Big = 100000
  Short = 'it''s' + #13#10 +
    'ok'
  Wide = W'A' + #231
  Euro = #8364
  Greek = #937
  Huge = 5000000000
  Align = alClient
  Nothing = nil
  Anchors = [akLeft, akTop]
  Empty = []
  Items = (
    'one'
    'two' + 'x'
    3)
  Data = {
    0102
    FF}
  object Child: TChild
    Caption = 'x'
  end
end
TEXT
/usr/bin/python3 "$tool" "$work/in.txt" "$work/out.bin"
want="54504630"                              # TPF0
want+="0a545a656c457863657074"                # class TZelExcept
want+="097a656c457863657074"                  # name zelExcept
want+="034f666608"                            # Off: type 8
want+="024f6e09"                              # On: type 9
want+="05536d616c6c02fb"                      # Small: type 2, -5
want+="034d696403e803"                        # Mid: type 3, 1000
want+="0342696704a0860100"                    # Big: type 4, 100000
want+="0553686f72740608697427730d0a6f6b"      # Short: type 6, "it's" CR LF "ok"
want+="045769646512020000004100e700"        # Wide: type 18, 2 characters
want+="044575726f060180"                      # Euro: fits code page 1252 -> 0x80
want+="05477265656b1201000000a903"            # Greek omega: type 18
want+="04487567651000f2052a01000000"          # Huge: type 16, 64 bits
want+="05416c69676e0708616c436c69656e74"      # Align: identifier
want+="074e6f7468696e670d"                    # Nothing: nil
want+="07416e63686f72730b06616b4c65667405616b546f7000"  # Anchors: set
want+="05456d7074790b00"                      # Empty: empty set
want+="054974656d730106036f6e65060474776f78020300"  # Items: list
want+="0444617461 0a 03000000 0102ff"         # Data: binary
want+="0006544368696c64054368696c64"          # end of properties; child object
want+="0743617074696f6e060178"                # Caption 'x'
want+="0000"                                  # child: end of properties, of children
want+="00"                                    # end of the root's children
want=$(printf '%s' "$want" | tr -d ' ')
hex=$(od -An -tx1 -v "$work/out.bin" | tr -d ' \n')
if [ "$hex" != "$want" ]; then
  echo "stream differs"; echo "got:  $hex"; echo "want: $want"; exit 1
fi

# Numbers with a decimal point or an exponent: ten-byte extended values (type 5), rounded
# to the nearest; dates and times are such numbers of days.
cat > "$work/real.txt" <<'TEXT'
object R: TRoot
  Time = 0.75
  Date = 45000.75
  Neg = -1.5E3
  Tenth = 0.1
  Zero = -0.0
  Two = 2.
  Tiny = 1e-4950
end
TEXT
/usr/bin/python3 "$tool" "$work/real.txt" "$work/real.bin"
want="54504630"; want+="0554526f6f740152"                   # TPF0, class TRoot, name R
want+="0454696d65 05 000000000000 00c0 fe3f"                # 0.75
want+="0444617465 05 00000000 00c0c8af 0e40"                # 45000.75
want+="034e6567 05 0000000000 0080bb 09c0"                  # -1500: the sign bit
want+="0554656e7468 05 cdcccccccccccccc fb3f"               # 0.1, last bit rounded up
want+="045a65726f 05 0000000000000000 0080"                 # -0: the sign alone
want+="0354776f 05 0000000000000080 0040"                   # 2
want+="0454696e79 05 0300000000000000 0000"                 # below the normal range
want+="0000"
want=$(printf '%s' "$want" | tr -d ' ')
hex=$(od -An -tx1 -v "$work/real.bin" | tr -d ' \n')
if [ "$hex" != "$want" ]; then
  echo "numbers differ"; echo "got:  $hex"; echo "want: $want"; exit 1
fi

# Collections as the designer writes them: type 14, each item a list of properties (1 ... 0),
# the whole ended by 0; "<>" is an empty one; an item may hold a collection of its own.
cat > "$work/coll.txt" <<'TEXT'
object S: TStatusBar
  Panels = <
    item
      Width = 120
    end
    item
      Text = 'x'
      Sub = <
        item
          A = 1
        end>
    end>
  None = <>
  Last = 1
end
TEXT
/usr/bin/python3 "$tool" "$work/coll.txt" "$work/coll.bin"
want="54504630"                              # TPF0
want+="0a5453746174757342617201 53"           # class TStatusBar, name S
want+="0650616e656c73 0e"                     # Panels: type 14
want+="01 05576964746802 78 00"               # item: Width = 120, end
want+="01 0454657874060178"                   # item: Text = 'x'
want+="03537562 0e 01 0141 0201 00 00"        # Sub: one item A = 1, end of Sub
want+="00 00"                                 # end of the item, of Panels
want+="044e6f6e65 0e 00"                      # None: empty collection
want+="044c617374 0201"                       # Last = 1
want+="00 00"                                 # end of properties, of children
want=$(printf '%s' "$want" | tr -d ' ')
hex=$(od -An -tx1 -v "$work/coll.bin" | tr -d ' \n')
if [ "$hex" != "$want" ]; then
  echo "collection differs"; echo "got:  $hex"; echo "want: $want"; exit 1
fi

# Malformed inputs are refused with an error and no output.
for bad in "object a: B\n  X = 'open\nend\n" "object a: B\n  X = 1\n" "  X = 1\n" "object a: B\n  X = 99999999999999999999\nend\n" "object a: B\n  X = (1\nend\n" "object a: B\n  X = {0}\nend\n" "object a: B\n  X = 1 2\nend\n" "object a: B\n  X = 1.5.3\nend\n" "object a: B\n  X = 1e5000\nend\n" "object a: B\n  X = 2.5x\nend\n" "object a: B\n  X = <\n    item\n    end\nend\n" "object a: B\n  item\nend\n" "object a: B\n  X = <\n    object c: D\n    end\n  end>\nend\n" "object a: B\n  end>\nend\n"; do
  printf "$bad" > "$work/bad.txt"
  rm -f "$work/bad.bin"
  if /usr/bin/python3 "$tool" "$work/bad.txt" "$work/bad.bin" 2>/dev/null; then
    echo "accepted: $bad"; exit 1
  fi
  [ ! -e "$work/bad.bin" ] || { echo "output left for: $bad"; exit 1; }
done
# Assistant pages: only the value types the assistant's reader knows pass; a text outside
# code page 1252 (type 18), 64-bit integers, lists, sets, binary data and nil are refused.
printf "object P: TNVForm\n  Message = 'caf\xc3\xa9 \xe2\x82\xac'\n  Timer = 100000\n  OnAction = unit.Name\n  Ok = True\nend\n" > "$work/page.txt"
/usr/bin/python3 "$tool" --assistant "$work/page.txt" "$work/page.bin"
for bad in "  X = W'a'" "  X = 0.75" "  X = #937" "  X = 5000000000" "  X = (1)" "  X = [a]" "  X = {01}" "  X = nil" "  X = <>"; do
  printf "object P: TNVForm\n$bad\nend\n" > "$work/bad.txt"
  rm -f "$work/bad.bin"
  if /usr/bin/python3 "$tool" --assistant "$work/bad.txt" "$work/bad.bin" 2>/dev/null; then
    echo "assistant page accepted: $bad"; exit 1
  fi
  [ ! -e "$work/bad.bin" ] || { echo "output left for: $bad"; exit 1; }
  /usr/bin/python3 "$tool" "$work/bad.txt" "$work/bad.bin"  # a component stream takes it
done

# Stored passwords: the forms that the fixtures hold are what the password command writes
# for their accounts and servers (the reporter's tests decipher the same texts).
stored() { grep -m1 "^  $2 = " "$ZEL_SOURCE_DIR/tests/fixtures/$1.zelres" | sed "s/^[^']*'//; s/'\$//"; }
check_password() {  # fixture key account server password
  local got want
  got=$(/usr/bin/python3 "$tool" password "$3" "$4" "$5" 2>/dev/null)
  want=$(stored "$1" "$2")
  [ -n "$want" ] && [ "$got" = "$want" ] || { echo "password for $3 at $4: got '$got', want '$want'"; exit 1; }
}
check_password passive SmtpPassword ann smtp.example.com 'open sesame 42'
check_password mail SmtpPassword reporter@x.test 127.0.0.1 'c0rrect horse!'
check_password mail HttpPassword uploader 127.0.0.1/upload 'up & away, 2026'
# Without the password argument the password is the first line of the input.
got=$(printf 'c0rrect horse!\nnext line\n' | /usr/bin/python3 "$tool" password reporter@x.test 127.0.0.1 2>/dev/null)
[ "$got" = "$(stored mail SmtpPassword)" ] || { echo "password from the input: got '$got'"; exit 1; }
# A tail shorter than a block is only Base64: the command says so.
note=$(/usr/bin/python3 "$tool" password ann host 'secret' 2>&1 >/dev/null)
case "$note" in *"last 6 character"*) ;; *) echo "no note for a short password: $note"; exit 1 ;; esac
# A password outside code page 1252, or a wrong argument count, is refused with no output.
for args in "ann host $(printf '\xe2\x86\x92')" "ann" "a b c d"; do
  if out=$(/usr/bin/python3 "$tool" password $args 2>/dev/null) || [ -n "$out" ]; then
    echo "password command accepted: $args"; exit 1
  fi
done
echo ok
