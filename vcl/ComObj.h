// COM objects of our own: a reference-counted IUnknown with a table of the interfaces an
// object answers, for the objects we hand to Windows components (the rich edit's OLE
// callback, data objects, format enumerators).
//
//   class TMyCallback : public vcl::TComObject<IRichEditOleCallback> {
//    public:
//     TMyCallback() { AddInterface(IID_IRichEditOleCallback, static_cast<IRichEditOleCallback*>(this)); }
//     STDMETHODIMP GetNewStorage(LPSTORAGE* out) override {
//       return vcl::ComSafeCall([&] { ...; return S_OK; });
//     }
//   };
//
// A new object holds one reference, its creator's; the last Release deletes it. AddRef and
// Release may run on any thread. No C++ exception may leave a COM method: bodies run
// inside ComSafeCall, which turns one into E_UNEXPECTED.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <string>
#include <vector>

#include "SysUtils.h"

namespace vcl {

// The count and the interface table of a COM object (TComObject adds the IUnknown methods).
class TComObjectBase {
 public:
  TComObjectBase(const TComObjectBase&) = delete;
  TComObjectBase& operator=(const TComObjectBase&) = delete;
  // Objects of ours alive in the process (none may outlive the module).
  static long LiveCount();
  ULONG RefCount() const { return static_cast<ULONG>(refs_); }

 protected:
  TComObjectBase();
  virtual ~TComObjectBase();
  // Adds an interface the object answers, with the pointer QueryInterface hands out; the
  // first one added is also the object's IUnknown. An interface's ancestors (other than
  // IUnknown) are added by their own IIDs with the same pointer.
  void AddInterface(REFIID iid, void* itf);
  HRESULT DoQueryInterface(REFIID iid, void** out) noexcept;
  ULONG DoAddRef() noexcept;
  ULONG DoRelease() noexcept;

 private:
  struct Entry {
    IID iid;
    void* itf;
  };
  std::vector<Entry> table_;
  volatile LONG refs_ = 1;
};

template <class... Interfaces>
class TComObject : public Interfaces..., public TComObjectBase {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return DoQueryInterface(iid, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return DoAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return DoRelease(); }
};

// Runs the body of a COM method: its result, or E_UNEXPECTED when a C++ exception left it.
template <class F>
HRESULT ComSafeCall(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// A failed OLE call raised as an exception: the system's text for the code.
class EOleSysError : public Exception {
  VCL_CLASS(EOleSysError, Exception)
 public:
  EOleSysError(const std::string& message, HRESULT code) : Exception(message), code_(code) {}
  ~EOleSysError() override { HandlingEnds(); }
  HRESULT ErrorCode() const { return code_; }

 private:
  HRESULT code_;
};

// Raises EOleSysError for a failure code; success codes (S_FALSE included) pass.
void OleCheck(HRESULT result);

// UTF-16 at OLE's calls: ANSI text (code page 1252) in and out.
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const wchar_t* text);

namespace msg {
extern const char* const kOleError;     // "Erro OLE %08X"
extern const char* const kLinkedObject;  // "%s vinculado"
}  // namespace msg

}  // namespace vcl
