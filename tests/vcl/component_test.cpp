// The object model: class metadata, published properties, components with owners,
// names and notifications; exceptions and the thread's current-exception record.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>

#include "Components.h"
#include "TypInfo.h"

using namespace vcl;

namespace {

// Exercises the object model through live objects, with TWatcher as the probe: it publishes a
// string, an object and an event, and records in heard the notifications that reach it. The first
// tests read class data and reach members by name. The component tests build small owner trees,
// free parts of them and compare what the watchers heard. The exception tests throw, nest and
// rethrow library exceptions, then check the current-exception record, the translation of Windows
// exception records and the handled note, which reports to its test through the global gHeard.
class TWatcher : public TComponent {
  VCL_CLASS_PROPS(TWatcher, TComponent)
 public:
  using TComponent::TComponent;
  static void DeclareProperties(TClassInfo& info) {
    PublishProperty<TWatcher>(
        info, "Caption", TTypeKind::tkString, "string", [](const TWatcher& w) { return w.caption; },
        [](TWatcher& w, const Variant& v) { w.caption = v.AsString(); });
    // Published with a getter and no setter, so the property can be read by name while
    // SetObjectProp on it throws EPropertyError.
    PublishObjectProperty<TWatcher>(info, "Target", "TComponent",
                                    [](const TWatcher& w) -> TObject* { return w.target; });
    PublishEvent<TWatcher>(info, "OnPing", "TNotifyEvent", &TWatcher::OnPing);
  }
  // The class name is read here and not in a constructor, because virtual calls made while a base
  // constructor runs do not reach the derived class. A TSpecialWatcher thus records its own name.
  void AfterConstruction() override {
    TComponent::AfterConstruction();
    constructedAs = ClassName();
  }
  // The free notification lets this watcher clear target when c dies, even if c has another owner;
  // without it target would dangle. A null c just clears target.
  void Watch(TComponent* c) {
    target = c;
    if (c) c->FreeNotification(this);
  }
  std::vector<std::string> heard;
  std::string caption = "inicial";
  std::string constructedAs;
  TComponent* target = nullptr;
  TNotifyEvent OnPing;

 protected:
  // An insert is heard before the new component has its name, so it is recorded as a bare "+",
  // while freeing a component named B gives "-B". Clearing target on removal keeps it from
  // pointing at a destroyed component.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    heard.push_back((op == TOperation::opInsert ? "+" : "-") + c->Name());
    if (op == TOperation::opRemove && c == target) target = nullptr;
  }
};

class TSpecialWatcher : public TWatcher {
  VCL_CLASS(TSpecialWatcher, TWatcher)
 public:
  using TWatcher::TWatcher;
};

TEST(ObjectModel, ClassMetadata) {
  EConvertError e("x");
  EXPECT_EQ(e.ClassName(), "EConvertError");
  EXPECT_EQ(e.ClassType().ParentChain(), (std::vector<std::string>{"EConvertError", "Exception", "TObject"}));
  // Class names are matched without regard to case, here and in FindClass below.
  EXPECT_TRUE(e.InheritsFrom("exception"));
  EXPECT_FALSE(e.InheritsFrom("EDatabaseError"));
  EDBEngineError db(0x2601, "Chave");
  EXPECT_TRUE(db.Is<EDatabaseError>());
  TSpecialWatcher w;
  EXPECT_TRUE(w.InheritsFrom("TWATCHER"));
  EXPECT_EQ(FindClass("tspecialwatcher"), &TSpecialWatcher::StaticClass());
  EXPECT_EQ(FindClass("NoSuchClass"), nullptr);
  // Through the base pointer ObjectAs has to go by the object's run-time class: a TSpecialWatcher
  // passes as TWatcher, an unrelated class gives null.
  TObject* o = &w;
  EXPECT_NE(ObjectAs<TWatcher>(o), nullptr);
  EXPECT_EQ(ObjectAs<TStringList>(o), nullptr);
}

TEST(ObjectModel, PublishedPropertiesByName) {
  std::unique_ptr<TSpecialWatcher> w(Create<TSpecialWatcher>());
  EXPECT_EQ(w->constructedAs, "TSpecialWatcher") << "AfterConstruction runs on the finished object";
  SetPropValue(w.get(), "name", Variant("Olho"));
  EXPECT_EQ(w->Name(), "Olho");
  EXPECT_EQ(GetStrProp(w.get(), "CAPTION"), "inicial");
  SetPropValue(w.get(), "Caption", Variant("novo"));
  EXPECT_EQ(w->caption, "novo");
  EXPECT_EQ(GetOrdProp(w.get(), "Tag"), 0);
  EXPECT_TRUE(IsPublishedProp(w.get(), "Target"));
  EXPECT_EQ(GetObjectProp(w.get(), "Target"), nullptr);
  EXPECT_THROW(SetObjectProp(w.get(), "Target", nullptr), EPropertyError);
  try {
    GetPropValue(w.get(), "Cor");
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), "Propriedade Cor n\xE3o existe");
  }
  int pings = 0;
  // The pointer returned leads to the event field itself, so assigning through ev sets w->OnPing.
  // The type name must match the published one; another name gives null instead of a pointer of
  // the wrong type.
  auto* ev = GetEventProp<TNotifyEvent>(w.get(), "OnPing", "TNotifyEvent");
  ASSERT_NE(ev, nullptr);
  *ev = [&](TObject*) { ++pings; };
  w->OnPing(w.get());
  EXPECT_EQ(pings, 1);
  EXPECT_EQ(GetEventProp<TNotifyEvent>(w.get(), "OnPing", "TOtherEvent"), nullptr);
  std::vector<std::string> names;
  // Inherited properties come first, then those of TWatcher in the order they were published;
  // TSpecialWatcher adds none.
  for (const TPropInfo* p : w->ClassType().Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Caption", "Target", "OnPing"}));
}

TEST(Components, OwnershipNamesAndNotifications) {
  auto* form = Create<TWatcher>();
  form->SetName("Form1");
  auto* a = Create<TWatcher>(form);
  a->SetName("A");
  auto* b = Create<TWatcher>(form);
  b->SetName("B");
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->FindComponent("b"), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(form->heard, (std::vector<std::string>{"+", "+"})) << "the owner hears each insert (names come later)";
  // Names are compared without regard to case, so "a" clashes with the sibling "A"; the message
  // quotes the name as it was asked for.
  try {
    b->SetName("a");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "J\xE1 existe um componente com o nome a");
  }
  EXPECT_THROW(b->SetName("1x"), EComponentError);
  // Emptied so that the lists below hold just what freeing b causes.
  form->heard.clear();
  a->heard.clear();
  b->Free();
  EXPECT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(form->heard, (std::vector<std::string>{"-B"}));
  EXPECT_EQ(a->heard, (std::vector<std::string>{"-B"})) << "siblings hear it through the owner";
  // free notification across owners
  auto* other = Create<TWatcher>();
  other->SetName("Outro");
  // other has no owner, so a hears of its end through the free notification that Watch asked for,
  // not through form.
  a->Watch(other);
  other->Free();
  EXPECT_EQ(a->target, nullptr);
  // designing flag passes to owned components
  form->SetDesigning(true);
  // a was already owned when the flag was set and c joins afterwards; both must end up with it.
  EXPECT_TRUE(a->HasState(csDesigning));
  auto* c = Create<TWatcher>(form);
  EXPECT_TRUE(c->HasState(csDesigning));
  form->Free();  // frees a and c
}

TEST(Components, DestroyingStateIsVisibleToTheFreedComponent) {
  struct TProbe : TComponent {
    using TComponent::TComponent;
    // Points outside the probe because the probe is destroyed before the test reads the result. It
    // must be set before the owner is freed.
    bool* sawDestroying;
    void BeforeDestruction() override {
      TComponent::BeforeDestruction();
      *sawDestroying = HasState(csDestroying);
    }
  };
  bool saw = false;
  auto* owner = Create<TComponent>();
  auto* p = Create<TProbe>(owner);
  p->sawDestroying = &saw;
  // The owner is freed, not the probe, so an owned component must also be marked as destroying by
  // the time its BeforeDestruction runs.
  owner->Free();
  EXPECT_TRUE(saw);
}

TEST(Exceptions, CurrentExceptionRecordPerThread) {
  EXPECT_FALSE(CurrentException().present);
  try {
    Raise(EVariantTypeCastError("falhou"));
  } catch (const Exception& e) {
    CurrentExceptionInfo info = CurrentException();
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.className, "EVariantTypeCastError");
    EXPECT_EQ(info.parentChain,
              (std::vector<std::string>{"EVariantTypeCastError", "EVariantError", "Exception", "TObject"}));
    EXPECT_EQ(info.message, "falhou");
    EXPECT_NE(info.address, nullptr);
    EXPECT_EQ(info.address, e.ExceptAddress());
    std::thread t([] { EXPECT_FALSE(CurrentException().present) << "other threads see their own"; });
    t.join();
    try {
      // Thrown with a plain throw instead of Raise, and the record follows it all the same: the
      // inner exception while its catch runs, then the outer one.
      throw EDatabaseError("interna");
    } catch (const Exception&) {
      EXPECT_EQ(CurrentException().className, "EDatabaseError");
    }
    EXPECT_EQ(CurrentException().className, "EVariantTypeCastError") << "the outer one again";
  }
  EXPECT_FALSE(CurrentException().present);
  try {
    Abort();
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message(), "Opera\xE7\xE3o cancelada");
  }
  // Set in the handler as proof that a std::exception catch takes library exceptions. The object
  // is gone once the catch ends, so the pointer is compared with null and not followed.
  std::exception* asStd = nullptr;
  try {
    throw EListError("lista");
  } catch (std::exception& e) {
    asStd = &e;
    EXPECT_STREQ(e.what(), "lista");
  }
  EXPECT_NE(asStd, nullptr);
}

TEST(Exceptions, OperatingSystemExceptionsTable) {
  EXCEPTION_RECORD r{};
  // An address inside a known module, so that the access violation message below can be checked
  // for the module's name.
  r.ExceptionAddress = reinterpret_cast<void*>(&OutputDebugStringA);
  struct Case {
    DWORD code;
    const char* cls;
    const char* text;
  };
  // The last row has a code without a class of its own: it falls to EExternalException, with the
  // code in hexadecimal in the text.
  const Case cases[] = {
      {EXCEPTION_INT_DIVIDE_BY_ZERO, "EDivByZero", "Divis\xE3o por zero"},
      {EXCEPTION_STACK_OVERFLOW, "EStackOverflow", "Estouro de pilha"},
      {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EZeroDivide", "Divis\xE3o de ponto flutuante por zero"},
      {EXCEPTION_PRIV_INSTRUCTION, "EPrivilege", "Instru\xE7\xE3o privilegiada"},
      {0xE0001234, "EExternalException", "Exce\xE7\xE3o externa E0001234"},
  };
  for (const Case& c : cases) {
    r.ExceptionCode = c.code;
    std::unique_ptr<Exception> e = ExceptionFromRecord(&r);
    EXPECT_EQ(e->ClassName(), c.cls);
    EXPECT_EQ(e->Message(), c.text);
    EXPECT_EQ(e->ExceptAddress(), r.ExceptionAddress);
  }
  r.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  // For an access violation the first parameter tells the kind of access, 1 being a write, and the
  // second the address touched.
  r.NumberParameters = 2;
  r.ExceptionInformation[0] = 1;
  r.ExceptionInformation[1] = 0x10;
  std::unique_ptr<Exception> av = ExceptionFromRecord(&r);
  EXPECT_TRUE(av->InheritsFrom("EExternal"));
  std::string m = av->Message();
  EXPECT_EQ(m.rfind("Viola\xE7\xE3o de acesso no endere\xE7o ", 0), 0u) << m;
  EXPECT_NE(m.find("'kernel32.dll'"), std::string::npos) << m;
  // The address written has the digits of a pointer of this build: 8, or 16 in 64-bit code.
  const std::string target = std::string(sizeof(void*) * 2 - 2, '0') + "10";
  // For address 0x10, target is six zeros and "10" in a 32-bit build, fourteen zeros and "10" in a
  // 64-bit one.
  EXPECT_NE(m.find(". Grava\xE7\xE3o do endere\xE7o " + target), std::string::npos) << m;
  EXPECT_TRUE(IsLiveException(av.get()));
  // Kept as a bare address: after reset() there is no object left to read, so the answer must come
  // from the address alone.
  const void* gone = av.get();
  av.reset();
  EXPECT_FALSE(IsLiveException(gone));
}

// What the handled note heard: the class and message of each object, and whether the
// catch that handled it had run to its end by then.
struct HeardEnds {
  std::vector<std::string> heard;
  bool catchDone = false;
};
// The note is a plain function without a context argument, so it finds the record here. It points
// to a local of the test and must be set before the note is installed.
HeardEnds* gHeard = nullptr;

// A note that comes too early gets the suffix, which makes the comparison with the expected list
// fail.
void NoteHandlingEnd(const Exception* e) {
  gHeard->heard.push_back(e->ClassName() + ":" + e->Message() + (gHeard->catchDone ? "" : " (catch still running)"));
}

// Each way a program handles a library exception, and what the note hears of it: only the
// thrown object, once, when the last catch that handles it completes, with its own class.
TEST(Exceptions, TheHandledNoteHearsOnceWhenTheCatchThatHandlesAThrownExceptionCompletes) {
  HeardEnds heard;
  gHeard = &heard;
  const struct Case {
    const char* name;
    std::function<void(HeardEnds&)> program;
    std::vector<std::string> expected;
  } cases[] = {
      {"raised and caught by reference",
       [](HeardEnds& h) {
         try {
           Raise(EConvertError("um"));
         } catch (const Exception&) {
           h.catchDone = true;
         }
       },
       {"EConvertError:um"}},
      {"thrown by a library routine, copied in the catch",
       [](HeardEnds& h) {
         try {
           StrToInt("x");
         } catch (const EConvertError& e) {
           // The copy dies after catchDone is set, so a note for it would show up as a second
           // entry.
           EConvertError copy(e);
           h.catchDone = true;
         }
       },
       {"EConvertError:'x' n\xE3o \xE9 um valor inteiro v\xE1lido"}},
      {"a class of its own destructor, caught by any catch",
       [](HeardEnds& h) {
         try {
           throw EDBEngineError(0x2601, "chave");
         } catch (...) {
           h.catchDone = true;
         }
       },
       {"EDBEngineError:chave"}},
      {"caught, raised again and caught outside",
       [](HeardEnds& h) {
         try {
           try {
             Raise(EListError("dois"));
           } catch (const Exception&) {
             // The same object travels on, so the end of this inner catch does not count as its
             // handling.
             throw;
           }
         } catch (const EListError&) {
           h.catchDone = true;
         }
       },
       {"EListError:dois"}},
      {"a catch that ends by raising another",
       [](HeardEnds& h) {
         try {
           try {
             Raise(EListError("primeira"));
           } catch (const Exception&) {
             // Leaving the catch this way ends the first exception as well, yet the expected list
             // holds just the second.
             Raise(EReadError("segunda"));
           }
         } catch (const EReadError&) {
           h.catchDone = true;
         }
       },
       {"EReadError:segunda"}},
      {"objects never thrown",
       [](HeardEnds& h) {
         // Both objects are destroyed while the note is installed, and neither may be heard.
         EConvertError local("local");
         std::unique_ptr<Exception> made(new EDatabaseError("feita"));
         h.catchDone = true;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so gHeard stays valid while the list and catchDone start afresh.
    heard = HeardEnds();
    SetHandledNote(NoteHandlingEnd);
    c.program(heard);
    SetHandledNote(nullptr);
    EXPECT_EQ(heard.heard, c.expected);
    // Without a note nothing is heard.
    heard = HeardEnds();
    c.program(heard);
    EXPECT_TRUE(heard.heard.empty());
  }
  gHeard = nullptr;
}

TEST(Exceptions, EngineErrorsCarryCodes) {
  EDBEngineError e(0x2601, "Key violation", 1);
  // The constructor's own error has index 0 and this one is appended after it; Message() stays
  // that of the first.
  e.AddError({0x3302, 0, "segunda"});
  EXPECT_EQ(e.ErrorCount(), 2);
  // The code splits by bytes: 0x2601 gives category 0x26 from the high byte and subcode 0x01 from
  // the low one.
  EXPECT_EQ(e.Errors(0).Category(), 0x26);
  EXPECT_EQ(e.Errors(0).SubCode(), 0x01);
  EXPECT_EQ(e.Errors(0).nativeError, 1);
  EXPECT_EQ(e.Message(), "Key violation");
}

}  // namespace
