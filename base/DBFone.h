// A phone number kept in one string field, edited as three masked edits side by side:
// area code, prefix and line number. A field of 12 characters holds 4 + 4 + 4, one of 13
// holds 4 + 5 + 4 (a five-digit prefix); fields of other sizes show only the area code
// and are never written.
#pragma once
#include <string>

#include "DB.h"
#include "ExtCtrls.h"
#include "Mask.h"

namespace base {

class TDBFone : public vcl::TCustomPanel {
  VCL_CLASS_PROPS(TDBFone, vcl::TCustomPanel)
 public:
  // 117 x 25, no outer bevel, no caption, font Arial (the edits follow the panel's font).
  explicit TDBFone(vcl::TComponent* owner = nullptr);
  ~TDBFone() override;
  static void DeclareProperties(vcl::TClassInfo& info);

  std::string DataField() const { return dataLink_->FieldName(); }
  void SetDataField(const std::string& name) { dataLink_->SetFieldName(name); }
  vcl::TDataSource* DataSource() const { return dataLink_->DataSource(); }
  void SetDataSource(vcl::TDataSource* source);
  bool ReadOnly() const { return area_->ReadOnly(); }
  void SetReadOnly(bool value);
  vcl::TColor Color() const override { return area_->Color(); }
  void SetColor(vcl::TColor value) override;
  void SetEnabled(bool value) override;
  void Loaded() override;

  vcl::TFieldDataLink* DataLink() const { return dataLink_; }
  vcl::TCustomMaskEdit* AreaEdit() const { return area_; }
  vcl::TCustomMaskEdit* PrefixEdit() const { return prefix_; }
  vcl::TCustomMaskEdit* NumberEdit() const { return number_; }

 protected:
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;
  void Resize() override;
  void CreateWnd() override;
  void DoExit() override;
  void MouseDown(int x, int y) override;

 private:
  void LayoutEdits();
  bool Editable();
  void DataChange();
  void UpdateData();
  void EditKeyDown(WORD& key, vcl::TShiftState shift);
  void EditKeyPress(char& key);

  vcl::TFieldDataLink* dataLink_;
  vcl::TCustomMaskEdit* area_ = nullptr;
  vcl::TCustomMaskEdit* prefix_ = nullptr;
  vcl::TCustomMaskEdit* number_ = nullptr;
  bool loading_ = false;
};

namespace msg {
extern const char* const kFoneSaveError;  // "Ocorreu um erro tentando salvar Fone no campo especificado!"
}  // namespace msg

}  // namespace base
