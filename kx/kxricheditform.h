// The rich-text editor form that a rich edit opens on a copy of its text. This form holds the
// editing rich edit (made and set up by the rich edit that opens it) and OK and Cancel
// buttons; the text comes in from the source control when the form shows.
#pragma once
#include "Buttons.h"
#include "Forms.h"
#include "kxriched.h"

namespace kx {

class TkxRichEditForm : public vcl::TForm {
  VCL_CLASS(TkxRichEditForm, vcl::TForm)
 public:
  explicit TkxRichEditForm(vcl::TComponent* AOwner = nullptr);

  // The control whose text is edited (not owned).
  TkxCustomRichEdit* Source() const { return source_; }
  void SetSource(TkxCustomRichEdit* Source) { source_ = Source; }
  // The editing rich edit (owned by the form).
  TkxCustomRichEdit* RichEdit1() const { return richEdit1_; }
  void SetRichEdit1(TkxCustomRichEdit* RichEdit) { richEdit1_ = RichEdit; }
  vcl::TButton* OKBtn() const { return okBtn_; }
  vcl::TButton* CancelBtn() const { return cancelBtn_; }

  // The editing rich edit's selection moved.
  void RichEdit1SelectionChange(vcl::TObject* Sender);

 protected:
  // Copies the source's text into the editing rich edit (leaving the source's Modified as
  // it was), starts the editor unmodified and runs its OnInitDialog.
  void FormShow(vcl::TObject* Sender);

 private:
  TkxCustomRichEdit* source_ = nullptr;
  TkxCustomRichEdit* richEdit1_ = nullptr;
  vcl::TButton* okBtn_ = nullptr;
  vcl::TButton* cancelBtn_ = nullptr;
};

}  // namespace kx
