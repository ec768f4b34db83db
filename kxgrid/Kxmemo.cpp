/*
 * Shows a modal memo editor for a data field or for a component's own list of lines, and writes
 * accepted text back. kxShowMemoDialog drives it: it creates the form, loads the text, copies the
 * component's settings into the form, runs it modally and stores the result. Font, caption and
 * bounds are only parked on the form at first, and FormShow applies them when the window first
 * appears. While the form is up the two objects point at each other, the form through memoDialog_
 * and the component through dialog_, which is how user events reach the component's handlers.
 * okClicked_ links accepting the text with the close query, so only a close without acceptance
 * asks about changes.
 */
#include "Kxmemo.h"

#include <windows.h>

#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "kxIntl.h"
#include "kxriched.h"
#include "zelScoped.h"

namespace kxgrid {

using namespace vcl;

namespace {

// The classes the dialog's form resource names.
void RegisterDialogClasses() {
  // Every dialog constructor calls this, but only the first call registers the classes.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponentClass<TMemo>();
  RegisterComponentClass<TCustomPanel>();
  RegisterComponentClass<TButton>();
  RegisterComponentClass<TPopupMenu>();
}

// A non-empty caption is what switches a user button on; layout and visibility both test it. A
// null button counts as having none.
bool HasCaption(const TButton* b) { return b && !b->Caption().empty(); }

}  // namespace

// ---- TkxMemoDlg

void TkxMemoDlg::DeclareProperties(TClassInfo& info) {
  using C = TkxMemoDlg;
  // These properties have no setter: the constructor fills the pointers from the loaded form
  // resource.
  PublishObjectProperty<C>(info, "Memo", "TMemo", [](const C& c) -> TObject* { return c.Memo; });
  PublishObjectProperty<C>(info, "UserButtonPanel", "TPanel",
                           [](const C& c) -> TObject* { return c.UserButtonPanel; });
  PublishObjectProperty<C>(info, "UserButton1", "TButton", [](const C& c) -> TObject* { return c.UserButton1; });
  PublishObjectProperty<C>(info, "UserButton2", "TButton", [](const C& c) -> TObject* { return c.UserButton2; });
  PublishObjectProperty<C>(info, "PopupMenu1", "TPopupMenu", [](const C& c) -> TObject* { return c.PopupMenu1; });
}

// Builds the form in two stages: the resource supplies the memo, panel, user buttons and popup
// menu, then OK and Cancel are created in code. It throws if the resource is absent or lacks a
// required control, so later methods can rely on those pointers.
TkxMemoDlg::TkxMemoDlg(TComponent* AOwner) : TForm(AOwner), memoFont_(std::make_unique<TFont>()) {
  RegisterDialogClasses();
  if (!ReadComponentResource(HInstance(), "TKXMEMODLG", this))
    throw EInvalidOperation("Recurso TKXMEMODLG n\xe3o encontrado");
  Memo = ObjectAs<TMemo>(FindComponent("Memo"));
  UserButtonPanel = ObjectAs<TCustomPanel>(FindComponent("UserButtonPanel"));
  UserButton1 = ObjectAs<TButton>(FindComponent("UserButton1"));
  UserButton2 = ObjectAs<TButton>(FindComponent("UserButton2"));
  PopupMenu1 = ObjectAs<TPopupMenu>(FindComponent("PopupMenu1"));
  // PopupMenu1 is left out of this test, so it may be null in a form that was built successfully.
  if (!Memo || !UserButtonPanel || !UserButton1 || !UserButton2)
    throw EInvalidOperation("Recurso TKXMEMODLG incompleto");
  okButton_ = kx::kxCreateDialogButton(this, bkOK);
  okButton_->SetTabOrder(1);
  okButton_->OnClick = [this](TObject* Sender) { OKBtnClick(Sender); };
  cancelButton_ = kx::kxCreateDialogButton(this, bkCancel);
  cancelButton_->SetTabOrder(2);
}

TkxMemoDlg::~TkxMemoDlg() = default;

// Connects a handler name from the form resource to a method, comparing names without case. The
// event pointer is untyped, so eventType decides which std::function type it is cast to; a wrong
// pairing would write through the wrong type. A TNotifyEvent with an unlisted name returns false
// at once, while other unmatched pairs go on to TForm.
bool TkxMemoDlg::BindMethod(const std::string& methodName, const std::string& eventType, void* event) {
  using Notify = TControlNotifyEvent;
  if (SameText(eventType, "TNotifyEvent")) {
    auto* e = static_cast<Notify*>(event);
    if (SameText(methodName, "ResizeControls")) *e = [this](TObject* s) { ResizeControls(s); };
    else if (SameText(methodName, "FormShow")) *e = [this](TObject* s) { FormShow(s); };
    else if (SameText(methodName, "OKBtnClick")) *e = [this](TObject* s) { OKBtnClick(s); };
    else if (SameText(methodName, "UserButton1Click")) *e = [this](TObject* s) { UserButton1Click(s); };
    else if (SameText(methodName, "UserButton2Click")) *e = [this](TObject* s) { UserButton2Click(s); };
    else if (SameText(methodName, "MemoChange")) *e = [this](TObject* s) { MemoChange(s); };
    else return false;
    return true;
  }
  if (SameText(eventType, "TCloseQueryEvent") && SameText(methodName, "FormCloseQuery")) {
    *static_cast<std::function<void(TObject*, bool&)>*>(event) = [this](TObject* s, bool& c) { FormCloseQuery(s, c); };
    return true;
  }
  if (SameText(eventType, "TKeyEvent") && SameText(methodName, "MemoKeyDown")) {
    *static_cast<TKeyEvent*>(event) = [this](TObject* s, WORD& k, TShiftState sh) { MemoKeyDown(s, k, sh); };
    return true;
  }
  return TForm::BindMethod(methodName, eventType, event);
}

// Swallows the Escape character by zeroing it before the base class sees it. Closing on Escape is
// the work of MemoKeyDown, which handles the key press itself.
void TkxMemoDlg::KeyPress(char& Key) {
  if (Key == '\x1b') {
    Key = 0;
    return;
  }
  TForm::KeyPress(Key);
}

void TkxMemoDlg::ResizeControls(TObject* /*Sender*/) {
  // A resize can arrive before the constructor has created the buttons. UserButtonPanel needs no
  // test of its own, since okButton_ is created only after the panel was found.
  if (!Memo || !okButton_ || !cancelButton_) return;
  // Height taken by the caption and both horizontal borders. With a caption of 23 and a border of
  // 3 this is 29, so a form 300 high gets a memo of 300 - (29 + 53) = 218, and the buttons go to
  // 218 + 17 = 235.
  const int frame = 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
  Memo->SetBounds(6, 6, Width() - 20, Height() - (frame + 53));
  okButton_->SetTop(Memo->Height() + 17);
  cancelButton_->SetTop(Memo->Height() + 17);
  if (UserButtonPanel->Visible()) UserButtonPanel->SetTop(Memo->Top() + Memo->Height() + 2);
  // A read-only memo needs OK alone. With user buttons present it moves right, ending 25 pixels
  // inside the memo's right edge; otherwise it is centred under the memo.
  if (Memo->ReadOnly()) {
    if (HasCaption(UserButton1) || HasCaption(UserButton2))
      okButton_->SetLeft(Memo->Left() + Memo->Width() - okButton_->Width() - 25);
    else
      okButton_->SetLeft(Memo->Width() / 2 - cancelButton_->Width() / 2 + Memo->Left());
  } else {
    // Both positions count back from the memo's width in steps of one button plus 20. For a memo
    // 380 wide and buttons of 75, OK starts at 190 and Cancel at 285, leaving a gap of 20.
    okButton_->SetLeft(Memo->Width() - (okButton_->Width() + 20) * 2);
    cancelButton_->SetLeft(Memo->Width() - (okButton_->Width() + 20));
    cancelButton_->SetVisible(true);
  }
  okButton_->SetVisible(true);
  MakeChildWindows(this);
}

// Raises flags only and sets no modal result, which is why MemoKeyDown sets mrOk itself before
// calling it.
void TkxMemoDlg::OKBtnClick(TObject* /*Sender*/) {
  accepted_ = true;
  okClicked_ = true;
}

// Asks for confirmation when the memo was modified and the close does not come from OK. Yes drops
// the changes by closing with mrCancel; any other answer keeps the form open.
void TkxMemoDlg::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  CanClose = true;
  if (Memo->Modified() && !okClicked_) {
    int answer = MessageDlg(kx::kxIntl()->UserMessages()->Text("MemoChangesWarning"), mtConfirmation, mbYes | mbNo, 0);
    if (answer == mrYes) SetModalResult(mrCancel);
    else CanClose = false;
  }
  // Acceptance counts for one close attempt. If the field then refuses the text and the form is
  // shown again, a later Cancel must ask about the changes once more.
  okClicked_ = false;
}

// Applies the parked settings on the first show only. kxShowMemoDialog may show the same form
// again after a failed write, and a second pass would clear the modified mark, call OnInitDialog
// again and undo the user's resizing.
void TkxMemoDlg::FormShow(TObject* /*Sender*/) {
  if (shown_) return;
  shown_ = true;
  SetKeyPreview(true);
  Memo->Font().Assign(memoFont_.get());
  SetCaption(caption_);
  const RECT& b = bounds_;
  // Left and top both zero mean that only the size is set. If at least one is 1 or more, position
  // and size are both applied: 100 and 0 place the form at (100, 0). Other pairs, such as -5 and
  // 0, change neither.
  if (b.left == 0 && b.top == 0) {
    SetWidth(b.right - b.left);
    SetHeight(b.bottom - b.top);
  } else if (!(b.left < 1 && b.top < 1)) {
    SetBounds(b.left, b.top, b.right - b.left, b.bottom - b.top);
  }
  if (HasCaption(UserButton1) || HasCaption(UserButton2)) {
    UserButtonPanel->SetVisible(true);
    UserButtonPanel->SetTop(Memo->Top() + Memo->Height() + 2);
    UserButtonPanel->SetLeft(Memo->Left() - 1);
    // x is the right edge of the last button placed. With two buttons 75 wide, the first sits at
    // 10 to 85, the second at 100 to 175, and the panel becomes 185 wide. If only the second has a
    // caption, it starts at 15.
    int x = 0;
    if (HasCaption(UserButton1)) {
      UserButton1->SetVisible(true);
      UserButton1->SetLeft(x + 10);
      x = UserButton1->Left() + UserButton1->Width();
    }
    if (HasCaption(UserButton2)) {
      UserButton2->SetVisible(true);
      UserButton2->SetLeft(x + 15);
      x = UserButton2->Left() + UserButton2->Width();
    }
    UserButtonPanel->SetWidth(x + 10);
  }
  Font().SetStyle(kx::kxIntl()->DialogFontStyle());
  // dialog_ must be set before the call, because DoInitDialog passes it to the handler.
  if (memoDialog_) {
    memoDialog_->dialog_ = this;
    memoDialog_->DoInitDialog();
  }
  MakeChildWindows(this);
  // Cleared after OnInitDialog, so text that the handler puts in the memo does not count as the
  // user's change when the form closes.
  Memo->SetModified(false);
  Memo->OnChange = [this](TObject* s) { MemoChange(s); };
}

// Ctrl+Enter and F2 accept, whether or not the OK button is enabled; plain Enter is left to the
// memo. Escape cancels without raising okClicked_, so changed text still brings up the question in
// FormCloseQuery.
void TkxMemoDlg::MemoKeyDown(TObject* /*Sender*/, WORD& Key, TShiftState Shift) {
  if ((Key == VK_RETURN && (Shift & ssCtrl)) || Key == VK_F2) {
    SetModalResult(mrOk);
    OKBtnClick(this);
  } else if (Key == VK_ESCAPE) {
    SetModalResult(mrCancel);
  }
}

// Hands the form and its memo to the component's handler, which can thus read or alter the text
// while the dialog stays open. Without a component or a handler the click does nothing.
void TkxMemoDlg::UserButton1Click(TObject* /*Sender*/) {
  if (memoDialog_ && memoDialog_->OnUserButton1Click) memoDialog_->OnUserButton1Click(this, Memo);
}

void TkxMemoDlg::UserButton2Click(TObject* /*Sender*/) {
  if (memoDialog_ && memoDialog_->OnUserButton2Click) memoDialog_->OnUserButton2Click(this, Memo);
}

// Counterpart of kxShowMemoDialog, which disables OK on an editable form until something changes.
void TkxMemoDlg::MemoChange(TObject* /*Sender*/) { okButton_->SetEnabled(true); }

// ---- TkxMemoDialog

void TkxMemoDialog::DeclareProperties(TClassInfo& info) {
  using C = TkxMemoDialog;
  RegisterEnumNames("TkxMemoAttributes", {"mSizeable", "mWordWrap", "mGridShow", "mViewOnly", "mDisableDialog"});
  // The cast turns an object of any other class into null, which detaches the data source.
  PublishObjectProperty<C>(
      info, "DataSource", "TDataSource", [](const C& c) -> TObject* { return c.DataSource(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetDataSource(dynamic_cast<TDataSource*>(v)); }));
  PublishProperty<C>(
      info, "DataField", TTypeKind::tkString, "string", [](const C& c) { return c.DataField(); },
      [](C& c, const Variant& v) { c.SetDataField(v.AsString()); });
  PublishObjectProperty<C>(
      info, "Font", "TFont", [](const C& c) -> TObject* { return c.Font(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetFont(dynamic_cast<TFont*>(v)); }));
  // The set travels as an integer bit mask, and it counts as stored only when it differs from the
  // default.
  PublishProperty<C>(
      info, "MemoAttributes", TTypeKind::tkSet, "TkxMemoAttributes",
      [](const C& c) { return static_cast<int>(c.MemoAttributes()); },
      [](C& c, const Variant& v) { c.SetMemoAttributes(static_cast<TkxMemoAttributes>(v.AsInteger())); },
      std::function<bool(const C&)>([](const C& c) { return c.MemoAttributes() != kxDefaultMemoAttributes; }));
  PublishProperty<C>(
      info, "Caption", TTypeKind::tkString, "string", [](const C& c) { return c.Caption(); },
      [](C& c, const Variant& v) { c.SetCaption(v.AsString()); });
  PublishObjectProperty<C>(
      info, "Lines", "TStrings", [](const C& c) -> TObject* { return c.Lines(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetLines(dynamic_cast<TStrings*>(v)); }));
  PublishProperty<C>(
      info, "DlgLeft", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.DlgLeft(); },
      [](C& c, const Variant& v) { c.SetDlgLeft(v.AsInteger()); });
  PublishProperty<C>(
      info, "DlgTop", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.DlgTop(); },
      [](C& c, const Variant& v) { c.SetDlgTop(v.AsInteger()); });
  PublishProperty<C>(
      info, "DlgWidth", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.DlgWidth(); },
      [](C& c, const Variant& v) { c.SetDlgWidth(v.AsInteger()); });
  PublishProperty<C>(
      info, "DlgHeight", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.DlgHeight(); },
      [](C& c, const Variant& v) { c.SetDlgHeight(v.AsInteger()); });
  PublishEvent<C>(info, "OnInitDialog", "TkxOnInitMemoDlgEvent", &C::OnInitDialog);
  PublishEvent<C>(info, "OnCloseDialog", "TkxOnInitMemoDlgEvent", &C::OnCloseDialog);
  PublishEvent<C>(info, "OnUserButton1Click", "TkxMemoUserButtonEvent", &C::OnUserButton1Click);
  PublishEvent<C>(info, "OnUserButton2Click", "TkxMemoUserButtonEvent", &C::OnUserButton2Click);
  PublishProperty<C>(
      info, "UserButton1Caption", TTypeKind::tkString, "string", [](const C& c) { return c.UserButton1Caption(); },
      [](C& c, const Variant& v) { c.SetUserButton1Caption(v.AsString()); });
  PublishProperty<C>(
      info, "UserButton2Caption", TTypeKind::tkString, "string", [](const C& c) { return c.UserButton2Caption(); },
      [](C& c, const Variant& v) { c.SetUserButton2Caption(v.AsString()); });
}

TkxMemoDialog::TkxMemoDialog(TComponent* AOwner)
    : TComponent(AOwner),
      font_(std::make_unique<TFont>()),
      dataLink_(std::make_unique<TFieldDataLink>()),
      lines_(std::make_unique<TStringList>()) {}

TkxMemoDialog::~TkxMemoDialog() = default;

// Data source and field name are kept in the data link alone; the component has no copies that
// could drift from it.
TDataSource* TkxMemoDialog::DataSource() const { return dataLink_->DataSource(); }
void TkxMemoDialog::SetDataSource(TDataSource* v) { dataLink_->SetDataSource(v); }
std::string TkxMemoDialog::DataField() const { return dataLink_->FieldName(); }
void TkxMemoDialog::SetDataField(const std::string& v) { dataLink_->SetFieldName(v); }
// Copies the settings into the component's own font, so the caller keeps ownership of the one
// passed in.
void TkxMemoDialog::SetFont(TFont* v) { font_->Assign(v); }
void TkxMemoDialog::SetLines(TStrings* v) {
  // Lines() exposes this very list, so it can come back as the argument; it is then left
  // untouched.
  if (v != lines_.get()) lines_->Assign(v);
}

// dialog_ is set by FormShow and cleared just before the form is freed, so the handler receives a
// live form.
void TkxMemoDialog::DoInitDialog() {
  if (OnInitDialog) OnInitDialog(dialog_);
}

// Runs after each modal round and before the text is stored. A refused write therefore makes it
// fire again, whereas OnInitDialog fires once per form.
void TkxMemoDialog::DoCloseDialog() {
  if (OnCloseDialog) OnCloseDialog(dialog_);
}

// Returns true when the user accepted. With mViewOnly set the text cannot be edited and accepting
// stores nothing.
bool TkxMemoDialog::Execute() {
  return kxShowMemoDialog(Screen()->ActiveForm(), this,
                          (memoAttributes_ & mViewOnly) == 0);
}

// Loads the text, configures the form and repeats the modal round until the text is stored, the
// user cancels or a view-only form closes. Text comes from the field when data source, dataset and
// field name are all present, otherwise from the component's Lines. Dialog must not be null;
// ActiveForm may be.
bool kxShowMemoDialog(TCustomForm* ActiveForm, TkxMemoDialog* Dialog, bool EditAllowed) {
  auto* dlg = Create<TkxMemoDlg>(Application());
  // Runs on every way out, including an exception while the field is looked up. The component's
  // pointer is cleared first, so it never refers to a freed form.
  zel::ZScopeExit freeForm([&] {
    Dialog->dialog_ = nullptr;
    dlg->Free();
  });
  // An ordinary window could open behind an active form that stays on top, leaving the user
  // blocked by a dialog they cannot see.
  if (ActiveForm && ActiveForm->FormStyle() == fsStayOnTop) dlg->SetFormStyle(fsStayOnTop);
  TField* field = nullptr;
  TDataSource* source = Dialog->DataSource();
  if (source && source->DataSet() && !Dialog->DataField().empty()) {
    field = source->DataSet()->FieldByName(Dialog->DataField());
    if (ObjectAs<TBlobField>(field)) {
      // The memo holds the field's lines: the system's edit ends a line only at CR LF, so a
      // line that ends in a lone LF or CR gets CR LF.
      const std::string text = field->AsString();
      // Each character can grow to two at most, so double the length is enough. For "a\nb" the
      // buffer holds 6 characters, and the returned length trims it to the 4 of "a\r\nb".
      std::string lines(text.size() * 2, '\0');
      if (!text.empty()) lines.resize(size_t(kx::kxNormalizeLineBreaks(&lines[0], text.data(), int(text.size()))));
      dlg->Memo->Lines()->SetText(lines);
    } else {
      dlg->Memo->SetText(field->AsString());
      // Stops the user from typing more than the field's size; a size of 0 sets no limit.
      dlg->Memo->SetMaxLength(field->Size());
    }
    // A read-only field of any type is only shown: OK could not write it back.
    if (field->ReadOnly()) EditAllowed = false;
  } else {
    dlg->Memo->Lines()->Assign(Dialog->Lines());
  }
  const TkxMemoAttributes attributes = Dialog->MemoAttributes();
  dlg->Memo->SetWordWrap((attributes & mWordWrap) != 0);
  dlg->SetBorderStyle((attributes & mSizeable) ? bsSizeable : bsDialog);
  // Font, caption, component and bounds must be in place before ShowModal, since FormShow reads
  // them on the first show and not again.
  dlg->memoFont_->Assign(Dialog->Font());
  dlg->caption_ = Dialog->Caption();
  dlg->memoDialog_ = Dialog;
  // The read-only state also steers ResizeControls, which then places OK alone and does not make
  // Cancel visible again.
  if (!EditAllowed) {
    dlg->CancelButton()->SetVisible(false);
    dlg->Memo->SetReadOnly(true);
  }
  // Turns position and size into edges: 100, 50, 400 and 300 give {100, 50, 500, 350}. FormShow
  // subtracts them back.
  dlg->bounds_ = RECT{Dialog->DlgLeft(), Dialog->DlgTop(), Dialog->DlgLeft() + Dialog->DlgWidth(),
                      Dialog->DlgTop() + Dialog->DlgHeight()};
  // Matches the test in FormShow: only when a coordinate is at least 1 does the form give up its
  // own placement setting for explicit bounds.
  if (!(Dialog->DlgLeft() < 1 && Dialog->DlgTop() < 1)) dlg->SetPosition(poDefault);
  dlg->UserButton1->SetCaption(Dialog->UserButton1Caption());
  dlg->UserButton2->SetCaption(Dialog->UserButton2Caption());
  // OK wakes up with the first change. In view-only mode it stays enabled, because it is the
  // button that closes the form.
  if (EditAllowed) dlg->OKButton()->SetEnabled(false);
  for (;;) {
    const bool result = dlg->ShowModal() == mrOk;
    Dialog->DoCloseDialog();
    // Cancelling returns false. Accepting a view-only form returns true, but the storing below is
    // skipped.
    if (!result || !EditAllowed) return result;
    // An exception from Edit, from the assignment or from copying the lines leads to another round
    // with the same form. Its text and modified mark survive, because FormShow does nothing the
    // second time.
    try {
      if (field) {
        // The dataset must be in edit state before the field takes a value. The record is not
        // posted here, so saving or cancelling it remains with the application.
        field->DataSet()->Edit();
        field->SetAsString(dlg->Memo->Text());
      } else {
        Dialog->Lines()->Assign(dlg->Memo->Lines());
      }
      return true;
    } catch (...) {
      // The field refused the text: the application hears why, and the form comes back
      // with the user's text to mend, accept again or cancel.
      HandleApplicationException(dlg);
    }
  }
}

}  // namespace kxgrid
