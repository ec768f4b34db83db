// The rich edit's OLE callback: storage for embedded objects, drag effects and the context
// menu of an object, for TkxCustomRichEdit.
#pragma once
#include <windows.h>
#include <richedit.h>
#include <richole.h>

#include "ComObj.h"

namespace kx {

class TkxCustomRichEdit;

class TRichEditOleCallback : public vcl::TComObject<IRichEditOleCallback> {
 public:
  explicit TRichEditOleCallback(TkxCustomRichEdit* Owner);
  TkxCustomRichEdit* Owner() const { return owner_; }

  STDMETHODIMP GetNewStorage(LPSTORAGE* lplpstg) override;
  STDMETHODIMP GetInPlaceContext(LPOLEINPLACEFRAME* lplpFrame, LPOLEINPLACEUIWINDOW* lplpDoc,
                                 LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
  STDMETHODIMP ShowContainerUI(BOOL fShow) override;
  STDMETHODIMP QueryInsertObject(LPCLSID lpclsid, LPSTORAGE lpstg, LONG cp) override;
  STDMETHODIMP DeleteObject(LPOLEOBJECT lpoleobj) override;
  STDMETHODIMP QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD reco, BOOL fReally,
                               HGLOBAL hMetaPict) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;
  STDMETHODIMP GetClipboardData(CHARRANGE* lpchrg, DWORD reco, LPDATAOBJECT* lplpdataobj) override;
  STDMETHODIMP GetDragDropEffect(BOOL fDrag, DWORD grfKeyState, LPDWORD pdwEffect) override;
  STDMETHODIMP GetContextMenu(WORD seltype, LPOLEOBJECT lpoleobj, CHARRANGE* lpchrg, HMENU* lphmenu) override;

  // The rich edit goes away: the callback holds on to nothing of it from now on.
  void Detach() { owner_ = nullptr; }

 private:
  TkxCustomRichEdit* owner_;
};

// Sets and reads the window's OLE callback and interface (EM_SETOLECALLBACK,
// EM_GETOLEINTERFACE); non-zero answers are success.
LRESULT kxRichSetOleCallback(HWND Wnd, IRichEditOleCallback* Callback);
LRESULT kxRichGetOleInterface(HWND Wnd, IRichEditOle*& RichEditOle);

}  // namespace kx
