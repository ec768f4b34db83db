// The rich edit on paper: the printing rectangle from the margins and the printer's offset,
// the paper size in the printer's device mode, the paging of the two EM_FORMATRANGE passes on
// a recording printer, and printing through a missing automation server.
//
// The paging is played by a test formatter in place of the window's EM_FORMATRANGE: each
// character of the text is a line of a given height in twips; a page takes the lines that fit
// in the rectangle, narrows the rectangle's bottom to what it filled (as the control does),
// and, when rendering, draws each line's character on the printer.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "Printers.h"
#include "boxRecorder.h"
#include "kxriched.h"
#include "printFixture.h"
#include "testSupport.h"

using namespace vcl;
using namespace kx;

namespace {

struct FormatCall {
  WPARAM render;
  LONG cpMin;
  RECT rc;
};

// Lines of these heights, one per character of the text.
class TestFormatter {
 public:
  explicit TestFormatter(std::vector<int> heights) : heights_(std::move(heights)) {
    previous_ = kxSetFormatRangeHandler(
        [this](TkxCustomRichEdit* control, WPARAM render, FORMATRANGE* range) { return Format(control, render, range); });
  }
  ~TestFormatter() { kxSetFormatRangeHandler(previous_); }
  TestFormatter(const TestFormatter&) = delete;
  TestFormatter& operator=(const TestFormatter&) = delete;
  std::vector<FormatCall> calls;

 private:
  LRESULT Format(TkxCustomRichEdit* control, WPARAM render, FORMATRANGE* range) {
    if (!range) return 0;
    calls.push_back({render, range->chrg.cpMin, range->rc});
    const std::string text = control->Text();
    LONG pos = range->chrg.cpMin;
    int y = range->rc.top;
    while (pos < LONG(heights_.size()) && y + heights_[size_t(pos)] <= range->rc.bottom) {
      if (render) TextOutA(range->hdc, 10, 10 + y / 5, &text[size_t(pos)], 1);
      y += heights_[size_t(pos)];
      ++pos;
    }
    range->rc.bottom = y;
    return pos;
  }

  std::vector<int> heights_;
  TkxFormatRangeHandler previous_;
};

std::vector<std::string> PageTexts() {
  std::vector<std::string> pages;
  for (const TPrintedPage& page : Printer()->RecordedPages()) {
    std::string text;
    for (const std::string& t : page.texts) text += t;
    pages.push_back(text);
  }
  return pages;
}

// Inches, margins of 1: 1440 less the offset (144 across, 192 down) at the left and top;
// the page (11808 x 16224 twips) less margin and offset at the right and bottom.
TEST(RichPrint, PrintRectFromMarginsUnitsAndOffset) {
  PrinterDevicesScope printers(OneRecorder());
  RichOnForm f;
  struct Case {
    const char* name;
    TkxMeasurementUnits units;
    double margin;
    RECT expected;
  } cases[] = {
      {"one inch", muInches, 1.0, {1296, 1248, 10224, 14592}},
      {"2.537 cm is an inch", muCentimeters, 2.537, {1296, 1248, 10224, 14592}},
      {"2 cm", muCentimeters, 2.0, {991, 943, 10529, 14897}},
      // No margin: nothing before the printable area, the right and bottom kept on it.
      {"none", muInches, 0.0, {0, 0, 11520, 15840}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.edit->SetMeasurementUnits(c.units);
    TkxPrintMargins* m = f.edit->PrintMargins();
    m->SetLeft(c.margin);
    m->SetTop(c.margin);
    m->SetRight(c.margin);
    m->SetBottom(c.margin);
    const RECT r = f.edit->GetPrintRect();
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

// The print rectangle is 13344 twips high; lines of 1440 fill a page with 9.
TEST(RichPrint, PagesFollowTheFormatter) {
  PrinterDevicesScope printers(OneRecorder());
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> heights;
    std::vector<std::string> pages;
  } cases[] = {
      {"three pages", "abcdefghijklmnopqrstuvwxyz0", std::vector<int>(27, 1440),
       {"abcdefghi", "jklmnopqr", "stuvwxyz0"}},
      {"empty text: one page", "", {}, {""}},
      // The first page leaves its rectangle 12000 high; the tall line fits only a whole one.
      {"a tall line after a short page", "abcdefg", {4000, 4000, 4000, 13000, 4000, 4000, 4000},
       {"abc", "d", "efg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichOnForm f;
    f.edit->SetText(c.text);
    TestFormatter formatter(c.heights);
    f.edit->Print("Job");
    EXPECT_EQ(Printer()->Title(), "Job");
    EXPECT_EQ(PageTexts(), c.pages);
    EXPECT_EQ(Printer()->PageNumber(), int(c.pages.size()));
    // Every page, measured or printed, starts from the whole rectangle.
    for (const FormatCall& call : formatter.calls) {
      EXPECT_EQ(call.rc.top, 1248);
      EXPECT_EQ(call.rc.bottom, 14592);
    }
  }
}

// A page rectangle given in printer pixels is used in twips instead of the margins.
TEST(RichPrint, PageRectInPrinterPixels) {
  PrinterDevicesScope printers(OneRecorder());
  RichOnForm f;
  f.edit->SetText("ab");
  f.edit->SetPageRect(RECT{100, 200, 1100, 2200});
  TestFormatter formatter({100, 100});
  f.edit->Print("Job");
  ASSERT_FALSE(formatter.calls.empty());
  const RECT rc = formatter.calls.front().rc;
  EXPECT_EQ(rc.left, 480);
  EXPECT_EQ(rc.top, 960);
  EXPECT_EQ(rc.right, 5280);
  EXPECT_EQ(rc.bottom, 10560);
  EXPECT_EQ(PageTexts(), std::vector<std::string>{"ab"});
}

short PrinterPaper() {
  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  Printer()->GetPrinter(device, driver, port, mode);
  const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(mode));
  const short paper = dm ? dm->dmPaperSize : 0;
  GlobalUnlock(mode);
  return paper;
}

// With the printer's width the paper goes to the printer at once; with the window's, at
// printing at the earliest.
TEST(RichPrint, PaperSizeReachesThePrinterByEditWidth) {
  for (TkxRichEditWidth width : {rewPrinterSize, rewWindowSize}) {
    SCOPED_TRACE(int(width));
    PrinterDevicesScope printers(OneRecorder());
    RichOnForm f;
    f.edit->SetEditWidth(width);
    f.edit->SetPaperSize(DMPAPER_A4);
    EXPECT_EQ(f.edit->PaperSize(), DMPAPER_A4);
    EXPECT_EQ(PrinterPaper(), width == rewPrinterSize ? DMPAPER_A4 : DMPAPER_LETTER);
  }
}

// Without a printer nothing is printed: printing raises the printer's error with its text
// (there is no printer), the paper size and the printing rectangle refuse quietly.
TEST(RichPrint, NoPrinterRefusesCleanly) {
  PrinterDevicesScope printers({});
  RichOnForm f;
  f.edit->SetText("abc");
  TestFormatter formatter({100, 100, 100});
  f.edit->SetEditWidth(rewPrinterSize);
  EXPECT_NO_THROW(f.edit->SetPaperSize(DMPAPER_A4));
  std::string raised;
  try {
    f.edit->Print("Job");
  } catch (const EPrinter& e) {
    raised = e.Message();
  }
  EXPECT_EQ(raised, msg::kNoDefaultPrinter);
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_TRUE(formatter.calls.empty());
  const RECT r = f.edit->GetPrintRect();
  EXPECT_TRUE(IsRectEmpty(&r));
  std::string device, driver, port;
  HGLOBAL mode = reinterpret_cast<HGLOBAL>(1);
  EXPECT_NO_THROW(Printer()->GetPrinter(device, driver, port, mode));
  EXPECT_EQ(mode, nullptr);
}

// The stand-in automation server beside the program, registered for the user under the
// word processor's name while the scope lasts.
class FakeWordServer {
 public:
  FakeWordServer() {
    const std::string dll = testsupport::ProgramFolder() + "kxfix_fakeword.dll";
    const std::string clsid = "{3241CCFB-0177-4D82-99D5-9265E17674D7}";
    ok_ = Register(HKEY_CURRENT_USER, clsid, dll) && GetFileAttributesA(dll.c_str()) != INVALID_FILE_ATTRIBUTES;
    // Wine looks up classes on the machine's side only: there (in the test's own prefix) too.
    CLSID id{};
    if (ok_ && FAILED(CLSIDFromProgID(L"Word.Basic", &id))) ok_ = machine_ = Register(HKEY_LOCAL_MACHINE, clsid, dll);
    log_ = folder_.path() + "calls.txt";
    SetEnvironmentVariableA("ZEL_FAKEWORD_LOG", log_.c_str());
  }
  ~FakeWordServer() {
    SetEnvironmentVariableA("ZEL_FAKEWORD_LOG", nullptr);
    SetEnvironmentVariableA("ZEL_FAKEWORD_FAIL", nullptr);
    Unregister(HKEY_CURRENT_USER);
    if (machine_) Unregister(HKEY_LOCAL_MACHINE);
    CoFreeUnusedLibraries();
  }
  FakeWordServer(const FakeWordServer&) = delete;
  FakeWordServer& operator=(const FakeWordServer&) = delete;
  bool ok() const { return ok_; }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFileBytes(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  static bool Register(HKEY root, const std::string& clsid, const std::string& dll) {
    return SetDefault(root, "Software\\Classes\\Word.Basic\\CLSID", clsid) &&
           SetDefault(root, "Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", dll);
  }
  static void Unregister(HKEY root) {
    RegDeleteTreeA(root, "Software\\Classes\\Word.Basic");
    RegDeleteTreeA(root, "Software\\Classes\\CLSID\\{3241CCFB-0177-4D82-99D5-9265E17674D7}");
  }
  static bool SetDefault(HKEY root, const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr)) return false;
    const bool ok = !RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    DWORD(value.size() + 1));
    RegCloseKey(k);
    return ok;
  }
  testsupport::TempFolder folder_;
  std::string log_;
  bool ok_ = false;
  bool machine_ = false;
};

// The server gets the calls in order with their arguments, on a temporary file that exists
// while it works and is gone afterwards, also when a call fails; the screen cursor is the one
// from before.
TEST(RichPrint, ViaWordCallsTheServerInOrder) {
  CoInitialize(nullptr);
  struct Case {
    const char* name;
    std::string document;
    const char* failing;
    std::vector<std::string> calls;  // "@" stands for the temporary file
  } cases[] = {
      {"no document", "", nullptr,
       {"FileOpen('@'+)", "StartOfDocument()", "AppMinimize()", "FilePrint(0)", "FileClose(2)", "FileExit()"}},
      {"a document", "C:\\letters\\head.doc", nullptr,
       {"FileOpen('C:\\letters\\head.doc'-)", "InsertFile('@'+)", "StartOfDocument()", "AppMinimize()",
        "FilePrint(0)", "FileClose(2)", "FileExit()"}},
      {"printing fails", "", "FilePrint",
       {"FileOpen('@'+)", "StartOfDocument()", "AppMinimize()", "FilePrint(0)", "FileClose(2)", "FileExit()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWordServer server;
    ASSERT_TRUE(server.ok());
    if (c.failing) SetEnvironmentVariableA("ZEL_FAKEWORD_FAIL", c.failing);
    std::vector<std::string> boxes;
    ResponderScope scope = RecordBoxes(boxes);
    RichOnForm f;
    f.edit->SetText("Printed elsewhere");
    Screen()->SetCursor(crCross);
    if (c.failing) {
      EXPECT_THROW(f.edit->kxRichEditPrintViaWord(c.document), Exception);
    } else {
      EXPECT_TRUE(f.edit->kxRichEditPrintViaWord(c.document));
    }
    EXPECT_EQ(Screen()->Cursor(), crCross);
    Screen()->SetCursor(crDefault);
    EXPECT_TRUE(boxes.empty());
    const std::vector<std::string> calls = server.Calls();
    ASSERT_EQ(calls.size(), c.calls.size());
    // The temporary file: what the server was given to open, gone now.
    const std::string opened = calls[c.document.empty() ? 0 : 1];
    const size_t from = opened.find('\'') + 1;
    const std::string temp = opened.substr(from, opened.rfind('\'') - from);
    EXPECT_NE(temp.find("_KX"), std::string::npos) << temp;
    EXPECT_EQ(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
    for (size_t i = 0; i < calls.size(); ++i) {
      std::string expected = c.calls[i];
      const size_t at = expected.find('@');
      if (at != std::string::npos) expected.replace(at, 1, temp);
      EXPECT_EQ(calls[i], expected);
    }
  }
  CoUninitialize();
}

// No automation server of that name: the user is told, and nothing is printed.
TEST(RichPrint, ViaWordWithoutAServer) {
  RichOnForm f;
  std::vector<std::string> boxes;
  ResponderScope scope = RecordBoxes(boxes);
  EXPECT_FALSE(f.edit->kxRichEditPrintViaWord(""));
  EXPECT_EQ(boxes, std::vector<std::string>{"Unable to start Microsoft Word's Spell Checker."});
}

}  // namespace
