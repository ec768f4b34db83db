// Thread mouse hooks (WH_MOUSE) held by objects, for windows that must see clicks anywhere
// in their thread while they are up (a dropped-down list closes on a click elsewhere).
#pragma once
#include <windows.h>

#include <cstddef>
#include <functional>

namespace vcl {

// One hook object: Install puts it on the calling thread, Remove (or the destructor, or the
// library's shut-down) takes it off. The callback runs for every mouse message the thread
// takes out of its queue, after the next hooks of the chain; nothing it throws leaves the
// hook procedure (it goes to the application's exception handling). Hook objects of one
// thread share one system hook, held while any of them is installed.
class TThreadMouseHook {
 public:
  using TCallback = std::function<void(UINT message, const MOUSEHOOKSTRUCT& info)>;
  explicit TThreadMouseHook(TCallback callback);
  ~TThreadMouseHook();
  TThreadMouseHook(const TThreadMouseHook&) = delete;
  TThreadMouseHook& operator=(const TThreadMouseHook&) = delete;

  // Installs the hook on the calling thread; true when it is installed (already or now),
  // false when the system refused (GetLastError tells why).
  bool Install();
  // Takes the hook off; nothing when it is not installed.
  void Remove();
  bool Installed() const;

 private:
  friend struct MouseHookRegistry;
  TCallback callback_;
  DWORD thread_ = 0;
};

// The system hooks the library holds now, in every thread (for tests and shut-down checks).
size_t ThreadMouseHookCount();
// Takes every hook object off (the library's shut-down).
void RemoveAllThreadMouseHooks();

}  // namespace vcl
