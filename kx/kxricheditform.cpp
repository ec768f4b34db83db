// The rich-text editor form.
#include "kxricheditform.h"

#include "kxIntl.h"

namespace kx {

TkxRichEditForm::TkxRichEditForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetCaption("Edit Rich Text");
  SetBounds(375, 70, 610, 455);
  okBtn_ = vcl::Create<vcl::TButton>(this);
  okBtn_->SetParent(this);
  okBtn_->SetCaption(kxIntl()->BtnOKCaption());
  okBtn_->SetModalResult(vcl::mrOk);
  okBtn_->SetDefault(true);
  okBtn_->SetBounds(7, 8, 75, 25);
  cancelBtn_ = vcl::Create<vcl::TButton>(this);
  cancelBtn_->SetParent(this);
  cancelBtn_->SetCaption(kxIntl()->BtnCancelCaption());
  cancelBtn_->SetModalResult(vcl::mrCancel);
  cancelBtn_->SetCancel(true);
  cancelBtn_->SetBounds(88, 8, 75, 25);
  OnShow = [this](vcl::TObject* Sender) { FormShow(Sender); };
}

void TkxRichEditForm::RichEdit1SelectionChange(vcl::TObject* /*Sender*/) {}

void TkxRichEditForm::FormShow(vcl::TObject* /*Sender*/) {
  if (!source_ || !richEdit1_) return;
  const bool sourceModified = source_->Modified();
  kxRichCopyContent(source_, richEdit1_);
  source_->SetModified(sourceModified);
  vcl::Screen()->SetCursor(vcl::crDefault);
  richEdit1_->SetModified(false);
  if (richEdit1_->HandleAllocated()) richEdit1_->SetFocus();
  richEdit1_->DoInitDialog(this);
}

}  // namespace kx
