/*
 * Turns rich text into plain text by loading it into a message-only rich edit window and reading
 * the characters back. kxRichTextToPlainText has the control pull the source through ReadPiece,
 * whose StreamIn cookie carries the read position from one call to the next. It then asks for the
 * length, sizes a buffer from the answer and fetches the text. The window lives for one
 * conversion, while the library handle is kept for later ones.
 */
#include "kxRichText.h"

#include <windows.h>
#include <richedit.h>

#include <cstring>

namespace kx {

namespace {

struct StreamIn {
  const std::string* text;
  size_t pos;
};

// Called by the control inside EM_STREAMIN: copies the next piece; raises nothing.
DWORD CALLBACK ReadPiece(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  StreamIn* s = reinterpret_cast<StreamIn*>(cookie);
  size_t left = s->text->size() - s->pos;
  // The smaller of the two counts wins: with 10 bytes left and room for 4096, 10 are copied and
  // pos reaches the end. The next call then reports 0 bytes, which ends the stream.
  size_t n = left < static_cast<size_t>(size) ? left : static_cast<size_t>(size);
  if (n) std::memcpy(buffer, s->text->data() + s->pos, n);
  s->pos += n;
  *done = static_cast<LONG>(n);
  return 0;
}

HMODULE RichEditLibrary() {
  static HMODULE lib = nullptr;
  // A failed load leaves lib null, so the next conversion tries again.
  if (!lib) lib = LoadLibraryA("RICHED20.DLL");
  return lib;
}

}  // namespace

std::string kxRichTextToPlainText(const std::string& Rtf) {
  // Text without the RTF prefix, the empty string included, comes back unchanged and needs no
  // window.
  if (Rtf.compare(0, 5, "{\\rtf") != 0) return Rtf;
  if (!RichEditLibrary()) return std::string();
  HWND wnd = CreateWindowExA(0, "RICHEDIT20A", "", WS_POPUP | ES_MULTILINE, 0, 0, 100, 100, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  if (!wnd) return std::string();
  SendMessageA(wnd, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
  StreamIn in{&Rtf, 0};
  EDITSTREAM es{};
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&in);
  es.pfnCallback = &ReadPiece;
  SendMessageA(wnd, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
  GETTEXTLENGTHEX len{};
  len.flags = GTL_NUMCHARS | GTL_USECRLF;
  len.codepage = 1252;
  LRESULT n = SendMessageA(wnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&len), 0);
  std::string out;
  if (n > 0) {
    // n counts characters, so two bytes are reserved for each, plus room for the terminator: n =
    // 10 gives 22 bytes.
    std::string buf(static_cast<size_t>(n) * 2 + 2, '\0');
    GETTEXTEX get{};
    get.cb = static_cast<DWORD>(buf.size());
    get.flags = GT_USECRLF;
    get.codepage = 1252;
    LRESULT got = SendMessageA(wnd, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(&buf[0]));
    out.assign(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
  }
  DestroyWindow(wnd);
  return out;
}

}  // namespace kx
