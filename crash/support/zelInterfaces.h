// The crash reporter's interface base: reference counting, and the progress interface
// that the tracer and the exception object report their work to.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

namespace zel {

// ---------------------------------------------------------------------------------------
// Reference counting.

class IZEUnknown {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;

 protected:
  virtual ~IZEUnknown() = default;
};

// Holds one reference to an interface.
template <class T>
class ZRef {
 public:
  ZRef() = default;
  ZRef(T* p) : p_(p) {  // NOLINT: implicit on purpose, like an interface variable
    if (p_) p_->AddRef();
  }
  ZRef(const ZRef& o) : ZRef(o.p_) {}
  ZRef(ZRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U>
  ZRef(const ZRef<U>& o) : ZRef(static_cast<T*>(o.get())) {}
  ~ZRef() {
    if (p_) p_->Release();
  }
  ZRef& operator=(ZRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const ZRef& o) const { return p_ == o.p_; }
  bool operator!=(const ZRef& o) const { return p_ != o.p_; }
  // Takes over a reference the caller already owns.
  static ZRef Adopt(T* p) {
    ZRef r;
    r.p_ = p;
    return r;
  }

 private:
  T* p_ = nullptr;
};

// Interlocked reference count; the object deletes itself at zero.
class TInterfacedObject : public virtual IZEUnknown {
 public:
  long AddRef() override { return InterlockedIncrement(&refCount_); }
  long Release() override {
    long n = InterlockedDecrement(&refCount_);
    if (n == 0) delete this;
    return n;
  }
  long RefCount() const { return refCount_; }

 protected:
  ~TInterfacedObject() override = default;

 private:
  volatile LONG refCount_ = 0;
};

// ---------------------------------------------------------------------------------------
// The progress window as the tracer and the exception object report to it.

class IProgressAlert : public virtual IZEUnknown {
 public:
  virtual int AddArea(const std::string& text, int64_t weight) = 0;
  // Removes every area: the next one added is area 0 again.
  virtual void ClearAreas() = 0;
  virtual void AreaDone(int area) = 0;
  virtual void SetAreaPosition(int area, int position) = 0;  // 0 .. 1000
  virtual int Position() = 0;                                // 0 .. 1000 over all areas
  virtual void Show() = 0;
  // Shown over an owner window, which stays disabled until the window closes; false when
  // the window is already shown.
  virtual bool Show(HWND owner, bool activate) = 0;
  virtual void Close() = 0;
  virtual bool Visible() = 0;
  // Lets the window repaint between waits.
  virtual void ProcessMessages() = 0;
};

}  // namespace zel
