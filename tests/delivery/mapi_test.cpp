// MAPI against the project's stand-in mapi32.dll, and mailto: links opened by the
// recorder program registered as the mail program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deliveryTest.h"
#include "testSupport.h"
#include "zelMapi.h"

using namespace zel;
using namespace deliverytest;
using testsupport::ReadFileBytes;

namespace {

RunWithStandIn runWithStandIn;

// Sends one mail with a fixed subject, body and two files, and returns the record left in
// mapi.txt. The old record is deleted first so that an earlier case cannot answer for this one;
// the result byte is passed on only when sent is given.
std::string Mapi(const std::string& recipients, bool automatic, const char* result = "0",
                 uint8_t* sent = nullptr) {
  std::string path = Records() + "mapi.txt";
  DeleteFileA(path.c_str());
  SetEnvironmentVariableA("ZEL_MAPI_RESULT", result);
  uint8_t r = SendMapiMail(recipients, "subj", "body", automatic, nullptr,
                           {"bugreport.txt", "screenshot.png"},
                           {"C:\\tmp\\a.txt", "C:\\tmp\\screenShot.png"});
  if (sent) *sent = r;
  return ReadFileBytes(path);
}

TEST(Mapi, FlagsRecipientsAndFiles) {
  ASSERT_FALSE(Records().empty()) << "run under servers.py";
  struct {
    const char* recipients;
    bool automatic;
    // Automatic sending changes the flags to 0 only when there is a recipient; with an empty list
    // they stay at 9.
    const char* flags;
  } cases[] = {
      {"a@b", false, "flags=9\n"},
      {"a@b", true, "flags=0\n"},
      {"", true, "flags=9\n"},
  };
  for (auto& c : cases) {
    std::string rec = Mapi(c.recipients, c.automatic);
    EXPECT_NE(std::string::npos, rec.find(c.flags)) << c.recipients << c.automatic << "\n" << rec;
  }
  std::string rec = Mapi("Ann <a@b>; c@d", false);
  // The name keeps its trailing blank, "Ann ", and a bare address serves as its own name.
  EXPECT_EQ(
      "session=0\nparent=0\nflags=9\nreserved=0\nsubject=subj\nnote=body\n"
      "recip 1 [Ann ] [SMTP:a@b]\n"
      "recip 1 [c@d] [SMTP:c@d]\n"
      "file -1 [C:\\tmp\\a.txt] [bugreport.txt]\n"
      "file -1 [C:\\tmp\\screenShot.png] [screenshot.png]\n",
      rec);
}

TEST(Mapi, ResultsMapToTheResultByte) {
  struct {
    const char* mapi;
    uint8_t result;
  } cases[] = {{"0", 1}, {"1", 2}, {"2", 0}, {"11", 0}};
  for (auto& c : cases) {
    // No case expects 99, so a byte that was never written cannot pass for a result.
    uint8_t r = 99;
    Mapi("a@b", false, c.mapi, &r);
    EXPECT_EQ(c.result, r) << c.mapi;
  }
}

TEST(Mailto, LinkReachesTheMailProgram) {
  ASSERT_FALSE(Records().empty()) << "run under servers.py";
  std::string opened = Records() + "opened.txt";
  // Each %1 is replaced, quoted or not; a command without one gets the link at its end, parted by
  // exactly one space.
  struct {
    std::string command;
    std::string expected;
  } cases[] = {
      {"\"" + RecorderPath() + "\" -compose \"%1\" %1",
       "\"" + RecorderPath() + "\" -compose \"LINK\" LINK"},
      {"\"" + RecorderPath() + "\"", "\"" + RecorderPath() + "\" LINK"},
      {"\"" + RecorderPath() + "\" ", "\"" + RecorderPath() + "\" LINK"},
  };
  const std::string link =
      "mailto:a@x,b@y?subject=bug%20report&body=line%0D%0Anext%20%26%20more%3F%25%2B%23%3C%3E%22";
  for (auto& c : cases) {
    ClassCommand handler("mailto\\shell\\open\\command", c.command);
    // The recorder appends to this file, so a line from the previous case would be read first.
    DeleteFileA(opened.c_str());
    ASSERT_TRUE(SendMailtoMail("a@x;\r\nb@y", "bug report", "line\r\nnext & more?%+#<>\""));
    std::string expected = c.expected;
    // The first case holds LINK twice; the loop ends because the link itself does not contain that
    // word.
    for (size_t at; (at = expected.find("LINK")) != std::string::npos;) expected.replace(at, 4, link);
    EXPECT_EQ(expected + "\r\n", WaitLine(opened));
  }
  {
    ClassCommand handler("mailto\\shell\\open\\command", "");
    EXPECT_FALSE(SendMailtoMail("a@x", "s", "b"));
  }
}

TEST(Mailto, CutNeverSplitsAnEscape) {
  // The link's body fills the line past the limit; the byte at the limit is placed at
  // each position of an escape in turn.
  for (size_t shift = 0; shift < 3; ++shift) {
    std::string command = "prog " + std::string(shift, 'c') + " ";
    // Each & becomes the three bytes %26, so the body alone would take 60000.
    std::string line = MailtoCommandLine(command, "a@b", "s", std::string(20000, '&'));
    SCOPED_TRACE(shift);
    ASSERT_LE(line.size(), 32766u);
    // An escape that does not fit is dropped whole, which costs up to two bytes. With shift 0 the
    // body starts at 31 and the line ends at 32764; shifts 1 and 2 give 32765 and 32766.
    ASSERT_GE(line.size(), 32764u);
    size_t bodyAt = line.find("&body=") + 6;
    EXPECT_EQ(0u, (line.size() - bodyAt) % 3) << "an escape is cut";
  }
  EXPECT_EQ("p mailto:a?subject=&body=xx", MailtoCommandLine("p %1", "a", "", "xx"));
}

}  // namespace
