// The printer object: devices put in place by tests, the selection, the answer without any
// printer, documents on a recording device, page geometry and device modes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Printers.h"

using namespace vcl;

namespace {

// A memory device context to stand in for a printer's. Tests declare it before the
// PrinterDevicesScope that uses its handle, so that it is destroyed after the scope has ended.
struct MemoryDc {
  HDC dc = CreateCompatibleDC(nullptr);
  ~MemoryDc() { DeleteDC(dc); }
};

// Runs the call and checks the text of the EPrinter it raises. A call that raises nothing is
// recorded as a failure without ending the test, and an exception of another type passes on to the
// test framework.
template <class F>
void ExpectPrinterError(const char* message, F&& call) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// The device mode's paper and orientation, read through its handle.
struct ModeSeen {
  short paper;
  short orientation;
  // A copy and not a pointer, because the name must outlive the unlocking of the block it was read
  // from.
  std::string device;
};

// Copies the values out while the block is locked and unlocks it before returning. It reports a
// missing block with ADD_FAILURE, as the ASSERT macros cannot be used in a function that returns a
// value.
ModeSeen ReadMode(HGLOBAL handle) {
  const auto* mode = static_cast<const DEVMODEA*>(GlobalLock(handle));
  if (!mode) {
    ADD_FAILURE() << "no device mode";
    return {0, 0, ""};
  }
  ModeSeen seen{mode->dmPaperSize, mode->dmOrientation, reinterpret_cast<const char*>(mode->dmDeviceName)};
  EXPECT_TRUE(mode->dmFields & DM_PAPERSIZE);
  EXPECT_TRUE(mode->dmFields & DM_ORIENTATION);
  GlobalUnlock(handle);
  return seen;
}

// Changes the block in place, so whoever holds the same handle sees the new values. The ASSERT
// leaves this function alone and the calling test goes on.
void WriteMode(HGLOBAL handle, short paper, short orientation) {
  auto* mode = static_cast<DEVMODEA*>(GlobalLock(handle));
  ASSERT_NE(mode, nullptr);
  mode->dmPaperSize = paper;
  mode->dmOrientation = orientation;
  GlobalUnlock(handle);
}

HGLOBAL CopyOf(HGLOBAL handle) {
  // The size comes from the block and not from sizeof(DEVMODEA), since a device mode may carry
  // extra driver data behind the structure. The caller owns the new block.
  const size_t size = GlobalSize(handle);
  HGLOBAL copy = GlobalAlloc(GHND, size);
  void* to = GlobalLock(copy);
  const void* from = GlobalLock(handle);
  memcpy(to, from, size);
  GlobalUnlock(handle);
  GlobalUnlock(copy);
  return copy;
}

TEST(Printers, InjectedDevicesGiveTheirPageAndResolution) {
  MemoryDc a, b;
  // The last argument makes the second device the default. "Plain" gives no sizes, so its device
  // context has to supply them.
  PrinterDevicesScope scope({{"Laser A4", a.dc, 4960, 7016, 600, 600}, {"Plain", b.dc}}, 1);
  EXPECT_EQ(Printer()->Printers(), (std::vector<std::string>{"Laser A4", "Plain"}));
  EXPECT_EQ(Printer()->PrinterIndex(), 1);  // the default one
  struct Case {
    int index;
    HDC dc;
    int width, height, dpiX, dpiY;
  } cases[] = {
      {0, a.dc, 4960, 7016, 600, 600},
      // Sizes not given are the device context's own.
      {1, b.dc, GetDeviceCaps(b.dc, HORZRES), GetDeviceCaps(b.dc, VERTRES), GetDeviceCaps(b.dc, LOGPIXELSX),
       GetDeviceCaps(b.dc, LOGPIXELSY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Printer()->SetPrinterIndex(c.index);
    EXPECT_TRUE(Printer()->Available());
    EXPECT_EQ(Printer()->PrinterIndex(), c.index);
    EXPECT_EQ(Printer()->Handle(), c.dc);
    EXPECT_EQ(Printer()->PageWidth(), c.width);
    EXPECT_EQ(Printer()->PageHeight(), c.height);
    EXPECT_EQ(Printer()->PixelsPerInchX(), c.dpiX);
    EXPECT_EQ(Printer()->PixelsPerInchY(), c.dpiY);
  }
  // -1 asks for the default printer, which is 1 here. Index 0 would not tell that apart from
  // simply taking the first.
  Printer()->SetPrinterIndex(-1);
  EXPECT_EQ(Printer()->PrinterIndex(), 1);
}

TEST(Printers, AnIndexOutOfRangeRaisesAndKeepsTheSelection) {
  MemoryDc a;
  PrinterDevicesScope scope({{"Only", a.dc, 100, 200}});
  // With one device, 1 is the first index past the end. -1 is left out because it asks for the
  // default printer.
  for (int bad : {1, -2, 99}) {
    SCOPED_TRACE(bad);
    try {
      Printer()->SetPrinterIndex(bad);
      ADD_FAILURE() << "no exception";
    } catch (const EPrinter& e) {
      EXPECT_EQ(e.Message(), msg::kPrinterIndexError);
    }
    // The check comes before any change, so the old printer and its page are still in place after
    // the error.
    EXPECT_EQ(Printer()->PrinterIndex(), 0);
    EXPECT_EQ(Printer()->PageWidth(), 100);
  }
}

// Without a printer the object says so, and what needs a device raises a clear error.
void ExpectNoPrinter() {
  EXPECT_EQ(Printer()->PrinterIndex(), -1);
  EXPECT_FALSE(Printer()->Available());
  // One call for each turn, each with its own try, because the first exception would otherwise
  // skip the calls after it.
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    try {
      if (step == 0) Printer()->Handle();
      if (step == 1) Printer()->PageWidth();
      if (step == 2) Printer()->PageHeight();
      ADD_FAILURE() << "no exception";
    } catch (const EPrinter& e) {
      EXPECT_EQ(e.Message(), msg::kNoDefaultPrinter);
    }
  }
}

TEST(Printers, NoDevicesIsNoPrinter) {
  PrinterDevicesScope scope({});
  EXPECT_TRUE(Printer()->Printers().empty());
  ExpectNoPrinter();
}

TEST(Printers, WithoutAPrinterGetPrinterAnswersEmptyAndDocumentsRaise) {
  PrinterDevicesScope scope({});
  // The results start with values that no answer would give, so the test sees that GetPrinter
  // overwrites them. The handle made from 1 is compared and never used as a block.
  std::string device = "x", driver = "x", port = "x";
  HGLOBAL mode = reinterpret_cast<HGLOBAL>(1);
  Printer()->GetPrinter(device, driver, port, mode);
  EXPECT_EQ(device + driver + port, "");
  EXPECT_EQ(mode, nullptr);
  ExpectPrinterError(msg::kNoDefaultPrinter, [] { Printer()->BeginDoc(); });
  ExpectPrinterError(msg::kNoDefaultPrinter, [] { Printer()->Orientation(); });
  EXPECT_FALSE(Printer()->Printing());
}

// The recording device keeps one device context through the document (what draws keeps the
// handle it took after BeginDoc) and gives back each page with what was drawn on it.
TEST(Printers, ARecordingDeviceGivesBackItsPages) {
  PrinterDevicesScope scope({RecordingPrinterDevice("Recorder", 2400, 3300, 300, 300, 30, 40)});
  // The second document is longer than the first and runs on the same device, so pages left over
  // from the first would spoil its count.
  for (int count : {1, 3}) {
    SCOPED_TRACE(count);
    Printer()->SetTitle("Job " + std::to_string(count));
    Printer()->BeginDoc();
    ASSERT_TRUE(Printer()->Printing());
    HDC dc = Printer()->Handle();
    for (int page = 1; page <= count; ++page) {
      // BeginDoc already opens page 1, so NewPage is called one time less than there are pages:
      // for 3 pages, twice.
      if (page > 1) Printer()->NewPage();
      EXPECT_EQ(Printer()->Handle(), dc);
      EXPECT_EQ(Printer()->PageNumber(), page);
      const std::string text = "page " + std::to_string(page);
      TextOutA(dc, 100, 100, text.data(), int(text.size()));
      // The second text on page 2 shows that texts stay with their page and come back in drawing
      // order.
      if (page == 2) TextOutA(dc, 100, 300, "more", 4);
    }
    Printer()->EndDoc();
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_FALSE(Printer()->Aborted());
    // The page number is still that of the last page once the document has ended.
    EXPECT_EQ(Printer()->PageNumber(), count);
    std::vector<TPrintedPage> pages = Printer()->RecordedPages();
    ASSERT_EQ(int(pages.size()), count);
    for (int page = 1; page <= count; ++page) {
      std::vector<std::string> texts{"page " + std::to_string(page)};
      if (page == 2) texts.push_back("more");
      EXPECT_EQ(pages[size_t(page - 1)].texts, texts) << page;
    }
    char description[64] = {};
    GetEnhMetaFileDescriptionA(Printer()->RecordedDocument(), sizeof description, description);
    // The metafile's description is two strings one after the other, the program's name and the
    // document's title, each with its ending zero. The title starts one character past the end of
    // the first.
    EXPECT_EQ(std::string(description + strlen(description) + 1), Printer()->Title());
  }
}

TEST(Printers, DocumentCallsOutOfOrderRaiseAndAbortDropsTheDocument) {
  PrinterDevicesScope scope({RecordingPrinterDevice("Recorder", 2400, 3300, 300, 300, 30, 40)});
  // Before any BeginDoc there is no document to continue, end or drop.
  ExpectPrinterError(msg::kNotPrinting, [] { Printer()->NewPage(); });
  ExpectPrinterError(msg::kNotPrinting, [] { Printer()->EndDoc(); });
  ExpectPrinterError(msg::kNotPrinting, [] { Printer()->Abort(); });
  Printer()->BeginDoc();
  // While a document is open, neither a second one nor a change of printer or orientation is
  // allowed. The refusals leave the document open, which the Printing check after them confirms.
  ExpectPrinterError(msg::kPrinting, [] { Printer()->BeginDoc(); });
  ExpectPrinterError(msg::kPrinting, [] { Printer()->SetPrinterIndex(0); });
  ExpectPrinterError(msg::kPrinting, [] { Printer()->SetOrientation(poLandscape); });
  EXPECT_TRUE(Printer()->Printing());
  Printer()->Abort();
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_TRUE(Printer()->Aborted());
  // Abort leaves no recording behind, neither the document nor its pages.
  EXPECT_EQ(Printer()->RecordedDocument(), nullptr);
  EXPECT_TRUE(Printer()->RecordedPages().empty());
  // The next document starts afresh.
  Printer()->BeginDoc();
  EXPECT_FALSE(Printer()->Aborted());
  Printer()->EndDoc();
  // A document with nothing drawn and no NewPage still has the one page that BeginDoc opened.
  EXPECT_EQ(Printer()->RecordedPages().size(), 1u);
}

TEST(Printers, PhysicalPageAndOffsetOfEachKindOfDevice) {
  MemoryDc plain;
  // The physical page given here, 5100 by 7000, is not the printable page plus twice the offset
  // (4900 by 6720), so the test can tell a given size from a computed one.
  TPrinterDevice given{"Given", nullptr, 4800, 6600, 600, 600, 50, 60, 5100, 7000};
  given.record = true;
  PrinterDevicesScope scope({RecordingPrinterDevice("Recorder", 2400, 3300, 300, 200, 30, 40), given,
                             {"Plain", plain.dc}});
  // For the recorder the physical width is 2400 + 2 * 30 = 2460 and the height 3300 + 2 * 40 =
  // 3380. Landscape swaps each pair, the resolution included, which is why the recorder has 300 by
  // 200 dots per inch: equal values would hide a missing swap.
  struct Case {
    int index;
    TPrinterOrientation orientation;
    int width, height, physicalWidth, physicalHeight, offsetX, offsetY, dpiX, dpiY;
  } cases[] = {
      // Without a physical page: the printable one and the offset on both sides.
      {0, poPortrait, 2400, 3300, 2460, 3380, 30, 40, 300, 200},
      {0, poLandscape, 3300, 2400, 3380, 2460, 40, 30, 200, 300},
      {1, poPortrait, 4800, 6600, 5100, 7000, 50, 60, 600, 600},
      // A device that knows no physical page (the screen's own caps answer neither the
      // escapes nor PHYSICALWIDTH): its printable page and no offset.
      {2, poPortrait, GetDeviceCaps(plain.dc, HORZRES), GetDeviceCaps(plain.dc, VERTRES),
       GetDeviceCaps(plain.dc, HORZRES), GetDeviceCaps(plain.dc, VERTRES), 0, 0, GetDeviceCaps(plain.dc, LOGPIXELSX),
       GetDeviceCaps(plain.dc, LOGPIXELSY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index * 10 + c.orientation);
    // The printer is selected first because the orientation belongs to the selected printer's
    // device mode.
    Printer()->SetPrinterIndex(c.index);
    Printer()->SetOrientation(c.orientation);
    EXPECT_EQ(Printer()->Orientation(), c.orientation);
    EXPECT_EQ(Printer()->PageWidth(), c.width);
    EXPECT_EQ(Printer()->PageHeight(), c.height);
    EXPECT_EQ(Printer()->PixelsPerInchX(), c.dpiX);
    EXPECT_EQ(Printer()->PixelsPerInchY(), c.dpiY);
    POINT size = Printer()->PhysicalPageSize(), offset = Printer()->PrintingOffset();
    EXPECT_EQ(size.x, c.physicalWidth);
    EXPECT_EQ(size.y, c.physicalHeight);
    EXPECT_EQ(offset.x, c.offsetX);
    EXPECT_EQ(offset.y, c.offsetY);
  }
}

TEST(Printers, GetPrinterAndSetPrinterRoundTripTheDeviceMode) {
  TPrinterDevice recorder = RecordingPrinterDevice("Recorder", 2400, 3300, 300, 300, 0, 0);
  recorder.driver = "winspool";
  recorder.port = "FILE:";
  TPrinterDevice other = RecordingPrinterDevice("Other", 1000, 2000, 300, 300, 0, 0);
  // Differs from the recorder's letter paper, so that the two device modes can be told apart
  // further down.
  other.paperSize = DMPAPER_A4;
  PrinterDevicesScope scope({recorder, other});

  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  Printer()->GetPrinter(device, driver, port, mode);
  EXPECT_EQ(device, "Recorder");
  EXPECT_EQ(driver, "winspool");
  EXPECT_EQ(port, "FILE:");
  ASSERT_NE(mode, nullptr);
  ModeSeen seen = ReadMode(mode);
  EXPECT_EQ(seen.paper, DMPAPER_LETTER);
  EXPECT_EQ(seen.orientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(seen.device, "Recorder");

  // Changed in place and the same printer selected again: the device mode stays, and the
  // page follows it.
  WriteMode(mode, DMPAPER_A4, DMORIENT_LANDSCAPE);
  // Selecting the printer again makes it take up the values written into its block from outside.
  Printer()->SetPrinterIndex(Printer()->PrinterIndex());
  HGLOBAL again = nullptr;
  Printer()->GetPrinter(device, driver, port, again);
  EXPECT_EQ(again, mode);
  EXPECT_EQ(ReadMode(again).paper, DMPAPER_A4);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  // Landscape turns the page, so the width is the former height. The change to A4 leaves the
  // device's own page size as it was given.
  EXPECT_EQ(Printer()->PageWidth(), 3300);

  // A device mode handed over belongs to the printer: GetPrinter gives that one back.
  HGLOBAL handed = CopyOf(mode);
  WriteMode(handed, DMPAPER_LEGAL, DMORIENT_PORTRAIT);
  Printer()->SetPrinter("Recorder", "winspool", "FILE:", handed);
  Printer()->GetPrinter(device, driver, port, again);
  EXPECT_EQ(again, handed);
  EXPECT_EQ(ReadMode(again).paper, DMPAPER_LEGAL);
  EXPECT_EQ(Printer()->Orientation(), poPortrait);
  EXPECT_EQ(Printer()->PageWidth(), 2400);

  // Another printer has its own device mode.
  Printer()->SetPrinterIndex(1);
  // The second printer answers with its own paper and portrait, untouched by what was written for
  // the first.
  Printer()->GetPrinter(device, driver, port, again);
  EXPECT_EQ(device, "Other");
  seen = ReadMode(again);
  EXPECT_EQ(seen.paper, DMPAPER_A4);
  EXPECT_EQ(seen.orientation, DMORIENT_PORTRAIT);

  // By name, whatever the case; an unknown name joins the list.
  Printer()->SetPrinter("RECORDER", "", "", nullptr);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
  // The new name goes to the end of the list and is selected at once, hence index 2.
  Printer()->SetPrinter("Elsewhere", "winspool", "LPT1:", nullptr);
  EXPECT_EQ(Printer()->Printers(), (std::vector<std::string>{"Recorder", "Other", "Elsewhere"}));
  EXPECT_EQ(Printer()->PrinterIndex(), 2);
  Printer()->GetPrinter(device, driver, port, again);
  EXPECT_EQ(device + "|" + driver + "|" + port, "Elsewhere|winspool|LPT1:");
  // No device mode was passed, yet the printer has one that carries the new name.
  EXPECT_EQ(ReadMode(again).device, "Elsewhere");
}

TEST(Printers, FontsAreTheDevicesNamesSortedOnce) {
  PrinterDevicesScope scope({RecordingPrinterDevice("Recorder", 2400, 3300, 300, 300, 0, 0)});
  std::vector<std::string> fonts = Printer()->Fonts();
  ASSERT_FALSE(fonts.empty());
  EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
  // In a sorted list equal names stand side by side, so finding no equal neighbours means that no
  // name appears twice.
  EXPECT_EQ(std::adjacent_find(fonts.begin(), fonts.end()), fonts.end());
}

TEST(Printers, TheSystemsDefaultPrinterOrNone) {
  // From here the answer depends on the machine that runs the test, so both outcomes are accepted:
  // no printer, with the errors that go with it, or a default one with a device context and a page
  // width above 0.
  Printer()->UseSystemPrinters();
  if (Printer()->PrinterIndex() < 0) {
    ExpectNoPrinter();
  } else {
    EXPECT_NE(Printer()->Handle(), nullptr);
    EXPECT_GT(Printer()->PageWidth(), 0);
  }
}

}  // namespace
