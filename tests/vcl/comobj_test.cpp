// COM objects of our own: the interface table behind QueryInterface, the reference count
// across threads, and C++ exceptions stopped at the COM boundary.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "ComObj.h"
#include "SysUtils.h"

using namespace vcl;

namespace {

// {7D1C4A10-2B8E-4E0F-9A61-3C5D2E8F0A11}
const IID IID_ICounter = {0x7d1c4a10, 0x2b8e, 0x4e0f, {0x9a, 0x61, 0x3c, 0x5d, 0x2e, 0x8f, 0x0a, 0x11}};
// {7D1C4A11-2B8E-4E0F-9A61-3C5D2E8F0A11}
const IID IID_IStepper = {0x7d1c4a11, 0x2b8e, 0x4e0f, {0x9a, 0x61, 0x3c, 0x5d, 0x2e, 0x8f, 0x0a, 0x11}};
// {7D1C4A12-2B8E-4E0F-9A61-3C5D2E8F0A11}: an ancestor of IStepper
const IID IID_IStepBase = {0x7d1c4a12, 0x2b8e, 0x4e0f, {0x9a, 0x61, 0x3c, 0x5d, 0x2e, 0x8f, 0x0a, 0x11}};

// Neither this interface nor IStepBase redeclares QueryInterface, AddRef and Release: they come
// first in each vtable by way of IUnknown, so a pointer to either can be used as an IUnknown
// pointer.
struct ICounter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(int n, int* total) = 0;
};
struct IStepBase : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Step() = 0;
};
struct IStepper : IStepBase {
  // Throws what it is told to: 0 nothing, 1 a library exception, 2 a standard one, 3 an int.
  virtual HRESULT STDMETHODCALLTYPE Throw(int what) = 0;
};

// Both bases derive from IUnknown, so the object holds two IUnknown parts at different addresses,
// served by one reference count. A new object starts with a count of 1 that belongs to its
// creator; the Release that brings it to 0 frees it, so the tests never delete it.
class TCounter : public TComObject<ICounter, IStepper> {
 public:
  TCounter() {
    // The casts matter: each IID must lead to the part of the object whose vtable has that
    // interface's methods.
    AddInterface(IID_ICounter, static_cast<ICounter*>(this));
    AddInterface(IID_IStepper, static_cast<IStepper*>(this));
    // An IID says nothing of inheritance, so the ancestor needs its own entry. The IStepper
    // pointer serves it, as that vtable begins with the methods of IStepBase.
    AddInterface(IID_IStepBase, static_cast<IStepper*>(this));
  }
  STDMETHODIMP Add(int n, int* total) override {
    return ComSafeCall([&] {
      // Checked before the sum changes, so a refused call leaves the count as it was.
      if (!total) return E_POINTER;
      *total = (sum += n);
      return S_OK;
    });
  }
  // Moves sum and last together: on a new object the first step makes both 1.
  STDMETHODIMP Step() override { return Add(1, &last); }
  STDMETHODIMP Throw(int what) override {
    return ComSafeCall([&]() -> HRESULT {
      if (what == 1) throw EConvertError("n\xe3o");
      if (what == 2) throw std::runtime_error("no");
      if (what == 3) throw 3;
      // A success code other than S_OK, which shows that ComSafeCall hands the method's own result
      // through.
      return S_FALSE;
    });
  }
  int sum = 0;
  int last = 0;
};

TEST(ComObject, QueryInterfaceAnswersFromItsTable) {
  // The live count is shared by all such objects, so the tests compare it with its value at the
  // start.
  const long before = TComObjectBase::LiveCount();
  auto* obj = new TCounter;
  ICounter* counter = obj;
  struct Case {
    const IID* iid;
    HRESULT hr;
    void* expected;
  } cases[] = {
      {&__uuidof(IUnknown), S_OK, static_cast<ICounter*>(obj)},  // the first interface is the identity
      {&IID_ICounter, S_OK, static_cast<ICounter*>(obj)},
      {&IID_IStepper, S_OK, static_cast<IStepper*>(obj)},
      {&IID_IStepBase, S_OK, static_cast<IStepper*>(obj)},
      {&IID_IDispatch, E_NOINTERFACE, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value, so a refusal that fails to clear the pointer shows up.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(*c.iid, &out), c.hr);
    EXPECT_EQ(out, c.expected);
    if (out) static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(counter->QueryInterface(IID_ICounter, nullptr), E_POINTER);
  // The same IUnknown whichever interface is asked.
  IStepper* stepper = nullptr;
  ASSERT_EQ(counter->QueryInterface(IID_IStepper, reinterpret_cast<void**>(&stepper)), S_OK);
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  counter->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&a));
  stepper->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&b));
  // COM's identity rule: two interface pointers belong to one object exactly when their IUnknown
  // pointers are equal.
  EXPECT_EQ(a, b);
  EXPECT_EQ(stepper->Step(), S_OK);
  EXPECT_EQ(obj->last, 1);
  a->Release();
  b->Release();
  stepper->Release();
  // The count went from 1 to 4 with stepper, a and b, and their three releases bring it back.
  EXPECT_EQ(obj->RefCount(), 1u);
  EXPECT_EQ(TComObjectBase::LiveCount(), before + 1);
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(TComObjectBase::LiveCount(), before);
}

TEST(ComObject, CountHoldsUnderThreadsAndTheLastReleaseFrees) {
  const long before = TComObjectBase::LiveCount();
  auto* obj = new TCounter;
  IStepper* stepper = obj;
  // 160000 rounds in all, each taking and dropping two references. The creator's reference is held
  // throughout, so the count can't reach 0 while the threads run.
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([stepper] {
      for (int i = 0; i < kRounds; ++i) {
        ICounter* c = nullptr;
        if (stepper->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&c)) == S_OK) c->Release();
        stepper->AddRef();
        stepper->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(obj->RefCount(), 1u);
  EXPECT_EQ(TComObjectBase::LiveCount(), before + 1);
  stepper->Release();
  EXPECT_EQ(TComObjectBase::LiveCount(), before);
}

TEST(ComObject, NoExceptionCrossesAMethod) {
  auto* obj = new TCounter;
  IStepper* stepper = obj;
  const struct {
    int what;
    HRESULT hr;
  } cases[] = {{0, S_FALSE}, {1, E_UNEXPECTED}, {2, E_UNEXPECTED}, {3, E_UNEXPECTED}};
  for (const auto& c : cases) EXPECT_EQ(stepper->Throw(c.what), c.hr) << c.what;
  // The object goes on working after a refused call.
  int total = 0;
  EXPECT_EQ(obj->Add(5, &total), S_OK);
  EXPECT_EQ(total, 5);
  EXPECT_EQ(obj->Add(5, nullptr), E_POINTER);
  stepper->Release();
}

TEST(OleCheck, SuccessPassesAndAFailureIsRaisedWithItsCode) {
  EXPECT_NO_THROW(OleCheck(S_OK));
  EXPECT_NO_THROW(OleCheck(S_FALSE));
  const HRESULT failures[] = {E_NOTIMPL, OLE_E_ADVISENOTSUPPORTED, HRESULT(0xA0001234)};
  for (HRESULT hr : failures) {
    try {
      OleCheck(hr);
      ADD_FAILURE() << std::hex << hr << " passed";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), hr);
      EXPECT_FALSE(e.Message().empty()) << std::hex << hr;
    }
  }
  // A code the system has no text for is named by its number.
  try {
    OleCheck(HRESULT(0xA0001234));
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.Message(), "Erro OLE A0001234");
  }
}

TEST(OleCheck, TextCrossesToOleAndBackInTheAnsiCodePage) {
  // The literal is split because c is a hex digit: unsplit, the escape would run on past E9. Bytes
  // 80, 93 and 94 become the euro sign and curly quotes in code page 1252, so widening byte by
  // byte would not pass.
  const std::string text = "Desenho t\xE9" "cnico \x80 \x93x\x94";
  const std::wstring wide = AnsiToWide(text);
  EXPECT_EQ(wide, L"Desenho t\u00e9cnico \u20ac \u201cx\u201d");
  EXPECT_EQ(WideToAnsi(wide.c_str()), text);
  EXPECT_EQ(WideToAnsi(nullptr), "");
  EXPECT_EQ(AnsiToWide(""), L"");
}

}  // namespace
