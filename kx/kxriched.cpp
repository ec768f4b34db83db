// The rich edit's window: class, creation, formatting rectangle, form-file values, messages,
// links, mouse and keys.
#include "kxriched.h"

#include "Forms.h"
#include "kxricholecallback.h"

namespace kx {

// ---- TkxPrintMargins, TkxFormPosition

void TkxPrintMargins::DeclareProperties(vcl::TClassInfo& /*info*/) {}

void TkxPrintMargins::Assign(const vcl::TPersistent* Source) {
  // A source of another type, or null, fails the cast and leaves the margins as they were, without
  // an error. The four values are copied directly into the fields, past any setters.
  if (auto* m = dynamic_cast<const TkxPrintMargins*>(Source)) {
    top_ = m->top_;
    bottom_ = m->bottom_;
    left_ = m->left_;
    right_ = m->right_;
  }
}

void TkxFormPosition::DeclareProperties(vcl::TClassInfo& /*info*/) {}

void TkxFormPosition::Assign(const vcl::TPersistent* Source) {
  // The same rule as for the margins: only another TkxFormPosition is copied, and anything else
  // changes nothing.
  if (auto* p = dynamic_cast<const TkxFormPosition*>(Source)) {
    Left = p->Left;
    Top = p->Top;
    Width = p->Width;
    Height = p->Height;
  }
}

// ---- TkxCustomRichEdit

TkxCustomRichEdit::TkxCustomRichEdit(vcl::TComponent* AOwner) : vcl::TCustomRichEdit(AOwner) {
  // The margins, strings and frame receive a control that is still being constructed, so their
  // constructors must not count on members set further down. The form position stands alone and
  // needs no owner.
  printMargins_ = new TkxPrintMargins(this);
  editorPosition_ = new TkxFormPosition();
  // The title is read once, as a starting value; a later change of the application's title does
  // not reach the job name.
  printJobName_ = vcl::Application()->Title();
  strings_ = new TkxRichEditStrings(this);
  frame_ = new TkxEditFrame(this);
}

TkxCustomRichEdit::~TkxCustomRichEdit() {
  // The frame canvas and the saved content are not created in the constructor, so they may be null
  // here; deleting null does nothing.
  delete frameCanvas_;
  delete frame_;
  delete strings_;
  delete editorPosition_;
  delete printMargins_;
  delete savedContent_;
}

void TkxCustomRichEdit::SetOleOptions(TkxRichEditOleOptions v) { oleOptions_ = v; }
void TkxCustomRichEdit::SetEditWidth(TkxRichEditWidth v) { editWidth_ = v; }
void TkxCustomRichEdit::SetAutoURLDetect(bool v) { autoURLDetect_ = v; }
// The two speed buttons are borrowed: only the pointer is stored, and the destructor does not
// delete them.
void TkxCustomRichEdit::SetUserSpeedButton1(vcl::TSpeedButton* v) { userSpeedButton1_ = v; }
void TkxCustomRichEdit::SetUserSpeedButton2(vcl::TSpeedButton* v) { userSpeedButton2_ = v; }
void TkxCustomRichEdit::SetScrollBars(vcl::TScrollStyle v) { scrollBars_ = v; }
// The lines are copied into the control's existing list. Source itself is not kept and stays with
// the caller.
void TkxCustomRichEdit::SetLines(const vcl::TStrings& Source) { InheritedLines().Assign(&Source); }
void TkxCustomRichEdit::SetPaperSize(int Value) { paperSize_ = Value; }

// Index must lie within extraOptions_, as no range check is made. An option that was never given a
// value counts as false, and the empty test comes first so that an empty variant is not converted.
bool TkxCustomRichEdit::ExtraOption(int Index) const {
  const vcl::Variant& v = extraOptions_[size_t(Index)];
  return !v.IsEmpty() && v.AsBoolean();
}

// The control holds one counted reference to the selected object, and null drops it. AddRef comes
// before Release for the case of the same object being set again: a count of 1 goes to 2 and back
// to 1. In the other order it would reach 0 and the object would be destroyed before being stored.
void TkxCustomRichEdit::SetSelectedOleObject(IOleObject* Object) {
  if (Object) Object->AddRef();
  if (selectedOleObject_) selectedOleObject_->Release();
  selectedOleObject_ = Object;
}

bool TkxCustomRichEdit::GetReadOnly() { return ReadOnly(); }

// The handler answers through UseDefault. With no handler assigned the caller's value stands, so
// the caller must set it before the call.
void TkxCustomRichEdit::DoURLOpen(const std::string& URL, bool& UseDefault) {
  if (OnURLOpen) OnURLOpen(this, URL, UseDefault);
}

bool TkxCustomRichEdit::IsTransparent() { return false; }

// The three dialog events pass on only the form, not this control as the sender. A handler shared
// by several rich edits cannot tell from its argument which one raised it.
void TkxCustomRichEdit::DoInitDialog(vcl::TCustomForm* Form) {
  if (OnInitDialog) OnInitDialog(Form);
}
void TkxCustomRichEdit::DoCloseDialog(vcl::TCustomForm* Form) {
  if (OnCloseDialog) OnCloseDialog(Form);
}
void TkxCustomRichEdit::DoCreateDialog(vcl::TCustomForm* Form) {
  if (OnCreateDialog) OnCreateDialog(Form);
}

bool TkxCustomRichEdit::kxRichEditPrintViaWord(const std::string& /*DocumentName*/) { return false; }

void TkxCustomRichEdit::UpdateFormatRect() {}
void TkxCustomRichEdit::SyncSelAttributes() {}
void TkxCustomRichEdit::Print(const std::string& /*Caption*/) {}

// The overrides from here to MouseUp pass straight to vcl::TCustomRichEdit. Naming that class is
// what keeps each from calling itself.
void TkxCustomRichEdit::WndProc(vcl::TMessage& Message) { vcl::TCustomRichEdit::WndProc(Message); }
void TkxCustomRichEdit::Loaded() { vcl::TCustomRichEdit::Loaded(); }
void TkxCustomRichEdit::DefineProperties(vcl::TFiler& Filer) { vcl::TCustomRichEdit::DefineProperties(Filer); }
void TkxCustomRichEdit::CreateParams(vcl::TCreateParams& Params) { vcl::TCustomRichEdit::CreateParams(Params); }
void TkxCustomRichEdit::CreateWnd() { vcl::TCustomRichEdit::CreateWnd(); }
void TkxCustomRichEdit::DestroyWnd() { vcl::TCustomRichEdit::DestroyWnd(); }
void TkxCustomRichEdit::SelectionChange() { vcl::TCustomRichEdit::SelectionChange(); }
void TkxCustomRichEdit::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TCustomRichEdit::Notification(AComponent, Operation);
}
void TkxCustomRichEdit::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomRichEdit::MouseDown(Button, Shift, X, Y);
}
void TkxCustomRichEdit::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomRichEdit::MouseUp(Button, Shift, X, Y);
}
void TkxCustomRichEdit::ReadState(vcl::TReader& /*Reader*/) {}
void TkxCustomRichEdit::CNNotify(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::CNKeyDown(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::WMChar(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::WMRButtonUp(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::WMVScroll(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::WMEraseBkgnd(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::WMSize(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::WMNCDestroy(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::CMFontChanged(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::CMShowingChanged(vcl::TMessage& /*Message*/) {}
void TkxCustomRichEdit::LinkNotify(const ENLINK& /*Link*/) {}
void TkxCustomRichEdit::LaunchURL(const std::string& /*URL*/) {}

TkxURLLauncher kxSetURLLauncher(TkxURLLauncher Launcher) { return Launcher; }
bool kxIsWebOrMailLink(const std::string& /*URL*/) { return false; }

}  // namespace kx
