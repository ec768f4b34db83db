/*
 * Searches, edits, compares, pads and formats 8-bit strings, and turns system error codes into
 * text. Public searches shift their 1-based range to 0-based and end in FindSubStrCore, which
 * ReplaceCore and the list lookup also use. Padded number texts are built as plain digits first
 * and then pass through PadText and PadToWidth. Comparisons without regard to case share the kFold
 * table. The only state that changes between calls is the decimal separator cached by
 * LocaleDecimalSeparator.
 */
#include "zelStrings.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace zel {

namespace {

// Case-folding table: "A"-"Z" and 0xC0-0xDE except 0xD7 move up by 0x20.
struct FoldTable {
  unsigned char map[256];
  constexpr FoldTable() : map{} {
    for (int c = 0; c < 256; ++c) {
      bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
      map[c] = static_cast<unsigned char>(upper ? c + 0x20 : c);
    }
  }
};
constexpr FoldTable kFold;

// Digit values read by number parsing; 0 for every other character.
struct DigitTable {
  unsigned char value[256];
  constexpr DigitTable() : value{} {
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<unsigned char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 10);
  }
};
constexpr DigitTable kDigits;

// The cast matters where char is signed: codes from 0x80 up would otherwise give a negative index.
inline unsigned char Fold(char c) { return kFold.map[static_cast<unsigned char>(c)]; }

bool SameAt(const char* a, const char* b, size_t n, bool ignoreCase) {
  if (!ignoreCase) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Converts the 1-based range of the public routines to the 0-based one of the cores;
// false when either end is 0 or below.
bool ZeroBasedRange(int from, int to, size_t& from0, size_t& to0) {
  // kLastPos needs no special case: it becomes 0x7FFFFFFE here and ClipRange later pulls it back
  // to the last possible place.
  if (from <= 0 || to <= 0) return false;
  from0 = size_t(from) - 1;
  to0 = size_t(to) - 1;
  return true;
}

// Clips [from, to] (either direction) to [0, last]; false when nothing is left.
bool ClipRange(size_t& from, size_t& to, size_t last) {
  // Only the end nearer to the start of the text decides whether anything is left; the other is
  // pulled back to last. With last 4, the backward range 9 to 4 becomes 4 to 4, which the callers
  // then run as a forward search of one place.
  if (from <= to) {
    if (from > last) return false;
    if (to > last) to = last;
  } else {
    if (to > last) return false;
    if (from > last) from = last;
  }
  return true;
}

int FindSubStr(const std::string& sub, const std::string& s, int from, int to, bool ignoreCase) {
  size_t f, t;
  if (sub.empty() || s.empty() || !ZeroBasedRange(from, to, f, t)) return 0;
  ptrdiff_t p = FindSubStrCore(sub.data(), sub.size(), s.data(), s.size(), f, t, ignoreCase);
  return p < 0 ? 0 : int(p + 1);
}

bool IsListItem(const std::string& list, const std::string& item, char separator,
                bool ignoreCase) {
  if (item.empty() || list.size() < item.size()) return false;
  // Takes each occurrence of item and accepts it only with a separator or an end of the list on
  // both sides. For "b" in "ab,b" the hit at 1 fails because "a" precedes it, and the hit at 3
  // succeeds. The next search starts one past the hit, so from never exceeds list.size() and the
  // direction stays forward.
  for (size_t from = 0;;) {
    ptrdiff_t p = FindSubStrCore(item.data(), item.size(), list.data(), list.size(), from,
                                 list.size(), ignoreCase);
    if (p < 0) return false;
    size_t end = size_t(p) + item.size();
    if ((p == 0 || list[size_t(p) - 1] == separator) &&
        (end == list.size() || list[end] == separator))
      return true;
    from = size_t(p) + 1;
  }
}

std::string UnsignedText(uint64_t value) {
  char buf[24];
  int n = 0;
  // Digits come out last first and are reversed below. Testing after the first round makes zero
  // give "0"; the longest 64-bit value has 20 digits, so the buffer suffices.
  do {
    buf[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  std::string s;
  s.reserve(size_t(n) + 1);
  while (n) s += buf[--n];
  return s;
}

std::string SignedText(int64_t value) {
  if (value >= 0) return UnsignedText(uint64_t(value));
  // Negating as unsigned also covers the lowest int64_t, whose positive counterpart does not fit
  // the signed type.
  return "-" + UnsignedText(0 - uint64_t(value));
}

bool IsHexDigitChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string HexPadded(const std::string& digits, int width, char fill) {
  // Here "$" is padded along with the digits, so the width grows by one to leave it uncounted,
  // except at INT32_MAX, where adding one would overflow. "1f" with width 4 and a blank gives "
  // $1f"; with fill "0" the other branch gives "$001f".
  if (width >= 0 && !IsHexDigitChar(fill)) {
    int w = width == INT32_MAX ? width : width + 1;
    return PadText("$" + digits, w, fill);
  }
  return "$" + PadText(digits, width, fill);
}

}  // namespace

// ---- Search ----

ptrdiff_t FindSubStrCore(const char* sub, size_t subLen, const char* s, size_t sLen,
                         size_t from, size_t to, bool ignoreCase) {
  if (!sub || !s) return -1;
  if (subLen == 0) subLen = std::strlen(sub);
  if (sLen == 0) sLen = std::strlen(s);
  // Must precede the subtraction in the next line, which would wrap if sub were longer than s.
  if (subLen == 0 || sLen == 0 || subLen > sLen) return -1;
  if (!ClipRange(from, to, sLen - subLen)) return -1;
  const unsigned char first = ignoreCase ? Fold(sub[0]) : static_cast<unsigned char>(sub[0]);
  // Compares the first character before calling SameAt for the rest, so most places are dismissed
  // cheaply. Clipping guarantees that subLen characters exist at every i tried.
  auto matches = [&](size_t i) {
    unsigned char c = ignoreCase ? Fold(s[i]) : static_cast<unsigned char>(s[i]);
    return c == first && SameAt(s + i + 1, sub + 1, subLen - 1, ignoreCase);
  };
  if (from <= to) {
    for (size_t i = from; i <= to; ++i)
      if (matches(i)) return ptrdiff_t(i);
  } else {
    // The comparison happens before the decrement, so the body runs from `from` down to and
    // including `to`, even when that is 0 and the index is unsigned.
    for (size_t i = from + 1; i-- > to;)
      if (matches(i)) return ptrdiff_t(i);
  }
  return -1;
}

int FindSubStrCase(const std::string& sub, const std::string& s, int from, int to) {
  return FindSubStr(sub, s, from, to, false);
}

int FindSubStrNoCase(const std::string& sub, const std::string& s, int from, int to) {
  return FindSubStr(sub, s, from, to, true);
}

int FindAnyOfChars(const CharSet& set, const std::string& s, int from, int to) {
  size_t f, t;
  // The test for an empty s has to come first, as s.size() - 1 would wrap.
  if (s.empty() || !ZeroBasedRange(from, to, f, t) || !ClipRange(f, t, s.size() - 1)) return 0;
  if (f <= t) {
    for (size_t i = f; i <= t; ++i)
      if (set.Contains(s[i])) return int(i + 1);
  } else {
    for (size_t i = f + 1; i-- > t;)
      if (set.Contains(s[i])) return int(i + 1);
  }
  return 0;
}

// ---- Editing ----

void TrimCharSet(std::string& s) {
  // Both loops compare unsigned codes, so characters from 0x80 up are not taken for values below
  // 32. In a text made only of such blanks, b runs up to e and the result is empty.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  if (b || e != s.size()) s = s.substr(b, e - b);
}

bool RemoveCharSet(std::string& s, const CharSet& set) {
  // Kept characters are moved down within s itself. The write index never passes the read
  // position, so nothing is overwritten before it has been read.
  size_t out = 0;
  for (char c : s)
    if (!set.Contains(c)) s[out++] = c;
  bool removed = out != s.size();
  s.resize(out);
  return removed;
}

// The two modes can differ: replacing "aa" by "a" in "aaaa" gives "aa" without rescan. With rescan
// the text shrinks to "aaa", "aa" and finally "a", because each inserted "a" pairs with the
// character behind it.
bool ReplaceCore(std::string& s, const std::string& find, const std::string& replace,
                 bool ignoreCase, bool rescan) {
  if (find.empty() || s.size() < find.size()) return false;
  const size_t flen = find.size(), rlen = replace.size();
  if (!rescan) {
    // Non-overlapping, left to right: one pass into a new buffer.
    std::string out;
    size_t pos = 0;
    bool found = false;
    for (;;) {
      ptrdiff_t p = pos + flen > s.size()
                        ? -1
                        : FindSubStrCore(find.data(), flen, s.data(), s.size(), pos, s.size(),
                                         ignoreCase);
      if (p < 0) break;
      // Memory is reserved at the first hit only; without a hit, s stays untouched and nothing is
      // copied.
      if (!found) out.reserve(s.size());
      found = true;
      out.append(s, pos, size_t(p) - pos);
      out += replace;
      pos = size_t(p) + flen;
    }
    if (found) {
      out.append(s, pos, std::string::npos);
      s.swap(out);
    }
    return found;
  }
  // In place, resuming inside the inserted text. A match must reach past the end of the
  // text inserted last: so each step consumes at least one character that has not been
  // looked at yet, and a replacement that contains find cannot feed itself forever.
  size_t pos = 0, insertedEnd = 0;
  bool found = false;
  for (;;) {
    ptrdiff_t p = -1;
    // Looks for the next match that is allowed to count, stepping over those that end at or before
    // insertedEnd. Replacing "a" by "aa" in "ab" gives "aab" with insertedEnd 2; the "a" at 1 ends
    // at 2 and is skipped, so the loop stops.
    for (size_t from = pos; from + flen <= s.size();) {
      ptrdiff_t q =
          FindSubStrCore(find.data(), flen, s.data(), s.size(), from, s.size(), ignoreCase);
      if (q < 0) break;
      if (size_t(q) + flen > insertedEnd) {
        p = q;
        break;
      }
      from = size_t(q) + 1;  // lies wholly inside the inserted text
    }
    if (p < 0) break;
    found = true;
    s.replace(size_t(p), flen, replace);
    insertedEnd = size_t(p) + rlen;
    pos = rlen > flen ? size_t(p) + 1 : size_t(p);
  }
  return found;
}

bool ReplaceAllCase(std::string& s, const std::string& find, const std::string& replace,
                    bool rescan) {
  return ReplaceCore(s, find, replace, false, rescan);
}

bool ReplaceAllNoCase(std::string& s, const std::string& find, const std::string& replace,
                      bool rescan) {
  return ReplaceCore(s, find, replace, true, rescan);
}

std::string DeleteCopy(const std::string& s, int index, int count) {
  // These tests keep erase from getting a start beyond the end, for which it throws. A count that
  // reaches too far needs no test, as erase stops at the end.
  if (index < 1 || size_t(index) > s.size() || count <= 0) return s;
  std::string r = s;
  r.erase(size_t(index) - 1, size_t(count));
  return r;
}

void KeepMid(std::string& s, int index, int count) {
  // Raising the index does not shorten the count: index -1 with count 3 still keeps the first
  // three characters.
  if (index < 1) index = 1;
  if (size_t(index) > s.size() || count <= 0) {
    s.clear();
    return;
  }
  s = s.substr(size_t(index) - 1, size_t(count));
}

std::string RightPart(const std::string& s, int count) {
  if (count <= 0) return std::string();
  // Also keeps the subtraction below from wrapping.
  if (size_t(count) >= s.size()) return s;
  return s.substr(s.size() - size_t(count));
}

void CollapseChar(std::string& s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Dropping c while out is empty removes the leading run, and dropping it after another c
    // shrinks inner runs. At most one c can then remain at the end, so a single pop_back is
    // enough: ",,a,,b," becomes "a,b," and then "a,b".
    if (ch == c && (out.empty() || out.back() == c)) continue;
    out += ch;
  }
  if (!out.empty() && out.back() == c) out.pop_back();
  s.swap(out);
}

// ---- Case ----

char UpCaseCharLatin1(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || u == 0xE4 || u == 0xF6 || u == 0xFC) return char(u - 0x20);
  return c;
}

std::string UpperCaseLatin1(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = UpCaseCharLatin1(c);
  return r;
}

// Not interchangeable with LowerCaseChar, which folds a wider range: 0xC9 stays as it is here but
// becomes 0xE9 there.
std::string LowerCaseLatin1(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || u == 0xC4 || u == 0xD6 || u == 0xDC) c = char(u + 0x20);
  }
  return r;
}

char LowerCaseChar(char c) { return char(Fold(c)); }

bool EqualTextNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because SameAt reads the same number of characters from both
  // sides.
  return a.size() == b.size() && SameAt(a.data(), b.data(), a.size(), true);
}

bool StartsWithCase(const std::string& prefix, const std::string& s) {
  return prefix.size() <= s.size() && SameAt(prefix.data(), s.data(), prefix.size(), false);
}

bool StartsWithNoCase(const std::string& prefix, const std::string& s) {
  return prefix.size() <= s.size() && SameAt(prefix.data(), s.data(), prefix.size(), true);
}

// ---- Numbers ----

std::string SignText(bool positive) { return positive ? "+" : "-"; }

size_t PCharLength(const char* p) { return p ? std::strlen(p) : 0; }

void PadToWidth(std::string& s, int count, bool left, char fill) {
  if (count <= 0) return;
  if (!left) {
    s.append(size_t(count), fill);
  } else if (fill >= '0' && fill <= '9' && !s.empty() && s[0] == '-') {
    s.insert(1, size_t(count), fill);
  } else {
    s.insert(0, size_t(count), fill);
  }
}

std::string PadText(const std::string& s, int width, char fill) {
  // Widened to 64 bits before negation, since the lowest int has no positive counterpart. For
  // "ab", width 5 puts three fill characters in front and -5 puts them behind; a text already that
  // long is returned whole, never cut.
  int64_t w = width < 0 ? -int64_t(width) : int64_t(width);
  std::string r = s;
  if (int64_t(s.size()) < w) PadToWidth(r, int(w - int64_t(s.size())), width >= 1, fill);
  return r;
}

std::string IntToText(int32_t value) { return SignedText(value); }

std::string Int64ToText(int64_t value) { return SignedText(value); }

std::string IntToTextPadded(int32_t value, int width, char fill) {
  return PadText(SignedText(value), width, fill);
}

std::string UIntToTextPadded(uint32_t value, int width, char fill) {
  return PadText(UnsignedText(value), width, fill);
}

std::string UInt64ToTextPadded(uint64_t value, int width, char fill) {
  return PadText(UnsignedText(value), width, fill);
}

std::string IntToHexText(uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = digits[value & 15];
    value >>= 4;
  } while (value);
  std::string s;
  while (n) s += buf[--n];
  return s;
}

std::string Int64ToHexText(uint64_t value) {
  uint32_t hi = uint32_t(value >> 32), lo = uint32_t(value);
  if (!hi) return IntToHexText(lo);
  std::string low = IntToHexText(lo);
  // The low half needs its leading zeros back: 0x100000002 splits into "1" and "2" and has to read
  // "100000002", not "12".
  return IntToHexText(hi) + std::string(8 - low.size(), '0') + low;
}

std::string IntToHexPadded(uint32_t value, int width, char fill) {
  return HexPadded(IntToHexText(value), width, fill);
}

std::string Int64ToHexPadded(uint64_t value, int width, char fill) {
  return HexPadded(Int64ToHexText(value), width, fill);
}

int HexDigitValue(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

int32_t HexTextToInt(bool isHex, const char* chars, int count) {
  if (!chars || count <= 0) return 0;
  int i = 0;
  bool negative = chars[0] == '-';
  if (negative) i = 1;
  const uint32_t base = isHex ? 16 : 10;
  uint32_t v = 0;
  // Unsigned arithmetic gives the wrap at 32 bits. Hexadecimal "-1F" runs 1, 31 and is negated to
  // -31. A character that is no digit still shifts the value: decimal "1x2" runs 1, 10, 102.
  for (; i < count; ++i) v = v * base + uint32_t(HexDigitValue(chars[i]));
  return int32_t(negative ? 0u - v : v);
}

int32_t HexTextToInt(bool isHex, const std::string& text) {
  return HexTextToInt(isHex, text.data(), int(text.size()));
}

// ---- Delimited fields ----

int FieldCount(const std::string& s, char separator) {
  if (s.empty()) return 0;
  int n = 1;
  for (char c : s)
    if (c == separator) ++n;
  return n;
}

std::string FieldOfList(const std::string& s, int index, char separator) {
  if (index < 1 || s.empty()) return std::string();
  size_t start = 0;
  // Each round steps over one separator, so start ends up at the wanted field: index 2 of "a,b,c"
  // begins at 2 and ends at 3. After a trailing separator, start equals s.size(), where substr
  // still returns an empty text.
  for (int i = 1; i < index; ++i) {
    size_t p = s.find(separator, start);
    if (p == std::string::npos) return std::string();
    start = p + 1;
  }
  size_t end = s.find(separator, start);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool IsListItemCase(const std::string& list, const std::string& item, char separator) {
  return IsListItem(list, item, separator, false);
}

bool IsListItemNoCase(const std::string& list, const std::string& item, char separator) {
  return IsListItem(list, item, separator, true);
}

// ---- Sizes, system texts ----

char LocaleDecimalSeparator() {
  // -1 marks the separator as not yet read. Threads arriving together may each query and store it,
  // which does no harm because the value stands alone; for the same reason relaxed ordering is
  // enough. Later locale changes are not followed.
  static std::atomic<int> cached{-1};
  int c = cached.load(std::memory_order_relaxed);
  if (c < 0) {
    char buf[8] = {};
    // The returned length includes the closing zero, so more than 1 means there is a character.
    // The unsigned cast keeps codes from 0x80 up from looking like the unread mark.
    c = GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, buf, sizeof buf) > 1
            ? static_cast<unsigned char>(buf[0])
            : ',';
    cached.store(c, std::memory_order_relaxed);
  }
  return char(c);
}

std::string ByteSizeToText(int64_t size) { return ByteSizeToText(size, LocaleDecimalSeparator()); }

std::string ByteSizeToText(int64_t size, char decimalSeparator) {
  const uint64_t a = size < 0 ? 0 - uint64_t(size) : uint64_t(size);
  if (a < 1024) return UnsignedText(a) + " Bytes";
  uint64_t hundredths;
  const char* unit;
  if (a < 0x100000) {
    // Sizes are held in hundredths of the unit and cut, not rounded: 1536 gives 150, and 2047
    // gives 199, shown as 1.99 with a point as separator.
    hundredths = a * 100 / 1024;
    unit = " KB";
  } else if (a < 0x40000000) {
    hundredths = a / 1024 * 100 / 1024;
    unit = " MB";
  } else {
    // Dividing before multiplying by 100 keeps the product within 64 bits even for the largest
    // sizes.
    hundredths = a / 1024 / 1024 * 100 / 1024;
    unit = " GB";
  }
  std::string t = PadText(UnsignedText(hundredths), 3, '0');
  t.insert(t.size() - 2, 1, decimalSeparator);
  return t + unit;
}

std::string ErrorCodeToText(uint32_t code) {
  static constexpr ScrambledText kStatusLib("ntdll.dll");
  static constexpr ScrambledText kStatusFunc("RtlNtStatusToDosError");
  static constexpr ScrambledText kMessageLib("netmsg.dll");
  static constexpr ScrambledText kNoMessage("No system message exists for the error code");

  if (code & 0xC0000000u) {
    using StatusToError = ULONG(WINAPI*)(LONG);
    // GetModuleHandleA adds no reference, so there is nothing to free. If the library or function
    // is not found, the code goes on unconverted.
    if (HMODULE lib = GetModuleHandleA(kStatusLib.Text().c_str())) {
      auto convert = reinterpret_cast<StatusToError>(
          reinterpret_cast<void*>(GetProcAddress(lib, kStatusFunc.Text().c_str())));
      // A status without an error code of its own keeps its own number.
      if (convert) {
        ULONG converted = convert(LONG(code));
        if (converted != ERROR_MR_MID_NOT_FOUND) code = converted;
      }
    }
  }
  HMODULE messages = nullptr;
  // Tests the code after any conversion. If loading fails, messages stays null and only the
  // system's own table is searched.
  if (code >= 2100 && code <= 2999)
    messages = LoadLibraryExA(kMessageLib.Text().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer in buffer, hence the cast,
  // and LocalFree must release it. Inserts are ignored because no arguments are passed for them.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                FORMAT_MESSAGE_FROM_SYSTEM;
  if (messages) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  char* buffer = nullptr;
  DWORD n = FormatMessageA(flags, messages, code, 0x400, reinterpret_cast<char*>(&buffer), 0,
                           nullptr);
  std::string text;
  if (n && buffer) {
    text.reserve(n);
    for (DWORD i = 0; i < n; ++i) {
      if (buffer[i] == '\n') continue;
      text += buffer[i] == '\r' ? ' ' : buffer[i];
    }
  }
  if (buffer) LocalFree(buffer);
  if (messages) FreeLibrary(messages);
  // The number shown is the converted code, which can differ from the one passed in.
  if (text.empty()) text = kNoMessage.Text() + " " + IntToHexPadded(code, 1, '0');
  return text;
}

std::string AnsiToWideText(const std::string& s, bool addTerminator) {
  std::string w;
  w.reserve(s.size() * 2 + 2);
  // Every byte takes two, so "A" becomes 0x41 0x00. Codes from 0x80 to 0x9F keep their number and
  // do not become the characters that code page 1252 gives them.
  for (char c : s) {
    w += c;
    w += '\0';
  }
  if (addTerminator) w.append(2, '\0');
  return w;
}

std::string UnscrambleName(const std::string& s) {
  std::string r = s;
  // XOR with the same byte undoes itself, so this function also scrambles a plain name.
  for (char& c : r) c = char(static_cast<unsigned char>(c) ^ kScrambleByte);
  return r;
}

}  // namespace zel
