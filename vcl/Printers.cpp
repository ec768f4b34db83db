#include "Printers.h"

#include <winspool.h>

#include <mutex>

namespace vcl {

namespace msg {
const char* const kNoDefaultPrinter = "N\xE3o h\xE1 impressora padr\xE3o selecionada";
const char* const kPrinterIndexError = "\xCDndice de impressora fora dos limites";
}  // namespace msg

namespace {

// The system's printers by name, local and connected, and the default one's index.
std::vector<TPrinterDevice> SystemPrinters(int& defaultIndex) {
  std::vector<TPrinterDevice> found;
  defaultIndex = -1;
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  EnumPrintersA(flags, nullptr, 4, nullptr, 0, &needed, &count);
  if (needed > 0) {
    std::vector<BYTE> buf(needed);
    if (EnumPrintersA(flags, nullptr, 4, buf.data(), needed, &needed, &count)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_4A*>(buf.data());
      for (DWORD i = 0; i < count; ++i)
        if (info[i].pPrinterName) found.push_back(TPrinterDevice{info[i].pPrinterName});
    }
  }
  char name[512];
  DWORD size = sizeof name;
  if (GetDefaultPrinterA(name, &size) && name[0]) {
    for (size_t i = 0; i < found.size(); ++i)
      if (SameText(found[i].name, name)) defaultIndex = int(i);
    if (defaultIndex < 0) {
      found.push_back(TPrinterDevice{name});
      defaultIndex = int(found.size()) - 1;
    }
  }
  return found;
}

}  // namespace

TPrinter::~TPrinter() { FreeHandle(); }

void TPrinter::Load() {
  if (loaded_) return;
  if (!injected_) devices_ = SystemPrinters(defaultIndex_);
  index_ = defaultIndex_;
  loaded_ = true;
}

void TPrinter::FreeHandle() {
  if (ownDc_) DeleteDC(ownDc_);
  ownDc_ = nullptr;
}

std::vector<std::string> TPrinter::Printers() {
  Load();
  std::vector<std::string> names;
  for (const TPrinterDevice& d : devices_) names.push_back(d.name);
  return names;
}

int TPrinter::PrinterIndex() {
  Load();
  return index_;
}

void TPrinter::SetPrinterIndex(int index) {
  Load();
  if (index < -1 || index >= int(devices_.size())) Raise(EPrinter(msg::kPrinterIndexError));
  FreeHandle();
  index_ = index < 0 ? defaultIndex_ : index;
}

const TPrinterDevice& TPrinter::Selected() {
  Load();
  if (index_ < 0 || index_ >= int(devices_.size())) Raise(EPrinter(msg::kNoDefaultPrinter));
  return devices_[size_t(index_)];
}

HDC TPrinter::Handle() {
  const TPrinterDevice& d = Selected();
  if (d.dc) return d.dc;
  if (!ownDc_) ownDc_ = CreateDCA("WINSPOOL", d.name.c_str(), nullptr, nullptr);
  if (!ownDc_) Raise(EPrinter(msg::kNoDefaultPrinter));
  return ownDc_;
}

int TPrinter::PageWidth() {
  const TPrinterDevice& d = Selected();
  return d.pageWidth > 0 ? d.pageWidth : GetDeviceCaps(Handle(), HORZRES);
}

int TPrinter::PageHeight() {
  const TPrinterDevice& d = Selected();
  return d.pageHeight > 0 ? d.pageHeight : GetDeviceCaps(Handle(), VERTRES);
}

int TPrinter::PixelsPerInchX() {
  const TPrinterDevice& d = Selected();
  return d.pixelsPerInchX > 0 ? d.pixelsPerInchX : GetDeviceCaps(Handle(), LOGPIXELSX);
}

int TPrinter::PixelsPerInchY() {
  const TPrinterDevice& d = Selected();
  return d.pixelsPerInchY > 0 ? d.pixelsPerInchY : GetDeviceCaps(Handle(), LOGPIXELSY);
}

void TPrinter::SetDevices(std::vector<TPrinterDevice> devices, int defaultIndex) {
  FreeHandle();
  devices_ = std::move(devices);
  defaultIndex_ = defaultIndex >= 0 && defaultIndex < int(devices_.size()) ? defaultIndex : -1;
  injected_ = true;
  loaded_ = false;
  Load();
}

void TPrinter::UseSystemPrinters() {
  FreeHandle();
  devices_.clear();
  injected_ = false;
  loaded_ = false;
}

TPrinter* Printer() {
  static std::once_flag once;
  static TPrinter* printer = nullptr;
  std::call_once(once, [] { printer = Create<TPrinter>(); });
  return printer;
}

}  // namespace vcl
