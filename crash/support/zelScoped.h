// Holding things for a scope: a handle closed when its holder goes, GDI objects and device
// contexts given back when theirs go, the one lock of the crash reporter and the class
// library with its guard, and a block of code run when a scope is left however it is left.
//
// The crash reporter runs in damaged processes: none of these allocates, throws or waits
// without a limit on its own.
#pragma once
#include <windows.h>

#include <exception>
#include <type_traits>
#include <utility>

namespace zel {

// A kernel handle closed when its holder goes. Both null and INVALID_HANDLE_VALUE mean
// "no handle" (the two failure values of the kernel's calls), and neither is closed.
class ZHandle {
 public:
  constexpr ZHandle() noexcept = default;
  explicit ZHandle(HANDLE handle) noexcept : handle_(handle) {}
  ZHandle(ZHandle&& other) noexcept : handle_(other.release()) {}
  ZHandle& operator=(ZHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ZHandle(const ZHandle&) = delete;
  ZHandle& operator=(const ZHandle&) = delete;
  ~ZHandle() { reset(); }

  HANDLE get() const noexcept { return handle_; }
  bool valid() const noexcept { return IsHandle(handle_); }
  explicit operator bool() const noexcept { return valid(); }
  // Gives the handle up without closing it.
  HANDLE release() noexcept {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  // Closes the handle held (if any) and holds the new one.
  void reset(HANDLE handle = nullptr) noexcept {
    HANDLE old = handle_;
    handle_ = handle;
    if (IsHandle(old) && old != handle) CloseHandle(old);
  }

  static bool IsHandle(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

// A GDI object (pen, brush, font, bitmap, region) deleted when its holder goes. An object
// must not be selected into a device context when it is deleted: a holder made before the
// ZSelectObject that selects it is left after the selection is undone.
template <class T>
class ZGdiObject {
 public:
  constexpr ZGdiObject() noexcept = default;
  explicit ZGdiObject(T object) noexcept : object_(object) {}
  ZGdiObject(ZGdiObject&& other) noexcept : object_(other.release()) {}
  ZGdiObject& operator=(ZGdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ZGdiObject(const ZGdiObject&) = delete;
  ZGdiObject& operator=(const ZGdiObject&) = delete;
  ~ZGdiObject() { reset(); }

  T get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Gives the object up without deleting it.
  T release() noexcept {
    T object = object_;
    object_ = nullptr;
    return object;
  }
  // Deletes the object held (if any) and holds the new one.
  void reset(T object = nullptr) noexcept {
    T old = object_;
    object_ = object;
    if (old && old != object) DeleteObject(old);
  }

 private:
  T object_ = nullptr;
};

using ZPen = ZGdiObject<HPEN>;
using ZBrush = ZGdiObject<HBRUSH>;
using ZFont = ZGdiObject<HFONT>;
using ZBitmap = ZGdiObject<HBITMAP>;
using ZRegion = ZGdiObject<HRGN>;

// A window's device context (GetDC, GetWindowDC, GetDCEx) given back to the window when its
// holder goes.
class ZWindowDC {
 public:
  constexpr ZWindowDC() noexcept = default;
  // The context of the window's client area (of the screen for no window).
  explicit ZWindowDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
  // A context got otherwise from the window.
  ZWindowDC(HWND window, HDC dc) noexcept : window_(window), dc_(dc) {}
  ZWindowDC(ZWindowDC&& other) noexcept : window_(other.window_), dc_(other.dc_) { other.dc_ = nullptr; }
  ZWindowDC& operator=(ZWindowDC&& other) noexcept {
    if (this != &other) {
      reset();
      window_ = other.window_;
      dc_ = other.dc_;
      other.dc_ = nullptr;
    }
    return *this;
  }
  ZWindowDC(const ZWindowDC&) = delete;
  ZWindowDC& operator=(const ZWindowDC&) = delete;
  ~ZWindowDC() { reset(); }

  HDC get() const noexcept { return dc_; }
  HWND window() const noexcept { return window_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }
  // Gives the context back now (if one is held).
  void reset() noexcept {
    HDC dc = dc_;
    dc_ = nullptr;
    if (dc) ReleaseDC(window_, dc);
  }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

// A device context made by CreateCompatibleDC or CreateDC (a printer dialog's too), deleted
// when its holder goes.
class ZMemoryDC {
 public:
  constexpr ZMemoryDC() noexcept = default;
  explicit ZMemoryDC(HDC dc) noexcept : dc_(dc) {}
  ZMemoryDC(ZMemoryDC&& other) noexcept : dc_(other.release()) {}
  ZMemoryDC& operator=(ZMemoryDC&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ZMemoryDC(const ZMemoryDC&) = delete;
  ZMemoryDC& operator=(const ZMemoryDC&) = delete;
  ~ZMemoryDC() { reset(); }

  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }
  HDC release() noexcept {
    HDC dc = dc_;
    dc_ = nullptr;
    return dc;
  }
  void reset(HDC dc = nullptr) noexcept {
    HDC old = dc_;
    dc_ = dc;
    if (old && old != dc) DeleteDC(old);
  }

 private:
  HDC dc_ = nullptr;
};

// Selects an object into a device context for a scope and selects back what it replaced.
// Nothing is selected back when no context was given or the selection failed.
class ZSelectObject {
 public:
  ZSelectObject(HDC dc, HGDIOBJ object) noexcept
      : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
  ZSelectObject(const ZSelectObject&) = delete;
  ZSelectObject& operator=(const ZSelectObject&) = delete;
  ~ZSelectObject() { Restore(); }

  // The object that was selected before.
  HGDIOBJ old() const noexcept { return old_; }
  // Selects back now.
  void Restore() noexcept {
    HGDIOBJ old = old_;
    old_ = nullptr;
    if (old && old != HGDI_ERROR) SelectObject(dc_, old);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// How long a lock lives: one of an object is deleted with it; one of the process (a static)
// is never deleted, so a thread may still take it while the process ends.
enum class ZLockLife { Object, Process };

// The one lock: a critical section (a thread that holds it may take it again), made on
// first use by the system's one-time initialisation, so a static lock needs no start-up and
// is safe to make from any thread, also under the loader lock. Made without debug
// information: taking it for the first time allocates nothing.
class ZLock {
 public:
  constexpr explicit ZLock(ZLockLife life = ZLockLife::Object) noexcept : life_(life) {}
  ZLock(const ZLock&) = delete;
  ZLock& operator=(const ZLock&) = delete;
  ~ZLock();

  void Enter() noexcept { EnterCriticalSection(Section()); }
  void Leave() noexcept { LeaveCriticalSection(&section_); }
  CRITICAL_SECTION* Section() noexcept;

 private:
  static BOOL CALLBACK Make(INIT_ONCE* once, void* self, void** context);
  INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
  CRITICAL_SECTION section_{};
  ZLockLife life_;
};

// Holds a lock for a scope. Also holds a bare critical section where one lives in a block
// shared with other modules, whose layout is fixed.
class ZLockGuard {
 public:
  explicit ZLockGuard(ZLock& lock) noexcept : section_(lock.Section()) { EnterCriticalSection(section_); }
  explicit ZLockGuard(CRITICAL_SECTION* section) noexcept : section_(section) {
    EnterCriticalSection(section_);
  }
  ZLockGuard(const ZLockGuard&) = delete;
  ZLockGuard& operator=(const ZLockGuard&) = delete;
  ~ZLockGuard() { LeaveCriticalSection(section_); }

 private:
  CRITICAL_SECTION* section_;
};

// Runs the code when the scope is left, by return or by exception (a finally block), unless
// dismissed first. Left by return, what the code raises goes on as from a finally block; left
// by an exception, that exception goes on and one the code raises is dropped.
// The thread's count of exceptions in flight, which tells the two apart, is read once when
// the holder is made and again only when the code raises: each read costs a look-up of the
// run time's per-thread data. Code run for every record of a scan uses Finally below, which
// reads nothing.
template <class F>
class ZScopeExit {
 public:
  explicit ZScopeExit(F f) noexcept : f_(std::move(f)), unwinding_(std::uncaught_exceptions()) {}
  ZScopeExit(const ZScopeExit&) = delete;
  ZScopeExit& operator=(const ZScopeExit&) = delete;
  ~ZScopeExit() noexcept(false) {
    if (!armed_) return;
    try {
      f_();
    } catch (...) {
      // Inside this handler the code's own exception is caught: the count is that of the
      // exceptions that were passing when the scope was left.
      if (std::uncaught_exceptions() == unwinding_) throw;
    }
  }
  void Dismiss() noexcept { armed_ = false; }

 private:
  F f_;
  int unwinding_;
  bool armed_ = true;
};

// Runs body, then cleanup however body is left, and answers what body answers: a finally
// block with the rules of ZScopeExit (left by return, what cleanup raises goes on; left by an
// exception, cleanup runs, that exception goes on and one cleanup raises is dropped), at no
// cost on the way through.
template <class Body, class Cleanup>
auto Finally(Body&& body, Cleanup&& cleanup) -> decltype(body()) {
  using Result = decltype(body());
  const auto raised = [&cleanup] {
    try {
      cleanup();
    } catch (...) {
    }
  };
  if constexpr (std::is_void_v<Result>) {
    try {
      body();
    } catch (...) {
      raised();
      throw;
    }
    cleanup();
  } else {
    Result result = [&]() -> Result {
      try {
        return body();
      } catch (...) {
        raised();
        throw;
      }
    }();
    cleanup();
    return result;
  }
}

}  // namespace zel
