// The masked data-aware edit: window styles, the formatting rectangle and its own painting.
#include "kxdbedit.h"

namespace kx {

using vcl::TMessage;

// The base class is named in the call on purpose: the bare name would call this same method again
// without end.
void TkxCustomMaskEdit::CreateParams(vcl::TCreateParams& Params) { vcl::TCustomMaskEdit::CreateParams(Params); }
void TkxCustomMaskEdit::CreateWnd() { vcl::TCustomMaskEdit::CreateWnd(); }
void TkxCustomMaskEdit::SetEditRect() {}
void TkxCustomMaskEdit::CMFontChanged(TMessage& Message) { vcl::TCustomMaskEdit::CMFontChanged(Message); }
void TkxCustomMaskEdit::WMSize(TMessage& Message) { vcl::TCustomMaskEdit::WMSize(Message); }

// These overrides go to TkxCustomMaskEdit and not straight to the vcl class, so whatever that
// middle level does for creation, painting or focus also applies to the data-aware edit.
void TkxDBCustomEdit::CreateParams(vcl::TCreateParams& Params) { TkxCustomMaskEdit::CreateParams(Params); }
void TkxDBCustomEdit::CreateWnd() { TkxCustomMaskEdit::CreateWnd(); }
void TkxDBCustomEdit::WMPaint(TMessage& Message) { TkxCustomMaskEdit::WMPaint(Message); }
void TkxDBCustomEdit::WMSetFocus(TMessage& Message) { TkxCustomMaskEdit::WMSetFocus(Message); }
void TkxDBCustomEdit::CMTextChanged(TMessage& Message) { TkxCustomMaskEdit::CMTextChanged(Message); }
// The background and scroll messages are handed on whole through InheritedWndProc, not through a
// base handler of the same name as their neighbours are.
void TkxDBCustomEdit::WMEraseBkgnd(TMessage& Message) { InheritedWndProc(Message); }
void TkxDBCustomEdit::WMVScroll(TMessage& Message) { InheritedWndProc(Message); }
void TkxDBCustomEdit::kxEditPaint(HDC /*DC*/) {}

}  // namespace kx
