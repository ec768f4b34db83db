#include "Kxmemo.h"

namespace kxgrid {

void TkxMemoDlg::DeclareProperties(vcl::TClassInfo& /*info*/) {}

TkxMemoDlg::TkxMemoDlg(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {}

TkxMemoDlg::~TkxMemoDlg() = default;

void TkxMemoDlg::ResizeControls(vcl::TObject* /*Sender*/) {}
void TkxMemoDlg::OKBtnClick(vcl::TObject* /*Sender*/) { accepted_ = okClicked_ = true; }
void TkxMemoDlg::FormCloseQuery(vcl::TObject* /*Sender*/, bool& CanClose) { CanClose = true; }
void TkxMemoDlg::FormShow(vcl::TObject* /*Sender*/) {}
void TkxMemoDlg::MemoKeyDown(vcl::TObject* /*Sender*/, WORD& /*Key*/, vcl::TShiftState /*Shift*/) {}
void TkxMemoDlg::UserButton1Click(vcl::TObject* /*Sender*/) {}
void TkxMemoDlg::UserButton2Click(vcl::TObject* /*Sender*/) {}
void TkxMemoDlg::MemoChange(vcl::TObject* /*Sender*/) {}

void TkxMemoDialog::DeclareProperties(vcl::TClassInfo& /*info*/) {}

TkxMemoDialog::TkxMemoDialog(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner),
      font_(std::make_unique<vcl::TFont>()),
      dataLink_(std::make_unique<vcl::TFieldDataLink>()),
      lines_(std::make_unique<vcl::TStringList>()) {}

TkxMemoDialog::~TkxMemoDialog() = default;

vcl::TDataSource* TkxMemoDialog::DataSource() const { return dataLink_->DataSource(); }
void TkxMemoDialog::SetDataSource(vcl::TDataSource* v) { dataLink_->SetDataSource(v); }
std::string TkxMemoDialog::DataField() const { return dataLink_->FieldName(); }
void TkxMemoDialog::SetDataField(const std::string& v) { dataLink_->SetFieldName(v); }
void TkxMemoDialog::SetFont(vcl::TFont* v) { font_->Assign(v); }
void TkxMemoDialog::SetLines(vcl::TStrings* v) {
  if (v != lines_.get()) lines_->Assign(v);
}

void TkxMemoDialog::DoInitDialog() {
  if (OnInitDialog) OnInitDialog(dialog_);
}
void TkxMemoDialog::DoCloseDialog() {
  if (OnCloseDialog) OnCloseDialog(dialog_);
}
bool TkxMemoDialog::Execute() { return false; }

bool kxShowMemoDialog(vcl::TCustomForm* /*ActiveForm*/, TkxMemoDialog* /*Dialog*/, bool /*EditAllowed*/) { return false; }

}  // namespace kxgrid
