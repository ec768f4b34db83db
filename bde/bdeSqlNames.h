// The characters of unquoted SQL names, for every reader of statement text: the engine's
// statement rewrite and the database layer's text tools.
#pragma once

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

}  // namespace bde
