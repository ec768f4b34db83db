/*
 * Shows a rich edit's paragraph settings in a modal form and writes them back on OK.
 * kxRunParagraphDialog makes the form, hands it the rich edit (which also fills the combo boxes),
 * puts the current format in the fields, and converts the texts to twips once the form closes with
 * mrOk. The form's handlers check the fields on OK and keep the line-spacing rule and its value in
 * step. Both sides read measurements through kxMeasurementTextToTwips, so a text that OK accepts
 * is read the same way afterwards. While filling_ is set, the combo's change handler leaves the
 * spacing value alone.
 */
#include "kxrchdlg.h"

#include <algorithm>
#include <cmath>

#include "DateTime.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "Graphics.h"
#include "Kxdbcomb.h"
#include "kxIntl.h"
#include "kxStrUtils.h"
#include "kxriched.h"

using namespace vcl;

namespace kx {

namespace {

// The largest indent or spacing accepted in either direction: 22 inches of 1440 twips.
constexpr int kMaxTwips = 31680;

// Must run before the form resource is read, since the reader makes the controls from registered
// classes. The flag keeps further dialogs from registering them again.
void RegisterParagraphDialogClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponentClass<TCustomPanel>();
  RegisterComponentClass<TLabel>();
  RegisterComponentClass<TEdit>();
  RegisterComponentClass<TButton>();
  RegisterComponentClass<TkxDBComboBox>();
}

// The line-spacing items in rule order, and the text each shows when the texts object's is empty.
const char* const kSpacingItems[][2] = {
    {"SpacingSingle", "Single"},   {"Spacing1_5", "1.5 Lines"},     {"SpacingDouble", "Double"},
    {"SpacingAtLeast", "At least"}, {"SpacingExactly", "Exactly"}, {"SpacingMultiple", "Multiple"},
};
// The order must match the item indexes 0, 1 and 2 that kxRunParagraphDialog selects for left,
// center and right.
const char* const kAlignmentItems[] = {"AlignLeft", "AlignCenter", "AlignRight"};

// The line-spacing rule taking a multiple of the line height in twentieths.
constexpr int kRuleMultiple = 5;

}  // namespace

// Drops trailing spaces, apostrophes and the letters of "cm" in either case, so "2 cm" is read as
// 2. A text with nothing left is refused before Value is touched.
bool kxReadMeasurementText(const std::string& Text, double& Value) {
  std::string text = Text;
  kxTrimTrailingSet(text, kxMakeCharSet(" 'cmCM"));
  return !text.empty() && TryStrToFloat(text, Value);
}

// Reads Text in the rich edit's current unit. On false Twips keeps the caller's value, which the
// reading code in kxRunParagraphDialog counts on for its 0.
bool kxMeasurementTextToTwips(const TkxCustomRichEdit* RichEdit, const std::string& Text, int& Twips) {
  double value = 0;
  if (!kxReadMeasurementText(Text, value)) return false;
  // Range first, in floating point: a huge number must not reach the integer conversion.
  const double inches = RichEdit->MeasurementUnits() == muCentimeters ? value / 2.537 : value;
  // Written as a negated "within" test so that a NaN, for which each comparison is false, is
  // refused too. The spare twip leaves borderline rounding to the exact check below: 22 inches
  // gives 31680 and passes, 23 gives 33120 and fails.
  if (!(std::fabs(inches * 1440) <= kMaxTwips + 1)) return false;
  // The conversion takes a text, so the number is formatted again, now without the unit the user
  // may have typed.
  const int twips = RichEdit->MeasurementToTwips(FloatToStr(value));
  if (twips < -kMaxTwips || twips > kMaxTwips) return false;
  Twips = twips;
  return true;
}

// ---- TkxRichParagraphDialog

TkxRichParagraphDialog::TkxRichParagraphDialog(TComponent* AOwner) : TForm(AOwner) {
  RegisterParagraphDialogClasses();
  if (!ReadComponentResource(HInstance(), "TKXRICHPARAGRAPHDIALOG", this))
    throw EInvalidOperation("Recurso TKXRICHPARAGRAPHDIALOG n\xe3o encontrado");
  // The members are filled before the wiring below, which already uses several of them.
  Panel1 = kxDialogPart<TCustomPanel>(this, "TKXRICHPARAGRAPHDIALOG", "Panel1");
  Label4 = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "Label4");
  AlignmentCombo = kxDialogPart<TkxDBComboBox>(this, "TKXRICHPARAGRAPHDIALOG", "AlignmentCombo");
  GroupBox1 = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "GroupBox1");
  Label1 = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "Label1");
  LeftEdit = kxDialogPart<TEdit>(this, "TKXRICHPARAGRAPHDIALOG", "LeftEdit");
  Label2 = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "Label2");
  RightEdit = kxDialogPart<TEdit>(this, "TKXRICHPARAGRAPHDIALOG", "RightEdit");
  Label3 = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "Label3");
  FirstLineEdit = kxDialogPart<TEdit>(this, "TKXRICHPARAGRAPHDIALOG", "FirstLineEdit");
  SpacingGroup = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "SpacingGroup");
  BeforeParagraphLabel = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "BeforeParagraphLabel");
  BeforeParagraphEdit = kxDialogPart<TEdit>(this, "TKXRICHPARAGRAPHDIALOG", "BeforeParagraphEdit");
  AfterParagraphLabel = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "AfterParagraphLabel");
  AfterParagraphEdit = kxDialogPart<TEdit>(this, "TKXRICHPARAGRAPHDIALOG", "AfterParagraphEdit");
  WithinParagraphLabel = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "WithinParagraphLabel");
  LineSpacingComboBox = kxDialogPart<TkxDBComboBox>(this, "TKXRICHPARAGRAPHDIALOG", "LineSpacingComboBox");
  WithinParagraphAt = kxDialogPart<TLabel>(this, "TKXRICHPARAGRAPHDIALOG", "WithinParagraphAt");
  WithinParagraphEdit = kxDialogPart<TEdit>(this, "TKXRICHPARAGRAPHDIALOG", "WithinParagraphEdit");
  OKBtn = kxDialogPart<TButton>(this, "TKXRICHPARAGRAPHDIALOG", "OKBtn");
  CancelBtn = kxDialogPart<TButton>(this, "TKXRICHPARAGRAPHDIALOG", "CancelBtn");

  AlignmentCombo->SetStyle(csDropDownList);
  LineSpacingComboBox->SetStyle(csDropDownList);
  OKBtn->SetDefault(true);
  // mrOk closes the dialog unless OKClick sets the form's result back to mrNone.
  OKBtn->SetModalResult(mrOk);
  OKBtn->OnClick = [this](TObject* Sender) { OKClick(Sender); };
  CancelBtn->SetCancel(true);
  CancelBtn->SetModalResult(mrCancel);
  // Both handlers write WithinParagraphEdit: the click empties it, the change puts in the new
  // rule's default.
  LineSpacingComboBox->OnClick = [this](TObject* Sender) { LineSpacingComboBoxClick(Sender); };
  LineSpacingComboBox->OnChange = [this](TObject* Sender) { LineSpacingComboBoxChange(Sender); };
  WithinParagraphEdit->OnKeyPress = [this](TObject* Sender, char& Key) { WithinParagraphEditKeyPress(Sender, Key); };
  OnShow = [this](TObject*) {
    if (AlignmentCombo->Enabled()) AlignmentCombo->SetFocus();
  };
  FormCreate(this);
}

void TkxRichParagraphDialog::FormCreate(TObject*) {}

// Call this before selecting any combo item, because ApplyTexts empties and refills both lists.
// The rich edit is only pointed to, not owned, and is stored first because ApplyTexts reads its
// hint option.
void TkxRichParagraphDialog::SetRichEdit(TkxCustomRichEdit* Value) {
  richEdit_ = Value;
  ApplyTexts();
}

void TkxRichParagraphDialog::ApplyTexts() {
  const TkxRichEditParagraphDlg* texts = kxIntl()->RichEdit()->ParagraphDialog();
  SetCaption(texts->Text("ParagraphDlgCaption"));
  SetHelpContext(texts->HelpContext());
  const std::pair<TControl*, const char*> captions[] = {
      {Label4, "AlignmentCaption"},
      {GroupBox1, "IndentationGroupBoxCaption"},
      {Label1, "LeftEditCaption"},
      {Label2, "RightEditCaption"},
      {Label3, "FirstLineEditCaption"},
      {SpacingGroup, "SpacingGroupCaption"},
      {BeforeParagraphLabel, "BeforeParagraphCaption"},
      {AfterParagraphLabel, "AfterParagraphCaption"},
      {WithinParagraphLabel, "WithinParagraphCaption"},
      {WithinParagraphAt, "WithinParagraphAtCaption"},
  };
  for (const auto& c : captions) c.first->SetCaption(texts->Text(c.second));
  OKBtn->SetCaption(kxIntl()->BtnOKCaption());
  CancelBtn->SetCaption(kxIntl()->BtnCancelCaption());
  const bool hints = richEdit_ && (richEdit_->EditorOptions() & (1u << reoShowHints));
  const std::pair<TControl*, const char*> hinted[] = {
      {AlignmentCombo, "AlignmentHint"},
      {LeftEdit, "LeftEditHint"},
      {RightEdit, "RightEditHint"},
      {FirstLineEdit, "FirstLineEditHint"},
  };
  for (const auto& h : hinted) {
    h.first->SetHint(texts->Text(h.second));
    h.first->SetShowHint(hints);
  }
  AlignmentCombo->SetShowHint(hints);
  LineSpacingComboBox->Items()->Clear();
  // An item's position is its line-spacing rule number, so items may not be sorted or left out; an
  // empty text gets the built-in one instead.
  for (const auto& item : kSpacingItems) {
    std::string text = texts->Text(item[0]);
    LineSpacingComboBox->Items()->Add(text.empty() ? item[1] : text);
  }
  AlignmentCombo->Items()->Clear();
  for (const char* item : kAlignmentItems) AlignmentCombo->Items()->Add(texts->Text(item));
}

// Stops at the first field that can't be read or is out of range, and keeps the dialog open with
// the focus there. An empty field fails as well, except the line-spacing value, which is optional.
void TkxRichParagraphDialog::OKClick(TObject*) {
  if (!richEdit_) return;
  std::vector<TEdit*> fields = {LeftEdit, FirstLineEdit, RightEdit, BeforeParagraphEdit, AfterParagraphEdit};
  if (!WithinParagraphEdit->Text().empty()) fields.push_back(WithinParagraphEdit);
  for (TEdit* field : fields) {
    int twips = 0;
    if (kxMeasurementTextToTwips(richEdit_, field->Text(), twips)) continue;
    if (field->Enabled()) field->SetFocus();
    SetModalResult(mrNone);
    return;
  }
}

void TkxRichParagraphDialog::LineSpacingComboBoxClick(TObject*) {
  WithinParagraphEdit->SetText(std::string());
}

// Offers a starting value for the chosen rule: a measurement for "At least" and "Exactly", a
// factor for "Multiple", nothing for the fixed rules.
void TkxRichParagraphDialog::LineSpacingComboBoxChange(TObject*) {
  if (filling_) return;
  const int rule = LineSpacingComboBox->ItemIndex();
  std::string at;
  if (rule == 3 || rule == 4) {
    double inch = richEdit_ && richEdit_->MeasurementUnits() == muCentimeters ? 2.537 : 1.0;
    // A sixth of an inch, rounded to two decimals: 0.17 in inches, 0.42 in centimeters.
    double v = std::nearbyint(inch / 6 * 100) / 100;
    at = richEdit_ ? richEdit_->FormatMeasurement(v) : FloatToStr(v);
  } else if (rule == kRuleMultiple) {
    at = "1";
  }
  WithinParagraphEdit->SetText(at);
}

void TkxRichParagraphDialog::WithinParagraphEditKeyPress(TObject*, char& Key) {
  // Control characters such as Backspace don't change the rule.
  if (Key < ' ') return;
  const int rule = LineSpacingComboBox->ItemIndex();
  // Single, 1.5 and double take no value, so typing one switches to "Multiple". The flag keeps the
  // change handler from replacing the text being typed with "1".
  if (rule >= 0 && rule <= 2) {
    filling_ = true;
    LineSpacingComboBox->SetItemIndex(kRuleMultiple);
    filling_ = false;
  }
}

// ---- running it

bool kxRunParagraphDialog(TkxCustomRichEdit* RichEdit) {
  if (!RichEdit) return false;
  auto* dialog = new TkxRichParagraphDialog(Application());
  // Frees the dialog on every way out, exceptions included; the field texts are still read after
  // ShowModal returns.
  struct Freer {
    TkxRichParagraphDialog* d;
    ~Freer() { d->Free(); }
  } freer{dialog};
  dialog->SetRichEdit(RichEdit);
  const TkxRichEditParagraphDlg* texts = kxIntl()->RichEdit()->ParagraphDialog();

  int offset = 0, right = 0, start = 0;
  RichEdit->GetParaIndents(offset, right, start);
  dialog->LeftEdit->SetText(RichEdit->FormatRoundedMeasurement(RichEdit->TwipsToMeasurement(start + offset), 0));
  dialog->FirstLineEdit->SetText(RichEdit->FormatRoundedMeasurement(RichEdit->TwipsToMeasurement(-offset), 0));
  dialog->RightEdit->SetText(RichEdit->FormatRoundedMeasurement(RichEdit->TwipsToMeasurement(right), 0));

  // Held until all fields are set, so that selecting a rule here can't overwrite the paragraph's
  // own spacing value.
  dialog->filling_ = true;
  PARAFORMAT2 format{};
  RichEdit->GetParaFormat(format);
  if (RichEdit->RichEditVersion() >= 2) {
    dialog->BeforeParagraphEdit->SetText(
        RichEdit->FormatRoundedMeasurement(RichEdit->TwipsToMeasurement(format.dySpaceBefore), 100));
    dialog->AfterParagraphEdit->SetText(
        RichEdit->FormatRoundedMeasurement(RichEdit->TwipsToMeasurement(format.dySpaceAfter), 100));
    const int rule = format.bLineSpacingRule;
    dialog->LineSpacingComboBox->SetItemIndex(rule);
    std::string at;
    // A multiple is kept in twentieths of a line, so 30 shows as 1.5; rules 3 and 4 hold twips.
    if (rule == kRuleMultiple)
      at = FloatToStr(format.dyLineSpacing / 20.0);
    else if (rule == 3 || rule == 4)
      at = RichEdit->FormatRoundedMeasurement(RichEdit->TwipsToMeasurement(format.dyLineSpacing), 100);
    dialog->WithinParagraphEdit->SetText(at);
  } else {
    for (TControl* c : std::initializer_list<TControl*>{
             dialog->SpacingGroup, dialog->BeforeParagraphLabel, dialog->BeforeParagraphEdit,
             dialog->AfterParagraphLabel, dialog->AfterParagraphEdit, dialog->WithinParagraphLabel,
             dialog->LineSpacingComboBox, dialog->WithinParagraphAt, dialog->WithinParagraphEdit})
      c->SetEnabled(false);
    // OKClick checks these two even while they are disabled and would refuse an empty text.
    dialog->BeforeParagraphEdit->SetText("0");
    dialog->AfterParagraphEdit->SetText("0");
    dialog->WithinParagraphEdit->SetText(std::string());
    dialog->LineSpacingComboBox->SetItemIndex(0);
  }
  // A justified paragraph has no item of its own: it stays justified unless one is chosen.
  std::string kept = kxRichAlignJustifyText;
  switch (format.wAlignment) {
    case PFA_LEFT:
      kept = texts->Text("AlignLeft");
      dialog->AlignmentCombo->SetItemIndex(0);
      break;
    case PFA_CENTER:
      kept = texts->Text("AlignCenter");
      dialog->AlignmentCombo->SetItemIndex(1);
      break;
    case PFA_RIGHT:
      kept = texts->Text("AlignRight");
      dialog->AlignmentCombo->SetItemIndex(2);
      break;
    default:
      dialog->AlignmentCombo->SetItemIndex(-1);
      break;
  }
  // Must be cleared before the dialog shows, or the user's choice of a rule would not set its
  // default value.
  dialog->filling_ = false;

  // Any other result leaves the rich edit unchanged.
  if (dialog->ShowModal() != mrOk) return false;

  auto twips = [RichEdit](TEdit* e) {
    int t = 0;
    kxMeasurementTextToTwips(RichEdit, e->Text(), t);
    return t;
  };
  const int left = twips(dialog->LeftEdit);
  const int first = twips(dialog->FirstLineEdit);
  // The following lines keep the typed left indent; the first line stops at the margin.
  const int newStart = std::max(0, left + first);
  // Taken from the limited start, not from the typed first-line value: left 360 with first line
  // -720 gives start 0 and offset 360, so the other lines stay at 360.
  const int newOffset = left - newStart;
  const int newRight = twips(dialog->RightEdit);
  const int before = twips(dialog->BeforeParagraphEdit);
  const int after = twips(dialog->AfterParagraphEdit);
  // No selected item counts as rule 0, single spacing.
  const int rule = std::max(0, dialog->LineSpacingComboBox->ItemIndex());
  const std::string at = dialog->WithinParagraphEdit->Text();
  int spacing = 0;
  if (rule == kRuleMultiple) {
    double multiple = 0;
    // 1.5 becomes 30; an empty value means one line, 20.
    spacing = kxReadMeasurementText(at, multiple) ? static_cast<int>(std::lround(multiple * 20)) : 20;
  } else if (!at.empty()) {
    spacing = twips(dialog->WithinParagraphEdit);
  }
  const int index = dialog->AlignmentCombo->ItemIndex();
  const std::string alignment = index >= 0 ? dialog->AlignmentCombo->Items()->Strings(index) : kept;
  // Alignment, offset, right and start indents, and with a version 2 window the spacing.
  uint16_t flags = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4);
  // Without these bits the disabled fields' placeholder values are not applied.
  if (RichEdit->RichEditVersion() >= 2) flags |= (1u << 6) | (1u << 7) | (1u << 8);
  // Mind the order: after precedes before, and start, right, offset differs from the order
  // GetParaIndents uses. They are plain integers, so a swap would still compile.
  RichEdit->SetParaFormat(flags, alignment, rule, spacing, after, before, nullptr, 0, newStart, newRight, newOffset,
                          false);
  return true;
}

}  // namespace kx
