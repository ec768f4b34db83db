/*
 * Edits a paragraph's tab stops as lines of text in a modal dialog. kxRunTabDialog turns the
 * positions of the paragraph format from twips into measurement text, lets the user change the
 * list, and on OK turns the lines back into twips and writes them as one set. In between, the list
 * box alone holds the positions, so Set keeps it ascending and without equal texts. Captions,
 * hints and conversions go through the rich edit, so SetRichEdit has to run before the dialog is
 * shown.
 */
#include "kxrichtb.h"

#include <richedit.h>

#include <vector>

#include "DateTime.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "Graphics.h"
#include "kxIntl.h"
#include "kxrchdlg.h"
#include "kxriched.h"

using namespace vcl;

namespace kx {

namespace {

void RegisterTabDialogClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponentClass<TGroupBox>();
  RegisterComponentClass<TEdit>();
  RegisterComponentClass<TListBox>();
  RegisterComponentClass<TButton>();
}

}  // namespace

TkxRichTabDialog::TkxRichTabDialog(TComponent* AOwner) : TForm(AOwner) {
  RegisterTabDialogClasses();
  if (!ReadComponentResource(HInstance(), "TKXRICHTABDIALOG", this))
    throw EInvalidOperation("Recurso TKXRICHTABDIALOG n\xe3o encontrado");
  // The handlers use these pointers without a null test, so each name has to exist in the form
  // resource.
  GroupBox1 = kxDialogPart<TGroupBox>(this, "TKXRICHTABDIALOG", "GroupBox1");
  Edit1 = kxDialogPart<TEdit>(this, "TKXRICHTABDIALOG", "Edit1");
  ListBox1 = kxDialogPart<TListBox>(this, "TKXRICHTABDIALOG", "ListBox1");
  Button1 = kxDialogPart<TButton>(this, "TKXRICHTABDIALOG", "Button1");
  Button2 = kxDialogPart<TButton>(this, "TKXRICHTABDIALOG", "Button2");
  OKButton = kxDialogPart<TButton>(this, "TKXRICHTABDIALOG", "OKButton");
  Button3 = kxDialogPart<TButton>(this, "TKXRICHTABDIALOG", "Button3");
  Button4 = kxDialogPart<TButton>(this, "TKXRICHTABDIALOG", "Button4");

  ListBox1->SetMultiSelect(true);
  OKButton->SetDefault(true);
  // The button closes the form with mrOk by itself; OKButtonClick can withdraw that by setting the
  // form's result to mrNone.
  OKButton->SetModalResult(mrOk);
  Button3->SetCancel(true);
  Button3->SetModalResult(mrCancel);
  Button1->OnClick = [this](TObject* Sender) { SetButtonClick(Sender); };
  Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
  Button4->OnClick = [this](TObject* Sender) { Button4Click(Sender); };
  OKButton->OnClick = [this](TObject* Sender) { OKButtonClick(Sender); };
  Edit1->OnEnter = [this](TObject* Sender) { Edit1Enter(Sender); };
  Edit1->OnExit = [this](TObject* Sender) { Edit1Exit(Sender); };
  Edit1->OnKeyPress = [this](TObject* Sender, char& Key) { Edit1KeyPress(Sender, Key); };
}

void TkxRichTabDialog::SetRichEdit(TkxCustomRichEdit* Value) {
  richEdit_ = Value;
  ApplyTexts();
}

void TkxRichTabDialog::ApplyTexts() {
  const TkxRichEditTabDlg* texts = kxIntl()->RichEdit()->TabDialog();
  SetCaption(texts->Text("TabDlgCaption"));
  SetHelpContext(texts->HelpContext());
  GroupBox1->SetCaption(texts->Text("TabGroupBoxCaption"));
  Button1->SetCaption(texts->Text("SetTabButtonCaption"));
  Button2->SetCaption(texts->Text("ClearTabButtonCaption"));
  Button4->SetCaption(texts->Text("ClearAllButtonCaption"));
  OKButton->SetCaption(kxIntl()->BtnOKCaption());
  Button3->SetCaption(kxIntl()->BtnCancelCaption());
  // reoShowHints is a bit number, not a mask, hence the shift. Without a rich edit the hints stay
  // off.
  const bool hints = richEdit_ && (richEdit_->EditorOptions() & (1u << reoShowHints));
  const std::pair<TControl*, const char*> hinted[] = {
      {Edit1, "TabPositionEditHint"}, {ListBox1, "ListBoxHint"},         {Button1, "SetButtonHint"},
      {Button2, "ClearButtonHint"},   {Button4, "ClearAllButtonHint"},
  };
  for (const auto& h : hinted) {
    h.first->SetHint(texts->Text(h.second));
    h.first->SetShowHint(hints);
  }
}

void TkxRichTabDialog::SetButtonClick(TObject*) {
  if (!richEdit_) return;
  double value = 0;
  int twips = 0;
  // The value, in the rich edit's unit, serves for sorting and display; the twips serve only to
  // refuse text that does not convert or is negative.
  if (!kxReadMeasurementText(Edit1->Text(), value) || !kxMeasurementTextToTwips(richEdit_, Edit1->Text(), twips) ||
      twips < 0)
    return;
  // Reformatted first, so that the duplicate test compares texts of one format. A duplicate leaves
  // the typed text where it is.
  const std::string line = richEdit_->FormatMeasurement(value);
  TStrings& items = ListBox1->Items();
  if (items.IndexOf(line) >= 0) return;
  // The line goes before the first larger one, or at the end: with 1 and 3 listed, 2 stops at
  // index 1.
  int at = items.Count();
  for (int i = 0; i < items.Count(); ++i) {
    double listed = 0;
    if (kxReadMeasurementText(items.Strings(i), listed) && listed > value) {
      at = i;
      break;
    }
  }
  items.Insert(at, line);
  Edit1->SetText(std::string());
}

void TkxRichTabDialog::Button2Click(TObject*) {
  // From the last line up, since a deletion moves the lines below it and would shift the indexes
  // still to be tested.
  for (int i = ListBox1->Items().Count() - 1; i >= 0; --i)
    if (ListBox1->Selected(i)) ListBox1->Items().Delete(i);
}

void TkxRichTabDialog::Button4Click(TObject*) { ListBox1->Items().Clear(); }

void TkxRichTabDialog::Edit1Enter(TObject*) { OKButton->SetDefault(false); }

void TkxRichTabDialog::Edit1Exit(TObject*) { OKButton->SetDefault(true); }

void TkxRichTabDialog::Edit1KeyPress(TObject* Sender, char& Key) {
  if (Key != '\r') return;
  // A zero key swallows the Enter, so the edit does not process it further.
  Key = 0;
  if (Edit1->Text().empty())
    SetModalResult(mrOk);
  else
    SetButtonClick(Sender);
}

void TkxRichTabDialog::OKButtonClick(TObject* Sender) {
  if (Edit1->Text().empty() || !richEdit_) return;
  // A negative position could never join the list: it is refused here rather than lost.
  int twips = 0;
  if (!kxMeasurementTextToTwips(richEdit_, Edit1->Text(), twips) || twips < 0) {
    Edit1->SetFocus();
    SetModalResult(mrNone);
    return;
  }
  SetButtonClick(Sender);
}

bool kxRunTabDialog(TkxCustomRichEdit* RichEdit) {
  if (!RichEdit) return false;
  auto* dialog = new TkxRichTabDialog(Application());
  struct Freer {
    TkxRichTabDialog* d;
    ~Freer() { d->Free(); }
  } freer{dialog};
  dialog->SetRichEdit(RichEdit);
  PARAFORMAT2 format{};
  RichEdit->GetParaFormat(format);
  // The low 24 bits of a tab entry are its position; the high byte holds alignment and leader.
  // 0x010005A0 gives 0x5A0, that is 1440 twips or one inch.
  for (int i = 0; i < format.cTabCount && i < MAX_TAB_STOPS; ++i)
    dialog->ListBox1->Items().Add(
        RichEdit->FormatMeasurement(RichEdit->TwipsToMeasurement(format.rgxTabs[i] & 0x00FFFFFF)));

  if (dialog->ShowModal() != mrOk) return false;

  std::vector<LONG> tabs;
  const TStrings& items = dialog->ListBox1->Items();
  // The paragraph format has room for MAX_TAB_STOPS positions, so lines beyond that are left out.
  for (int i = 0; i < items.Count() && int(tabs.size()) < MAX_TAB_STOPS; ++i) {
    double value = 0;
    if (kxReadMeasurementText(items.Strings(i), value)) tabs.push_back(RichEdit->MeasurementToTwips(FloatToStr(value)));
  }
  RichEdit->SetParaFormat(1u << 5, std::string(), 0, 0, 0, 0, tabs.data(), int(tabs.size()), 0, 0, 0, false);
  return true;
}

}  // namespace kx
