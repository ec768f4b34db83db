/*
 * Gives COM objects a shared reference count and interface table, turns failed OLE results into
 * exceptions, and converts text between code page 1252 and UTF-16. A derived constructor fills the
 * table with AddInterface, and DoQueryInterface searches it. The table has no lock, so it must be
 * complete before other threads can use the object.
 */
#include "ComObj.h"

namespace vcl {

namespace msg {
const char* const kOleError = "Erro OLE %08X";
const char* const kLinkedObject = "%s vinculado";
}  // namespace msg

namespace {
volatile LONG gLive = 0;
}  // namespace

// Exchanging 0 for 0 leaves the count unchanged and reads it atomically.
long TComObjectBase::LiveCount() { return InterlockedCompareExchange(&gLive, 0, 0); }

TComObjectBase::TComObjectBase() { InterlockedIncrement(&gLive); }

TComObjectBase::~TComObjectBase() { InterlockedDecrement(&gLive); }

void TComObjectBase::AddInterface(REFIID iid, void* itf) { table_.push_back({iid, itf}); }

HRESULT TComObjectBase::DoQueryInterface(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  void* found = nullptr;
  // COM identity needs the same IUnknown pointer on each query, so the first entry always answers
  // it.
  if (!table_.empty() && IsEqualGUID(iid, __uuidof(IUnknown))) found = table_.front().itf;
  for (const Entry& e : table_)
    if (!found && IsEqualGUID(iid, e.iid)) found = e.itf;
  if (!found) return E_NOINTERFACE;
  DoAddRef();
  *out = found;
  return S_OK;
}

ULONG TComObjectBase::DoAddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG TComObjectBase::DoRelease() noexcept {
  const LONG left = InterlockedDecrement(&refs_);
  // The count was copied to a local because refs_ is gone after the delete.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

void OleCheck(HRESULT result) {
  if (SUCCEEDED(result)) return;
  std::string text;
  char* buffer = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, DWORD(result), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (n && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = Fmt(msg::kOleError, unsigned(result));
  Raise(EOleSysError(text, result));
}

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(1252, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(1252, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}

std::string WideToAnsi(const wchar_t* text) {
  if (!text || !*text) return std::string();
  // Length -1 counts the terminator: "abc" gives 4, cut to 3 below. A failed conversion gives an
  // empty string.
  const int n = WideCharToMultiByte(1252, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string ansi(size_t(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(1252, 0, text, -1, &ansi[0], n, nullptr, nullptr);
  ansi.resize(size_t(n > 0 ? n - 1 : 0));
  return ansi;
}

}  // namespace vcl
