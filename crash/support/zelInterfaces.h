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
// The progress window: weighted areas of work, one current, and a bar over all of them.

class IProgressAlert : public virtual IZEUnknown {
 public:
  virtual std::string GetTitle() = 0;
  // Sets the caption when the text differs.
  virtual void SetTitle(const std::string& text) = 0;
  // Progress inside the current area, 0 .. 1000.
  virtual int GetPosition() = 0;
  // Moves the bar to that part of the current area, weighed against all areas.
  virtual void SetPosition(int perMille) = 0;
  // Appends an area after all others; an empty text takes the previous area's text.
  // Returns the new area's index.
  virtual int AddArea(const std::string& text, int64_t weight) = 0;
  // Removes every area: the next one added is area 0 again.
  virtual void ClearAreas() = 0;
  // The current area is done: the next one becomes current.
  virtual void AreaDone() = 0;
  virtual int GetArea() = 0;
  // Makes an area current at its start; the index after the last area means all work
  // done (the last area stays current, the bar full). Other indexes are ignored.
  virtual void SetArea(int index) = 0;
  // On the window's own thread, lets the thread's pending messages through.
  virtual void ProcessMessages() = 0;
  // Shown over an owner window, which stays disabled until the window closes; false when
  // the window is already shown.
  virtual bool Show(HWND owner, bool activate) = 0;
  virtual void Close() = 0;

  // Marks an area done by its index, making it current first.
  void FinishArea(int area) {
    if (GetArea() != area) SetArea(area);
    if (GetArea() == area) AreaDone();
  }
  // Moves the bar inside an area given by its index, making it current first.
  void SetAreaPosition(int area, int perMille) {
    if (GetArea() != area) SetArea(area);
    if (GetArea() == area) SetPosition(perMille);
  }
};

}  // namespace zel
