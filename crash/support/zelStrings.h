// Text routines of the crash reporter, on 8-bit (code page 1252) strings.
//
// Positions are 1-based; 0 means "not found". None of these routines throw on bad
// input: absent items give 0, false or the empty text, and number parsing does not
// validate characters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace zel {

// "From the end": pass as `from` to search backward from the last possible place.
constexpr int kLastPos = 0x7FFFFFFF;

// A set of 8-bit characters: 256 bits, bit c set for character code c.
class CharSet {
 public:
  constexpr CharSet() : bits_{} {}
  // The characters of a text.
  explicit CharSet(const std::string& chars) : bits_{} { Add(chars); }
  CharSet(std::initializer_list<char> chars) : bits_{} {
    for (char c : chars) Add(c);
  }
  // Every code from lo to hi (inclusive).
  static constexpr CharSet Range(unsigned char lo, unsigned char hi) {
    CharSet s;
    for (unsigned c = lo; c <= hi; ++c) s.Add(char(c));
    return s;
  }

  constexpr CharSet& Add(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    bits_[u >> 3] = static_cast<uint8_t>(bits_[u >> 3] | (1u << (u & 7)));
    return *this;
  }
  CharSet& Add(const std::string& chars) {
    for (char c : chars) Add(c);
    return *this;
  }
  constexpr CharSet& Remove(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    bits_[u >> 3] = static_cast<uint8_t>(bits_[u >> 3] & ~(1u << (u & 7)));
    return *this;
  }
  constexpr bool Contains(char c) const {
    unsigned char u = static_cast<unsigned char>(c);
    return (bits_[u >> 3] >> (u & 7)) & 1;
  }
  constexpr CharSet operator|(const CharSet& o) const {
    CharSet r;
    for (int i = 0; i < 32; ++i) r.bits_[i] = static_cast<uint8_t>(bits_[i] | o.bits_[i]);
    return r;
  }
  constexpr bool Empty() const {
    for (uint8_t b : bits_)
      if (b) return false;
    return true;
  }
  // The 32 bytes of the set (bit c of the whole block for code c).
  constexpr const uint8_t* Bits() const { return bits_; }

 private:
  uint8_t bits_[32];
};

// ---- Search with range and direction ----
//
// When from <= to the search runs forward and finds the first occurrence starting
// between from and to; when from > to it runs backward and finds the last occurrence
// starting between to and from. Positions past the last place where sub still fits are
// clipped. Empty sub, empty s, or from/to of 0 or below give 0.
// The last occurrence: FindSubStrCase(sub, s, kLastPos, 1).
int FindSubStrCase(const std::string& sub, const std::string& s, int from = 1, int to = kLastPos);
int FindSubStrNoCase(const std::string& sub, const std::string& s, int from = 1, int to = kLastPos);
// The first (or last) character of s that is in set, with the same range rules.
int FindAnyOfChars(const CharSet& set, const std::string& s, int from = 1, int to = kLastPos);

// Core of the search on raw buffers. Lengths of 0 mean zero-terminated; from and to are
// 0-based start positions (inclusive) with the direction rule above. Returns the 0-based
// position or -1.
ptrdiff_t FindSubStrCore(const char* sub, size_t subLen, const char* s, size_t sLen,
                         size_t from, size_t to, bool ignoreCase);

// ---- Editing ----

// Cuts every character with code 0-32 at both ends.
void TrimCharSet(std::string& s);
// Removes every character of the set; true when something was removed.
bool RemoveCharSet(std::string& s, const CharSet& set);
// Replaces every occurrence of find; true when one was found. Without rescan the search
// resumes behind the inserted text. With rescan it resumes inside the inserted text (one
// character behind its start when the text grew, at its start otherwise), so that the
// replacement can take part in the next match; a match lying wholly inside the inserted
// text is skipped, so the replacement never matches itself and the loop always ends.
bool ReplaceCore(std::string& s, const std::string& find, const std::string& replace,
                 bool ignoreCase, bool rescan);
bool ReplaceAllCase(std::string& s, const std::string& find, const std::string& replace,
                    bool rescan = false);
bool ReplaceAllNoCase(std::string& s, const std::string& find, const std::string& replace,
                      bool rescan = false);
// s without count characters from index (1-based); out-of-range parts are ignored.
std::string DeleteCopy(const std::string& s, int index, int count);
// s := its count characters from index (1-based; an index below 1 counts as 1).
void KeepMid(std::string& s, int index, int count);
// The last count characters (all of s when it is shorter).
std::string RightPart(const std::string& s, int count);
// Removes c at both ends and shrinks every inner run of c to one c.
void CollapseChar(std::string& s, char c);

// ---- Case ----

// "a"-"z", 0xE4, 0xF6 and 0xFC move down by 0x20; everything else is unchanged.
char UpCaseCharLatin1(char c);
std::string UpperCaseLatin1(const std::string& s);
// The reverse: "A"-"Z", 0xC4, 0xD6 and 0xDC move up by 0x20.
std::string LowerCaseLatin1(const std::string& s);
// The case-folding table used by every comparison without regard to case:
// "A"-"Z" and 0xC0-0xDE except 0xD7 move up by 0x20.
char LowerCaseChar(char c);
bool EqualTextNoCase(const std::string& a, const std::string& b);
bool StartsWithCase(const std::string& prefix, const std::string& s);
bool StartsWithNoCase(const std::string& prefix, const std::string& s);

// ---- Numbers ----

// "+" for true, "-" for false.
std::string SignText(bool positive);
// Length up to the zero byte (0 for a null pointer).
size_t PCharLength(const char* p);
// Adds count fill characters in front (left) or behind. When fill is a digit and s
// starts with "-", the sign stays in front of the fill.
void PadToWidth(std::string& s, int count, bool left, char fill);
// Pads to the absolute width: in front when width >= 1, behind otherwise.
std::string PadText(const std::string& s, int width, char fill);

std::string IntToText(int32_t value);
std::string Int64ToText(int64_t value);
// Decimal text padded as PadText.
std::string IntToTextPadded(int32_t value, int width, char fill);
std::string UIntToTextPadded(uint32_t value, int width, char fill);
std::string UInt64ToTextPadded(uint64_t value, int width, char fill);
// Lower-case hexadecimal digits without leading zeros ("0" for zero).
std::string IntToHexText(uint32_t value);
std::string Int64ToHexText(uint64_t value);
// "$" followed by lower-case hexadecimal digits; the "$" never counts toward the width.
// With width >= 0 and a fill that is not a hexadecimal digit, the fill goes in front of
// the "$"; otherwise the digits are padded as PadText and "$" put in front.
std::string IntToHexPadded(uint32_t value, int width, char fill);
std::string Int64ToHexPadded(uint64_t value, int width, char fill);
// Value of a hexadecimal digit character ("0"-"9", "A"-"F", "a"-"f"); 0 for any other.
int HexDigitValue(char c);
// Reads count characters: a leading "-" negates, each further character adds its digit
// value (base 16 or 10). No validation; arithmetic wraps at 32 bits.
int32_t HexTextToInt(bool isHex, const char* chars, int count);
int32_t HexTextToInt(bool isHex, const std::string& text);

// ---- Delimited fields ----

// 0 for an empty text, otherwise the number of separators + 1.
int FieldCount(const std::string& s, char separator);
// The index-th field (from 1); empty when there are fewer fields or index is below 1.
std::string FieldOfList(const std::string& s, int index, char separator);
// True when item is one whole field of list (an empty item is never found).
bool IsListItemCase(const std::string& list, const std::string& item, char separator);
bool IsListItemNoCase(const std::string& list, const std::string& item, char separator);

// ---- Sizes, system texts ----

// The thread locale's decimal separator, read once (',' when it cannot be read).
char LocaleDecimalSeparator();
// "1023 Bytes", "1,50 KB", "12,34 MB", "2,00 GB" (of the absolute value).
std::string ByteSizeToText(int64_t size);
std::string ByteSizeToText(int64_t size, char decimalSeparator);
// The system's message for an error code on one line (CR as blank, LF removed), or a
// sentence saying that there is none, followed by the code in hexadecimal. Status codes
// (either top bit set) are converted to error codes first.
std::string ErrorCodeToText(uint32_t code);
// Each byte widened to 16 bits (no code-page conversion), little-endian, in a byte string;
// with addTerminator a 16-bit zero follows.
std::string AnsiToWideText(const std::string& s, bool addTerminator);
// Names stored scrambled in the binary are XOR-ed with one fixed byte.
constexpr unsigned char kScrambleByte = 0x5A;
std::string UnscrambleName(const std::string& s);

// A text scrambled at compile time: the plain text never appears in the binary.
template <size_t N>
class ScrambledText {
 public:
  constexpr explicit ScrambledText(const char (&plain)[N]) : bytes_{} {
    for (size_t i = 0; i + 1 < N; ++i) bytes_[i] = static_cast<char>(plain[i] ^ kScrambleByte);
  }
  std::string Scrambled() const { return std::string(bytes_, N - 1); }
  std::string Text() const { return UnscrambleName(Scrambled()); }

 private:
  char bytes_[N];
};

}  // namespace zel
