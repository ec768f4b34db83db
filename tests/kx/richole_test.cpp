// Embedded objects in the set's rich edit, at OLE's own level: the callback's storage, drag
// effects and context menu, the data object with its descriptor and format enumerator, the
// advise sink, Insert Object (the dialog step replaced by one that hands back an object as
// the dialog would) and the object's items and verbs on the popup menu; OLE's start and end.
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>
#include <richole.h>

#include <string>
#include <vector>

#include "../vcl/uiInput.h"
#include "Forms.h"
#include "Menus.h"
#include "kxriched.h"
#include "kxrichUnits.h"
#include "kxricholecallback.h"
#include "testSupport.h"

namespace {

using kx::TkxCustomRichEdit;

// OLE for the rich edit on the main thread, as its first window would start it.
class OleOnMainThread : public ::testing::Environment {
 public:
  // googletest calls this before the first test runs, so OLE is up on the main thread by the time
  // a test makes an edit.
  void SetUp() override { kx::kxRichEnsureOle(); }
};
// The pointer is kept only so that the registration runs as a static initialiser, before the tests
// start. googletest takes ownership of the environment and deletes it itself.
const auto* const g_oleEnvironment = ::testing::AddGlobalTestEnvironment(new OleOnMainThread);

// ---- OLE's start and end, on a thread of its own

TEST(RichOleUnit, OleStartsOnFirstUseAndIsGivenBackAtTheUnitsEnd) {
  // The main thread's OLE is given back for the time of the test (the unit starts OLE on
  // the thread of its first use only); no window of the rich edit is up yet.
  kx::kxRichShutdownOle();
  // The results start as failures, so a step that did not run cannot pass for S_OK or S_FALSE in
  // the checks at the end.
  HRESULT atLoad = E_FAIL, whileUsed = E_FAIL, afterEnd = E_FAIL;
  ASSERT_TRUE(testsupport::RunOnThread(
      [&] {
        // The units' start takes no OLE: the thread's first OleInitialize is the first.
        kx::StartupRichUnits();
        // OleInitialize answers S_OK when it is the first on its thread and S_FALSE when OLE is
        // already up there. That difference is what the three probes measure.
        atLoad = OleInitialize(nullptr);
        // S_FALSE counts as success too and also has to be paired with OleUninitialize. Without
        // the pairing the probe would itself keep OLE up and spoil the next measurement.
        if (SUCCEEDED(atLoad)) OleUninitialize();
        kx::kxRichEnsureOle();
        kx::kxRichEnsureOle();  // counted: the second use takes nothing more
        whileUsed = OleInitialize(nullptr);
        if (SUCCEEDED(whileUsed)) OleUninitialize();
        kx::ShutdownRichUnits();
        afterEnd = OleInitialize(nullptr);
        if (SUCCEEDED(afterEnd)) OleUninitialize();
        // The units are started again so that the tests that follow find them as they were before
        // this one.
        kx::StartupRichUnits();
      },
      1 << 20));
  // Gives the main thread its OLE back, undoing the shutdown at the top. It stands before the
  // checks so that it has happened whatever they find.
  kx::kxRichEnsureOle();
  EXPECT_EQ(atLoad, S_OK);
  EXPECT_EQ(whileUsed, S_FALSE);  // already initialised, by the rich edit
  EXPECT_EQ(afterEnd, S_OK);      // given back: the thread starts from nothing again
}

// ---- helpers

vcl::TForm* SharedForm() {
  // Made and shown on first use, then shared by the tests that need a window. Nothing here frees
  // it, so an edit left on it would stay for later tests; that is why they free their own edits.
  static vcl::TForm* form = [] {
    auto* f = vcl::Create<vcl::TForm>();
    f->SetBounds(60, 60, 520, 360);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// The rich edit, with what the tests look at.
template <class Base>
class OleEdit : public Base {
 public:
  explicit OleEdit(vcl::TComponent* owner) : Base(owner) {}
  using Base::SetParent;
  // Opens up members of the base that are not public, so that the tests can call the callback
  // directly and count the items added to the menu.
  kx::TRichEditOleCallback* Callback() const { return this->oleCallback_; }
  vcl::TPopupMenu* PopupNow() { return this->GetPopupMenu(); }
  size_t AddedItems() const { return this->addedMenuItems_.size(); }

  int ensureEditing = 0;
  // Counts the call and still passes it on, so the edit behaves as it would without the counter.
  void EnsureEditing() override {
    ++ensureEditing;
    Base::EnsureEditing();
  }
};

// Makes an edit of the wanted base class, owned by and placed on the shared form. The caller frees
// it at the end of the test.
template <class Base = TkxCustomRichEdit>
OleEdit<Base>* PutEdit() {
  auto* e = vcl::Create<OleEdit<Base>>(SharedForm());
  e->SetParent(SharedForm());
  e->SetBounds(10, 10, 480, 300);
  // The handle is asked for here, and its value dropped, so that the window is there before a test
  // sends messages or uses the OLE interface.
  e->Handle();
  return e;
}

// A copy by value of what a menu item shows. It can still be checked after the control has removed
// or freed the real item.
struct ItemView {
  std::string caption;
  bool enabled = true;
  bool isDefault = false;
  std::vector<ItemView> items;
};

// Copies the item and, by calling itself for the children, the whole tree of sub-items below it.
ItemView ViewOf(const vcl::TMenuItem* item) {
  ItemView v{item->Caption(), item->Enabled(), item->Default(), {}};
  for (int i = 0; i < item->Count(); ++i) v.items.push_back(ViewOf(item->Items(i)));
  return v;
}

// A popup menu that records what it would show instead of tracking it.
class RecordingPopup : public vcl::TPopupMenu {
 public:
  using vcl::TPopupMenu::TPopupMenu;
  // Returns at once, where a real popup would wait for the user. The snapshot replaces that of the
  // previous call, while the count goes on until a test resets it.
  void Popup(int X, int Y) override {
    ++shown;
    at = POINT{X, Y};
    items = ViewOf(Items()).items;
  }
  int shown = 0;
  POINT at{};
  std::vector<ItemView> items;
};

// The menu starts with one known item, so whatever stands at index 1 or later was added by the
// control.
RecordingPopup* MenuWithCopy(vcl::TComponent* owner) {
  auto* menu = vcl::Create<RecordingPopup>(owner);
  auto* copy = new vcl::TMenuItem(nullptr);
  copy->SetCaption("&Copy");
  menu->Items()->Add(copy);
  return menu;
}

const CLSID kTestClass = {0x6b1f3f10, 0x2c44, 0x4d6e, {0x9a, 0x51, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};

// The flags and attribs go unchanged into the OLEVERB: flags are menu flags such as MF_GRAYED, and
// attribs say, for one, whether the verb belongs on the container's menu.
struct TestVerb {
  LONG verb;
  const wchar_t* name;
  DWORD flags;
  DWORD attribs;
};

class VerbEnum : public vcl::TComObject<IEnumOLEVERB> {
 public:
  // The enumerator holds its own copy of the list, so it does not depend on the object that made
  // it.
  explicit VerbEnum(std::vector<TestVerb> verbs) : verbs_(std::move(verbs)) {
    AddInterface(IID_IEnumOLEVERB, static_cast<IEnumOLEVERB*>(this));
  }
  STDMETHODIMP Next(ULONG celt, LPOLEVERB rgelt, ULONG* fetched) override {
    ULONG n = 0;
    for (; n < celt && index_ < verbs_.size(); ++n, ++index_) {
      const TestVerb& v = verbs_[index_];
      // The terminator is counted: "&Edit" has 5 characters, so 6 * 2 = 12 bytes are allocated and
      // copied.
      const size_t bytes = (wcslen(v.name) + 1) * sizeof(wchar_t);
      rgelt[n].lVerb = v.verb;
      // By COM's rules the caller frees the name with CoTaskMemFree, so it has to come from the
      // COM allocator.
      rgelt[n].lpszVerbName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
      memcpy(rgelt[n].lpszVerbName, v.name, bytes);
      rgelt[n].fuFlags = v.flags;
      rgelt[n].grfAttribs = v.attribs;
    }
    if (fetched) *fetched = n;
    // S_OK means the full count was delivered. With three verbs, asking for one at a time gives
    // S_OK three times and then S_FALSE with nothing fetched.
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    index_ += celt;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    index_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumOLEVERB**) override { return E_NOTIMPL; }

 private:
  std::vector<TestVerb> verbs_;
  size_t index_ = 0;
};

// An embedded object of our own: a user type, a class, verbs, and a record of the calls.
class TestObject : public vcl::TComObject<IOleObject> {
 public:
  // A new object starts with a reference that belongs to the test, which gives it back with
  // Release when it has read the records.
  TestObject(std::wstring type, std::vector<TestVerb> verbs) : type_(std::move(type)), verbs_(std::move(verbs)) {
    AddInterface(IID_IOleObject, static_cast<IOleObject*>(this));
  }
  ~TestObject() override {
    if (sink) sink->Release();
  }
  STDMETHODIMP SetClientSite(IOleClientSite*) override { return S_OK; }
  STDMETHODIMP GetClientSite(IOleClientSite** site) override {
    *site = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override { return S_OK; }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** mk) override {
    *mk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject** d) override {
    *d = nullptr;
    return E_NOTIMPL;
  }
  // Runs nothing: it notes the verb, whether a site came along, the window and the rectangle for
  // the test to compare. Verb 7 is the one that fails, which lets a test see how the control
  // reports a failing verb.
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override {
    verbsRun.push_back(verb);
    verbSite = site != nullptr;
    verbWindow = parent;
    // The rectangle is optional, so verbRect keeps its last value, zeros at first, when none is
    // passed.
    if (rect) verbRect = *rect;
    return verb == 7 ? E_FAIL : S_OK;
  }
  // A fresh enumerator for each call, standing at the first verb. Its first reference passes to
  // the caller.
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** e) override {
    *e = new VerbEnum(verbs_);
    return S_OK;
  }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* clsid) override {
    *clsid = kTestClass;
    return S_OK;
  }
  // The requested form of the name is ignored, so the full and the short type read the same. The
  // caller frees the string with CoTaskMemFree.
  STDMETHODIMP GetUserType(DWORD, LPOLESTR* name) override {
    const size_t bytes = (type_.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    memcpy(*name, type_.c_str(), bytes);
    return S_OK;
  }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  // The size is in OLE's unit of 0.01 mm, so this is 10 by 5 mm.
  STDMETHODIMP GetExtent(DWORD, SIZEL* size) override {
    size->cx = 1000;
    size->cy = 500;
    return S_OK;
  }
  STDMETHODIMP Advise(IAdviseSink* s, DWORD* connection) override {
    // The new sink gets its reference before the old one loses its own; in the other order,
    // passing the same sink again could destroy it in between.
    if (s) s->AddRef();
    if (sink) sink->Release();
    sink = s;
    *connection = 1;
    return S_OK;
  }
  STDMETHODIMP Unadvise(DWORD) override { return S_OK; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** e) override {
    *e = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override {
    // The aspect is kept so that the descriptor test can tell which one the data object asked
    // about; the status is a recognisable number that must turn up in the descriptor.
    statusAspect = aspect;
    *status = 0x1234;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  std::vector<LONG> verbsRun;
  bool verbSite = false;
  HWND verbWindow = nullptr;
  RECT verbRect{};
  DWORD statusAspect = 0;
  // Holds a counted reference, given back in the destructor or when another sink replaces it. A
  // test calls it directly to play the server's part.
  IAdviseSink* sink = nullptr;

 private:
  std::wstring type_;
  std::vector<TestVerb> verbs_;
};

// A data object with one enhanced metafile: the source of a static picture object.
class PictureSource : public vcl::TComObject<IDataObject> {
 public:
  PictureSource() { AddInterface(IID_IDataObject, static_cast<IDataObject*>(this)); }
  // The tymed of a request is a set of bits, so it is tested with a mask: a caller may accept
  // several media at once.
  static bool Offered(const FORMATETC* f) { return f && f->cfFormat == CF_ENHMETAFILE && (f->tymed & TYMED_ENHMF); }
  STDMETHODIMP GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (!Offered(f)) return DV_E_FORMATETC;
    // The frame makes the picture 20 by 10 mm.
    RECT frame{0, 0, 2000, 1000};  // 0.01 mm
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    Rectangle(dc, 0, 0, 60, 30);
    m->tymed = TYMED_ENHMF;
    // Closing the recording device context yields the metafile's handle and ends the context, so
    // there is no separate clean-up for dc.
    m->hEnhMetaFile = CloseEnhMetaFile(dc);
    // With no object named for the release, the receiver owns the metafile and frees it with the
    // medium.
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* f) override { return Offered(f) ? S_OK : DV_E_FORMATETC; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** e) override {
    *e = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

// A static picture object made in the storage, for the client site.
IOleObject* StaticPicture(IOleClientSite* site, IStorage* storage) {
  auto* source = new PictureSource();
  // A lindex of -1 asks for the whole content.
  FORMATETC fe{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF};
  IOleObject* object = nullptr;
  // With OLERENDER_FORMAT the object keeps its picture in just the format given, which is the one
  // that PictureSource offers.
  HRESULT hr = OleCreateStaticFromData(source, IID_IOleObject, OLERENDER_FORMAT, &fe, site, storage,
                                       reinterpret_cast<void**>(&object));
  // The static object has its own copy of the picture by now, so the source can go whether or not
  // the call succeeded.
  source->Release();
  // Null tells of failure. On success the caller owns one reference.
  return SUCCEEDED(hr) ? object : nullptr;
}

// The user type of the static enhanced-metafile picture's class, registered for the life of
// the value where the system has none (Wine registers no name for it).
class PictureTypeName {
 public:
  // Makes a throwaway picture to learn its class and the name the system gives it. A name is
  // registered only when the class is known and has no name yet.
  PictureTypeName() {
    IOleObject* probe = nullptr;
    IStorage* storage = nullptr;
    if (SUCCEEDED(kx::kxRichNewStorage(&storage))) probe = StaticPicture(nullptr, storage);
    if (probe) {
      LPOLESTR type = nullptr;
      probe->GetUserClassID(&clsid_);
      if (SUCCEEDED(probe->GetUserType(USERCLASSTYPE_FULL, &type)) && type) name_ = vcl::WideToAnsi(type);
      // The string belongs to the caller; CoTaskMemFree accepts null, so a call that gave no name
      // needs no case of its own.
      CoTaskMemFree(type);
      probe->Release();
    }
    if (storage) storage->Release();
    // Leaving here keeps key_ empty, which tells the destructor that there is nothing to remove.
    if (!name_.empty() || IsEqualCLSID(clsid_, CLSID_NULL)) return;
    name_ = "Picture (Enhanced Metafile)";
    // The text form of a GUID with its braces takes 38 characters and a terminator, so 40 is
    // enough.
    wchar_t guid[40] = {};
    StringFromGUID2(clsid_, guid, 40);
    key_ = "CLSID\\" + vcl::WideToAnsi(guid);
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS) {
      // The byte count of a REG_SZ value includes the terminator, hence the one added.
      RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name_.c_str()), DWORD(name_.size() + 1));
      RegCloseKey(k);
    }
  }
  ~PictureTypeName() {
    if (!key_.empty()) RegDeleteKeyA(HKEY_CLASSES_ROOT, key_.c_str());
  }
  const std::string& Name() const { return name_; }

 private:
  CLSID clsid_{};
  std::string name_;
  std::string key_;
};

// Replaces the Insert Object dialog for the life of the value.
class DialogScope {
 public:
  // Setting a dialog hands back the one that was in place. It is kept and put back by the
  // destructor, so scopes may be nested and a test that ends early still restores it.
  explicit DialogScope(kx::TkxInsertObjectDialog d) : previous_(kx::kxSetInsertObjectDialog(std::move(d))) {}
  ~DialogScope() { kx::kxSetInsertObjectDialog(previous_); }

 private:
  kx::TkxInsertObjectDialog previous_;
};

// A dialog step that chooses a static picture (or the given object) shown with the aspect.
kx::TkxInsertObjectDialog Choosing(DWORD aspect, IOleObject* own = nullptr) {
  // The step fills in the object and the aspect and answers true when there is something to
  // insert. The given object is held as a plain pointer, so it must outlive the step.
  return [aspect, own](TkxCustomRichEdit*, REOBJECT& ro) {
    if (own) {
      // The reference put in the structure is for the code that inserts the object; the test keeps
      // its own and releases it separately.
      own->AddRef();
      ro.poleobj = own;
    } else {
      // The picture is made in the storage and for the site that the control supplied, as the real
      // dialog would do it.
      ro.poleobj = StaticPicture(ro.polesite, ro.pstg);
    }
    ro.dvaspect = aspect;
    return ro.poleobj != nullptr;
  };
}

// Another program may hold the clipboard for a moment, so the opening is tried again until it
// succeeds or the wait runs out.
bool OpenClipboardSoon() {
  return testsupport::WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 2000);
}

// The function returns nothing because a fatal googletest assertion can stand only in a void
// function.
void PutClipboardText(const std::string& text) {
  ASSERT_TRUE(OpenClipboardSoon());
  EmptyClipboard();
  // The clipboard needs movable global memory, and CF_TEXT ends with a null character, which the
  // extra byte holds.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  // Once the clipboard has accepted the handle it belongs to the system, so it is not freed here.
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
}

// Trouble comes back as a text in brackets, so a failed comparison shows the reason in its
// message.
std::string ClipboardText() {
  if (!OpenClipboardSoon()) return "(clipboard busy)";
  std::string text = "(no text)";
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    // The memory belongs to the clipboard, so the text is copied out before the clipboard is
    // closed.
    text = static_cast<const char*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

LONG ObjectCount(TkxCustomRichEdit* e) { return e->OleInterface()->GetObjectCount(); }

// The screen point over the first character.
POINT OverFirstCharacter(TkxCustomRichEdit* e) {
  POINTL p{};
  // The rich edit writes the position through the pointer in wParam, in client coordinates; the
  // character index, here 0, goes in lParam.
  SendMessageA(e->Handle(), EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 0);
  // Three pixels in from the corner puts the point on the character and not on its edge.
  POINT s{p.x + 3, p.y + 3};
  ClientToScreen(e->Handle(), &s);
  return s;
}

// ---- the callback

TEST(RichOleCallback, NewStorageIsAUsableCompoundFile) {
  auto* e = PutEdit();
  IStorage* storage = nullptr;
  ASSERT_EQ(e->Callback()->GetNewStorage(&storage), S_OK);
  ASSERT_NE(storage, nullptr);
  IStream* stream = nullptr;
  // The stream is written, released and opened again by name, which shows that the storage itself
  // holds the bytes. The release in between is needed, since an exclusively opened stream cannot
  // be opened a second time.
  ASSERT_EQ(storage->CreateStream(L"Contents", STGM_SHARE_EXCLUSIVE | STGM_READWRITE | STGM_CREATE, 0, 0, &stream),
            S_OK);
  const char text[] = "embedded bytes";
  // The terminator is written too, 15 bytes in all, so the bytes read back can be compared as a
  // string.
  ULONG n = 0;
  EXPECT_EQ(stream->Write(text, sizeof text, &n), S_OK);
  stream->Release();
  ASSERT_EQ(storage->OpenStream(L"Contents", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream), S_OK);
  char back[sizeof text] = {};
  EXPECT_EQ(stream->Read(back, sizeof back, &n), S_OK);
  EXPECT_EQ(n, sizeof text);
  EXPECT_STREQ(back, text);
  stream->Release();
  storage->Release();
  e->Free();
}

TEST(RichOleCallback, DragEffectMatrix) {
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  const DWORD copyMove = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  // The effect goes in as what the source offers and comes out as the choice. With Ctrl and Shift
  // and only copy and move on offer (1 | 2 = 3), a link is not possible and 3 comes back
  // unchanged.
  struct Case {
    BOOL drag;
    DWORD keys;
    DWORD offered;
    DWORD expected;
  } cases[] = {
      {TRUE, MK_CONTROL | MK_SHIFT, all, all},  // the drag source's own question: left alone
      {FALSE, 0, all, DROPEFFECT_MOVE},
      {FALSE, MK_SHIFT, all, DROPEFFECT_MOVE},
      {FALSE, MK_CONTROL, all, DROPEFFECT_COPY},
      {FALSE, MK_CONTROL | MK_SHIFT, all, DROPEFFECT_LINK},
      {FALSE, MK_CONTROL | MK_SHIFT, copyMove, copyMove},  // a link not offered
      {FALSE, MK_CONTROL, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
      {FALSE, 0, DROPEFFECT_COPY, DROPEFFECT_COPY},
      {FALSE, MK_LBUTTON | MK_CONTROL, all, DROPEFFECT_COPY},
  };
  // The choice of effect needs no control, so the callback is made without one.
  auto* cb = new kx::TRichEditOleCallback(nullptr);
  for (const Case& c : cases) {
    // A fresh variable for each case, because the call writes its answer over the offer.
    DWORD effect = c.offered;
    EXPECT_EQ(cb->GetDragDropEffect(c.drag, c.keys, &effect), S_OK);
    EXPECT_EQ(effect, c.expected) << "drag " << c.drag << " keys " << c.keys << " offered " << c.offered;
  }
  cb->Release();
}

TEST(RichOleCallback, ContextMenuPopsTheOwnersMenuOnceWhenPending) {
  auto* e = PutEdit();
  auto* menu = MenuWithCopy(e);
  e->SetPopupMenu(menu);
  struct Case {
    bool pending;
    int shown;
  } cases[] = {{false, 0}, {true, 1}};
  for (const Case& c : cases) {
    menu->shown = 0;
    e->SetOlePopupPending(c.pending);
    // Starts as a non-null value, so the check below passes only if the method really stores null.
    // A null menu leaves the rich edit with none of its own to show.
    HMENU returned = reinterpret_cast<HMENU>(1);
    EXPECT_EQ(e->Callback()->GetContextMenu(GCM_RIGHTMOUSEDROP, nullptr, nullptr, &returned), S_OK);
    EXPECT_EQ(returned, nullptr);
    EXPECT_EQ(menu->shown, c.shown) << "pending " << c.pending;
    // The flag is down after the call in both cases: showing the menu uses it up, so a second call
    // would not show it again.
    EXPECT_FALSE(e->OlePopupPending());
  }
  EXPECT_EQ(menu->PopupComponent(), e);
  e->Free();
}

// ---- the data object

TEST(RichOleDataObject, ObjectDescriptorLayout) {
  auto* object = new TestObject(L"Desenho T\u00e9cnico", {});
  auto* data = new kx::TDataObject(object);
  FORMATETC fe{kx::kxCFObjectDescriptor(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&fe, &medium), S_OK);
  ASSERT_EQ(medium.tymed, DWORD(TYMED_HGLOBAL));
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  const auto* d = static_cast<const OBJECTDESCRIPTOR*>(GlobalLock(medium.hGlobal));
  ASSERT_NE(d, nullptr);
  const std::wstring type = L"Desenho T\u00e9cnico";
  const size_t len = type.size();
  // The type has 15 characters. The descriptor holds it twice with terminators, (16 + 16) * 2 = 64
  // bytes after the 52 of the fixed part, which makes 116.
  EXPECT_EQ(d->cbSize, ULONG((len + 1 + len + 1) * 2 + 52));
  // The system may round an allocation up, so the block can be larger than the descriptor but not
  // smaller.
  EXPECT_GE(GlobalSize(medium.hGlobal), SIZE_T(d->cbSize));
  EXPECT_TRUE(IsEqualCLSID(d->clsid, kTestClass));
  // The descriptor speaks of the icon aspect although the request was for content, and the
  // object's status is asked for with that same aspect.
  EXPECT_EQ(d->dwDrawAspect, DWORD(DVASPECT_ICON));
  EXPECT_EQ(d->sizel.cx, 0);
  EXPECT_EQ(d->sizel.cy, 0);
  EXPECT_EQ(d->pointl.x, 0);
  EXPECT_EQ(d->pointl.y, 0);
  EXPECT_EQ(d->dwStatus, DWORD(0x1234));
  EXPECT_EQ(object->statusAspect, DWORD(DVASPECT_ICON));
  EXPECT_EQ(d->dwFullUserTypeName, DWORD(52));
  // The second string follows the first one and its terminator: 52 + 2 * 16 = 84.
  EXPECT_EQ(d->dwSrcOfCopy, DWORD(52 + 2 * (len + 1)));
  const auto* base = reinterpret_cast<const char*>(d);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(base + d->dwFullUserTypeName)), type);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(base + d->dwSrcOfCopy)), type);
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  data->Release();
  object->Release();
}

TEST(RichOleDataObject, AnswersOnlyItsTwoFormats) {
  auto* object = new TestObject(L"Thing", {});
  auto* data = new kx::TDataObject(object);
  const CLIPFORMAT desc = kx::kxCFObjectDescriptor(), embedded = kx::kxCFEmbeddedObject();
  EXPECT_NE(desc, 0);
  EXPECT_NE(embedded, 0);
  EXPECT_NE(desc, embedded);
  // The embedded object is announced by the query but refused by GetData, because it is written
  // into a storage the caller brings, through GetDataHere. The other rows each spoil the aspect,
  // the medium or the format.
  struct Case {
    CLIPFORMAT format;
    DWORD aspect;
    DWORD tymed;
    HRESULT query, get;
  } cases[] = {
      {desc, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK, S_OK},
      {embedded, DVASPECT_CONTENT, TYMED_ISTORAGE, S_OK, DV_E_FORMATETC},
      {desc, DVASPECT_ICON, TYMED_HGLOBAL, DV_E_FORMATETC, DV_E_FORMATETC},
      {desc, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_FORMATETC, DV_E_FORMATETC},
      {embedded, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC, DV_E_FORMATETC},
      {CF_TEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC, DV_E_FORMATETC},
  };
  for (const Case& c : cases) {
    FORMATETC fe{c.format, nullptr, c.aspect, -1, c.tymed};
    EXPECT_EQ(data->QueryGetData(&fe), c.query) << c.format << "/" << c.aspect << "/" << c.tymed;
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(&fe, &medium), c.get) << c.format << "/" << c.aspect << "/" << c.tymed;
    if (c.get == S_OK) ReleaseStgMedium(&medium);
  }
  // Out parameters start with values that are not null or zero, here and below, so that the checks
  // prove they were cleared on refusal.
  IEnumFORMATETC* e = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &e), E_NOTIMPL);
  EXPECT_EQ(e, nullptr);
  FORMATETC canonical{};
  canonical.ptd = reinterpret_cast<DVTARGETDEVICE*>(1);
  EXPECT_EQ(data->GetCanonicalFormatEtc(nullptr, &canonical), E_NOTIMPL);
  EXPECT_EQ(canonical.ptd, nullptr);
  DWORD connection = 5;
  EXPECT_EQ(data->DAdvise(nullptr, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(connection, DWORD(0));
  EXPECT_EQ(data->DUnadvise(1), OLE_E_ADVISENOTSUPPORTED);
  IEnumSTATDATA* advises = reinterpret_cast<IEnumSTATDATA*>(1);
  EXPECT_EQ(data->EnumDAdvise(&advises), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(advises, nullptr);
  data->Release();
  object->Release();
}

TEST(RichOleDataObject, EmbeddedObjectIsSavedIntoTheGivenStorage) {
  IStorage* own = nullptr;
  ASSERT_EQ(kx::kxRichNewStorage(&own), S_OK);
  IOleObject* picture = StaticPicture(nullptr, own);
  ASSERT_NE(picture, nullptr);
  CLSID cls{};
  picture->GetUserClassID(&cls);
  auto* data = new kx::TDataObject(picture);
  IStorage* target = nullptr;
  ASSERT_EQ(kx::kxRichNewStorage(&target), S_OK);
  FORMATETC fe{kx::kxCFEmbeddedObject(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
  STGMEDIUM medium{};
  // For GetDataHere the caller fills in the medium first; the storage stays the caller's and is
  // released below by hand.
  medium.tymed = TYMED_ISTORAGE;
  medium.pstg = target;
  EXPECT_EQ(data->GetDataHere(&fe, &medium), S_OK);
  CLSID saved{};
  // The class written into the target storage shows that the object was saved there, and under its
  // own class.
  EXPECT_EQ(ReadClassStg(target, &saved), S_OK);
  EXPECT_TRUE(IsEqualCLSID(saved, cls));
  // The descriptor has a medium of its own kind and is served by GetData, so it is refused here.
  FORMATETC other{kx::kxCFObjectDescriptor(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(data->GetDataHere(&other, &medium), DV_E_FORMATETC);
  target->Release();
  data->Release();
  picture->Release();
  own->Release();
}

TEST(RichOleDataObject, FormatEnumeratorWalksTheTable) {
  auto* object = new TestObject(L"Thing", {});
  auto* data = new kx::TDataObject(object);
  IEnumFORMATETC* e = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  ASSERT_NE(e, nullptr);
  FORMATETC got[3] = {};
  ULONG fetched = 9;
  // Three are asked for and the table has two, so the answer is S_FALSE with two delivered.
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, ULONG(2));
  EXPECT_EQ(got[0].cfFormat, kx::kxCFEmbeddedObject());
  EXPECT_EQ(got[0].tymed, DWORD(TYMED_ISTORAGE));
  EXPECT_EQ(got[1].cfFormat, kx::kxCFObjectDescriptor());
  EXPECT_EQ(got[1].tymed, DWORD(TYMED_HGLOBAL));
  for (const FORMATETC& f : {got[0], got[1]}) {
    EXPECT_EQ(f.ptd, nullptr);
    EXPECT_EQ(f.dwAspect, DWORD(DVASPECT_CONTENT));
    EXPECT_EQ(f.lindex, -1);
  }
  EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, ULONG(0));
  EXPECT_EQ(e->Reset(), S_OK);
  // The count pointer may be null when one element is asked for.
  EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].cfFormat, kx::kxCFEmbeddedObject());
  // A clone goes on from the same place, apart from the original.
  IEnumFORMATETC* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0].cfFormat, kx::kxCFObjectDescriptor());
  EXPECT_EQ(e->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0].cfFormat, kx::kxCFObjectDescriptor());
  // The clone has already taken the last entry, so there is nothing left to skip.
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  clone->Release();
  // After a reset two entries lie ahead. Skipping 2 still succeeds and lands on the end, while 3
  // or the largest count answers S_FALSE and also stays at the end, so nothing is fetched
  // afterwards.
  struct SkipCase {
    ULONG first;
    HRESULT firstAnswer;
    ULONG fetchedAfter;
  } skips[] = {{0, S_OK, 2}, {1, S_OK, 1}, {2, S_OK, 0}, {3, S_FALSE, 0}, {0xFFFFFFFF, S_FALSE, 0}};
  for (const SkipCase& s : skips) {
    e->Reset();
    EXPECT_EQ(e->Skip(s.first), s.firstAnswer) << s.first;
    // S_FALSE holds for all rows, since at most two entries can be left and three are asked for.
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, s.fetchedAfter) << s.first;
  }
  e->Release();
  data->Release();
  object->Release();
}

// ---- the advise sink

TEST(RichOleAdviseSink, ServerSaveMarksADataAwareOwnerModified) {
  auto* db = PutEdit<kx::TkxDBRichEdit>();
  auto* plain = PutEdit();
  struct Case {
    int kind;
    bool marks;
  } cases[] = {{0, false}, {1, false}, {2, false}, {4, false}, {3, true}};
  for (const Case& c : cases) {
    db->SetModified(false);
    db->ensureEditing = 0;
    auto* sink = new kx::TkxRichEditAdviseSink(db);
    switch (c.kind) {
      case 0: sink->OnDataChange(nullptr, nullptr); break;
      case 1: sink->OnViewChange(DVASPECT_CONTENT, -1); break;
      case 2: sink->OnRename(nullptr); break;
      case 3: sink->OnSave(); break;
      default: sink->OnClose(); break;
    }
    sink->Release();
    EXPECT_EQ(db->ensureEditing, c.marks ? 1 : 0) << "kind " << c.kind;
    EXPECT_EQ(db->Modified(), c.marks) << "kind " << c.kind;
    EXPECT_EQ(db->DataLink()->IsModified(), c.marks) << "kind " << c.kind;
  }
  // Another kind of owner is left as it is.
  plain->SetModified(false);
  // The same notification on an edit without a data link: neither the flag nor the editing call
  // may follow from it.
  auto* sink = new kx::TkxRichEditAdviseSink(plain);
  sink->OnSave();
  sink->Release();
  EXPECT_FALSE(plain->Modified());
  EXPECT_EQ(plain->ensureEditing, 0);
  db->Free();
  plain->Free();
}

// ---- Insert Object

TEST(RichOleInsert, InsertsTheChosenObjectAndLeavesTheClipboardAsItWas) {
  struct Case {
    DWORD aspect;
  } cases[] = {{DVASPECT_CONTENT}, {DVASPECT_ICON}};
  for (const Case& c : cases) {
    auto* e = PutEdit();
    e->Lines().SetText("ab");
    // The caret stands between "a" and "b", so the object must land at position 1 and push "b" to
    // 2.
    e->SetSelStart(1);
    e->SetSelLength(0);
    // The clipboard is given a known text first, so that an insertion that goes by way of the
    // clipboard would be noticed.
    PutClipboardText("the user's text");
    DialogScope dialog(Choosing(c.aspect));
    EXPECT_TRUE(e->InsertOleObject()) << "aspect " << c.aspect;
    EXPECT_EQ(ClipboardText(), "the user's text") << "aspect " << c.aspect;
    ASSERT_EQ(ObjectCount(e), 1) << "aspect " << c.aspect;
    REOBJECT ro{};
    // The structure's size has to be filled in before the call. No interfaces are asked for, so
    // there are none to release.
    ro.cbStruct = sizeof ro;
    ASSERT_EQ(e->OleInterface()->GetObject(0, &ro, REO_GETOBJ_NO_INTERFACES), S_OK);
    EXPECT_EQ(ro.cp, 1);
    EXPECT_EQ(ro.dvaspect, c.aspect);
    // The new object is selected.
    EXPECT_EQ(e->SelStart(), 1);
    // An object takes up one character position, so selecting it means a length of 1.
    EXPECT_EQ(e->SelLength(), 1);
    e->Free();
  }
}

TEST(RichOleInsert, ACancelledDialogInsertsNothing) {
  auto* e = PutEdit();
  e->Lines().SetText("ab");
  DialogScope dialog([](TkxCustomRichEdit*, REOBJECT& ro) {
    // The dialog is handed a storage and the control's client site to make the object in.
    return ro.pstg == nullptr || ro.polesite == nullptr;
  });
  EXPECT_FALSE(e->InsertOleObject());
  EXPECT_EQ(ObjectCount(e), 0);
  e->Free();
}

TEST(RichOleInsert, TheServerSavingAnInsertedObjectMarksTheRecordModified) {
  auto* e = PutEdit<kx::TkxDBRichEdit>();
  auto* object = new TestObject(L"Thing", {});
  DialogScope dialog(Choosing(DVASPECT_CONTENT, object));
  ASSERT_TRUE(e->InsertOleObject());
  // Inserting may itself mark the text, so the flag is cleared first and what is seen afterwards
  // comes from the save.
  e->SetModified(false);
  // The insertion has to register its advise sink with the object; this is the sink the object
  // kept.
  ASSERT_NE(object->sink, nullptr);
  object->sink->OnSave();
  EXPECT_TRUE(e->Modified());
  // The counter was not reset after the insertion, so a count of one also says that inserting did
  // not call it.
  EXPECT_EQ(e->ensureEditing, 1);
  e->Free();
  object->Release();
}

// ---- the object's items on the popup menu

TEST(RichOlePopup, RightClickOnAStaticPictureAddsItsObjectItem) {
  struct Case {
    bool readOnly;
    bool adjust;  // reoAdjustPopupMenu
  } cases[] = {{false, true}, {true, true}, {false, false}};
  // Declared outside the loop because its destructor takes the registered name away, and the cases
  // compare captions with that name.
  const PictureTypeName typeName;
  ASSERT_FALSE(typeName.Name().empty());
  for (const Case& c : cases) {
    auto* e = PutEdit();
    e->SetOleOptions(c.adjust ? kx::TkxRichEditOleOptions(kx::kxBit(kx::reoAdjustPopupMenu)) : 0);
    auto* menu = MenuWithCopy(e);
    e->SetPopupMenu(menu);
    DialogScope dialog(Choosing(DVASPECT_CONTENT));
    ASSERT_TRUE(e->InsertOleObject());
    e->SetReadOnly(c.readOnly);
    // The edit was empty, so the object is the character at position 0, and a selection of length
    // 1 covers just the object.
    e->SetSelStart(0);
    e->SetSelLength(1);
    // Twice: the items of the first time are not shown again.
    for (int round = 0; round < 2; ++round) {
      const POINT at = OverFirstCharacter(e);
      // The message carries screen coordinates, which is why the point was converted from the
      // edit's client area.
      SendMessageA(e->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e->Handle()), MAKELPARAM(at.x, at.y));
      ASSERT_EQ(menu->shown, round + 1);
      EXPECT_EQ(menu->items[0].caption, "&Copy");
      if (!c.adjust) {
        EXPECT_EQ(menu->items.size(), size_t(1));
        continue;
      }
      // "&Copy", a separator and the object's item. The second round must give three again, not
      // five.
      ASSERT_EQ(menu->items.size(), size_t(3)) << "round " << round;
      EXPECT_EQ(menu->items[1].caption, "-");
      EXPECT_EQ(menu->items[2].caption, typeName.Name() + " &Object");
      EXPECT_EQ(menu->items[2].enabled, !c.readOnly) << "read-only " << c.readOnly;
    }
    // With the option off, the control has not taken up the object even though it is selected.
    EXPECT_EQ(e->SelectedOleObject() != nullptr, c.adjust);
    // Text selected: the object's items go.
    e->SetSelStart(1);
    e->SetSelLength(0);
    // Asking for the menu is enough to bring its items up to date, without showing it. The checks
    // therefore read the live menu and not the snapshot.
    e->PopupNow();
    EXPECT_EQ(menu->Items()->Count(), 1);
    EXPECT_EQ(e->SelectedOleObject(), nullptr);
    e->Free();
  }
}

TEST(RichOlePopup, ItemsOfAFreedMenuAreNotFreedAgain) {
  auto* e = PutEdit();
  DialogScope dialog(Choosing(DVASPECT_CONTENT));
  ASSERT_TRUE(e->InsertOleObject());
  struct Case {
    bool menuFreed;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    // The shared form owns this menu, not the edit, so the test can free it while the edit lives
    // on.
    auto* menu = MenuWithCopy(SharedForm());
    e->SetPopupMenu(menu);
    // The insertion left the object selected, so asking for the menu adds the separator and the
    // object's item.
    e->PopupNow();
    ASSERT_EQ(menu->Items()->Count(), 3);
    ASSERT_EQ(e->AddedItems(), size_t(2));
    if (c.menuFreed) menu->Free();  // takes the object's items with it
    // In the first case the items went with the menu, and the edit must not free them again
    // through its own list; in the second it has to take them off the living menu.
    e->FreeAddedMenuItems();
    EXPECT_EQ(e->AddedItems(), size_t(0));
    if (!c.menuFreed) {
      EXPECT_EQ(menu->Items()->Count(), 1);
      menu->Free();
    }
  }
  e->Free();
}

TEST(RichOlePopup, VerbsOnTheContainerMenuBecomeSubItems) {
  auto* e = PutEdit();
  auto* menu = MenuWithCopy(e);
  e->SetPopupMenu(menu);
  // Taken while the verbs are non-negative and meant for the container's menu.
  auto* object = new TestObject(L"Sketch", {{0, L"&Edit", 0, OLEVERBATTRIB_ONCONTAINERMENU},
                                            {1, L"&Open", MF_GRAYED, OLEVERBATTRIB_ONCONTAINERMENU},
                                            {2, L"&Play", 0, OLEVERBATTRIB_ONCONTAINERMENU},
                                            {3, L"Hidden", 0, 0},
                                            {4, L"After", 0, OLEVERBATTRIB_ONCONTAINERMENU}});
  DialogScope dialog(Choosing(DVASPECT_CONTENT, object));
  ASSERT_TRUE(e->InsertOleObject());
  // A position of (-1, -1) is how Windows reports a menu called up from the keyboard.
  SendMessageA(e->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e->Handle()), MAKELPARAM(-1, -1));
  ASSERT_EQ(menu->items.size(), size_t(3));
  const ItemView& item = menu->items[2];
  EXPECT_EQ(item.caption, "Sketch &Object");
  EXPECT_TRUE(item.enabled);
  // "Hidden" lacks the container attribute and ends the list, so "After" is left out although it
  // has the attribute: three of the five remain.
  ASSERT_EQ(item.items.size(), size_t(3));
  const char* names[] = {"&Edit", "&Open", "&Play"};
  const bool defaults[] = {true, false, false};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(item.items[i].caption, names[i]);
    EXPECT_EQ(item.items[i].isDefault, defaults[i]) << names[i];
  }
  // Choosing a verb's item runs it on the object, in the control's window.
  menu->Items()->Items(2)->Items(2)->Click();
  ASSERT_EQ(object->verbsRun.size(), size_t(1));
  // The third sub-item, "&Play", carries verb 2.
  EXPECT_EQ(object->verbsRun[0], 2);
  EXPECT_TRUE(object->verbSite);
  EXPECT_EQ(object->verbWindow, e->Handle());
  RECT client{};
  GetClientRect(e->Handle(), &client);
  EXPECT_TRUE(EqualRect(&object->verbRect, &client));
  e->Free();
  object->Release();
}

TEST(RichOlePopup, DoObjectVerbTakesVerbNumbersAndListIndexes) {
  auto* e = PutEdit();
  auto* object = new TestObject(L"Sketch", {{0, L"&Edit", 0, OLEVERBATTRIB_ONCONTAINERMENU},
                                            {5, L"&Five", 0, OLEVERBATTRIB_ONCONTAINERMENU},
                                            {7, L"&Broken", 0, OLEVERBATTRIB_ONCONTAINERMENU}});
  // The object is set as the selected one directly, without being inserted, so DoObjectVerb can be
  // tried on its own.
  e->SetSelectedOleObject(object);
  // Zero and up is a position in the verb list: 1 finds "&Five" and runs verb 5, while 3 is past
  // the three entries and is refused. The small negative numbers go to the object as they are, and
  // -65536 runs verb 0.
  struct Case {
    int index;
    LONG verb;  // run on the object, or
    const char* error;
  } cases[] = {
      {-65536, 0, nullptr}, {0, 0, nullptr}, {-1, -1, nullptr}, {-3, -3, nullptr},
      {1, 5, nullptr},      {3, 0, "Invalid Verb"}, {100, 0, "Invalid Verb"},
  };
  for (const Case& c : cases) {
    object->verbsRun.clear();
    std::string error;
    try {
      e->DoObjectVerb(c.index);
    } catch (const vcl::Exception& x) {
      error = x.Message();
    }
    if (c.error) {
      EXPECT_EQ(error, c.error) << "index " << c.index;
      // The refusal must come before the object is called, so no verb has been recorded.
      EXPECT_TRUE(object->verbsRun.empty());
    } else {
      EXPECT_EQ(error, "") << "index " << c.index;
      ASSERT_EQ(object->verbsRun.size(), size_t(1)) << "index " << c.index;
      EXPECT_EQ(object->verbsRun[0], c.verb) << "index " << c.index;
    }
  }
  // A verb the object fails is raised.
  EXPECT_THROW(e->DoObjectVerb(2), vcl::EOleSysError);
  // The edit lets go of the object before either of them is released.
  e->SetSelectedOleObject(nullptr);
  e->Free();
  object->Release();
}

TEST(RichOlePopup, StaticPictureHasNoVerbsPastTheList) {
  auto* e = PutEdit();
  DialogScope dialog(Choosing(DVASPECT_CONTENT));
  ASSERT_TRUE(e->InsertOleObject());
  // Brings the menu up to date, which also makes the picture the selected object that DoObjectVerb
  // works on.
  e->PopupNow();
  ASSERT_NE(e->SelectedOleObject(), nullptr);
  try {
    e->DoObjectVerb(1);
    // Reached only when the call returns without raising, which the test counts as a failure.
    ADD_FAILURE() << "no error";
  } catch (const vcl::Exception& x) {
    EXPECT_EQ(x.Message(), "Invalid Verb");
  }
  e->Free();
}

// ---- the dialog's placement

TEST(RichOleDialog, CentringHookPlacesTheDialogOrItsParent) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 7, 300, 120, nullptr, nullptr, nullptr, nullptr);
  // The child stands for a dialog hosted inside another window: the hook gets the child's handle,
  // but it is the parent that has to move.
  HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 50, 20, top, nullptr, nullptr, nullptr);
  struct Case {
    HWND hooked;
    UINT msg;
    UINT answer;
    // WM_SIZE must be answered with 0 and move nothing; WM_INITDIALOG is answered with 1 after the
    // placement.
    bool moved;
  } cases[] = {{top, WM_SIZE, 0, false}, {top, WM_INITDIALOG, 1, true}, {child, WM_INITDIALOG, 1, true}};
  for (const Case& c : cases) {
    // Puts the window back at its starting place, since an earlier case may have moved it.
    SetWindowPos(top, nullptr, 5, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(kx::kxCenterDialogHook(c.hooked, c.msg, 0, 0), c.answer);
    RECT r{};
    GetWindowRect(top, &r);
    // Centred across, but with a third of the free height above. On a screen of 1920 by 1080 that
    // is (1920 - 300) / 2 = 810 and (1080 - 120) / 3 = 320.
    const POINT expected = c.moved ? POINT{(cx - 300) / 2, (cy - 120) / 3} : POINT{5, 7};
    EXPECT_EQ(r.left, expected.x) << c.msg;
    EXPECT_EQ(r.top, expected.y) << c.msg;
  }
  // Destroying the parent destroys the child with it.
  DestroyWindow(top);
}

}  // namespace
