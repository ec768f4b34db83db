#include "MouseHook.h"

#include <algorithm>
#include <map>
#include <vector>

#include "SysUtils.h"
#include "zelScoped.h"

namespace vcl {

// The hook objects of each thread and the one system hook they share there.
struct MouseHookRegistry {
  struct Thread {
    HHOOK hook = nullptr;
    std::vector<TThreadMouseHook*> objects;
  };
  zel::ZLock lock{zel::ZLockLife::Process};
  std::map<DWORD, Thread> threads;

  static MouseHookRegistry& Get() {
    static MouseHookRegistry* r = new MouseHookRegistry;  // never freed: hook procedures may run late
    return *r;
  }

  // The object is installed on the thread (the pointer is only compared: it may be gone).
  bool Listed(DWORD thread, const TThreadMouseHook* object) {
    auto it = threads.find(thread);
    return thread && it != threads.end() &&
           std::find(it->second.objects.begin(), it->second.objects.end(), object) != it->second.objects.end();
  }
  bool Contains(const TThreadMouseHook* object) { return Listed(object->thread_, object); }

  // Takes the object out; the thread's system hook goes with its last object (outside the
  // lock: the hook is handed back to the caller to unhook).
  HHOOK Take(TThreadMouseHook* object) {
    auto it = threads.find(object->thread_);
    object->thread_ = 0;
    if (it == threads.end()) return nullptr;
    auto& list = it->second.objects;
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
    if (!list.empty()) return nullptr;
    HHOOK h = it->second.hook;
    threads.erase(it);
    return h;
  }

  std::vector<HHOOK> TakeAll() {
    std::vector<HHOOK> hooks;
    for (auto& [thread, t] : threads) {
      for (TThreadMouseHook* object : t.objects) object->thread_ = 0;
      if (t.hook) hooks.push_back(t.hook);
    }
    threads.clear();
    return hooks;
  }

  static LRESULT CALLBACK Proc(int code, WPARAM wp, LPARAM lp) {
    LRESULT result = CallNextHookEx(nullptr, code, wp, lp);
    if (code != HC_ACTION || !lp) return result;
    MOUSEHOOKSTRUCT info = *reinterpret_cast<const MOUSEHOOKSTRUCT*>(lp);
    MouseHookRegistry& r = Get();
    std::vector<TThreadMouseHook*> objects;
    {
      zel::ZLockGuard g(r.lock);
      auto it = r.threads.find(GetCurrentThreadId());
      if (it != r.threads.end()) objects = it->second.objects;
    }
    for (TThreadMouseHook* object : objects) {
      TThreadMouseHook::TCallback callback;
      {
        // An earlier callback may have taken this one off (or freed it).
        zel::ZLockGuard g(r.lock);
        if (!r.Listed(GetCurrentThreadId(), object)) continue;
        callback = object->callback_;
      }
      if (!callback) continue;
      try {
        callback(static_cast<UINT>(wp), info);
      } catch (...) {
        try {
          HandleApplicationException(nullptr);
        } catch (...) {
        }
      }
    }
    return result;
  }
};

TThreadMouseHook::TThreadMouseHook(TCallback callback) : callback_(std::move(callback)) {}

TThreadMouseHook::~TThreadMouseHook() { Remove(); }

bool TThreadMouseHook::Install() {
  MouseHookRegistry& r = MouseHookRegistry::Get();
  zel::ZLockGuard g(r.lock);
  if (r.Contains(this)) return true;
  DWORD thread = GetCurrentThreadId();
  auto& t = r.threads[thread];
  if (!t.hook) {
    // A hook of a thread of this process, in this process's code: no module handle.
    t.hook = SetWindowsHookExA(WH_MOUSE, &MouseHookRegistry::Proc, nullptr, thread);
    if (!t.hook) {
      DWORD error = GetLastError();
      r.threads.erase(thread);
      SetLastError(error);
      return false;
    }
  }
  t.objects.push_back(this);
  thread_ = thread;
  return true;
}

void TThreadMouseHook::Remove() {
  MouseHookRegistry& r = MouseHookRegistry::Get();
  HHOOK h;
  {
    zel::ZLockGuard g(r.lock);
    if (!r.Contains(this)) return;
    h = r.Take(this);
  }
  if (h) UnhookWindowsHookEx(h);
}

bool TThreadMouseHook::Installed() const {
  MouseHookRegistry& r = MouseHookRegistry::Get();
  zel::ZLockGuard g(r.lock);
  return r.Contains(this);
}

size_t ThreadMouseHookCount() {
  MouseHookRegistry& r = MouseHookRegistry::Get();
  zel::ZLockGuard g(r.lock);
  return r.threads.size();
}

void RemoveAllThreadMouseHooks() {
  MouseHookRegistry& r = MouseHookRegistry::Get();
  std::vector<HHOOK> hooks;
  {
    zel::ZLockGuard g(r.lock);
    hooks = r.TakeAll();
  }
  for (HHOOK h : hooks) UnhookWindowsHookEx(h);
}

}  // namespace vcl
