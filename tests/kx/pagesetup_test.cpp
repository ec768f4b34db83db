// The rich edit's page setup, played by a scripted dialog: what the record carries in by the
// edit's width and unit, what an accepted answer sets (margins, paper, orientation, printer),
// and that the blocks the dialog answers are freed or handed to the printer.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "PrintDialogs.h"
#include "Printers.h"
#include "kxrichPageSetup.h"
#include "kxriched.h"
#include "printFixture.h"

using namespace vcl;
using namespace kx;

namespace {

void SetMargins(TkxCustomRichEdit* edit, double left, double top, double right, double bottom) {
  TkxPrintMargins* m = edit->PrintMargins();
  m->SetLeft(left);
  m->SetTop(top);
  m->SetRight(right);
  m->SetBottom(bottom);
}

// A new device mode block as the system's dialog answers it.
HGLOBAL AnsweredMode(short paper, short orientation) {
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DEVMODEA));
  auto* m = static_cast<DEVMODEA*>(GlobalLock(block));
  m->dmSize = sizeof(DEVMODEA);
  m->dmFields = DM_PAPERSIZE | DM_ORIENTATION;
  m->dmPaperSize = paper;
  m->dmOrientation = orientation;
  GlobalUnlock(block);
  return block;
}

bool Freed(HGLOBAL block) { return GlobalSize(block) == 0; }

bool RunPageSetup(TkxCustomRichEdit* edit) {
  TkxPageSetupDialog* dialog = Create<TkxPageSetupDialog>();
  dialog->SetRichEdit(edit);
  const bool ok = dialog->Execute();
  dialog->Free();
  return ok;
}

// What goes into the record, by the edit's width and unit; a cancelled dialog changes nothing
// and its answered blocks are freed.
TEST(PageSetup, RecordByWidthAndUnitAndCancel) {
  PrinterDevicesScope printers(OneRecorder());
  struct Case {
    const char* name;
    TkxRichEditWidth width;
    TkxMeasurementUnits units;
    double margins[4];
    DWORD flags;
    RECT sent;
    short paper;  // in the device mode the dialog gets
  } cases[] = {
      {"window width, inches", rewWindowSize, muInches, {1.0, 1.25, 0.5, 2.0},
       PSD_MARGINS | PSD_ENABLEPAGESETUPHOOK | PSD_DISABLEPAPER | PSD_INTHOUSANDTHSOFINCHES,
       {1000, 1250, 500, 2000}, DMPAPER_LETTER},
      {"printer width, centimetres", rewPrinterSize, muCentimeters, {2.5, 2.5, 2.5, 2.5},
       PSD_MARGINS | PSD_ENABLEPAGESETUPHOOK | PSD_INHUNDREDTHSOFMILLIMETERS, {2500, 2500, 2500, 2500},
       DMPAPER_A5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichOnForm f;
    f.edit->SetEditWidth(c.width);
    f.edit->SetMeasurementUnits(c.units);
    f.edit->SetPaperSize(DMPAPER_A5);
    SetMargins(f.edit, c.margins[0], c.margins[1], c.margins[2], c.margins[3]);
    int asked = 0;
    HGLOBAL answeredMode = nullptr, answeredNames = nullptr;
    TResponder script;
    script.PageSetup = [&](PAGESETUPDLGA& r) {
      ++asked;
      EXPECT_EQ(r.Flags, c.flags);
      EXPECT_EQ(r.rtMargin.left, c.sent.left);
      EXPECT_EQ(r.rtMargin.top, c.sent.top);
      EXPECT_EQ(r.rtMargin.right, c.sent.right);
      EXPECT_EQ(r.rtMargin.bottom, c.sent.bottom);
      EXPECT_NE(r.lpfnPageSetupHook, nullptr);
      EXPECT_EQ(r.hwndOwner, Application()->Handle());
      std::string driver, device, port;
      EXPECT_TRUE(ReadDeviceNames(r.hDevNames, driver, device, port));
      EXPECT_EQ(device, "Recorder");
      const auto* m = static_cast<const DEVMODEA*>(GlobalLock(r.hDevMode));
      EXPECT_EQ(m ? m->dmPaperSize : 0, c.paper);
      GlobalUnlock(r.hDevMode);
      // The user changed the printer, then cancelled: the dialog answers its own blocks.
      answeredMode = AnsweredMode(DMPAPER_A4, DMORIENT_LANDSCAPE);
      answeredNames = NewDeviceNames("winspool", "Recorder", "FILE:");
      GlobalFree(std::exchange(r.hDevMode, answeredMode));
      GlobalFree(std::exchange(r.hDevNames, answeredNames));
      r.rtMargin = RECT{1, 2, 3, 4};
      return false;
    };
    ResponderScope scope(script);
    EXPECT_FALSE(RunPageSetup(f.edit));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.edit->PrintMargins()->Left(), c.margins[0]);
    EXPECT_EQ(f.edit->PrintMargins()->Bottom(), c.margins[3]);
    EXPECT_EQ(f.edit->PaperSize(), DMPAPER_A5);
    EXPECT_EQ(Printer()->Orientation(), poPortrait);
    EXPECT_TRUE(Freed(answeredMode));
    EXPECT_TRUE(Freed(answeredNames));
  }
}

// An accepted answer: 2.5 cm went out as 2500 and comes back; the paper, the orientation and
// the printer's device mode are the dialog's, and its device names block is freed.
TEST(PageSetup, AcceptedAnswerSetsMarginsPaperAndOrientation) {
  PrinterDevicesScope printers(OneRecorder());
  RichOnForm f;
  f.edit->SetEditWidth(rewPrinterSize);
  f.edit->SetMeasurementUnits(muCentimeters);
  SetMargins(f.edit, 2.5, 2.5, 2.5, 2.5);
  HGLOBAL answeredMode = nullptr, answeredNames = nullptr;
  TResponder script;
  script.PageSetup = [&](PAGESETUPDLGA& r) {
    EXPECT_EQ(r.rtMargin.left, 2500);
    r.rtMargin = RECT{r.rtMargin.left, 1000, 3000, 4250};
    answeredMode = AnsweredMode(DMPAPER_A4, DMORIENT_LANDSCAPE);
    answeredNames = NewDeviceNames("winspool", "Recorder", "FILE:");
    GlobalFree(std::exchange(r.hDevMode, answeredMode));
    GlobalFree(std::exchange(r.hDevNames, answeredNames));
    return true;
  };
  ResponderScope scope(script);
  ASSERT_TRUE(RunPageSetup(f.edit));
  EXPECT_EQ(f.edit->PrintMargins()->Left(), 2.5);
  EXPECT_EQ(f.edit->PrintMargins()->Top(), 1.0);
  EXPECT_EQ(f.edit->PrintMargins()->Right(), 3.0);
  EXPECT_EQ(f.edit->PrintMargins()->Bottom(), 4.25);
  EXPECT_EQ(f.edit->PaperSize(), DMPAPER_A4);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  Printer()->GetPrinter(device, driver, port, mode);
  EXPECT_EQ(device, "Recorder");
  EXPECT_EQ(mode, answeredMode);
  const auto* m = static_cast<const DEVMODEA*>(GlobalLock(mode));
  EXPECT_EQ(m ? m->dmPaperSize : 0, DMPAPER_A4);
  GlobalUnlock(mode);
  EXPECT_TRUE(Freed(answeredNames));
  Printer()->SetOrientation(poPortrait);
}

// Without a printer the dialog counts as cancelled and nobody is asked.
TEST(PageSetup, NoPrinterCountsAsCancel) {
  PrinterDevicesScope printers({});
  RichOnForm f;
  int asked = 0;
  TResponder script;
  script.PageSetup = [&](PAGESETUPDLGA&) { return ++asked > 0; };
  ResponderScope scope(script);
  EXPECT_FALSE(RunPageSetup(f.edit));
  EXPECT_EQ(asked, 0);
}

// OnShow runs once as the dialog shows, before the user acts; OnClose once as it goes, after;
// accepted or not. A dialog refused without a printer never shows.
TEST(PageSetup, OnShowAndOnCloseRunOnceAroundTheDialog) {
  struct Case {
    const char* name;
    bool printer;
    bool accept;
    std::vector<std::string> heard;
  } cases[] = {
      {"accepted", true, true, {"show", "user", "close"}},
      {"cancelled", true, false, {"show", "user", "close"}},
      {"no printer", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterDevicesScope printers(c.printer ? OneRecorder() : std::vector<TPrinterDevice>{});
    RichOnForm f;
    std::vector<std::string> heard;
    TResponder script;
    script.PageSetup = [&](PAGESETUPDLGA&) {
      heard.push_back("user");
      return c.accept;
    };
    ResponderScope scope(script);
    TkxPageSetupDialog* dialog = Create<TkxPageSetupDialog>();
    dialog->SetRichEdit(f.edit);
    dialog->OnShow = [&](TObject* sender) {
      EXPECT_EQ(sender, dialog);
      heard.push_back("show");
    };
    dialog->OnClose = [&](TObject* sender) {
      EXPECT_EQ(sender, dialog);
      heard.push_back("close");
    };
    EXPECT_EQ(dialog->Execute(), c.printer && c.accept);
    EXPECT_EQ(heard, c.heard);
    dialog->Free();
    if (c.printer) Printer()->SetOrientation(poPortrait);
  }
}

}  // namespace
