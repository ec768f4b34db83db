// The characters of unquoted SQL names, their upper case and their quoting, for every reader
// and writer of statement text: the engine's statement rewrite and the database layer's text
// tools.
#pragma once

#include <string>

namespace bde {

// A character of an unquoted name after its first: ASCII letters and digits, "_", "$", "#" and
// every character above 127. "@" is none: the engine reads it as the start of a marker
// ("@name") or of a server value ("@@VERSION"), as SQLite does. A reader for which a server
// variable ("@FROM") is one word adds "@" itself.
inline bool IsSqlNameChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u == '#' || u >= 0x80;
}

// ASCII upper case: keywords and names as the engine compares them; characters above 127
// stay as they are.
inline std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A name in double quotes, its own double quotes doubled.
inline std::string QuoteSqlName(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace bde
