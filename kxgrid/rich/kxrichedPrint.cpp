// The rich edit on paper: the printing rectangle from the margins, the paper size in the
// printer's device mode, the two passes of EM_FORMATRANGE, and printing through the word
// processor's automation server.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "DateTime.h"
#include "ComObj.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Printers.h"
#include "kxIntl.h"
#include "kxriched.h"

namespace kx {

namespace {

// The handler sits in a function-local static, built on first use and empty until
// kxSetFormatRangeHandler fills it. It is returned by reference so that the setter can exchange it
// in place.
TkxFormatRangeHandler& FormatRangeHandler() {
  static TkxFormatRangeHandler handler;
  return handler;
}

// An installed handler replaces the window message entirely, for measuring, printing and the cache
// resets alike. It must therefore accept a null range and answer as EM_FORMATRANGE does, with the
// position where the next page starts.
LRESULT FormatRange(TkxCustomRichEdit* control, WPARAM render, FORMATRANGE* range) {
  if (const TkxFormatRangeHandler& handler = FormatRangeHandler()) return handler(control, render, range);
  return SendMessageA(control->Handle(), EM_FORMATRANGE, render, reinterpret_cast<LPARAM>(range));
}

// A twip is 1/1440 inch: 300 pixels at 600 per inch give 300 * 1440 / 600 = 720. Multiplying first
// keeps the fraction of an inch, and a resolution of zero or less gives 0 instead of a division by
// zero.
int Twips(int pixels, int pixelsPerInch) { return pixelsPerInch > 0 ? pixels * 1440 / pixelsPerInch : 0; }

// Late-bound calls on the automation server: a method by name with positional arguments.
class Automation {
 public:
  // Takes over the caller's reference without AddRef, and the destructor releases it. A copy would
  // release the same reference twice, so copying is deleted.
  explicit Automation(IDispatch* dispatch) : dispatch_(dispatch) {}
  ~Automation() {
    if (dispatch_) dispatch_->Release();
  }
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

  void Call(const wchar_t* name) { Invoke(name, {}); }
  void Call(const wchar_t* name, const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // Invoke frees this string through its own copy of the VARIANT. Clearing v here as well would
    // free it twice.
    v.bstrVal = SysAllocString(vcl::AnsiToWide(text).c_str());
    Invoke(name, {v});
  }
  void Call(const wchar_t* name, int value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    Invoke(name, {v});
  }

 private:
  void Invoke(const wchar_t* name, std::vector<VARIANT> args) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
      // Positional arguments go last to first.
      std::reverse(args.begin(), args.end());
      DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
      VARIANT result;
      VariantInit(&result);
      hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
      VariantClear(&result);
    }
    // The arguments are freed before the check, because OleCheck raises on a failed result and the
    // strings would leak. A failed name lookup takes this path too.
    for (VARIANT& v : args) VariantClear(&v);
    vcl::OleCheck(hr);
  }

  IDispatch* dispatch_;
};

}  // namespace

// Hands back the previous handler so that a caller can reinstall it later; an empty one brings
// back the window message.
TkxFormatRangeHandler kxSetFormatRangeHandler(TkxFormatRangeHandler Handler) {
  return std::exchange(FormatRangeHandler(), std::move(Handler));
}

// Dispatch is null after any failure, and Result holds the code of the step that failed. On
// success the caller owns one reference.
void kxCreateAutomationObject(const std::string& ProgID, HRESULT& Result, IDispatch*& Dispatch) {
  Dispatch = nullptr;
  CLSID id{};
  Result = CLSIDFromProgID(vcl::AnsiToWide(ProgID).c_str(), &id);
  if (FAILED(Result)) return;
  void* object = nullptr;
  Result = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch, &object);
  if (SUCCEEDED(Result)) Dispatch = static_cast<IDispatch*>(object);
}

// The result is in twips from the corner of the printable area, not of the sheet, so the offset is
// subtracted. At 600 dots per inch an offset of 100 pixels is 240 twips, and a left margin of 1440
// gives left = 1200. A margin of 100 would give -140 and is held at 0. Without a printer the
// rectangle is empty.
RECT TkxCustomRichEdit::GetPrintRect() {
  vcl::TPrinter* printer = vcl::Printer();
  if (!printer->Available()) return RECT{};
  const POINT page = printer->PhysicalPageSize();
  const POINT offset = printer->PrintingOffset();
  const int dpiX = printer->PixelsPerInchX();
  const int dpiY = printer->PixelsPerInchY();
  const int offX = Twips(offset.x, dpiX);
  const int offY = Twips(offset.y, dpiY);
  const int pageWidth = Twips(page.x, dpiX);
  const int pageHeight = Twips(page.y, dpiY);
  auto margin = [this](double value) { return MeasurementToTwips(vcl::FloatToStr(value)); };
  const int maxX = Twips(page.x - 2 * offset.x, dpiX);
  RECT r;
  r.left = std::min(std::max(margin(printMargins_->Left()) - offX, 0), maxX);
  r.right = std::min(std::max(pageWidth - margin(printMargins_->Right()) - offX, 0), maxX);
  r.top = std::min(std::max(margin(printMargins_->Top()) - offY, 0), Twips(page.y - offset.y, dpiY));
  r.bottom = std::min(std::max(pageHeight - margin(printMargins_->Bottom()) - offY, 0),
                      Twips(page.y - 2 * offset.y, dpiY));
  return r;
}

void TkxCustomRichEdit::ApplyPaperSize() {
  vcl::TPrinter* printer = vcl::Printer();
  if (!printer->Available() || printer->Printing()) return;
  printer->SetPrinterIndex(printer->PrinterIndex());
  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  printer->GetPrinter(device, driver, port, mode);
  if (mode) {
    if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(mode))) {
      // The driver heeds dmPaperSize only when its bit is set in dmFields.
      dm->dmFields |= DM_PAPERSIZE;
      dm->dmPaperSize = short(paperSize_);
      GlobalUnlock(mode);
    }
  }
  printer->SetPrinterIndex(printer->PrinterIndex());
}

void TkxCustomRichEdit::Print(const std::string& Caption) {
  vcl::TPrinter* printer = vcl::Printer();
  // This has to come before BeginDoc, since ApplyPaperSize does nothing once a job is running.
  if (editWidth_ == rewPrinterSize) ApplyPaperSize();
  printer->SetTitle(Caption);
  // Without a printer this raises EPrinter: there is nothing to print on.
  printer->BeginDoc();
  HDC dc = printer->Handle();
  FORMATRANGE range{};
  range.hdc = range.hdcTarget = dc;
  const int dpiX = printer->PixelsPerInchX();
  const int dpiY = printer->PixelsPerInchY();
  RECT rc;
  const RECT pageRect = PageRect();
  // A PageRect that is not empty takes the place of the margins; it is in printer pixels and
  // becomes twips here.
  if (IsRectEmpty(&pageRect)) {
    rc = GetPrintRect();
  } else {
    rc = RECT{Twips(pageRect.left, dpiX), Twips(pageRect.top, dpiY), Twips(pageRect.right, dpiX),
              Twips(pageRect.bottom, dpiY)};
  }
  range.rc = rc;
  range.rcPage = rc;
  range.chrg.cpMin = 0;
  range.chrg.cpMax = -1;
  LRESULT limit = SendMessageA(Handle(), WM_GETTEXTLENGTH, 0, 0);
  const int oldMapMode = SetMapMode(dc, MM_TEXT);
  // Runs on every way out, also when a page raises: the null range makes the control drop its
  // cached formatting. A map mode of 0 means SetMapMode failed, so there is nothing to put back.
  struct Restore {
    TkxCustomRichEdit* self;
    HDC dc;
    int mapMode;
    ~Restore() {
      FormatRange(self, 0, nullptr);
      if (mapMode) SetMapMode(dc, mapMode);
    }
  } restore{this, dc, oldMapMode};
  FormatRange(this, 0, nullptr);

  // Measuring: where the text ends on paper. Each page starts from the whole rectangle (the
  // control narrows it to what it filled).
  LRESULT end = 0;
  for (;;) {
    range.rc = rc;
    range.chrg.cpMin = LONG(end);
    end = FormatRange(this, 0, &range);
    // A page that takes no text would repeat forever, so the loop stops when the position does not
    // advance. With a text length of 5000 and pages ending at 2100, 4300 and 5000, it runs three
    // times and leaves 5000 in end.
    if (end <= range.chrg.cpMin || end >= limit || end == -1) break;
  }
  limit = end;

  // Drops what the measuring pass cached before the printing pass starts again from position 0.
  FormatRange(this, 0, nullptr);
  end = 0;
  do {
    range.rc = rc;
    range.chrg.cpMin = LONG(end);
    end = FormatRange(this, 1, &range);
    if (end <= range.chrg.cpMin) break;
    // A new page starts only while text remains, so no blank sheet follows the last one. Page ends
    // of 2100, 4300 and 5000 give two calls.
    if (end < limit && end != -1) printer->NewPage();
  } while (end < limit && end != -1);
  printer->EndDoc();
}

bool TkxCustomRichEdit::kxRichEditPrintViaWord(const std::string& DocumentName) {
  HRESULT result = S_OK;
  IDispatch* dispatch = nullptr;
  kxCreateAutomationObject("Word.Basic", result, dispatch);
  if (!dispatch) {
    vcl::MessageDlg(kxIntl()->UserMessages()->Text("RichEditMSWordNotFound"), vcl::mtInformation, vcl::mbOK);
    return false;
  }
  // Declared before finish and so destroyed after it: the closing calls still need the server.
  Automation word(dispatch);
  std::string tempFile;
  if (!kxGetTempFileName(tempFile)) {
    vcl::ShowMessage("Fail to create temporary file.");
    return true;
  }
  const vcl::TCursor savedCursor = vcl::Screen()->Cursor();
  // Whatever fails on the way, the server closes the document unsaved and quits, and the
  // temporary file goes.
  struct Finish {
    Automation& word;
    const std::string& file;
    vcl::TCursor cursor;
    // Each call has its own try, so a failed FileClose still lets FileExit run, and no exception
    // leaves a destructor that may be running during unwinding.
    ~Finish() {
      vcl::Screen()->SetCursor(cursor);
      try {
        word.Call(L"FileClose", 2);
      } catch (...) {
      }
      try {
        word.Call(L"FileExit");
      } catch (...) {
      }
      DeleteFileA(file.c_str());
    }
  } finish{word, tempFile, savedCursor};
  vcl::Screen()->SetCursor(vcl::crHourGlass);
  // The file already exists at this point, so the save comes after finish is set up; a failed save
  // still deletes it.
  InheritedLines().SaveToFile(tempFile);
  if (!DocumentName.empty()) {
    word.Call(L"FileOpen", DocumentName);
    word.Call(L"InsertFile", tempFile);
  } else {
    word.Call(L"FileOpen", tempFile);
  }
  word.Call(L"StartOfDocument");
  word.Call(L"AppMinimize");
  word.Call(L"FilePrint", 0);
  return true;
}

}  // namespace kx
