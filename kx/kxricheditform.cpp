// The rich-text editor form.
#include "kxricheditform.h"

#include "kxIntl.h"

namespace kx {

TkxRichEditForm::TkxRichEditForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetCaption("Edit Rich Text");
  SetBounds(375, 70, 610, 455);
  // With a width of 75, OK spans 7 to 82 and Cancel starts at 88, which leaves a gap of 6 between
  // them.
  auto button = [this](const std::string& caption, int result, int left) {
    auto* b = vcl::Create<vcl::TButton>(this);
    b->SetParent(this);
    b->SetCaption(caption);
    b->SetModalResult(result);
    b->SetBounds(left, 8, 75, 25);
    return b;
  };
  okBtn_ = button(kxIntl()->BtnOKCaption(), vcl::mrOk, 7);
  okBtn_->SetDefault(true);
  cancelBtn_ = button(kxIntl()->BtnCancelCaption(), vcl::mrCancel, 88);
  cancelBtn_->SetCancel(true);
  OnShow = [this](vcl::TObject* Sender) { FormShow(Sender); };
}

void TkxRichEditForm::RichEdit1SelectionChange(vcl::TObject* /*Sender*/) {}

void TkxRichEditForm::FormShow(vcl::TObject* /*Sender*/) {
  // Both controls are set from outside, so either can still be null here; the form then opens
  // without a copy.
  if (!source_ || !richEdit1_) return;
  const bool sourceModified = source_->Modified();
  kxRichCopyContent(source_, richEdit1_);
  source_->SetModified(sourceModified);
  vcl::Screen()->SetCursor(vcl::crDefault);
  // Reset after the copy, so that loading the text does not count as an edit.
  richEdit1_->SetModified(false);
  // Focus can go only to a control that has a window.
  if (richEdit1_->HandleAllocated()) richEdit1_->SetFocus();
  richEdit1_->DoInitDialog(this);
}

}  // namespace kx
