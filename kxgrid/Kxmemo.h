// The memo dialog: TkxMemoDialog is the component a form places (or a grid makes for a memo
// cell); its Execute shows the modal form TkxMemoDlg with the text of a field or of its own
// Lines, and on OK writes the edited text back.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Buttons.h"
#include "Classes.h"
#include "Controls.h"
#include "DB.h"
#include "ExtCtrls.h"
#include "Graphics.h"

namespace vcl {
class TMemo;
class TPopupMenu;
}  // namespace vcl

namespace kxgrid {

enum TkxMemoAttribute : unsigned {
  mSizeable = 1u << 0,
  mWordWrap = 1u << 1,
  mGridShow = 1u << 2,
  mViewOnly = 1u << 3,
  mDisableDialog = 1u << 4,
};
using TkxMemoAttributes = unsigned;
constexpr TkxMemoAttributes kxDefaultMemoAttributes = mSizeable | mWordWrap;

class TkxMemoDlg;
class TkxMemoDialog;

using TkxMemoUserButtonEvent = std::function<void(TkxMemoDlg* Dialog, vcl::TMemo* Memo)>;
using TkxOnInitMemoDlgEvent = std::function<void(TkxMemoDlg* Dialog)>;

// The dialog's form; its layout is the form resource "TKXMEMODLG".
class TkxMemoDlg : public vcl::TForm {
  VCL_CLASS_PROPS(TkxMemoDlg, vcl::TForm)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  explicit TkxMemoDlg(vcl::TComponent* AOwner = nullptr);
  ~TkxMemoDlg() override;

  // Published fields, filled from the form resource.
  vcl::TMemo* Memo = nullptr;
  vcl::TCustomPanel* UserButtonPanel = nullptr;
  vcl::TButton* UserButton1 = nullptr;
  vcl::TButton* UserButton2 = nullptr;
  vcl::TPopupMenu* PopupMenu1 = nullptr;

  // Made by the constructor: OK (tab order 1) and Cancel (tab order 2).
  vcl::TButton* OKButton() const { return okButton_; }
  vcl::TButton* CancelButton() const { return cancelButton_; }
  bool Accepted() const { return accepted_; }
  TkxMemoDialog* MemoDialog() const { return memoDialog_; }

  // Handlers named by the form resource.
  void ResizeControls(vcl::TObject* Sender);
  void OKBtnClick(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void FormShow(vcl::TObject* Sender);
  void MemoKeyDown(vcl::TObject* Sender, WORD& Key, vcl::TShiftState Shift);
  void UserButton1Click(vcl::TObject* Sender);
  void UserButton2Click(vcl::TObject* Sender);
  void MemoChange(vcl::TObject* Sender);

  bool BindMethod(const std::string& methodName, const std::string& eventType, void* event) override;

 protected:
  // The Escape character goes no further (the form sees the memo's characters first).
  void KeyPress(char& Key) override;

 private:
  friend bool kxShowMemoDialog(vcl::TCustomForm* ActiveForm, TkxMemoDialog* Dialog, bool EditAllowed);
  bool okClicked_ = false;
  RECT bounds_{};
  bool shown_ = false;
  bool accepted_ = false;
  std::unique_ptr<vcl::TFont> memoFont_;
  std::string caption_;
  TkxMemoDialog* memoDialog_ = nullptr;
  vcl::TButton* okButton_ = nullptr;
  vcl::TButton* cancelButton_ = nullptr;
};

class TkxMemoDialog : public vcl::TComponent {
  VCL_CLASS_PROPS(TkxMemoDialog, vcl::TComponent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  explicit TkxMemoDialog(vcl::TComponent* AOwner = nullptr);
  ~TkxMemoDialog() override;

  vcl::TDataSource* DataSource() const;
  void SetDataSource(vcl::TDataSource* v);
  std::string DataField() const;
  void SetDataField(const std::string& v);
  vcl::TFont* Font() const { return font_.get(); }
  void SetFont(vcl::TFont* v);
  TkxMemoAttributes MemoAttributes() const { return memoAttributes_; }
  void SetMemoAttributes(TkxMemoAttributes v) { memoAttributes_ = v; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  vcl::TStringList* Lines() const { return lines_.get(); }
  void SetLines(vcl::TStrings* v);
  int DlgLeft() const { return dlgLeft_; }
  void SetDlgLeft(int v) { dlgLeft_ = v; }
  int DlgTop() const { return dlgTop_; }
  void SetDlgTop(int v) { dlgTop_ = v; }
  int DlgWidth() const { return dlgWidth_; }
  void SetDlgWidth(int v) { dlgWidth_ = v; }
  int DlgHeight() const { return dlgHeight_; }
  void SetDlgHeight(int v) { dlgHeight_ = v; }
  const std::string& UserButton1Caption() const { return userButton1Caption_; }
  void SetUserButton1Caption(const std::string& v) { userButton1Caption_ = v; }
  const std::string& UserButton2Caption() const { return userButton2Caption_; }
  void SetUserButton2Caption(const std::string& v) { userButton2Caption_ = v; }
  // The form while Execute runs (else null).
  TkxMemoDlg* Dialog() const { return dialog_; }

  TkxMemoUserButtonEvent OnUserButton1Click;
  TkxMemoUserButtonEvent OnUserButton2Click;
  TkxOnInitMemoDlgEvent OnInitDialog;
  TkxOnInitMemoDlgEvent OnCloseDialog;

  virtual void DoInitDialog();
  virtual void DoCloseDialog();
  // Shows the dialog modally; true when it was closed with OK.
  virtual bool Execute();

 private:
  friend class TkxMemoDlg;
  friend bool kxShowMemoDialog(vcl::TCustomForm* ActiveForm, TkxMemoDialog* Dialog, bool EditAllowed);
  std::unique_ptr<vcl::TFont> font_;
  std::unique_ptr<vcl::TFieldDataLink> dataLink_;
  TkxMemoAttributes memoAttributes_ = kxDefaultMemoAttributes;
  std::string caption_;
  int dlgLeft_ = 0;
  int dlgTop_ = 0;
  int dlgWidth_ = 561;
  int dlgHeight_ = 396;
  std::string userButton1Caption_;
  std::string userButton2Caption_;
  std::unique_ptr<vcl::TStringList> lines_;
  TkxMemoDlg* dialog_ = nullptr;
};

// Makes, fills and shows the dialog's form for Dialog; true when it was closed with OK.
bool kxShowMemoDialog(vcl::TCustomForm* ActiveForm, TkxMemoDialog* Dialog, bool EditAllowed);

}  // namespace kxgrid
