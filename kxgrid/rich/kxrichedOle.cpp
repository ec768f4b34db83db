// Embedded objects in the rich edit: Insert Object, the object's verbs on the popup menu,
// the advise sink, the data object and its format enumerator, and OLE's start and end.
#include <windows.h>
#include <oledlg.h>

#include <algorithm>
#include <cstring>

#include "Forms.h"
#include "kxriched.h"
#include "zelOwnThreads.h"
#include "kxricholecallback.h"

namespace kx {

#if !defined(_WIN64)
// The struct goes by address to a function looked up in OLEDLG.DLL at run time, so no import
// declaration ties the two together. A packing setting that changed its size would break the call;
// the check runs in 32-bit builds only.
static_assert(sizeof(OLEUIINSERTOBJECTA) == 112, "OLEUIINSERTOBJECT");
#endif
static_assert(sizeof(OBJECTDESCRIPTOR) == 52, "OBJECTDESCRIPTOR");

namespace {

const char* const kInvalidVerb = "Invalid Verb";

// OLE on the thread that first needed it; the rich-edit library with it.
struct OleState {
  bool started = false;
  bool initialized = false;
  DWORD thread = 0;
};
OleState g_ole;

TkxInsertObjectDialog g_insertDialog;

// Releases the interface it holds when it goes.
template <class T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { if (p) p->Release(); }
  T* operator->() const { return p; }
  // Meant for an empty ComRef: an interface already held would be overwritten without its Release.
  void** Out() { return reinterpret_cast<void**>(&p); }
};

// The object's user type name in the given form ("" when it has none).
std::string UserTypeOf(IOleObject* Object, DWORD Form) {
  LPOLESTR name = nullptr;
  std::string text;
  if (SUCCEEDED(Object->GetUserType(Form, &name)) && name) text = vcl::WideToAnsi(name);
  // The callee allocates the name and the caller frees it. CoTaskMemFree does nothing with null,
  // so the failed call needs no branch of its own.
  CoTaskMemFree(name);
  return text;
}

// A metafile picture as OLE hands out icons: the picture block and the metafile in it.
void FreeMetafilePict(HGLOBAL Pict) {
  // The metafile has a handle of its own inside the block, so it must be deleted before the block
  // that names it; freeing the block alone would leak it. Null is accepted, since the dialog may
  // return no picture.
  if (!Pict) return;
  if (auto* mp = static_cast<METAFILEPICT*>(GlobalLock(Pict))) {
    if (mp->hMF) DeleteMetaFile(mp->hMF);
    GlobalUnlock(Pict);
  }
  GlobalFree(Pict);
}

// Format and aspect must be equal, but tymed is a set of bits and one shared bit is enough: a
// caller asking for TYMED_HGLOBAL | TYMED_ISTREAM (1 | 4 = 5) matches an entry offering
// TYMED_HGLOBAL (1). The target device and lindex are not compared.
bool SameEntry(const FORMATETC* Asked, const FORMATETC& Entry) {
  return Asked && Asked->cfFormat == Entry.cfFormat && Asked->dwAspect == Entry.dwAspect &&
         (Asked->tymed & Entry.tymed) != 0;
}

using OleUIInsertObjectProc = UINT(WINAPI*)(LPOLEUIINSERTOBJECTA);

// The system's OLE dialog library, loaded on first use and kept for the process.
OleUIInsertObjectProc InsertObjectProc() {
  // The lambda runs once and its result is kept, a failure included: if the library or the
  // function is not found, later calls get null again without another try.
  static const OleUIInsertObjectProc proc = []() -> OleUIInsertObjectProc {
    HMODULE lib = LoadLibraryA("OLEDLG.DLL");
    return lib ? reinterpret_cast<OleUIInsertObjectProc>(
                     reinterpret_cast<void*>(GetProcAddress(lib, "OleUIInsertObjectA")))
               : nullptr;
  }();
  return proc;
}

// Shows the icon picture for the object's iconic aspect.
void SetIconicPresentation(IOleObject* Object, HGLOBAL Pict) {
  ComRef<IOleCache> cache;
  if (FAILED(Object->QueryInterface(IID_IOleCache, cache.Out())) || !cache.p) return;
  FORMATETC fe{CF_METAFILEPICT, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT};
  STGMEDIUM medium{};
  medium.tymed = TYMED_MFPICT;
  medium.hMetaFilePict = Pict;
  // FALSE leaves the picture with the caller, so the cache keeps a copy of its own and
  // RunInsertObjectDialog can still free the original afterwards.
  cache->SetData(&fe, &medium, FALSE);
}

// Makes the object the dialog's answer describes, in Object's storage and client site.
void CreateChosenObject(const OLEUIINSERTOBJECTA& Answer, REOBJECT& Object) {
  // The dialog only reports what the user picked; the object is made here. Create-new is tested
  // first, then the link box decides between a link to the file and an embedded copy of it.
  // Object.pstg and Object.polesite must be filled in before the call.
  const bool icon = (Answer.dwFlags & IOF_CHECKDISPLAYASICON) != 0;
  FORMATETC fe{0, nullptr, DWORD(icon ? DVASPECT_ICON : DVASPECT_CONTENT), -1, TYMED_NULL};
  IOleObject* made = nullptr;
  void** out = reinterpret_cast<void**>(&made);
  HRESULT hr;
  if (Answer.dwFlags & IOF_SELECTCREATENEW) {
    hr = OleCreate(Answer.clsid, IID_IOleObject, OLERENDER_DRAW, &fe, Object.polesite, Object.pstg, out);
  } else {
    // The dialog is the ANSI one and gives a narrow path, while the OLE creation functions take
    // wide strings.
    const std::wstring file = vcl::AnsiToWide(Answer.lpszFile ? Answer.lpszFile : "");
    hr = (Answer.dwFlags & IOF_CHECKLINK)
             ? OleCreateLinkToFile(file.c_str(), IID_IOleObject, OLERENDER_DRAW, &fe, Object.polesite, Object.pstg, out)
             : OleCreateFromFile(CLSID_NULL, file.c_str(), IID_IOleObject, OLERENDER_DRAW, &fe, Object.polesite,
                                 Object.pstg, out);
  }
  // Throws on failure, before Object.poleobj is set, so the caller never sees a half-made object.
  vcl::OleCheck(hr);
  if (icon && Answer.hMetaPict) SetIconicPresentation(made, Answer.hMetaPict);
  // The reference from creation passes to Object; whoever owns the REOBJECT releases it.
  Object.poleobj = made;
  made->GetUserClassID(&Object.clsid);
  Object.dvaspect = icon ? DVASPECT_ICON : DVASPECT_CONTENT;
}

// The system's Insert Object dialog; Flags pick its pages, Centred runs it through the
// centring hook.
bool RunInsertObjectDialog(TkxCustomRichEdit* Control, REOBJECT& Object, DWORD Flags, bool Centred) {
  OleUIInsertObjectProc proc = InsertObjectProc();
  // OleCheck throws for this failing code, so the null pointer is not called below.
  if (!proc) vcl::OleCheck(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  char file[256] = {};
  OLEUIINSERTOBJECTA dialog{};
  dialog.cbStruct = sizeof dialog;
  dialog.dwFlags = Flags;
  // The application's window owns the dialog if there is one, otherwise the control's own window
  // does.
  dialog.hWndOwner = vcl::Application()->Handle() ? vcl::Application()->Handle() : Control->Handle();
  dialog.lpfnHook = Centred ? kxCenterDialogHook : nullptr;
  dialog.lpszFile = file;
  dialog.cchFile = sizeof file;
  const UINT answer = proc(&dialog);
  // The icon picture comes back as the caller's property. The guard is set up before the answer is
  // tested, so it is freed after a cancel, after success and when CreateChosenObject throws.
  struct PictGuard {
    HGLOBAL pict;
    ~PictGuard() { FreeMetafilePict(pict); }
  } pict{dialog.hMetaPict};
  if (answer != OLEUI_OK) return false;
  CreateChosenObject(dialog, Object);
  return true;
}

// What REOBJECT holds for an insertion, given back whatever happens.
struct InsertedObject {
  // Starts zeroed, so the destructor releases just those pointers that were filled in before a
  // return or an exception.
  REOBJECT ro{};
  InsertedObject() {
    ro.cbStruct = sizeof ro;
    // Places the object at the current selection instead of at a fixed character position.
    ro.cp = REO_CP_SELECTION;
    ro.dvaspect = DVASPECT_CONTENT;
  }
  InsertedObject(const InsertedObject&) = delete;
  InsertedObject& operator=(const InsertedObject&) = delete;
  ~InsertedObject() {
    if (ro.poleobj) ro.poleobj->Release();
    if (ro.pstg) ro.pstg->Release();
    if (ro.polesite) ro.polesite->Release();
  }
};

}  // namespace

// ---- start and end

void kxRichEnsureOle() {
  if (g_ole.started) return;
  // Set before the attempt, so a failed OleInitialize is not tried again; initialized records the
  // outcome separately.
  g_ole.started = true;
  g_ole.thread = GetCurrentThreadId();
  // S_FALSE, meaning OLE was already running on this thread, counts as success too. That call also
  // raised the thread's count and needs its own OleUninitialize.
  g_ole.initialized = SUCCEEDED(OleInitialize(nullptr));
  // Called for its effect: it registers both clipboard formats and builds the table.
  kxRichOleFormats();
  vcl::RichEditLibrary();
}

void kxRichShutdownOle() {
  // OLE is given back on the thread that took it; elsewhere the count is not ours.
  if (!g_ole.started || GetCurrentThreadId() != g_ole.thread) return;
  // Never under the loader lock (a module unloaded by FreeLibrary): OLE's end may wait and
  // unload libraries; the thread's count then ends with the thread or the process.
  if (zel::LoaderLockOwnedHere()) return;
  if (g_ole.initialized) OleUninitialize();
  // Back to the starting state, so a later kxRichEnsureOle begins afresh and may do so on another
  // thread.
  g_ole = OleState();
}

// ---- clipboard formats and storage

CLIPFORMAT kxCFObjectDescriptor() {
  static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormatA("Object Descriptor"));
  return format;
}

CLIPFORMAT kxCFEmbeddedObject() {
  static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormatA("Embedded Object"));
  return format;
}

// The positions matter: TDataObject::GetDataHere serves entry 0, the storage, and GetData serves
// entry 1, the descriptor. The table is static because enumerators keep a pointer into it instead
// of a copy.
const FORMATETC* kxRichOleFormats() {
  static const FORMATETC table[kxRichOleFormatCount] = {
      {kxCFEmbeddedObject(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE},
      {kxCFObjectDescriptor(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
  };
  return table;
}

HRESULT kxRichNewStorage(IStorage** Storage) {
  if (!Storage) return E_INVALIDARG;
  *Storage = nullptr;
  ILockBytes* bytes = nullptr;
  // TRUE ties the memory block to the byte array, so it is freed with the last reference.
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
  if (FAILED(hr)) return hr;
  hr = StgCreateDocfileOnILockBytes(bytes, STGM_SHARE_EXCLUSIVE | STGM_READWRITE | STGM_CREATE, 0, Storage);
  // The storage holds its own reference to the bytes. Dropping ours leaves the storage as their
  // only owner, and if making it failed, this frees them at once.
  bytes->Release();
  return hr;
}

// Builds one block: the fixed struct, then the type name, then the source name, both wide and
// zero-terminated, found by byte offsets from the start of the block. For a link, the source is
// the linked item's display name if it can be had; otherwise it is the plain type name. The caller
// owns the returned handle; null means no object or no memory.
HGLOBAL kxRichObjectDescriptor(IOleObject* Object) {
  if (!Object) return nullptr;
  std::string typeName = UserTypeOf(Object, USERCLASSTYPE_FULL);
  std::string source = typeName;
  ComRef<IOleLink> link;
  if (SUCCEEDED(Object->QueryInterface(IID_IOleLink, link.Out())) && link.p) {
    typeName = vcl::Fmt(vcl::msg::kLinkedObject, typeName.c_str());
    LPOLESTR name = nullptr;
    if (SUCCEEDED(link->GetSourceDisplayName(&name)) && name) source = vcl::WideToAnsi(name);
    CoTaskMemFree(name);
  }
  const std::wstring first = vcl::AnsiToWide(typeName), second = vcl::AnsiToWide(source);
  // With "Paint" for both names: (5 + 1 + 5 + 1) * 2 + 52 = 76 bytes, the first name at offset 52
  // and the second at 52 + 6 * 2 = 64.
  const size_t size = (first.size() + 1 + second.size() + 1) * sizeof(wchar_t) + sizeof(OBJECTDESCRIPTOR);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  auto* d = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(block));
  if (!d) {
    GlobalFree(block);
    return nullptr;
  }
  d->cbSize = ULONG(size);
  Object->GetUserClassID(&d->clsid);
  d->dwDrawAspect = DVASPECT_ICON;
  Object->GetMiscStatus(DVASPECT_ICON, &d->dwStatus);
  d->dwFullUserTypeName = sizeof(OBJECTDESCRIPTOR);
  d->dwSrcOfCopy = DWORD(sizeof(OBJECTDESCRIPTOR) + (first.size() + 1) * sizeof(wchar_t));
  char* base = reinterpret_cast<char*>(d);
  // The terminators are not copied; GMEM_ZEROINIT has already put zeros after each name.
  memcpy(base + d->dwFullUserTypeName, first.c_str(), first.size() * sizeof(wchar_t));
  memcpy(base + d->dwSrcOfCopy, second.c_str(), second.size() * sizeof(wchar_t));
  GlobalUnlock(block);
  return block;
}

// ---- TkxRichEditAdviseSink

TkxRichEditAdviseSink::TkxRichEditAdviseSink(TkxCustomRichEdit* Owner) : owner_(Owner) {
  AddInterface(IID_IAdviseSink, static_cast<IAdviseSink*>(this));
}

// Kind numbers the sink's events: 0 data change, 1 view change, 2 rename, 3 save, 4 close. Only a
// save has an effect, and only when the owner is a TkxDBRichEdit: the embedded object's new
// contents then count as an edit of the field.
void TkxRichEditAdviseSink::Notify(int Kind) {
  if (Kind != 3) return;
  auto* db = dynamic_cast<TkxDBRichEdit*>(owner_);
  if (!db) return;
  db->EnsureEditing();
  db->DataLink()->Modified();
  db->SetModified(true);
}

namespace {
// The sink's calls answer nothing: a failure goes to the application's handler.
void NotifySafely(TkxRichEditAdviseSink* Sink, int Kind) noexcept {
  try {
    Sink->Notify(Kind);
  } catch (...) {
    // The handler may throw as well, and an exception leaving this noexcept function would end the
    // process.
    try {
      vcl::Application()->HandleException(Sink->Owner());
    } catch (...) {
    }
  }
}
}  // namespace

STDMETHODIMP_(void) TkxRichEditAdviseSink::OnDataChange(FORMATETC*, STGMEDIUM*) { NotifySafely(this, 0); }
STDMETHODIMP_(void) TkxRichEditAdviseSink::OnViewChange(DWORD, LONG) { NotifySafely(this, 1); }
STDMETHODIMP_(void) TkxRichEditAdviseSink::OnRename(IMoniker*) { NotifySafely(this, 2); }
STDMETHODIMP_(void) TkxRichEditAdviseSink::OnSave() { NotifySafely(this, 3); }
STDMETHODIMP_(void) TkxRichEditAdviseSink::OnClose() { NotifySafely(this, 4); }

// ---- TEnumFormatEtc

TEnumFormatEtc::TEnumFormatEtc(const FORMATETC* Formats, int Count, int Index)
    : formats_(Formats), count_(Count), index_(std::min(std::max(Index, 0), Count)) {
  AddInterface(IID_IEnumFORMATETC, static_cast<IEnumFORMATETC*>(this));
}

// Copies up to celt entries and moves the position along. With 2 formats and the position at 1,
// asking for 3 gives 1 entry and S_FALSE; asking for 0 gives S_OK. The entries hold no target
// device, so a plain copy leaves the caller nothing to free.
STDMETHODIMP TEnumFormatEtc::Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    if (pceltFetched) *pceltFetched = 0;
    if (celt && !rgelt) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < celt && index_ < count_) rgelt[fetched++] = formats_[index_++];
    if (pceltFetched) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  });
}

STDMETHODIMP TEnumFormatEtc::Skip(ULONG celt) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    // Compares with what is left instead of adding first, so a huge celt cannot overflow the
    // index. The constructor's clamp keeps index_ within 0 to count_, so the difference is never
    // negative.
    if (celt > ULONG(count_ - index_)) {
      index_ = count_;
      return S_FALSE;
    }
    index_ += int(celt);
    return S_OK;
  });
}

STDMETHODIMP TEnumFormatEtc::Reset() {
  index_ = 0;
  return S_OK;
}

STDMETHODIMP TEnumFormatEtc::Clone(IEnumFORMATETC** ppenum) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    if (!ppenum) return E_POINTER;
    *ppenum = new TEnumFormatEtc(formats_, count_, index_);
    return S_OK;
  });
}

// ---- TDataObject

TDataObject::TDataObject(IOleObject* Object) : object_(Object) {
  AddInterface(IID_IDataObject, static_cast<IDataObject*>(this));
  // The data object keeps the OLE object alive until its own destructor runs.
  if (object_) object_->AddRef();
}

TDataObject::~TDataObject() {
  if (object_) object_->Release();
}

STDMETHODIMP TDataObject::GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    if (!pmedium) return E_POINTER;
    if (!SameEntry(pformatetcIn, kxRichOleFormats()[1])) return DV_E_FORMATETC;
    // A null object_ also ends here, since the descriptor function returns null for it.
    HGLOBAL descriptor = kxRichObjectDescriptor(object_);
    if (!descriptor) return DV_E_FORMATETC;
    pmedium->tymed = TYMED_HGLOBAL;
    pmedium->hGlobal = descriptor;
    // With no release object named, the receiver frees the block itself through ReleaseStgMedium.
    pmedium->pUnkForRelease = nullptr;
    return S_OK;
  });
}

STDMETHODIMP TDataObject::GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    // The caller must bring an open storage to write into; this method makes none.
    if (!SameEntry(pformatetc, kxRichOleFormats()[0]) || !pmedium || pmedium->tymed != TYMED_ISTORAGE ||
        !pmedium->pstg || !object_)
      return DV_E_FORMATETC;
    ComRef<IPersistStorage> persist;
    HRESULT hr = object_->QueryInterface(IID_IPersistStorage, persist.Out());
    if (FAILED(hr)) return hr;
    hr = OleSave(persist.p, pmedium->pstg, FALSE);
    // Called after a failed save too: it ends the state in which the object must not write to its
    // storage. Null means it keeps the storage it had.
    persist->SaveCompleted(nullptr);
    return hr;
  });
}

STDMETHODIMP TDataObject::QueryGetData(FORMATETC* pformatetc) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    for (int i = 0; i < kxRichOleFormatCount; ++i)
      if (SameEntry(pformatetc, kxRichOleFormats()[i])) return S_OK;
    return DV_E_FORMATETC;
  });
}

STDMETHODIMP TDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pformatetcOut) {
  // The interface wants the target device cleared even when the method is not implemented.
  if (pformatetcOut) pformatetcOut->ptd = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

STDMETHODIMP TDataObject::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    if (!ppenumFormatEtc) return E_POINTER;
    *ppenumFormatEtc = nullptr;
    // Only formats to read are listed, as SetData accepts nothing.
    if (dwDirection != DATADIR_GET) return E_NOTIMPL;
    *ppenumFormatEtc = new TEnumFormatEtc(kxRichOleFormats(), kxRichOleFormatCount);
    return S_OK;
  });
}

STDMETHODIMP TDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD* pdwConnection) {
  if (pdwConnection) *pdwConnection = 0;
  return OLE_E_ADVISENOTSUPPORTED;
}

STDMETHODIMP TDataObject::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }

STDMETHODIMP TDataObject::EnumDAdvise(IEnumSTATDATA** ppenumAdvise) {
  if (ppenumAdvise) *ppenumAdvise = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

// ---- Insert Object

UINT CALLBACK kxCenterDialogHook(HWND Wnd, UINT Msg, WPARAM, LPARAM) {
  if (Msg != WM_INITDIALOG) return 0;
  // A dialog that is a child window is placed by its parent.
  HWND moved = (GetWindowLongA(Wnd, GWL_STYLE) & WS_CHILD) ? GetParent(Wnd) : Wnd;
  RECT r{};
  GetWindowRect(moved, &r);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  // A third of the spare height goes above the dialog: at 1080 pixels, one 480 high gets 200 above
  // and 400 below.
  const int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 3;
  SetWindowPos(moved, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 1;
}

bool kxOleInsertObjectDialog(TkxCustomRichEdit* Control, REOBJECT& Object) {
  return RunInsertObjectDialog(Control, Object, IOF_SELECTCREATENEW | IOF_DISABLELINK, true);
}

// Hands back the previous dialog so that a caller can restore it. While an empty one is set,
// InsertOleObject picks between the built-in dialogs.
TkxInsertObjectDialog kxSetInsertObjectDialog(TkxInsertObjectDialog Dialog) {
  TkxInsertObjectDialog previous = std::move(g_insertDialog);
  g_insertDialog = std::move(Dialog);
  return previous;
}

bool TkxCustomRichEdit::InsertOleObject() {
  kxRichEnsureOle();
  Handle();
  if (!oleInterface_) return false;
  InsertedObject inserted;
  REOBJECT& ro = inserted.ro;
  // Storage and client site must be ready before the dialog runs, because the object is created
  // inside that call.
  vcl::OleCheck(kxRichNewStorage(&ro.pstg));
  vcl::OleCheck(oleInterface_->GetClientSite(&ro.polesite));
  bool chosen;
  if (g_insertDialog)
    chosen = g_insertDialog(this, ro);
  else if (ExtraOption(3))
    // The class library's own dialog: links to files allowed, placed by the system.
    chosen = RunInsertObjectDialog(this, ro, IOF_SELECTCREATENEW, false);
  else
    chosen = kxOleInsertObjectDialog(this, ro);
  if (chosen && ro.poleobj) {
    OleSetContainedObject(ro.poleobj, TRUE);
    // A replacement dialog may leave the class unset; it is then taken from the object itself.
    if (IsEqualCLSID(ro.clsid, CLSID_NULL)) ro.poleobj->GetUserClassID(&ro.clsid);
    // The object goes straight into the text: the user's clipboard is left alone.
    const int start = SelStart();
    // Collapses the selection, so the object is inserted at its start and the selected text is not
    // replaced.
    SetSelLength(0);
    vcl::OleCheck(oleInterface_->InsertObject(&ro));
    auto* sink = new TkxRichEditAdviseSink(this);
    DWORD connection = 0;
    ro.poleobj->Advise(sink, &connection);
    // The object took its own reference in Advise; this drops the one from creation.
    sink->Release();
    if (CanFocus()) SetFocus();
    SetSelStart(start);
    // An object takes up one character in the text, so a length of 1 from the old start selects
    // it.
    SetSelLength(1);
  }
  Invalidate();
  return chosen && ro.poleobj;
}

// ---- the object's verbs

void TkxCustomRichEdit::LoadObjectVerbs() {
  if (!verbList_) verbList_ = new vcl::TStringList();
  verbList_->Clear();
  if (!selectedOleObject_) return;
  ComRef<IEnumOLEVERB> verbs;
  if (FAILED(selectedOleObject_->EnumVerbs(&verbs.p)) || !verbs.p) return;
  for (;;) {
    OLEVERB verb{};
    ULONG fetched = 0;
    if (verbs->Next(1, &verb, &fetched) != S_OK || fetched != 1) break;
    const std::string name = vcl::WideToAnsi(verb.lpszVerbName);
    // Each name is allocated for the caller. It is freed before the tests below, so a verb that is
    // not listed leaks nothing.
    CoTaskMemFree(verb.lpszVerbName);
    if (verb.lVerb < 0 || !(verb.grfAttribs & OLEVERBATTRIB_ONCONTAINERMENU)) break;
    // The verb number goes in the low 16 bits and the menu flags in the high 16: verb 2 with
    // MF_GRAYED (1) gives 0x00010002. The value is only stored in the list's object slot and is no
    // pointer, so it must never be dereferenced or freed.
    const uint32_t packed = (uint32_t(verb.lVerb) & 0xFFFF) | (uint32_t(verb.fuFlags) << 16);
    verbList_->AddObject(name, reinterpret_cast<vcl::TObject*>(uintptr_t(packed)));
  }
}

void TkxCustomRichEdit::DoObjectVerb(int Index) {
  if (!oleInterface_ || !selectedOleObject_) return;
  LONG verb;
  // Values below 1 are passed on as verb numbers, which allows OLE's negative standard verbs such
  // as OLEIVERB_SHOW (-1). From 1 up, Index is a position in verbList_, and the verb number is
  // unpacked from that entry.
  if (Index < 1) {
    verb = Index == -65536 ? 0 : Index;
  } else {
    if (!verbList_ || verbList_->Count() == 0) LoadObjectVerbs();
    // Also catches a list that is still empty after loading.
    if (Index >= verbList_->Count()) vcl::Raise(vcl::Exception(kInvalidVerb));
    const auto packed = uint32_t(reinterpret_cast<uintptr_t>(verbList_->Objects(Index)));
    verb = int16_t(packed & 0xFFFF);
  }
  ComRef<IOleClientSite> site;
  vcl::OleCheck(oleInterface_->GetClientSite(&site.p));
  RECT r{};
  GetClientRect(Handle(), &r);
  vcl::OleCheck(selectedOleObject_->DoVerb(verb, nullptr, site.p, 0, Handle(), &r));
}

void TkxCustomRichEdit::FreeAddedMenuItems() {
  // An item may already have been destroyed elsewhere, so its pointer is only compared until it is
  // found among this control's components. The inner loop stops after Free, which changes the list
  // being walked.
  for (vcl::TMenuItem* item : addedMenuItems_)
    for (int i = 0; i < ComponentCount(); ++i)
      if (Components(i) == item) {
        item->Free();
        break;
      }
  addedMenuItems_.clear();
}

vcl::TPopupMenu* TkxCustomRichEdit::GetPopupMenu() {
  vcl::TPopupMenu* menu = vcl::TCustomRichEdit::GetPopupMenu();
  if (!(oleOptions_ & kxBit(reoAdjustPopupMenu)) || !oleInterface_) return menu;
  // The items from the last opening go first, otherwise each opening would add another separator
  // and object entry.
  FreeAddedMenuItems();

  REOBJECT ro{};
  ro.cbStruct = sizeof ro;
  if (FAILED(oleInterface_->GetObject(REO_IOB_SELECTION, &ro, REO_GETOBJ_POLEOBJ)) || !ro.poleobj) {
    SetSelectedOleObject(nullptr);
    if (verbList_) verbList_->Clear();
    return menu;
  }
  SetSelectedOleObject(ro.poleobj);
  // GetObject returned the pointer with a reference of its own, which is dropped here once the
  // control has taken the object.
  ro.poleobj->Release();
  // Without a menu there is nothing to extend, but the selected object is already recorded for
  // DoObjectVerb.
  if (!menu) return menu;

  auto* line = vcl::Create<vcl::TMenuItem>(this);
  line->SetCaption("-");
  menu->Items()->Add(line);
  addedMenuItems_.push_back(line);
  auto* objectItem = vcl::Create<vcl::TMenuItem>(this);
  objectItem->SetCaption(UserTypeOf(selectedOleObject_, 0) + " &Object");
  menu->Items()->Add(objectItem);
  addedMenuItems_.push_back(objectItem);
  if (GetReadOnly()) {
    objectItem->SetEnabled(false);
    return menu;
  }
  LoadObjectVerbs();
  for (int i = 0; i < verbList_->Count(); ++i) {
    // Verb items are not entered in addedMenuItems_, as they hang under objectItem. The tag
    // carries the list position that the click passes to DoObjectVerb.
    auto* item = vcl::Create<vcl::TMenuItem>();
    item->SetCaption(verbList_->Get(i));
    item->SetTag(i);
    // The packed value is 0 only for verb 0, the object's primary verb, with no menu flags; a
    // greyed primary verb is not made the default.
    item->SetDefault(reinterpret_cast<uintptr_t>(verbList_->Objects(i)) == 0);
    item->OnClick = [this](vcl::TObject* Sender) { DoObjectVerb(static_cast<vcl::TMenuItem*>(Sender)->Tag()); };
    objectItem->Add(item);
  }
  return menu;
}

}  // namespace kx
