// The tab-stop dialog of the rich edit: the current paragraph's tab positions listed in the
// rich edit's measurement unit, set and cleared, and written back on OK.
#pragma once
#include <string>

#include "Buttons.h"
#include "Controls.h"
#include "ListBoxes.h"
#include "StdCtrls.h"

namespace kx {

class TkxCustomRichEdit;

// The dialog's form; its layout is the form resource "TKXRICHTABDIALOG".
class TkxRichTabDialog : public vcl::TForm {
  VCL_CLASS(TkxRichTabDialog, vcl::TForm)
 public:
  explicit TkxRichTabDialog(vcl::TComponent* AOwner = nullptr);

  // Filled from the form resource.
  vcl::TGroupBox* GroupBox1 = nullptr;
  vcl::TEdit* Edit1 = nullptr;
  vcl::TListBox* ListBox1 = nullptr;
  vcl::TButton* Button1 = nullptr;
  vcl::TButton* Button2 = nullptr;
  vcl::TButton* OKButton = nullptr;
  vcl::TButton* Button3 = nullptr;
  vcl::TButton* Button4 = nullptr;

  // The rich edit whose measurement unit the positions use (not owned).
  TkxCustomRichEdit* RichEdit() const { return richEdit_; }
  void SetRichEdit(TkxCustomRichEdit* Value);
  // The texts object's captions and hints (hints with reoShowHints).
  void ApplyTexts();

  // Set: the typed position joins the list in ascending order (once), and Edit1 is emptied.
  void SetButtonClick(vcl::TObject* Sender);
  // Clear: the selected lines go; Clear all: every line goes.
  void Button2Click(vcl::TObject* Sender);
  void Button4Click(vcl::TObject* Sender);
  // OK is not the default button while Edit1 has the focus; Enter there sets the typed
  // position, or closes the dialog with OK when nothing is typed.
  void Edit1Enter(vcl::TObject* Sender);
  void Edit1Exit(vcl::TObject* Sender);
  void Edit1KeyPress(vcl::TObject* Sender, char& Key);
  // A position still typed must be one the list takes (0..31680 twips): else Edit1 is
  // focused and ModalResult becomes mrNone; else it is set before the dialog closes.
  void OKButtonClick(vcl::TObject* Sender);

 private:
  TkxCustomRichEdit* richEdit_ = nullptr;
};

// Fills the dialog from the rich edit's current paragraph, shows it modally and writes the
// listed positions on OK; true when the user pressed OK.
bool kxRunTabDialog(TkxCustomRichEdit* RichEdit);

}  // namespace kx
