// E-mail address checks: each rule in its order, the exact texts, and address lists.
#include <gtest/gtest.h>

#include <string>

#include "VtxUtils.h"
#include "vuvuDadozavav.h"

namespace {

// Runs the address checks on sample inputs and compares the complete exception text, so both the
// wording and the rule that wins are pinned. Check turns a raised message into a string and a pass
// into an empty one, while Reason builds the text expected from an address and one of these
// constants. The list cases follow the same pattern, but they must also name the item that failed.
const char kNoAt[] = "Falta @ no E-Mail.";
const char kTwoAts[] = "Tem mais de um @ no E-Mail.";
const char kNothingAfterAt[] = "Falta informa\xE7\xE3o ap\xF3s o @ no E-Mail.";
const char kBlank[] = "Tem espa\xE7o no E-Mail.";
const char kNoDot[] = "Falta ponto (.) ap\xF3s o @ no E-Mail.";
const char kAccent[] = "N\xE3o pode usar acentos ou cedilha no E-Mail.";
// Compared byte for byte, so even the two blanks before \xAA count.
const char kInvalidChars[] =
    "Existem caracteres inv\xE1lidos (+, =, (, ), *, %, \\, v\xEDrgula, ;, >, <,  \xAA, \xB2, \",?,!,|,],[,#,%,$,:";
const char kDotAt[] = ".@ n\xE3o permitido no E-Mail.";
const char kFirstChar[] = "O primeiro caracter deve ser uma letra do tipo (a - z) ou um n\xFAmero (0 - 9)";
const char kEndsWithDot[] = "EMail n\xE3o pode terminar com ponto.";

// The message raised for the address, or "" when it passes.
std::string Check(const std::string& address) {
  try {
    base::ValidateEmail(address);
  } catch (const base::VtxException& e) {
    // Only this exception class becomes a string; another type would leave Check and fail the
    // test.
    return e.Message();
  }
  return "";
}

// The address is echoed as given and the break is \n followed by \r, so an empty address yields
// "E-Mail: \n\r" and then the reason.
std::string Reason(const std::string& address, const char* reason) {
  return "E-Mail: " + address + "\n\r" + reason;
}

struct EmailCase {
  const char* address;
  const char* reason;  // null when the address is good
};

// Inputs that break several rules fix the order: the empty address has no valid first character
// either, yet the missing @ is what gets reported.
TEST(ValidateEmail, EachRuleInItsOrder) {
  const EmailCase cases[] = {
      {"fulano@empresa.com.br", nullptr},
      {"9fulano.silva_x-y@mail.empresa.com", nullptr},
      {"a@b.c", nullptr},
      {"", kNoAt},
      {"fulano.empresa.com", kNoAt},
      {"fulano@empresa@com", kTwoAts},
      {"a b@c@d", kTwoAts},                  // rule 2 comes before the blank
      {"fulano@", kNothingAfterAt},
      {"ful ano@empresa.com", kBlank},
      {"fulano@empresa .com", kBlank},
      {"fulano@empresa", kNoDot},
      {"fulano.silva@empresa", kNoDot},      // a dot before the @ does not count
      {"jo\xE3o@empresa.com", kAccent},
      {"fulano@empresa.com.\xE7", kAccent},
      {"fulano+x@empresa.com", kInvalidChars},
      {"fulano@empresa.com,", kInvalidChars},
      {"fulano@empresa.com;", kInvalidChars},
      {"fulano\xAA@empresa.com", kInvalidChars},
      {"fulano\xB2@empresa.com", kInvalidChars},
      {"\"fulano\"@empresa.com", kInvalidChars},
      {"fulano:x@empresa.com", kInvalidChars},
      {"fulano.@empresa.com", kDotAt},
      {"Fulano@empresa.com", kFirstChar},
      {".fulano@empresa.com", kFirstChar},
      {"_fulano@empresa.com", kFirstChar},
      {"fulano@empresa.com.", kEndsWithDot},
  };
  for (const EmailCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Check(c.address), c.reason ? Reason(c.address, c.reason) : std::string());
  }
}

TEST(ValidateEmail, EveryForbiddenCharacterIsRefused) {
  const std::string forbidden = "+=()*%\\,;><\"?\xAA\xB2!|][#$:";
  // Stops before the loop if an escape in the literal was mistyped and changed the set.
  ASSERT_EQ(forbidden.size(), 22u);
  for (char c : forbidden) {
    std::string address = std::string("ab") + c + "cd@empresa.com";
    SCOPED_TRACE(address);
    EXPECT_EQ(Check(address), Reason(address, kInvalidChars));
  }
  // Wrapped in std::string because looping over the bare literal would also visit its terminating
  // zero.
  for (char c : std::string("-_.'&~{}/^`")) {
    std::string address = std::string("ab") + c + "cd@empresa.com";
    SCOPED_TRACE(address);
    EXPECT_EQ(Check(address), "");
  }
}

TEST(ValidateEmail, ControlCharactersCountAsBlanks) {
  // A line break would carry text into the headers of a message.
  for (const char* address : {"a@b.com\r\nBcc: evil.com", "a@b.com\n", "a\t@b.com", "a@b\x01.com", "a@b.com\x7F"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Check(address), Reason(address, kBlank));
  }
}

TEST(ValidateEmail, RaisesTheLibraryExceptionClass) {
  // Caught through the base class, which shows that general handlers receive it, while ClassName
  // still reports the derived class.
  try {
    base::ValidateEmail("x");
    FAIL() << "no exception";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.ClassName(), "VtxException");
    EXPECT_TRUE(e.InheritsFrom("Exception"));
    EXPECT_STREQ(e.what(), "E-Mail: x\n\rFalta @ no E-Mail.");
  }
}

struct ListCase {
  const char* text;
  const char* failing;  // the address that fails, null when the list passes
  const char* reason;
};

// Blanks around an item are dropped before checking, and a wholly blank list passes.
TEST(ValidateEmailList, FirstBadAddressRaises) {
  const ListCase cases[] = {
      {"", nullptr, nullptr},
      {"   ", nullptr, nullptr},
      {"fulano@empresa.com", nullptr, nullptr},
      {"  fulano@empresa.com  ", nullptr, nullptr},
      {"fulano@empresa.com; beltrano@empresa.com.br", nullptr, nullptr},
      {"fulano@empresa.com ;beltrano@empresa.com.br ; c@d.org", nullptr, nullptr},
      {"fulano@empresa.com;", "", kNoAt},
      {"fulano@empresa.com;;b@c.com", "", kNoAt},
      {"Fulano@empresa.com; x", "Fulano@empresa.com", kFirstChar},
      {"fulano@empresa.com; x; Y@z", "x", kNoAt},
      {"a@b.com; c@d", "c@d", kNoDot},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got;
    try {
      base::ValidateEmailList(c.text);
    } catch (const base::VtxException& e) {
      got = e.Message();
    }
    // Tests the pointer, not the text, so a failing empty item still expects a full message.
    EXPECT_EQ(got, c.failing ? Reason(c.failing, c.reason) : std::string());
  }
}

}  // namespace
