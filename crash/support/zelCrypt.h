// Blowfish cipher and Base64 coder of the crash reporter.
//
// Every Blowfish call builds a fresh key schedule from the key it is given (521 block
// encipherments), so callers pass whole strings to one call. No routine raises and no
// state survives between calls: all of them are re-entrant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

// An 8-byte counter, most significant byte first. All zero means "no counter".
struct BlowfishCounter {
  uint8_t bytes[8];
};

// Processes length / 8 blocks of buffer in place; the last length % 8 bytes stay as
// they are.
// - Without a counter (nullptr or all zero) each block is enciphered or deciphered on
//   its own. With littleEndianHalves the halves of a block are the little-endian 32-bit
//   words at offsets 0 and 4, otherwise big-endian words (the published byte order).
// - With a counter: before each block the counter is incremented as a big-endian
//   number (wrapping at the top), enciphered with big-endian halves and XOR-ed into the
//   block; encipher and littleEndianHalves play no part. The first block uses counter + 1.
//   The caller's counter is not changed.
// Returns false, leaving the buffer untouched, for an empty key.
bool BlowfishRun(void* buffer, size_t length, bool encipher, bool littleEndianHalves,
                 const BlowfishCounter* counter, const std::string& key);

// Enciphers / deciphers with little-endian halves and no counter.
bool EncryptStr(std::string& text, const std::string& key);
bool DecryptStr(std::string& text, const std::string& key);

// Nothing for an empty text. Deciphers with big-endian halves when there is no counter,
// or runs the counter mode when there is one; then removes a trailing padding of n bytes
// of value n (1 to 8) when the whole run is there.
bool DecryptStrUnpad(std::string& text, const std::string& key,
                     const BlowfishCounter* counter = nullptr);

// RFC 4648 Base64 with "=" padding and no line breaks.
std::string Base64EncodeBuf(const void* bytes, size_t count);
// The same text appended to out.
void Base64AppendBuf(std::string& out, const void* bytes, size_t count);
// The same, in lines of 76 characters, each ended by CR LF (MIME's form).
void Base64AppendLines(std::string& out, const void* bytes, size_t count);
std::string Base64EncodeStr(const std::string& text);

// A count below 1 or not a multiple of 4 gives the empty text. Decoding stops at the
// first character outside the alphabet (the padding); the result holds exactly the
// bytes decoded up to there.
std::string Base64DecodeBuf(const char* chars, size_t count);
std::string Base64DecodeStr(const std::string& text);

}  // namespace zel
