// The printer object: devices put in place by tests, the selection, and the answer without
// any printer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Printers.h"

using namespace vcl;

namespace {

struct MemoryDc {
  HDC dc = CreateCompatibleDC(nullptr);
  ~MemoryDc() { DeleteDC(dc); }
};

TEST(Printers, InjectedDevicesGiveTheirPageAndResolution) {
  MemoryDc a, b;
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
  Printer()->SetPrinterIndex(-1);
  EXPECT_EQ(Printer()->PrinterIndex(), 1);
}

TEST(Printers, AnIndexOutOfRangeRaisesAndKeepsTheSelection) {
  MemoryDc a;
  PrinterDevicesScope scope({{"Only", a.dc, 100, 200}});
  for (int bad : {1, -2, 99}) {
    SCOPED_TRACE(bad);
    try {
      Printer()->SetPrinterIndex(bad);
      ADD_FAILURE() << "no exception";
    } catch (const EPrinter& e) {
      EXPECT_EQ(e.Message(), msg::kPrinterIndexError);
    }
    EXPECT_EQ(Printer()->PrinterIndex(), 0);
    EXPECT_EQ(Printer()->PageWidth(), 100);
  }
}

// Without a printer the object says so, and what needs a device raises a clear error.
void ExpectNoPrinter() {
  EXPECT_EQ(Printer()->PrinterIndex(), -1);
  EXPECT_FALSE(Printer()->Available());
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

TEST(Printers, TheSystemsDefaultPrinterOrNone) {
  Printer()->UseSystemPrinters();
  if (Printer()->PrinterIndex() < 0) {
    ExpectNoPrinter();
  } else {
    EXPECT_NE(Printer()->Handle(), nullptr);
    EXPECT_GT(Printer()->PageWidth(), 0);
  }
}

}  // namespace
