// CPF and CNPJ check digits: the results and the reports of each mode.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CpfCnpj.h"
#include "Dialogs.h"
#include "SysUtils.h"
#include "testSupport.h"

using namespace vcl;

namespace {

// Records every box; answers OK.
struct BoxRecorder {
  // Must stay declared before scope: members are destroyed in reverse order, so the responder is
  // gone before the vector it writes to. The lambda holds this, so a recorder must not be copied
  // or moved.
  std::vector<TMessageRequest> boxes;
  ResponderScope scope{TResponder{[this](const TMessageRequest& r) {
                                    boxes.push_back(r);
                                    return int(mrOk);
                                  },
                                  nullptr, nullptr}};
};

// The message is compared only for numbers that must fail; valid ones carry an empty text.
struct CpfCase {
  std::string number;
  bool valid;
  const char* message;  // reported on failure
};

// Eleven digits are checked as CPF and fourteen as CNPJ, after punctuation and blanks are dropped.
// Other counts, here 0, 12 and 1,048,576, report the digit count message. The wrong numbers spoil
// one check digit at a time: with 25 correct, 24 breaks the second and 15 the first.
std::vector<CpfCase> Cases() {
  return {
      {"529.982.247-25", true, ""},
      {"52998224725", true, ""},
      {" 529 982 247 25 ", true, ""},
      {"529.982.247-24", false, base::msg::kCpfDigit},
      {"529.982.247-15", false, base::msg::kCpfDigit},
      {"11.222.333/0001-81", true, ""},
      {"11222333000181", true, ""},
      {"11.222.333/0001-80", false, base::msg::kCnpjDigit},
      {"11.222.333/0001-71", false, base::msg::kCnpjDigit},
      {"000.000.000-00", true, ""},
      {"00.000.000/0000-00", true, ""},
      {"529982247251", false, base::msg::kCpfDigitCount},
      {"", false, base::msg::kCpfDigitCount},
      {"./-() ,;", false, base::msg::kCpfDigitCount},
      {std::string(1 << 20, '7'), false, base::msg::kCpfDigitCount},
  };
}

TEST(CpfCnpj, EachCaseInReportRaiseAndSilentMode) {
  for (const CpfCase& c : Cases()) {
    // Cut to 40 characters, or the million-digit case would flood the output of a failure.
    SCOPED_TRACE(c.number.substr(0, 40));
    {  // silent: the result alone tells
      // Each mode has its own block, so one recorder's responder ends before the next one is
      // installed and the box counts start from zero.
      BoxRecorder rec;
      EXPECT_EQ(base::ValidateCpfCnpj(c.number, false, false), c.valid);
      // Without the report flag the raise flag has no effect: the bad number still only returns
      // false.
      EXPECT_EQ(base::ValidateCpfCnpj(c.number, false, true), c.valid);
      EXPECT_TRUE(rec.boxes.empty());
    }
    {  // report: one error box with OK
      BoxRecorder rec;
      EXPECT_EQ(base::ValidateCpfCnpj(c.number, true, false), c.valid);
      if (c.valid) {
        EXPECT_TRUE(rec.boxes.empty());
      } else {
        // ASSERT, because the next lines index the first box.
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, c.message);
        EXPECT_EQ(rec.boxes[0].type, mtError);
        EXPECT_EQ(rec.boxes[0].buttons, TMsgDlgButtons(mbOK));
      }
    }
    {  // raise: Exception with the message, no box
      BoxRecorder rec;
      if (c.valid) {
        EXPECT_TRUE(base::ValidateCpfCnpj(c.number, true, true));
      } else {
        try {
          base::ValidateCpfCnpj(c.number, true, true);
          // Without this line a call that returns normally would pass unnoticed.
          ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
          // The catch also takes descendants of Exception, so the class name is compared to pin
          // the exact class.
          EXPECT_STREQ(e.ClassName().c_str(), "Exception");
          EXPECT_EQ(e.Message(), c.message);
        }
      }
      EXPECT_TRUE(rec.boxes.empty());
    }
  }
}

// Only the blank character goes; the tab in the first text stays.
TEST(CpfCnpj, RemoveBlanksKeepsEverythingElseOfALongText) {
  EXPECT_EQ(base::RemoveBlanks(" a b\tc  "), "ab\tc");
  EXPECT_EQ(base::RemoveBlanks(""), "");
  // About four million blanks around a single letter.
  std::string big(4 << 20, ' ');
  big[123] = 'x';
  EXPECT_EQ(base::RemoveBlanks(big), "x");
}

// Numbers and the verdicts of python3-stdnum, written by tests/host/cpfcnpj_check.sh; one
// line each: number, a blank, 1 or 0.
TEST(CpfCnpjHost, AgreesWithTheLinuxSideVerdicts) {
  // The variable names the case file; without it the test is skipped, not failed.
  std::string path = testsupport::Env("ZEL_CPF_CASES");
  if (path.empty()) GTEST_SKIP() << "run by tests/host/cpfcnpj_check.sh";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  std::string number;
  int verdict = 0, count = 0, bad = 0;
  while (in >> number >> verdict) {
    ++count;
    // The second operand runs only on a disagreement, so bad counts all mismatches while only the
    // first 20 are printed.
    if (base::ValidateCpfCnpj(number, false, false) != (verdict == 1) && ++bad <= 20)
      ADD_FAILURE() << number << " expected " << verdict;
  }
  EXPECT_EQ(bad, 0);
  // The loop also ends on an empty, cut or malformed file, which would leave bad at 0. The minimum
  // count turns that into a failure.
  EXPECT_GE(count, 40000);
}

}  // namespace
