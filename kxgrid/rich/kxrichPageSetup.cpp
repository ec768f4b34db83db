/*
 * Runs the Windows page setup dialog on a rich edit's margins and paper and on the current
 * printer. The request is filled from both, the dialog edits it, and only an accepted dialog
 * writes anything back: margins and paper to the rich edit, device and orientation to the printer.
 * The global memory blocks in the request must each be freed or handed over exactly once on every
 * path.
 */
#include "kxrichPageSetup.h"

#include <windows.h>

#include <commdlg.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Forms.h"
#include "Graphics.h"
#include "PrintDialogs.h"
#include "Printers.h"

namespace kx {

namespace {

// Shows and closes the running dialog; centres it across the screen, a third of the free
// height from the top.
UINT_PTR CALLBACK CentreHook(HWND window, UINT message, WPARAM, LPARAM) noexcept {
  // Runs for every message, before the filter below; the placing itself is done once, at
  // WM_INITDIALOG. A 600 x 480 dialog on a 1920 x 1080 screen lands at x = 660, y = 200.
  vcl::TCommonDialog::DialogHookMessage(window, message);
  if (message != WM_INITDIALOG) return 0;
  RECT r;
  if (!GetWindowRect(window, &r)) return 0;
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 3;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// A byte copy of a global block in a new movable block of the same size (null for none).
HGLOBAL CopyBlock(HGLOBAL block) {
  if (!block) return nullptr;
  const SIZE_T size = GlobalSize(block);
  HGLOBAL copy = size ? GlobalAlloc(GHND, size) : nullptr;
  if (!copy) return nullptr;
  const void* from = GlobalLock(block);
  void* to = GlobalLock(copy);
  if (from && to) std::memcpy(to, from, size);
  if (from) GlobalUnlock(block);
  if (to) GlobalUnlock(copy);
  return copy;
}

// Serves both units: 2.54 cm gives 2540 hundredths of a millimetre, 0.75 inch gives 750
// thousandths. Rounding keeps a product just below a whole number from losing one.
int Thousandths(double value) { return int(std::lround(value * 1000)); }

}  // namespace

bool TkxPageSetupDialog::Execute() {
  vcl::TPrinter* printer = vcl::Printer();
  if (!richEdit_ || !printer->Available()) return false;
  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  printer->GetPrinter(device, driver, port, mode);

  PAGESETUPDLGA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = vcl::Application()->Handle();
  request.hInstance = vcl::HInstance();
  request.hDevNames = vcl::NewDeviceNames(driver, device, port);
  // The dialog may free or replace the block it gets, so it works on a copy and the printer's own
  // mode stays intact on cancel.
  request.hDevMode = CopyBlock(mode);
  request.Flags = PSD_MARGINS | PSD_ENABLEPAGESETUPHOOK;
  if (richEdit_->EditWidth() == rewWindowSize) request.Flags |= PSD_DISABLEPAPER;
  request.Flags |= richEdit_->MeasurementUnits() == muCentimeters ? PSD_INHUNDREDTHSOFMILLIMETERS
                                                                  : PSD_INTHOUSANDTHSOFINCHES;
  TkxPrintMargins* margins = richEdit_->PrintMargins();
  request.rtMargin = RECT{Thousandths(margins->Left()), Thousandths(margins->Top()), Thousandths(margins->Right()),
                          Thousandths(margins->Bottom())};
  // The rich edit's paper size overrides the printer's in the copy only, so the dialog opens on
  // it.
  if (richEdit_->EditWidth() == rewPrinterSize && request.hDevMode) {
    if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(request.hDevMode))) {
      dm->dmPaperSize = short(richEdit_->PaperSize());
      GlobalUnlock(request.hDevMode);
    }
  }
  request.lpfnPageSetupHook = CentreHook;

  // The dialog may answer other blocks than it was given: what the record holds afterwards
  // is ours to free or hand over.
  if (!TaskModalDialog([&request] { return vcl::RunPageSetupDialog(request); })) {
    if (request.hDevMode) GlobalFree(request.hDevMode);
    if (request.hDevNames) GlobalFree(request.hDevNames);
    return false;
  }
  margins->SetLeft(request.rtMargin.left / 1000.0);
  margins->SetTop(request.rtMargin.top / 1000.0);
  margins->SetRight(request.rtMargin.right / 1000.0);
  margins->SetBottom(request.rtMargin.bottom / 1000.0);
  // Paper and orientation are read now, while the block is still ours; without a device mode the
  // paper stays as it was and the orientation becomes portrait.
  int paper = richEdit_->PaperSize();
  bool landscape = false;
  if (request.hDevMode) {
    if (const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(request.hDevMode))) {
      paper = dm->dmPaperSize;
      landscape = dm->dmOrientation == DMORIENT_LANDSCAPE;
      GlobalUnlock(request.hDevMode);
    }
  }
  if (vcl::ReadDeviceNames(request.hDevNames, driver, device, port)) {
    // The device mode belongs to the printer from here on.
    printer->SetPrinter(device, driver, port, request.hDevMode);
  } else if (request.hDevMode) {
    GlobalFree(request.hDevMode);
  }
  if (request.hDevNames) GlobalFree(request.hDevNames);
  // Comes after SetPrinter, whose device mode would otherwise replace this setting.
  printer->SetOrientation(landscape ? vcl::poLandscape : vcl::poPortrait);
  richEdit_->SetPaperSize(paper);
  richEdit_->ApplyPaperSize();
  return true;
}

}  // namespace kx
