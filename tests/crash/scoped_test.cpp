// Holders for a scope: handles, GDI objects and device contexts given back when their holder
// goes (also after a move, never twice, never for an empty value), the one lock, and the code
// run when a scope is left (the holder and the finally block).
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "testSupport.h"
#include "zelScoped.h"

using namespace zel;

namespace {

// A file removed by the system when its last handle is closed: whether it is still there
// tells whether a holder closed its handle.
class DeleteOnClose {
 public:
  DeleteOnClose(const testsupport::TempFolder& folder, const std::string& name) : path_(folder.path() + name) {}
  HANDLE Open() const {
    return CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
  bool Exists() const { return GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

 private:
  std::string path_;
};

TEST(ScopedHandle, ClosesWhatItHoldsOnceAndNothingElse) {
  const testsupport::TempFolder folder;
  const DeleteOnClose first(folder, "first.tmp"), second(folder, "second.tmp");
  HANDLE a = first.Open(), b = second.Open();
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  {
    ZHandle held(a);
    EXPECT_TRUE(held.valid());
    EXPECT_EQ(held.get(), a);
    ZHandle moved(std::move(held));
    EXPECT_FALSE(held.valid());  // the moved-from holder is empty and closes nothing
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_EQ(moved.get(), a);
    ZHandle other(b);
    other = std::move(moved);  // the handle held before is closed at once
    EXPECT_FALSE(second.Exists());
    EXPECT_TRUE(first.Exists());
    other = std::move(other);  // a move onto itself keeps the handle
    EXPECT_EQ(other.get(), a);
    other.reset(a);  // the same handle again: not closed
    EXPECT_TRUE(first.Exists());
  }
  EXPECT_FALSE(first.Exists());
}

TEST(ScopedHandle, ReleaseGivesTheHandleUpAndEmptyValuesAreNeverClosed) {
  const testsupport::TempFolder folder;
  const DeleteOnClose file(folder, "release.tmp");
  HANDLE h = file.Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  {
    ZHandle held(h);
    EXPECT_EQ(held.release(), h);
    EXPECT_FALSE(held);
  }
  EXPECT_TRUE(file.Exists());
  CloseHandle(h);
  EXPECT_FALSE(file.Exists());
  // The two failure values of the kernel's calls hold nothing.
  for (HANDLE empty : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    ZHandle held(empty);
    EXPECT_FALSE(held.valid());
    EXPECT_FALSE(ZHandle::IsHandle(empty));
    held.reset();
  }
  ZHandle none;
  EXPECT_FALSE(none);
}

// Each kind of GDI object that a holder deletes, made the way the drawing code makes it.
struct GdiKind {
  const char* name;
  std::function<HGDIOBJ()> make;
  DWORD type;
};

template <class T>
void CheckGdiHolder(const GdiKind& kind) {
  SCOPED_TRACE(kind.name);
  T object = static_cast<T>(kind.make());
  ASSERT_NE(object, nullptr);
  T second = static_cast<T>(kind.make());
  ASSERT_NE(second, nullptr);
  {
    ZGdiObject<T> held(object);
    EXPECT_EQ(GetObjectType(held.get()), kind.type);
    ZGdiObject<T> moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get(), object);
    ZGdiObject<T> other(second);
    other = std::move(moved);
    EXPECT_EQ(GetObjectType(second), 0u) << "the object held before a move onto the holder is deleted";
    EXPECT_EQ(GetObjectType(object), kind.type);
  }
  EXPECT_EQ(GetObjectType(object), 0u);
  // Released, the object stays the caller's.
  T kept = static_cast<T>(kind.make());
  {
    ZGdiObject<T> held(kept);
    EXPECT_EQ(held.release(), kept);
  }
  EXPECT_EQ(GetObjectType(kept), kind.type);
  DeleteObject(kept);
  ZGdiObject<T> empty;
  EXPECT_FALSE(empty);
  empty.reset();
}

TEST(ScopedGdi, EachKindIsDeletedWhenItsHolderGoes) {
  const GdiKind kinds[] = {
      {"pen", [] { return HGDIOBJ(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))); }, OBJ_PEN},
      {"brush", [] { return HGDIOBJ(CreateSolidBrush(RGB(4, 5, 6))); }, OBJ_BRUSH},
      {"font", [] { return HGDIOBJ(CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial")); }, OBJ_FONT},
      {"bitmap", [] { return HGDIOBJ(CreateBitmap(4, 4, 1, 1, nullptr)); }, OBJ_BITMAP},
      {"region", [] { return HGDIOBJ(CreateRectRgn(0, 0, 5, 5)); }, OBJ_REGION},
  };
  CheckGdiHolder<HPEN>(kinds[0]);
  CheckGdiHolder<HBRUSH>(kinds[1]);
  CheckGdiHolder<HFONT>(kinds[2]);
  CheckGdiHolder<HBITMAP>(kinds[3]);
  CheckGdiHolder<HRGN>(kinds[4]);
}

TEST(ScopedGdi, SelectionIsUndoneBeforeTheObjectMadeFirstIsDeleted) {
  HDC dc = nullptr;
  HPEN pen = nullptr;
  HGDIOBJ original = nullptr;
  {
    ZMemoryDC memory(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(memory);
    dc = memory.get();
    original = GetCurrentObject(dc, OBJ_PEN);
    {
      const ZPen held(CreatePen(PS_SOLID, 2, RGB(9, 9, 9)));
      pen = held.get();
      const ZSelectObject selected(dc, held.get());
      EXPECT_EQ(selected.old(), original);
      EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), HGDIOBJ(pen));
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), original);
    EXPECT_EQ(GetObjectType(pen), 0u) << "taken out first, the pen could be deleted";
    {
      ZSelectObject selected(dc, GetStockObject(WHITE_PEN));
      selected.Restore();
      EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), original);
      selected.Restore();  // once only
      EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), original);
    }
    // No context, or nothing to select: nothing is selected, nothing is put back.
    const ZSelectObject noContext(nullptr, GetStockObject(BLACK_PEN));
    EXPECT_EQ(noContext.old(), nullptr);
    const ZSelectObject noObject(dc, nullptr);
    EXPECT_EQ(noObject.old(), nullptr);
    ZMemoryDC moved(std::move(memory));
    EXPECT_FALSE(memory);
    EXPECT_EQ(moved.get(), dc);
  }
  EXPECT_EQ(GetObjectType(dc), 0u);
}

TEST(ScopedGdi, WindowContextIsGivenBackToItsWindowOnce) {
  HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HDC dc = nullptr;
  {
    ZWindowDC held(window);
    ASSERT_TRUE(held);
    dc = held.get();
    EXPECT_EQ(held.window(), window);
    ZWindowDC moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get(), dc);
    EXPECT_EQ(moved.window(), window);
    ZWindowDC other;
    EXPECT_FALSE(other);
    other = std::move(moved);
    EXPECT_EQ(other.get(), dc);
    EXPECT_EQ(WindowFromDC(other.get()), window);
  }
  // Given back already: the window has it no more.
  EXPECT_EQ(ReleaseDC(window, dc), 0);
  {
    const ZWindowDC screen(nullptr);
    EXPECT_TRUE(screen);
    EXPECT_GT(GetDeviceCaps(screen.get(), LOGPIXELSY), 0);
  }
  DestroyWindow(window);
}

struct Contender {
  ZLock* lock;
  bool taken = false;
};

DWORD WINAPI TryTake(void* param) {
  auto* c = static_cast<Contender*>(param);
  CRITICAL_SECTION* section = c->lock->Section();
  c->taken = TryEnterCriticalSection(section) != FALSE;
  if (c->taken) LeaveCriticalSection(section);
  return 0;
}

bool OtherThreadTakes(ZLock& lock) {
  Contender c{&lock};
  const bool done = testsupport::RunOnThread([&] { TryTake(&c); }, 64 * 1024, 10000);
  return done && c.taken;
}

TEST(ScopedLock, HeldByOneThreadAtATimeAndTakenAgainByItsHolder) {
  for (ZLockLife life : {ZLockLife::Object, ZLockLife::Process}) {
    ZLock lock(life);
    EXPECT_TRUE(OtherThreadTakes(lock));
    {
      ZLockGuard outer(lock);
      {
        ZLockGuard inner(lock);  // the holder may take it again
        EXPECT_FALSE(OtherThreadTakes(lock));
      }
      EXPECT_FALSE(OtherThreadTakes(lock)) << "still held by the outer guard";
    }
    EXPECT_TRUE(OtherThreadTakes(lock));
  }
  ZLock neverTaken;  // made on first use only: going without being taken deletes nothing
}

TEST(ScopeExit, RunsOnEveryWayOutUnlessDismissed) {
  int runs = 0;
  {
    ZScopeExit count([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  {
    ZScopeExit count([&] { ++runs; });
    count.Dismiss();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(
      {
        ZScopeExit count([&] { ++runs; });
        throw std::runtime_error("left by an exception");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 2);
}

TEST(ScopeExit, WhatTheCodeRaisesGoesOnWhenLeftByReturnAndIsDroppedWhenAnExceptionPasses) {
  // Left by return: the code's exception goes on, as from a finally block.
  bool restored = false;
  try {
    ZScopeExit restore([&] {
      restored = true;
      throw std::logic_error("restore failed");
    });
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "restore failed");
  }
  EXPECT_TRUE(restored);
  // Left by an exception: the code still runs, that exception goes on, the code's is dropped.
  restored = false;
  std::string caught;
  try {
    ZScopeExit restore([&] {
      restored = true;
      throw std::logic_error("restore failed");
    });
    throw std::runtime_error("the first fault");
  } catch (const std::runtime_error& e) {
    caught = e.what();
  } catch (const std::logic_error&) {
    caught = "the restore's";
  }
  EXPECT_TRUE(restored);
  EXPECT_EQ(caught, "the first fault");
  EXPECT_EQ(std::uncaught_exceptions(), 0);
}

TEST(ScopeExit, ScopesLeftInsideAnUnwindingDestructorCountAsLeftByReturn) {
  // A destructor that runs while an exception passes has scopes of its own, left normally:
  // their code runs as on return (and here raises nothing).
  struct Cleaner {
    int* runs;
    ~Cleaner() {
      ZScopeExit inner([this] { ++*runs; });
    }
  };
  int runs = 0;
  try {
    Cleaner cleaner{&runs};
    throw std::runtime_error("passing");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 1);
}

// Scopes of a destructor that runs while an exception passes, left normally, whose code
// raises: that exception goes on inside the destructor, as on return, for both forms.
TEST(ScopeExit, WhatCodeRaisesInsideAnUnwindingDestructorGoesOnThere) {
  struct Cleaner {
    std::string* caught;
    bool finallyForm;
    ~Cleaner() {
      try {
        if (finallyForm) {
          Finally([] {}, [] { throw std::logic_error("the inner scope's"); });
        } else {
          ZScopeExit inner([] { throw std::logic_error("the inner scope's"); });
        }
      } catch (const std::logic_error& e) {
        *caught = e.what();
      }
    }
  };
  for (bool finallyForm : {false, true}) {
    std::string caught;
    try {
      Cleaner cleaner{&caught, finallyForm};
      throw std::runtime_error("passing");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(caught, "the inner scope's") << (finallyForm ? "Finally" : "ZScopeExit");
  }
}

// Finally follows the rules of ZScopeExit: every way out of the body, with and without a
// raise of the cleanup, and the body's answer when nothing raises.
TEST(Finally, RunsTheCleanupOnEveryWayOutWithTheRulesOfAScopeExit) {
  struct Case {
    const char* name;
    bool bodyRaises;
    bool cleanupRaises;
    const char* goesOn;  // what the caller catches; null: nothing, the body's answer comes back
  };
  const Case cases[] = {
      {"nothing raises", false, false, nullptr},
      {"the body raises", true, false, "the body's"},
      {"the cleanup raises after a return", false, true, "the cleanup's"},
      {"both raise: the body's goes on", true, true, "the body's"},
  };
  for (const Case& c : cases) {
    for (bool answers : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (answers ? ", a body that answers" : ", a void body"));
      int cleanups = 0;
      int answer = 0;
      std::string caught;
      const auto body = [&] {
        if (c.bodyRaises) throw std::runtime_error("the body's");
      };
      const auto cleanup = [&] {
        ++cleanups;
        if (c.cleanupRaises) throw std::logic_error("the cleanup's");
      };
      try {
        if (answers) {
          answer = Finally(
              [&] {
                body();
                return 42;
              },
              cleanup);
        } else {
          Finally(body, cleanup);
        }
      } catch (const std::exception& e) {
        caught = e.what();
      }
      EXPECT_EQ(cleanups, 1);
      EXPECT_EQ(caught, c.goesOn ? c.goesOn : "");
      EXPECT_EQ(answer, answers && !c.goesOn ? 42 : 0);
      EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
  }
}

}  // namespace
