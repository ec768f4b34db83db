/*
 * Answers the requests a rich edit window makes of its host about OLE objects, and wraps the two
 * messages that exchange the OLE interfaces with the window. The callback supplies storage for new
 * objects, picks the effect of a drop and runs the owner's popup menu; its other methods give
 * fixed answers. The menu depends on state shared with the owner: it appears only while the
 * owner's OlePopupPending flag is set.
 */
#include "kxricholecallback.h"

#include "Forms.h"
#include "Menus.h"
#include "kxriched.h"

namespace kx {

TRichEditOleCallback::TRichEditOleCallback(TkxCustomRichEdit* Owner) : owner_(Owner) {
  AddInterface(IID_IRichEditOleCallback, static_cast<IRichEditOleCallback*>(this));
}

STDMETHODIMP TRichEditOleCallback::GetNewStorage(LPSTORAGE* lplpstg) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    if (!lplpstg) return E_INVALIDARG;
    *lplpstg = nullptr;
    // Whatever the reason for the failure, the window is told it is out of memory.
    return SUCCEEDED(kxRichNewStorage(lplpstg)) ? S_OK : E_OUTOFMEMORY;
  });
}

STDMETHODIMP TRichEditOleCallback::GetInPlaceContext(LPOLEINPLACEFRAME* lplpFrame, LPOLEINPLACEUIWINDOW* lplpDoc,
                                                     LPOLEINPLACEFRAMEINFO) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    if (lplpFrame) *lplpFrame = nullptr;
    if (lplpDoc) *lplpDoc = nullptr;
    return E_NOTIMPL;
  });
}

STDMETHODIMP TRichEditOleCallback::ShowContainerUI(BOOL) { return E_NOTIMPL; }
STDMETHODIMP TRichEditOleCallback::QueryInsertObject(LPCLSID, LPSTORAGE, LONG) { return S_OK; }
STDMETHODIMP TRichEditOleCallback::DeleteObject(LPOLEOBJECT) { return S_OK; }
STDMETHODIMP TRichEditOleCallback::QueryAcceptData(LPDATAOBJECT, CLIPFORMAT*, DWORD, BOOL, HGLOBAL) { return S_OK; }
STDMETHODIMP TRichEditOleCallback::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP TRichEditOleCallback::GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT* lplpdataobj) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    if (lplpdataobj) *lplpdataobj = nullptr;
    return E_NOTIMPL;
  });
}

STDMETHODIMP TRichEditOleCallback::GetDragDropEffect(BOOL fDrag, DWORD grfKeyState, LPDWORD pdwEffect) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    // The effect is chosen only when fDrag is false. With Ctrl held, an offer of copy and move
    // becomes copy; with Ctrl and Shift the same offer lacks link and stays unchanged.
    if (fDrag || !pdwEffect) return S_OK;
    DWORD wanted = DROPEFFECT_MOVE;
    if ((grfKeyState & (MK_CONTROL | MK_SHIFT)) == (MK_CONTROL | MK_SHIFT))
      wanted = DROPEFFECT_LINK;
    else if (grfKeyState & MK_CONTROL)
      wanted = DROPEFFECT_COPY;
    // The source decides what it offers: an effect it does not offer leaves its offer as is.
    if (*pdwEffect & wanted) *pdwEffect = wanted;
    return S_OK;
  });
}

STDMETHODIMP TRichEditOleCallback::GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU* lphmenu) {
  return vcl::ComSafeCall([&]() -> HRESULT {
    // The window gets no menu handle, because the owner's menu is shown from here.
    if (lphmenu) *lphmenu = nullptr;
    TkxCustomRichEdit* owner = owner_;
    if (!owner || !owner->OlePopupPending()) return S_OK;
    vcl::TPopupMenu* menu = owner->PopupMenu();
    if (!menu) return S_OK;
    // Cleared before Popup, so that a request arriving while the menu is open does not open it
    // again.
    owner->SetOlePopupPending(false);
    POINT p{};
    GetCursorPos(&p);
    menu->SetPopupComponent(owner);
    try {
      menu->Popup(p.x, p.y);
    } catch (...) {
      // A chosen item's failure is the application's to show, not the rich edit's.
      vcl::Application()->HandleException(owner);
    }
    return S_OK;
  });
}

LRESULT kxRichSetOleCallback(HWND Wnd, IRichEditOleCallback* Callback) {
  return SendMessageA(Wnd, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(Callback));
}

// On success the caller owns a reference to the interface and must release it; on failure
// RichEditOle stays null.
LRESULT kxRichGetOleInterface(HWND Wnd, IRichEditOle*& RichEditOle) {
  RichEditOle = nullptr;
  return SendMessageA(Wnd, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&RichEditOle));
}

}  // namespace kx
