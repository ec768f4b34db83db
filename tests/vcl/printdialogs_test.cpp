// Page setup, print, open and save dialogs, played by a scripting responder: what the script
// chooses reaches the caller, a refused dialog answers false and changes nothing, and the
// printer's dialogs refuse without a printer, asking nobody.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "PrintDialogs.h"
#include "Printers.h"

using namespace vcl;

namespace {

// A recording device with a printable page of 2400 by 3300 dots at 300 dots per inch, that is 8 by
// 11 inches, and a printing offset of 30 and 40.
std::vector<TPrinterDevice> OneRecorder() {
  return {RecordingPrinterDevice("Recorder", 2400, 3300, 300, 300, 30, 40)};
}

// The bytes of a literal with zeros inside, its own ending zero left out.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the literal's ending zero, hence N - 1. Passing the length matters: a string built
  // from the pointer alone would stop at the first zero inside.
  return std::string(text, N - 1);
}

// Answers 0 when the block cannot be locked, which then fails the caller's comparison with a real
// paper size.
short PaperOf(HGLOBAL mode) {
  const auto* m = static_cast<const DEVMODEA*>(GlobalLock(mode));
  const short paper = m ? m->dmPaperSize : 0;
  GlobalUnlock(mode);
  return paper;
}

TEST(PrintDialogs, PageSetupGivesTheScriptsAnswerOrCancel) {
  PrinterDevicesScope printers(OneRecorder());
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    std::string device, driver, port;
    HGLOBAL mode = nullptr;
    Printer()->GetPrinter(device, driver, port, mode);
    PAGESETUPDLGA request{};
    request.lStructSize = sizeof request;
    request.Flags = PSD_MARGINS | PSD_INHUNDREDTHSOFMILLIMETERS;
    request.rtMargin = RECT{2500, 2500, 2500, 2500};
    // The order differs between the two calls: GetPrinter gives the device first, NewDeviceNames
    // takes the driver first.
    request.hDevNames = NewDeviceNames(driver, device, port);
    const HGLOBAL sentNames = request.hDevNames;
    // The request gets a copy of the device mode because the block from GetPrinter stays the
    // printer's, while the responder below frees the one it finds in the request.
    request.hDevMode = GlobalAlloc(GHND, GlobalSize(mode));
    std::memcpy(GlobalLock(request.hDevMode), GlobalLock(mode), GlobalSize(mode));
    GlobalUnlock(mode);
    GlobalUnlock(request.hDevMode);
    const HGLOBAL sentMode = request.hDevMode;
    HGLOBAL answeredMode = nullptr;
    int asked = 0;
    // The page setup answer is the seventh member of the responder, so six empty ones stand before
    // it. The lambda captures by reference, so what it uses is declared before the scope and
    // outlives it.
    ResponderScope scope(TResponder{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, [&](PAGESETUPDLGA& r) {
                                      ++asked;
                                      // The script must be handed the caller's own structure, not
                                      // a copy, or its changes would not reach the caller.
                                      EXPECT_EQ(&r, &request);
                                      EXPECT_EQ(r.rtMargin.left, 2500);
                                      if (!accept) return false;
                                      // The system's dialog may answer other blocks than it was given.
                                      r.rtMargin = RECT{1000, 2000, 3000, 4000};
                                      GlobalFree(r.hDevMode);
                                      // GHND gives a movable block filled with zeros, so the
                                      // fields not set here read as 0, and dmFields names the two
                                      // that count.
                                      r.hDevMode = answeredMode = GlobalAlloc(GHND, sizeof(DEVMODEA));
                                      auto* m = static_cast<DEVMODEA*>(GlobalLock(r.hDevMode));
                                      m->dmSize = sizeof(DEVMODEA);
                                      m->dmFields = DM_PAPERSIZE | DM_ORIENTATION;
                                      m->dmPaperSize = DMPAPER_A4;
                                      m->dmOrientation = DMORIENT_LANDSCAPE;
                                      GlobalUnlock(r.hDevMode);
                                      return true;
                                    }});
    EXPECT_EQ(RunPageSetupDialog(request), accept);
    EXPECT_EQ(asked, 1);
    // The script leaves the device names alone, so the handle must be the same after accepting and
    // after refusing.
    EXPECT_EQ(request.hDevNames, sentNames);
    if (accept) {
      EXPECT_EQ(request.rtMargin.left, 1000);
      EXPECT_EQ(request.rtMargin.bottom, 4000);
      EXPECT_EQ(request.hDevMode, answeredMode);
      EXPECT_EQ(PaperOf(request.hDevMode), DMPAPER_A4);
      // What the caller then hands the printer is the printer's.
      ASSERT_TRUE(ReadDeviceNames(request.hDevNames, driver, device, port));
      Printer()->SetPrinter(device, driver, port, request.hDevMode);
      EXPECT_EQ(Printer()->Orientation(), poLandscape);
      // The printers scope spans both turns of the loop, so the landscape set through the device
      // mode is undone before the next turn.
      Printer()->SetOrientation(poPortrait);
    } else {
      EXPECT_EQ(request.rtMargin.left, 2500);
      EXPECT_EQ(request.hDevMode, sentMode);
      // After a refusal nobody has taken over the copied device mode, so it is freed here. In the
      // other branch SetPrinter took the answered one, and freeing that would pull it from under
      // the printer.
      GlobalFree(request.hDevMode);
    }
    GlobalFree(request.hDevNames);
  }
}

// Without a printer the printer's dialogs refuse and ask nobody; the system knows no test
// device, so there only a script answers (none: refused instead of a real dialog).
TEST(PrintDialogs, PageSetupAndPrintRefuseWithoutAPrinterOrAScript) {
  // Each case lacks exactly one of the two things a dialog needs, so a refusal can be put down to
  // that one.
  struct Case {
    const char* name;
    bool printer;
    bool script;
  } cases[] = {{"no printer, a script", false, true}, {"a test device, no script", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterDevicesScope printers(c.printer ? OneRecorder() : std::vector<TPrinterDevice>{});
    int asked = 0;
    TResponder script;
    if (c.script) {
      // Counts the call and answers true, so a script that was asked by mistake would show both in
      // the dialog's result and in asked.
      script.PageSetup = [&](PAGESETUPDLGA&) { return ++asked > 0; };
      script.Print = [&](TPrintDialog*) { return ++asked > 0; };
    }
    ResponderScope scope(script);
    PAGESETUPDLGA request{};
    request.lStructSize = sizeof request;
    EXPECT_FALSE(RunPageSetupDialog(request));
    TPrintDialog* dialog = Create<TPrintDialog>();
    EXPECT_FALSE(dialog->Execute());
    dialog->Free();
    EXPECT_EQ(asked, 0);
  }
}

TEST(PrintDialogs, PrintGivesTheScriptsChoiceOrCancel) {
  PrinterDevicesScope printers(OneRecorder());
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    TPrintDialog* dialog = Create<TPrintDialog>();
    // These are set before Execute so that the script can check that the caller's settings reach
    // it.
    dialog->SetCollate(true);
    dialog->SetOptions(poPageNums);
    dialog->SetMaxPage(9);
    TResponder script;
    script.Print = [&](TPrintDialog* d) {
      // The script works on the caller's dialog object, which is why its changes can be read from
      // dialog afterwards.
      EXPECT_EQ(d, dialog);
      EXPECT_TRUE(d->Collate());
      EXPECT_EQ(d->MaxPage(), 9);
      if (!accept) return false;
      d->SetCopies(3);
      d->SetPrintRange(prPageNums);
      d->SetFromPage(2);
      d->SetToPage(4);
      return true;
    };
    ResponderScope scope(script);
    EXPECT_EQ(dialog->Execute(), accept);
    // On a refusal the values are those of a new dialog: one copy, all pages, and page numbers of
    // 0.
    EXPECT_EQ(dialog->Copies(), accept ? 3 : 1);
    EXPECT_EQ(dialog->PrintRange(), accept ? prPageNums : prAllPages);
    // Both page numbers in one check: from 2 to 4 gives 2 * 10 + 4 = 24.
    EXPECT_EQ(dialog->FromPage() * 10 + dialog->ToPage(), accept ? 24 : 0);
    dialog->Free();
  }
}

TEST(PrintDialogs, OpenAndSaveGiveTheScriptsFileOrCancel) {
  struct Case {
    bool save, accept;
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.save) + std::to_string(c.accept));
    // Either kind is held through a TOpenDialog pointer, so Execute has to find the save dialog's
    // own behaviour from the object and not from the pointer's type.
    TOpenDialog* dialog = c.save ? Create<TSaveDialog>() : Create<TOpenDialog>();
    dialog->SetFilter("Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT");
    dialog->SetDefaultExt("rtf");
    dialog->SetInitialDir("C:\\docs");
    dialog->SetFileName("old.rtf");
    // The option is added to those already set, so the defaults stay in force.
    dialog->SetOptions(dialog->Options() | ofOverwritePrompt);
    int opened = 0, saved = 0;
    // Both scripts share this part, since a save dialog is also an open dialog. The filter index
    // counts from 1, so 1 means the RTF pair and 2 the TXT pair.
    auto play = [&](TOpenDialog* d) {
      EXPECT_EQ(d, dialog);
      EXPECT_EQ(d->Filter(), "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT");
      EXPECT_EQ(d->DefaultExt(), "rtf");
      EXPECT_EQ(d->InitialDir(), "C:\\docs");
      EXPECT_EQ(d->FilterIndex(), 1);
      EXPECT_TRUE(d->Options() & ofOverwritePrompt);
      if (!c.accept) return false;
      d->SetFileName("C:\\docs\\new.txt");
      d->SetFilterIndex(2);
      return true;
    };
    TResponder script;
    // The comma counts the call first and then returns the answer of play. Separate counters show
    // which of the two scripts was asked.
    script.OpenFile = [&](TOpenDialog* d) { return ++opened, play(d); };
    script.SaveFile = [&](TSaveDialog* d) { return ++saved, play(d); };
    ResponderScope scope(script);
    EXPECT_EQ(dialog->Execute(), c.accept);
    EXPECT_EQ(opened, c.save ? 0 : 1);
    EXPECT_EQ(saved, c.save ? 1 : 0);
    EXPECT_EQ(dialog->FileName(), c.accept ? "C:\\docs\\new.txt" : "old.rtf");
    EXPECT_EQ(dialog->FilterIndex(), c.accept ? 2 : 1);
    dialog->Free();
  }
}

TEST(PrintDialogs, FiltersBecomeTheSystemsPairs) {
  // The expected text is a std::string because it has zeros inside and must be compared to its
  // full length. Each name and each pattern ends with a zero and one more zero closes the list; an
  // empty filter gives an empty string, without that closing zero. Semicolons within a pattern
  // stay.
  struct Case {
    const char* filter;
    std::string system;
  } cases[] = {
      {"", std::string()},
      {"Text Files (*.TXT)|*.TXT", Bytes("Text Files (*.TXT)\0*.TXT\0\0")},
      {"A|*.a;*.b|All|*.*", Bytes("A\0*.a;*.b\0All\0*.*\0\0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(SystemFileFilter(c.filter), c.system);
  }
}

TEST(PrintDialogs, DeviceNamesBlocksAreReadBackAndCheckedAgainstTheirSize) {
  HGLOBAL block = NewDeviceNames("winspool", "Laser", "LPT1:");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalFlags(block) & GMEM_DISCARDABLE, 0u);
  const auto* names = static_cast<const DEVNAMES*>(GlobalLock(block));
  // The header is four 16-bit words, so the first name starts at 8. "winspool" takes 8 characters
  // and its zero, which puts the device at 17, and "Laser" takes 5 and its zero, which puts the
  // port at 23.
  EXPECT_EQ(names->wDriverOffset, 8);
  EXPECT_EQ(names->wDeviceOffset, 17);
  EXPECT_EQ(names->wOutputOffset, 23);
  // The 21 bytes are 9 + 6 + 6, where the last zero is the literal's own.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(names) + 8, "winspool\0Laser\0LPT1:", 21), 0);
  GlobalUnlock(block);
  std::string driver, device, port;
  ASSERT_TRUE(ReadDeviceNames(block, driver, device, port));
  EXPECT_EQ(driver + "|" + device + "|" + port, "winspool|Laser|LPT1:");
  GlobalFree(block);

  // An offset past the block, or a name without its end, is no device names block.
  struct Bad {
    const char* name;
    WORD offset;
    size_t size;
  } bad[] = {{"offset past the end", 200, 16}, {"no ending zero", 8, 10}, {"offset into the header", 2, 16}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    HGLOBAL raw = GlobalAlloc(GHND, b.size);
    auto* n = static_cast<DEVNAMES*>(GlobalLock(raw));
    n->wDriverOffset = n->wDeviceOffset = n->wOutputOffset = b.offset;
    // The block starts out zeroed, and any zero left in it would end a name. Filling it behind the
    // 8-byte header makes the 10-byte case two letters with no end.
    if (b.size > 8) std::memset(reinterpret_cast<char*>(n) + 8, 'x', b.size - 8);
    GlobalUnlock(raw);
    // Filled beforehand to show that a refused block clears the three names instead of leaving the
    // old ones.
    driver = device = port = "x";
    EXPECT_FALSE(ReadDeviceNames(raw, driver, device, port));
    EXPECT_EQ(driver + device + port, "");
    GlobalFree(raw);
  }
  EXPECT_FALSE(ReadDeviceNames(nullptr, driver, device, port));
}

}  // namespace
