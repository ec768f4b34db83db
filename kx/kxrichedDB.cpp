// The data-aware rich edit.
#include "kxriched.h"

namespace kx {

void TkxDBRichEdit::DeclareProperties(vcl::TClassInfo& /*info*/) {}

TkxDBRichEdit::TkxDBRichEdit(vcl::TComponent* AOwner) : TkxCustomRichEdit(AOwner) {
  // The link exists only once the base constructor has finished, so nothing that runs during base
  // construction may use it.
  dataLink_ = new vcl::TFieldDataLink();
  leftGap_ = 3;
  // The list belongs to the base class and is therefore filled in the body, not in an initializer
  // list. ExtraOption reads it by position: index 5 is a number, the other six are Booleans that
  // start false.
  extraOptions_ = {false, false, false, false, false, 0, false};
}

// The link goes first, before the base destructor runs, so nothing called from there may touch
// dataLink_.
TkxDBRichEdit::~TkxDBRichEdit() { delete dataLink_; }

// Field name and source live in the data link alone; the control keeps no copy that could fall out
// of step.
std::string TkxDBRichEdit::DataField() const { return dataLink_->FieldName(); }
void TkxDBRichEdit::SetDataField(const std::string& Value) { dataLink_->SetFieldName(Value); }
vcl::TDataSource* TkxDBRichEdit::DataSource() const { return dataLink_->DataSource(); }
void TkxDBRichEdit::SetDataSource(vcl::TDataSource* Value) { dataLink_->SetDataSource(Value); }
void TkxDBRichEdit::SetAutoDisplay(bool Value) { autoDisplay_ = Value; }
void TkxDBRichEdit::SetReadOnly(bool Value) { TkxCustomRichEdit::SetReadOnly(Value); }
// The result is null while the link is not bound to a field, so callers must test it.
vcl::TField* TkxDBRichEdit::GetField() { return dataLink_->Field(); }
bool TkxDBRichEdit::GetReadOnly() { return TkxCustomRichEdit::GetReadOnly(); }
void TkxDBRichEdit::EnsureEditing() {}
void TkxDBRichEdit::LoadMemo() {}
void TkxDBRichEdit::UpdateData(vcl::TObject* /*Sender*/) {}
// These overrides go to TkxCustomRichEdit, not past it to the vcl class, so that level's own
// handling is kept.
void TkxDBRichEdit::WndProc(vcl::TMessage& Message) { TkxCustomRichEdit::WndProc(Message); }
void TkxDBRichEdit::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TkxCustomRichEdit::Notification(AComponent, Operation);
}
void TkxDBRichEdit::Change() { TkxCustomRichEdit::Change(); }
void TkxDBRichEdit::KeyDown(WORD& Key, vcl::TShiftState Shift) { TkxCustomRichEdit::KeyDown(Key, Shift); }
void TkxDBRichEdit::KeyPress(char& Key) { TkxCustomRichEdit::KeyPress(Key); }
void TkxDBRichEdit::SetParent(vcl::TWinControl* AParent) { TkxCustomRichEdit::SetParent(AParent); }
void TkxDBRichEdit::DataChange(vcl::TObject* /*Sender*/) {}
void TkxDBRichEdit::EditingChange(vcl::TObject* /*Sender*/) {}

void kxDBRichEditEditCell(TkxDBRichEdit* /*Control*/, vcl::TField* /*Field*/, int /*Limit*/) {}
// The null test comes first, so a control without a field can pass its pointer straight in and
// gets false.
bool kxRichIsBlobField(const vcl::TField* Field) { return Field && Field->Is<vcl::TBlobField>(); }

}  // namespace kx
