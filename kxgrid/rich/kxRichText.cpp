#include "kxRichText.h"

#include <windows.h>

#include "Streams.h"
#include "kxriched.h"

namespace kx {

namespace {

// The set's rich edit on a message-only window: no parent, never shown, no OLE.
class TkxHiddenRichEdit : public TkxCustomRichEdit {
  VCL_CLASS(TkxHiddenRichEdit, TkxCustomRichEdit)
 public:
  TkxHiddenRichEdit() : TkxCustomRichEdit(nullptr) {
    SetVisible(false);
    SetOleOptions(kxBit(reoDisableOLE));
  }

 protected:
  bool IsTopLevel() const override { return true; }
  void CreateParams(vcl::TCreateParams& Params) override {
    TkxCustomRichEdit::CreateParams(Params);
    Params.WndParent = HWND_MESSAGE;
    Params.Style &= ~DWORD(WS_VISIBLE);
  }
};

}  // namespace

std::string kxRichTextToPlainText(const std::string& Rtf) {
  if (Rtf.compare(0, 5, "{\\rtf") != 0) return Rtf;
  // The library comes with the first window of its class (never at load).
  if (!vcl::RichEditLibrary()) return std::string();
  try {
    TkxHiddenRichEdit edit;
    vcl::TStringStream in(Rtf);
    edit.StreamText(in, false, 0);
    edit.SetPlainText(true);
    vcl::TStringStream out;
    edit.InheritedLines().SaveToStream(out);
    return out.DataString();
  } catch (const vcl::Exception&) {
    return std::string();
  }
}

}  // namespace kx
