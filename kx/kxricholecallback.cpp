/*
 * Answers a rich edit control's OLE requests and wraps the two messages that attach such a
 * callback and fetch the control's IRichEditOle. The constructor registers the callback interface
 * under its IID, and kxRichSetOleCallback passes a callback to the window. Requests for storage,
 * in-place frames and clipboard data are declined with E_NOTIMPL, while queries about inserting,
 * deleting and accepting data get S_OK.
 */
#include "kxricholecallback.h"

#include "kxriched.h"

namespace kx {

TRichEditOleCallback::TRichEditOleCallback(TkxCustomRichEdit* Owner) : owner_(Owner) {
  AddInterface(IID_IRichEditOleCallback, static_cast<IRichEditOleCallback*>(this));
}

STDMETHODIMP TRichEditOleCallback::GetNewStorage(LPSTORAGE* lplpstg) {
  // COM wants out pointers null on failure, so that the caller does not release a stray value.
  if (lplpstg) *lplpstg = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP TRichEditOleCallback::GetInPlaceContext(LPOLEINPLACEFRAME* lplpFrame, LPOLEINPLACEUIWINDOW* lplpDoc,
                                                     LPOLEINPLACEFRAMEINFO) {
  if (lplpFrame) *lplpFrame = nullptr;
  if (lplpDoc) *lplpDoc = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP TRichEditOleCallback::ShowContainerUI(BOOL) { return E_NOTIMPL; }
STDMETHODIMP TRichEditOleCallback::QueryInsertObject(LPCLSID, LPSTORAGE, LONG) { return S_OK; }
STDMETHODIMP TRichEditOleCallback::DeleteObject(LPOLEOBJECT) { return S_OK; }
STDMETHODIMP TRichEditOleCallback::QueryAcceptData(LPDATAOBJECT, CLIPFORMAT*, DWORD, BOOL, HGLOBAL) { return S_OK; }
STDMETHODIMP TRichEditOleCallback::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
STDMETHODIMP TRichEditOleCallback::GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT* lplpdataobj) {
  if (lplpdataobj) *lplpdataobj = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP TRichEditOleCallback::GetDragDropEffect(BOOL, DWORD, LPDWORD) { return S_OK; }
STDMETHODIMP TRichEditOleCallback::GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU* lphmenu) {
  if (lphmenu) *lphmenu = nullptr;
  return S_OK;
}

LRESULT kxRichSetOleCallback(HWND Wnd, IRichEditOleCallback* Callback) {
  return SendMessageA(Wnd, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(Callback));
}

LRESULT kxRichGetOleInterface(HWND Wnd, IRichEditOle*& RichEditOle) {
  // Cleared first, so that a refused request leaves null and not an old pointer. An interface that
  // does come back is reference counted, and the caller must release it.
  RichEditOle = nullptr;
  return SendMessageA(Wnd, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&RichEditOle));
}

}  // namespace kx
