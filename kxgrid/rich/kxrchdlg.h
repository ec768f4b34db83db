// The paragraph dialog of the rich edit: indents, alignment and spacing of the current
// paragraph, shown and typed in the rich edit's measurement unit.
#pragma once
#include <string>

#include "Buttons.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "SysUtils.h"

namespace kx {

class TkxCustomRichEdit;
class TkxDBComboBox;

// The dialog's form; its layout is the form resource "TKXRICHPARAGRAPHDIALOG".
class TkxRichParagraphDialog : public vcl::TForm {
  VCL_CLASS(TkxRichParagraphDialog, vcl::TForm)
 public:
  explicit TkxRichParagraphDialog(vcl::TComponent* AOwner = nullptr);

  // Filled from the form resource.
  vcl::TCustomPanel* Panel1 = nullptr;
  vcl::TLabel* Label4 = nullptr;
  TkxDBComboBox* AlignmentCombo = nullptr;
  vcl::TLabel* GroupBox1 = nullptr;
  vcl::TLabel* Label1 = nullptr;
  vcl::TEdit* LeftEdit = nullptr;
  vcl::TLabel* Label2 = nullptr;
  vcl::TEdit* RightEdit = nullptr;
  vcl::TLabel* Label3 = nullptr;
  vcl::TEdit* FirstLineEdit = nullptr;
  vcl::TLabel* SpacingGroup = nullptr;
  vcl::TLabel* BeforeParagraphLabel = nullptr;
  vcl::TEdit* BeforeParagraphEdit = nullptr;
  vcl::TLabel* AfterParagraphLabel = nullptr;
  vcl::TEdit* AfterParagraphEdit = nullptr;
  vcl::TLabel* WithinParagraphLabel = nullptr;
  TkxDBComboBox* LineSpacingComboBox = nullptr;
  vcl::TLabel* WithinParagraphAt = nullptr;
  vcl::TEdit* WithinParagraphEdit = nullptr;
  vcl::TButton* OKBtn = nullptr;
  vcl::TButton* CancelBtn = nullptr;

  // The rich edit whose measurement unit the fields use (not owned).
  TkxCustomRichEdit* RichEdit() const { return richEdit_; }
  void SetRichEdit(TkxCustomRichEdit* Value);
  // The texts object's captions, hints and list items (hints with reoShowHints).
  void ApplyTexts();

  void FormCreate(vcl::TObject* Sender);
  // Validates the fields: the first bad one is focused and ModalResult becomes mrNone.
  void OKClick(vcl::TObject* Sender);
  void LineSpacingComboBoxClick(vcl::TObject* Sender);
  void LineSpacingComboBoxChange(vcl::TObject* Sender);
  void WithinParagraphEditKeyPress(vcl::TObject* Sender, char& Key);

 private:
  friend bool kxRunParagraphDialog(TkxCustomRichEdit* RichEdit);
  TkxCustomRichEdit* richEdit_ = nullptr;
  bool filling_ = false;  // the lists are set from code: no field follows them
};

// Fills the dialog from the rich edit's current paragraph, shows it modally and applies the
// values on OK; true when the user pressed OK.
bool kxRunParagraphDialog(TkxCustomRichEdit* RichEdit);

// The component Name of a dialog read from the form resource Resource, as a T; raises when
// the resource lacks it.
template <class T>
T* kxDialogPart(vcl::TComponent* Root, const char* Resource, const char* Name) {
  T* part = vcl::ObjectAs<T>(Root->FindComponent(Name));
  if (!part) throw vcl::EInvalidOperation(std::string("Recurso ") + Resource + " incompleto: " + Name);
  return part;
}

// A measurement text of the dialogs cleaned up (trailing spaces, apostrophes, c and m) and
// read as a number; false when it is not one.
bool kxReadMeasurementText(const std::string& Text, double& Value);
// Twips of a measurement text when it reads as a number within -31680..31680 twips.
bool kxMeasurementTextToTwips(const TkxCustomRichEdit* RichEdit, const std::string& Text, int& Twips);

}  // namespace kx
