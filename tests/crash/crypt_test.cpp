// Blowfish against the published test vectors (both half orders, counter mode, string
// forms, padding removal) and Base64 against RFC 4648.
#include <gtest/gtest.h>

#include <string>

#include "zelCrypt.h"

namespace {

using zel::BlowfishCounter;

// Checks the cipher and Base64 routines against known results, written as hex text that Hex turns
// into bytes, two digits at a time. BlowfishRun works in place, so the tests hand it a copy and
// often run the same buffer back to the original text. Its first flag selects enciphering, its
// second little-endian halves, and the pointer after them an optional counter. The string forms
// are then tested by comparison with BlowfishRun or by undoing what it did.
std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The two 32-bit halves of each block with their bytes reversed: the published
// big-endian block seen as little-endian words.
std::string SwapHalves(std::string block) {
  // Bytes 01 23 45 67 89 AB CD EF become 67 45 23 01 EF CD AB 89. A second pass restores them, so
  // the same function serves for plaintext and ciphertext.
  for (size_t i = 0; i + 4 <= block.size(); i += 4) {
    std::swap(block[i], block[i + 3]);
    std::swap(block[i + 1], block[i + 2]);
  }
  return block;
}

// Each field is hex text of 16 digits, one 8-byte block or key.
struct EcbVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The classic published ECB vectors (8-byte keys).
const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectorsBothHalfOrders) {
  for (const EcbVector& v : kEcbVectors) {
    // Names the key and plaintext in a failure message, as the checks below are the same for each
    // vector.
    SCOPED_TRACE(v.key + std::string(" ") + v.plain);
    const std::string key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
    std::string big = plain;
    ASSERT_TRUE(zel::BlowfishRun(&big[0], 8, true, false, nullptr, key));
    EXPECT_EQ(big, cipher);
    // Deciphers the result just made, in the same buffer, so this also shows that the two
    // directions undo each other.
    ASSERT_TRUE(zel::BlowfishRun(&big[0], 8, false, false, nullptr, key));
    EXPECT_EQ(big, plain);

    // The little-endian run must give the published result once input and output have their halves
    // reversed. The key is passed unchanged in both orders.
    std::string little = SwapHalves(plain);
    ASSERT_TRUE(zel::BlowfishRun(&little[0], 8, true, true, nullptr, key));
    EXPECT_EQ(little, SwapHalves(cipher));
    ASSERT_TRUE(zel::BlowfishRun(&little[0], 8, false, true, nullptr, key));
    EXPECT_EQ(little, SwapHalves(plain));
  }
}

TEST(Blowfish, PublishedVariableKeyLengthVectors) {
  // Plaintext FEDCBA9876543210 under the first n bytes of one 24-byte key.
  const std::string key = Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const char* expected[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  // The key length grows from 1 to 24 bytes, and entry n - 1 is the result for n bytes. For n = 8
  // the key is F0E1D2C3B4A59687 and the block E87A244E2CC85E82.
  for (size_t n = 1; n <= key.size(); ++n) {
    SCOPED_TRACE(n);
    std::string block = Hex("FEDCBA9876543210");
    ASSERT_TRUE(zel::BlowfishRun(&block[0], 8, true, false, nullptr, key.substr(0, n)));
    EXPECT_EQ(block, Hex(expected[n - 1]));
  }
}

TEST(Blowfish, OnlyWholeBlocksChange) {
  const std::string key = "report key";
  const std::string original = "0123456789ab";  // 12 bytes: one block and 4 left over
  std::string text = original;
  ASSERT_TRUE(zel::EncryptStr(text, key));
  // The first 8 bytes must change and the last 4 must not: a tail shorter than a block is neither
  // padded nor enciphered.
  EXPECT_NE(text.substr(0, 8), original.substr(0, 8));
  EXPECT_EQ(text.substr(8), original.substr(8));
  // The string form is the little-endian ECB run.
  std::string direct = original;
  zel::BlowfishRun(&direct[0], direct.size(), true, true, nullptr, key);
  EXPECT_EQ(text, direct);
  ASSERT_TRUE(zel::DecryptStr(text, key));
  EXPECT_EQ(text, original);

  std::string shortText = "1234567";
  // Seven bytes hold no whole block. That counts as success and leaves the text as it was, and so
  // does an empty text.
  ASSERT_TRUE(zel::EncryptStr(shortText, key));
  EXPECT_EQ(shortText, "1234567");
  std::string empty;
  EXPECT_TRUE(zel::EncryptStr(empty, key));
  EXPECT_TRUE(empty.empty());
}

TEST(Blowfish, EmptyKeyFailsAndLeavesTheDataAlone) {
  std::string text = "sixteen bytes!!!";
  // Blowfish's key setup repeats the key bytes to fill its schedule, which an empty key cannot do,
  // so each form must report failure.
  EXPECT_FALSE(zel::BlowfishRun(&text[0], text.size(), true, false, nullptr, ""));
  EXPECT_FALSE(zel::EncryptStr(text, ""));
  EXPECT_FALSE(zel::DecryptStr(text, ""));
  EXPECT_FALSE(zel::DecryptStrUnpad(text, ""));
  // One comparison at the end covers all four calls, as none of them may have touched the text.
  EXPECT_EQ(text, "sixteen bytes!!!");
}

TEST(Blowfish, CounterMode) {
  const std::string key = Hex("0123456789ABCDEF");
  // The last byte starts at 255 so that the first increment has to carry: the first counter
  // enciphered is 0x0100, not 0x00FF.
  const BlowfishCounter counter = {{0, 0, 0, 0, 0, 0, 0, 255}};
  const std::string plain = "counter mode runs over three blocks and a tail";
  std::string data = plain;
  ASSERT_TRUE(zel::BlowfishRun(&data[0], data.size(), true, false, &counter, key));
  // Key stream: the counter, incremented before each block, enciphered big-endian.
  const char* blocks[] = {"0000000000000100", "0000000000000101", "0000000000000102",
                          "0000000000000103", "0000000000000104"};
  // The text has 46 bytes: five whole blocks, one for each counter listed above, and 6 bytes left
  // over.
  for (size_t b = 0; b < plain.size() / 8; ++b) {
    std::string stream = Hex(blocks[b]);
    zel::BlowfishRun(&stream[0], 8, true, false, nullptr, key);
    // Counter mode XORs the data with the key stream, so XORing the result with a stream made
    // separately by plain ECB must bring back the plaintext.
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(char(data[b * 8 + i] ^ stream[i]), plain[b * 8 + i]) << "block " << b;
  }
  const size_t whole = plain.size() / 8 * 8;
  // The 6 bytes after the last whole block stay readable plaintext in counter mode as well.
  EXPECT_EQ(data.substr(whole), plain.substr(whole));
  EXPECT_EQ(counter.bytes[7], 255);  // the caller's counter is left alone
  // The same run again restores the text, whatever the direction flags say.
  ASSERT_TRUE(zel::BlowfishRun(&data[0], data.size(), false, true, &counter, key));
  EXPECT_EQ(data, plain);

  // The counter wraps at the top: all 0xFF gives all zero for the first block.
  const BlowfishCounter top = {{255, 255, 255, 255, 255, 255, 255, 255}};
  // Enciphering zeros in counter mode yields the key stream itself, which can then be compared
  // directly with the enciphered zero block.
  std::string zeros(8, '\0');
  zel::BlowfishRun(&zeros[0], 8, true, false, &top, key);
  std::string stream(8, '\0');
  zel::BlowfishRun(&stream[0], 8, true, false, nullptr, key);
  EXPECT_EQ(zeros, stream);

  // An all-zero counter means no counter: plain ECB.
  const BlowfishCounter none = {};
  std::string ecb = Hex("1111111111111111");
  zel::BlowfishRun(&ecb[0], 8, true, false, &none, Hex("0123456789ABCDEF"));
  // This is the result listed for the same key and plaintext in the ECB vectors above, so the
  // counter had no part in it.
  EXPECT_EQ(ecb, Hex("61F9C3802281B096"));
}

// The texts are std::string, built with an explicit length where needed, because they may contain
// zero bytes.
struct UnpadCase {
  const char* name;
  std::string plain;     // before enciphering
  std::string expected;  // after DecryptStrUnpad
};

TEST(Blowfish, DecryptStrUnpad) {
  const std::string key = "unpad";
  // Padding is removed only if the last byte n lies between 1 and 8 and the last n bytes all equal
  // n. In the second case the last byte is 4 but the fourth from the end is 3, so nothing is cut;
  // 0 and 9 are out of range.
  const UnpadCase cases[] = {
      {"four bytes of 4", std::string("abcd\x04\x04\x04\x04", 8), "abcd"},
      {"3,4,4,4 stays", std::string("abcd\x03\x04\x04\x04", 8), std::string("abcd\x03\x04\x04\x04", 8)},
      {"whole block of 8", std::string("12345678") + std::string(8, '\x08'), "12345678"},
      {"one byte of 1", std::string("1234567\x01", 8), "1234567"},
      {"last byte 0", std::string("1234567\x00", 8), std::string("1234567\x00", 8)},
      {"last byte 9", std::string("1234567\x09", 8), std::string("1234567\x09", 8)},
  };
  const BlowfishCounter counter = {{1, 2, 3, 4, 5, 6, 7, 8}};
  for (const UnpadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ecb = c.plain;  // no counter: big-endian ECB
    // EncryptStr would not fit here: it works on little-endian halves, while DecryptStrUnpad
    // without a counter expects big-endian ones.
    zel::BlowfishRun(&ecb[0], ecb.size(), true, false, nullptr, key);
    ASSERT_TRUE(zel::DecryptStrUnpad(ecb, key));
    EXPECT_EQ(ecb, c.expected);

    std::string ctr = c.plain;  // counter mode runs the same way both ways
    zel::BlowfishRun(&ctr[0], ctr.size(), true, false, &counter, key);
    // The counter must be the one used for enciphering, since the key stream is built again from
    // it.
    ASSERT_TRUE(zel::DecryptStrUnpad(ctr, key, &counter));
    EXPECT_EQ(ctr, c.expected);
  }
  std::string empty;
  EXPECT_TRUE(zel::DecryptStrUnpad(empty, key));
  EXPECT_TRUE(empty.empty());
  // A short text holds no block: only the padding test applies.
  std::string tail("\x02\x02", 2);
  EXPECT_TRUE(zel::DecryptStrUnpad(tail, key));
  EXPECT_TRUE(tail.empty());
}

// The bytes are the input when encoding is tested and the expected output when decoding is, which
// may be empty for a faulty text.
struct Base64Case {
  std::string bytes;
  std::string text;
};

TEST(Base64, Rfc4648Vectors) {
  // The lengths cover two, one and no padding characters. The last rows bring in a zero byte and
  // the two characters outside letters and digits, + and /.
  const Base64Case cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\xFE\x10", 4), "AP/+EA=="},
      {"\xFB\xEF\xBE", "++++"},
      {"\xFF\xFF\xFF", "////"},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zel::Base64EncodeStr(c.bytes), c.text);
    EXPECT_EQ(zel::Base64EncodeBuf(c.bytes.data(), c.bytes.size()), c.text);
    EXPECT_EQ(zel::Base64DecodeStr(c.text), c.bytes);
    EXPECT_EQ(zel::Base64DecodeBuf(c.text.data(), c.text.size()), c.bytes);
  }
}

TEST(Base64, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  for (size_t n = 0; n <= all.size(); n += 1) {
    // Taking the last n bytes gives each length from 0 to 256, and so each remainder of a division
    // by 3, with the high byte values present from the start.
    const std::string part = all.substr(all.size() - n);
    const std::string text = zel::Base64EncodeStr(part);
    // Each started group of 3 bytes takes 4 characters: 4 bytes give 6 / 3 * 4 = 8.
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    // The longest text has 344 characters and must still come out as a single line.
    ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos);
    ASSERT_EQ(zel::Base64DecodeStr(text), part) << n;
  }
}

TEST(Base64, DecodingFaults) {
  // The length is tested before anything is decoded, so Zm9vY gives nothing although its first
  // group is complete. After that, decoding ends at the first character that is not a digit of the
  // alphabet, and what is whole by then is kept. A character carries 6 bits, so a group needs two
  // for its first byte: Zg gives f, a lone Z nothing.
  const Base64Case cases[] = {
      {"", "Zm9"},              // not a multiple of 4
      {"", "Zm9vY"},            // not a multiple of 4
      {"", "===="},             // stops before the first character
      {"", "Z==="},             // one character makes no whole byte
      {"foo", "Zm9v*m9v"},      // stops at the bad character: exactly what was decoded
      {"foo", "Zm9vZ*==Zm9v"},  // a group cut after one character yields nothing
      {"fo", "Zm8=Zm9v"},       // padding ends the decoding
      {"f", "Zg==Zm9v"},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zel::Base64DecodeStr(c.text), c.bytes);
  }
  // A null buffer must give an empty result even with a length of 4, so the pointer is not read.
  EXPECT_EQ(zel::Base64DecodeBuf(nullptr, 4), "");
  EXPECT_EQ(zel::Base64EncodeBuf(nullptr, 0), "");
}

}  // namespace
