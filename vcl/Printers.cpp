/*
 * Keeps a printer list, the selected printer with its device mode, and one document at a time. The
 * list comes from the system on first use or is handed in by SetDevices. Three kinds of device
 * share the same methods: a system printer is spooled through a context made here, a recording
 * device writes an enhanced metafile that RecordedPages later splits into pages, and a device with
 * its own context just has that context handed out. BeginDoc must come before NewPage, EndDoc and
 * Abort; until the document ends, changing the selection or orientation raises.
 */
#include "Printers.h"

#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vcl {

namespace msg {
// The escapes are code page 1252 letters, \xE3 being an a with a tilde. A hex escape runs on over
// any hex digit that follows: it ends properly before o or n, but before a letter from a to f the
// string would have to be split.
const char* const kNoDefaultPrinter = "N\xE3o h\xE1 impressora padr\xE3o selecionada";
const char* const kPrinterIndexError = "\xCDndice de impressora fora dos limites";
const char* const kPrinting = "Impress\xE3o em andamento";
const char* const kNotPrinting = "A impressora n\xE3o est\xE1 imprimindo";
}  // namespace msg

namespace {

// The comment a recording device leaves between two pages of a document.
const char kPageMarker[] = "zel:new-page";

// The device's answer to a page escape, when it knows the escape.
bool AskEscape(HDC dc, int code, POINT& answer) {
  int query = code;
  if (Escape(dc, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), nullptr) <= 0) return false;
  return Escape(dc, code, 0, nullptr, &answer) > 0;
}

// A device mode of our own: the device's name, portrait, its paper.
HGLOBAL PlainDeviceMode(const TPrinterDevice& d) {
  HGLOBAL handle = GlobalAlloc(GHND, sizeof(DEVMODEA));
  auto* mode = handle ? static_cast<DEVMODEA*>(GlobalLock(handle)) : nullptr;
  if (!mode) {
    if (handle) GlobalFree(handle);
    return nullptr;
  }
  std::memcpy(mode->dmDeviceName, d.name.data(), std::min(d.name.size(), size_t(CCHDEVICENAME - 1)));
  mode->dmSpecVersion = DM_SPECVERSION;
  mode->dmSize = sizeof(DEVMODEA);
  mode->dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  mode->dmOrientation = DMORIENT_PORTRAIT;
  mode->dmPaperSize = d.paperSize;
  GlobalUnlock(handle);
  return handle;
}

// The driver's device mode of a system printer; null when the driver gives none.
HGLOBAL DriverDeviceMode(const std::string& name) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(const_cast<char*>(name.c_str()), &printer, nullptr)) return nullptr;
  HGLOBAL handle = nullptr;
  LONG size = DocumentPropertiesA(nullptr, printer, const_cast<char*>(name.c_str()), nullptr, nullptr, 0);
  if (size >= LONG(sizeof(DEVMODEA)) - 64 && (handle = GlobalAlloc(GHND, size_t(size))) != nullptr) {
    auto* mode = static_cast<DEVMODEA*>(GlobalLock(handle));
    bool ok = mode && DocumentPropertiesA(nullptr, printer, const_cast<char*>(name.c_str()), mode, nullptr,
                                          DM_OUT_BUFFER) == IDOK;
    if (mode) GlobalUnlock(handle);
    if (!ok) handle = GlobalFree(handle);
  }
  ClosePrinter(printer);
  return handle;
}

// A system printer's driver and port names.
void SystemPrinterNames(const std::string& name, std::string& driver, std::string& port) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(const_cast<char*>(name.c_str()), &printer, nullptr)) return;
  DWORD needed = 0;
  // The first call only reports the bytes needed. The strings sit in the same buffer, so they are
  // copied out before it goes. On failure driver and port keep what they held.
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  if (needed > 0) {
    std::vector<BYTE> buf(needed);
    if (GetPrinterA(printer, 2, buf.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
      if (info->pDriverName) driver = info->pDriverName;
      if (info->pPortName) port = info->pPortName;
    }
  }
  ClosePrinter(printer);
}

int CALLBACK AddFontName(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM data) {
  try {
    reinterpret_cast<std::vector<std::string>*>(data)->push_back(font->lfFaceName);
    return 1;
  } catch (...) {
    return 0;  // out of memory: the list ends here
  }
}

std::string AnsiOf(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  int size = WideCharToMultiByte(1252, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(std::max(size, 0)), '\0');
  if (size > 0) WideCharToMultiByte(1252, 0, text, length, &out[0], size, nullptr, nullptr);
  return out;
}

// The text of a text-out record, when the record holds all of it.
bool TextOfRecord(const BYTE* record, size_t size, std::string& text) {
  const auto* r = reinterpret_cast<const EMR*>(record);
  if ((r->iType != EMR_EXTTEXTOUTW && r->iType != EMR_EXTTEXTOUTA) || size < sizeof(EMREXTTEXTOUTW)) return false;
  const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(record);
  const size_t chars = t->emrtext.nChars, at = t->emrtext.offString;
  const size_t bytes = chars * (r->iType == EMR_EXTTEXTOUTW ? 2 : 1);
  // offString counts from the record's start. Subtracting it from size keeps the test from
  // overflowing, as at + bytes could. With size 100 and at 76 there is room for 24 bytes: 12 wide
  // characters pass, 13 do not.
  if (at > size || bytes > size - at) return false;
  if (r->iType == EMR_EXTTEXTOUTA) {
    text.assign(reinterpret_cast<const char*>(record + at), chars);
  } else {
    std::vector<wchar_t> wide(chars);
    if (chars) std::memcpy(wide.data(), record + at, bytes);
    text = AnsiOf(wide.data(), int(chars));
  }
  return true;
}

bool IsPageMarker(const BYTE* record, size_t size) {
  const auto* c = reinterpret_cast<const EMRGDICOMMENT*>(record);
  const size_t header = offsetof(EMRGDICOMMENT, Data);
  // The size is tested before cbData is read, so a short record is not read past its end. sizeof
  // kPageMarker counts the ending zero, 13 bytes in all, the same count NewPage writes.
  return c->emr.iType == EMR_GDICOMMENT && size >= header + sizeof kPageMarker && c->cbData == sizeof kPageMarker &&
         std::memcmp(c->Data, kPageMarker, sizeof kPageMarker) == 0;
}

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
    // The default printer may be missing from the enumeration; it is then added at the end, so
    // with three printers found its index is 3.
    if (defaultIndex < 0) {
      found.push_back(TPrinterDevice{name});
      defaultIndex = int(found.size()) - 1;
    }
  }
  return found;
}

}  // namespace

TPrinterDevice RecordingPrinterDevice(const std::string& name, int pageWidth, int pageHeight, int pixelsPerInchX,
                                      int pixelsPerInchY, int offsetX, int offsetY) {
  TPrinterDevice d;
  d.name = name;
  d.pageWidth = pageWidth;
  d.pageHeight = pageHeight;
  d.pixelsPerInchX = pixelsPerInchX;
  d.pixelsPerInchY = pixelsPerInchY;
  d.offsetX = offsetX;
  d.offsetY = offsetY;
  d.record = true;
  return d;
}

// The document goes first because AbortDoc needs the context that FreeHandle deletes.
TPrinter::~TPrinter() {
  DropDocument();
  FreeHandle();
  FreeDeviceMode();
  FreeRecorded();
}

// Throws away the document in progress. A recording is closed and deleted, a spooled job aborted;
// on a device with its own context only the state is reset. Nothing happens when no document runs,
// so clean-up code can call it without asking first.
void TPrinter::DropDocument() {
  if (!printing_) return;
  if (docDc_) DeleteEnhMetaFile(CloseEnhMetaFile(docDc_));
  else if (spooling_ && ownDc_) AbortDoc(ownDc_);
  docDc_ = nullptr;
  printing_ = spooling_ = false;
}

// The flag makes repeated calls cheap, so methods call this before they touch devices_. The
// selection starts at the default printer, or at -1 when there is none.
void TPrinter::Load() {
  if (loaded_) return;
  if (!injected_) devices_ = SystemPrinters(defaultIndex_);
  index_ = defaultIndex_;
  loaded_ = true;
}

// Releases the context that Handle made; a device's own context is left alone. A recording context
// has to be closed into a metafile, which is then deleted, since DeleteDC is not meant for it.
void TPrinter::FreeHandle() {
  if (ownDc_) {
    if (GetObjectType(ownDc_) == OBJ_ENHMETADC) DeleteEnhMetaFile(CloseEnhMetaFile(ownDc_));
    else DeleteDC(ownDc_);
  }
  ownDc_ = nullptr;
}

void TPrinter::FreeDeviceMode() {
  if (deviceMode_) GlobalFree(deviceMode_);
  deviceMode_ = nullptr;
}

void TPrinter::FreeRecorded() {
  if (recorded_) DeleteEnhMetaFile(recorded_);
  recorded_ = nullptr;
}

void TPrinter::CheckNotPrinting() {
  if (printing_) Raise(EPrinter(msg::kPrinting));
}

void TPrinter::CheckPrinting() {
  if (!printing_) Raise(EPrinter(msg::kNotPrinting));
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
  CheckNotPrinting();
  if (index < -1 || index >= int(devices_.size())) Raise(EPrinter(msg::kPrinterIndexError));
  FreeHandle();
  // The device mode stays with its printer: selecting the same one again only makes the next
  // device context take the device mode's changes.
  const int selected = index < 0 ? defaultIndex_ : index;
  if (selected != index_) FreeDeviceMode();
  index_ = selected;
}

const TPrinterDevice& TPrinter::Selected() {
  Load();
  if (index_ < 0 || index_ >= int(devices_.size())) Raise(EPrinter(msg::kNoDefaultPrinter));
  return devices_[size_t(index_)];
}

// Made on first request and kept, so edits such as SetOrientation's last. The printer object keeps
// ownership; callers must not free the handle. A device with its own context or a recording one
// gets the plain mode, as does a system printer whose driver gives none.
HGLOBAL TPrinter::DeviceMode() {
  if (deviceMode_) return deviceMode_;
  const TPrinterDevice& d = Selected();
  if (!d.dc && !d.record) deviceMode_ = DriverDeviceMode(d.name);
  if (!deviceMode_) deviceMode_ = PlainDeviceMode(d);
  return deviceMode_;
}

bool TPrinter::Landscape() {
  HGLOBAL handle = DeviceMode();
  const auto* mode = handle ? static_cast<const DEVMODEA*>(GlobalLock(handle)) : nullptr;
  if (!mode) return false;
  const bool landscape = (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE;
  GlobalUnlock(handle);
  return landscape;
}

TPrinter::Page TPrinter::SetPage() {
  const TPrinterDevice& d = Selected();
  Page p{d.pageWidth,      d.pageHeight,     d.pixelsPerInchX, d.pixelsPerInchY,
         d.offsetX,        d.offsetY,        d.physicalWidth,  d.physicalHeight};
  // A missing paper size is worked out as the printable size plus the margin on both sides: 2400
  // wide with offset 50 gives 2500.
  if (p.physicalWidth <= 0 && p.width > 0) p.physicalWidth = p.width + 2 * p.offsetX;
  if (p.physicalHeight <= 0 && p.height > 0) p.physicalHeight = p.height + 2 * p.offsetY;
  // Handed-in sizes describe the portrait page, so landscape exchanges the axes, resolution
  // included: 2400 by 3300 becomes 3300 by 2400. A system printer's context already reports the
  // turned page.
  if (injected_ && Landscape()) {
    std::swap(p.width, p.height);
    std::swap(p.dpiX, p.dpiY);
    std::swap(p.offsetX, p.offsetY);
    std::swap(p.physicalWidth, p.physicalHeight);
  }
  return p;
}

HDC TPrinter::NewRecordingDc() {
  // An inch is 2540 frame units: 2400 pixels at 300 per inch give 2400 * 2540 / 300 = 20320. An
  // unknown resolution counts as 96, and an unknown page size passes no frame at all.
  const Page p = SetPage();
  // The frame in hundredths of a millimetre, from the page at its resolution.
  RECT frame{0, 0, MulDiv(p.width, 2540, p.dpiX > 0 ? p.dpiX : 96), MulDiv(p.height, 2540, p.dpiY > 0 ? p.dpiY : 96)};
  const std::string description = "Printer" + std::string(1, '\0') + title_ + std::string(2, '\0');
  return CreateEnhMetaFileA(nullptr, nullptr, p.width > 0 && p.height > 0 ? &frame : nullptr, description.c_str());
}

HDC TPrinter::Handle() {
  const TPrinterDevice& d = Selected();
  // A running recording wins over the other contexts, so drawing lands in the document and not in
  // a context that ownDc_ may hold from earlier measuring.
  if (docDc_) return docDc_;
  if (d.dc) return d.dc;
  if (!ownDc_ && d.record) {
    ownDc_ = NewRecordingDc();
  } else if (!ownDc_) {
    HGLOBAL handle = DeviceMode();
    auto* mode = handle ? static_cast<DEVMODEA*>(GlobalLock(handle)) : nullptr;
    // The context takes the device mode as it is now; later changes need FreeHandle, which is why
    // the setters call it.
    ownDc_ = CreateDCA("WINSPOOL", d.name.c_str(), nullptr, mode);
    if (mode) GlobalUnlock(handle);
  }
  if (!ownDc_) Raise(EPrinter(msg::kNoDefaultPrinter));
  return ownDc_;
}

int TPrinter::PageWidth() {
  const Page p = SetPage();
  return p.width > 0 ? p.width : GetDeviceCaps(Handle(), HORZRES);
}

int TPrinter::PageHeight() {
  const Page p = SetPage();
  return p.height > 0 ? p.height : GetDeviceCaps(Handle(), VERTRES);
}

int TPrinter::PixelsPerInchX() {
  const Page p = SetPage();
  return p.dpiX > 0 ? p.dpiX : GetDeviceCaps(Handle(), LOGPIXELSX);
}

int TPrinter::PixelsPerInchY() {
  const Page p = SetPage();
  return p.dpiY > 0 ? p.dpiY : GetDeviceCaps(Handle(), LOGPIXELSY);
}

POINT TPrinter::PhysicalPageSize() {
  const Page p = SetPage();
  if (p.physicalWidth > 0 && p.physicalHeight > 0) return POINT{p.physicalWidth, p.physicalHeight};
  HDC dc = Handle();
  POINT size{0, 0};
  // The escape is tried first, then the device capabilities, and last the printable page, for a
  // context that reports no paper size.
  if (AskEscape(dc, GETPHYSPAGESIZE, size) && size.x > 0 && size.y > 0) return size;
  size = POINT{GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, PHYSICALHEIGHT)};
  if (size.x > 0 && size.y > 0) return size;
  return POINT{PageWidth(), PageHeight()};
}

POINT TPrinter::PrintingOffset() {
  const Page p = SetPage();
  if (p.width > 0 && p.height > 0) return POINT{p.offsetX, p.offsetY};
  HDC dc = Handle();
  POINT offset{-1, -1};  // a device that takes the escape without answering leaves these
  if (AskEscape(dc, GETPRINTINGOFFSET, offset) && offset.x >= 0 && offset.y >= 0) return offset;
  return POINT{std::max(GetDeviceCaps(dc, PHYSICALOFFSETX), 0), std::max(GetDeviceCaps(dc, PHYSICALOFFSETY), 0)};
}

// With no printer selected this gives empty values instead of raising. The device mode stays the
// printer object's, so a caller that may change or free it needs a copy.
void TPrinter::GetPrinter(std::string& device, std::string& driver, std::string& port, HGLOBAL& deviceMode) {
  device.clear();
  driver.clear();
  port.clear();
  deviceMode = nullptr;
  Load();
  if (index_ < 0 || index_ >= int(devices_.size())) return;
  TPrinterDevice& d = devices_[size_t(index_)];
  if (!injected_ && d.driver.empty()) SystemPrinterNames(d.name, d.driver, d.port);
  device = d.name;
  driver = d.driver;
  port = d.port;
  deviceMode = DeviceMode();
}

// Takes ownership of deviceMode, but only once CheckNotPrinting has passed; when that raises, the
// handle is still the caller's. A null handle makes DeviceMode build a new one on the next
// request. A printer not in the list is added to it.
void TPrinter::SetPrinter(const std::string& device, const std::string& driver, const std::string& port,
                          HGLOBAL deviceMode) {
  Load();
  CheckNotPrinting();
  int found = -1;
  for (size_t i = 0; i < devices_.size() && found < 0; ++i)
    if (SameText(devices_[i].name, device)) found = int(i);
  if (found < 0) {
    TPrinterDevice added;
    added.name = device;
    added.driver = driver;
    added.port = port;
    devices_.push_back(added);
    found = int(devices_.size()) - 1;
  }
  FreeHandle();
  // A caller may hand back the very handle GetPrinter gave; freeing it here would leave
  // deviceMode_ pointing at a released block.
  if (deviceMode != deviceMode_) FreeDeviceMode();
  deviceMode_ = deviceMode;
  index_ = found;
}

TPrinterOrientation TPrinter::Orientation() {
  Selected();
  return Landscape() ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
  Selected();
  CheckNotPrinting();
  HGLOBAL handle = DeviceMode();
  auto* mode = handle ? static_cast<DEVMODEA*>(GlobalLock(handle)) : nullptr;
  if (!mode) return;
  mode->dmFields |= DM_ORIENTATION;
  mode->dmOrientation = orientation == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  GlobalUnlock(handle);
  FreeHandle();
}

std::vector<std::string> TPrinter::Fonts() {
  std::vector<std::string> names;
  LOGFONTA wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExA(Handle(), &wanted, AddFontName, reinterpret_cast<LPARAM>(&names), 0);
  // The enumeration can give a face once for each character set, and unique only drops equal
  // neighbours, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// printing_ is set at the very end, so a start that fails raises with no document open. The
// previous recording is dropped early, so RecordedPages gives nothing until EndDoc.
void TPrinter::BeginDoc() {
  CheckNotPrinting();
  const TPrinterDevice& d = Selected();
  FreeRecorded();
  aborted_ = false;
  if (d.record && !d.dc) {
    docDc_ = NewRecordingDc();
    if (!docDc_) Raise(EPrinter(msg::kNoDefaultPrinter));
  } else if (!d.dc) {
    HDC dc = Handle();
    DOCINFOA info{};
    info.cbSize = sizeof info;
    info.lpszDocName = title_.c_str();
    if (StartDocA(dc, &info) <= 0) Raise(EPrinter(msg::kNoDefaultPrinter));
    if (::StartPage(dc) <= 0) {
      AbortDoc(dc);
      Raise(EPrinter(msg::kNoDefaultPrinter));
    }
    spooling_ = true;
  }
  printing_ = true;
  pageNumber_ = 1;
}

void TPrinter::NewPage() {
  CheckPrinting();
  if (docDc_) {
    // A metafile has no pages of its own, so a comment record marks the break; playback ignores it
    // and RecordedPages splits at it.
    GdiComment(docDc_, sizeof kPageMarker, reinterpret_cast<const BYTE*>(kPageMarker));
  } else if (spooling_) {
    ::EndPage(ownDc_);
    ::StartPage(ownDc_);
  }
  ++pageNumber_;
}

void TPrinter::EndDoc() {
  CheckPrinting();
  if (docDc_) {
    recorded_ = CloseEnhMetaFile(docDc_);
    docDc_ = nullptr;
  } else if (spooling_) {
    ::EndPage(ownDc_);
    ::EndDoc(ownDc_);
  }
  printing_ = spooling_ = false;
}

void TPrinter::Abort() {
  CheckPrinting();
  DropDocument();
  aborted_ = true;
}

// Two NewPage calls make three pages, and a document without drawing gives one empty page. Without
// a finished recording the result has no pages at all.
std::vector<TPrintedPage> TPrinter::RecordedPages() const {
  std::vector<TPrintedPage> pages;
  if (!recorded_) return pages;
  std::vector<BYTE> bits(GetEnhMetaFileBits(recorded_, 0, nullptr));
  if (bits.empty() || GetEnhMetaFileBits(recorded_, UINT(bits.size()), bits.data()) != bits.size()) return pages;
  pages.emplace_back();
  for (size_t at = 0; at + sizeof(EMR) <= bits.size();) {
    const BYTE* record = bits.data() + at;
    const size_t size = reinterpret_cast<const EMR*>(record)->nSize;
    // A size smaller than a record header could stall the walk, and one beyond the data would read
    // past it. The walk stops there and the pages found so far are returned.
    if (size < sizeof(EMR) || size > bits.size() - at) break;
    const DWORD type = reinterpret_cast<const EMR*>(record)->iType;
    at += size;
    if (type == EMR_HEADER || type == EMR_EOF) continue;
    if (IsPageMarker(record, size)) {
      pages.emplace_back();
      continue;
    }
    TPrintedPage& page = pages.back();
    page.records.emplace_back(record, record + size);
    std::string text;
    if (TextOfRecord(record, size, text)) page.texts.push_back(text);
  }
  return pages;
}

// The releases go before the list changes, as what they release belongs to the old devices. An
// index outside the list becomes -1. Clearing loaded_ lets Load reset the selection, while
// injected_ keeps it from asking the system.
void TPrinter::SetDevices(std::vector<TPrinterDevice> devices, int defaultIndex) {
  DropDocument();
  FreeHandle();
  FreeDeviceMode();
  FreeRecorded();
  devices_ = std::move(devices);
  defaultIndex_ = defaultIndex >= 0 && defaultIndex < int(devices_.size()) ? defaultIndex : -1;
  injected_ = true;
  loaded_ = false;
  Load();
}

void TPrinter::UseSystemPrinters() {
  DropDocument();
  FreeHandle();
  FreeDeviceMode();
  FreeRecorded();
  devices_.clear();
  injected_ = false;
  loaded_ = false;
}

TPrinter* Printer() {
  static std::once_flag once;
  static TPrinter* printer = nullptr;
  // call_once makes concurrent first calls create one object; if creation throws, the next call
  // tries again.
  std::call_once(once, [] { printer = Create<TPrinter>(); });
  return printer;
}

}  // namespace vcl
