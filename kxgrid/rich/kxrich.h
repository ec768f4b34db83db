// The rich-text editor form: the modal full-window editor that a rich edit opens on a copy of
// its own text. Its layout (bars, bevels, buttons, combo boxes, status bar) is the form
// resource "TKXRICHEDITFORM"; the menus are made from the tables in kxrich.cpp. The opener
// (TkxCustomRichEdit::kxRichEditOpenEditor) gives it the editing rich edit and the source
// control, shows it modally and copies the text back when it ends with mrOk.
#pragma once
#include <string>

#include "ExtCtrls.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "Menus.h"
#include "PrintDialogs.h"
#include "StatusBars.h"
#include "kxriched.h"

namespace kx {

class TkxDBComboBox;

class TkxRichEditForm : public vcl::TForm {
  VCL_CLASS(TkxRichEditForm, vcl::TForm)
 public:
  explicit TkxRichEditForm(vcl::TComponent* AOwner = nullptr);
  ~TkxRichEditForm() override;

  // The control whose text is edited (not owned).
  TkxCustomRichEdit* Source() const { return source_; }
  void SetSource(TkxCustomRichEdit* Source) { source_ = Source; }
  // The editing rich edit (owned by the form).
  TkxCustomRichEdit* RichEdit1() const { return richEdit1_; }
  void SetRichEdit1(TkxCustomRichEdit* RichEdit) { richEdit1_ = RichEdit; }
  // The ruler above the rich edit, when the opener made one (not owned).
  vcl::TWinControl* Ruler() const { return ruler_; }
  void SetRuler(vcl::TWinControl* Ruler) { ruler_ = Ruler; }

  // The named parts of the form (menu items, buttons, bars, dialogs); null for other names.
  vcl::TComponent* Part(const std::string& Name) const { return FindComponent(Name); }
  vcl::TSpeedButton* Button(const std::string& Name) const;
  vcl::TMenuItem* MenuItem(const std::string& Name) const;
  vcl::TStatusBar* StatusBar() const { return statusBar_; }
  TkxDBComboBox* FontNameCombo() const { return fontNameCombo_; }
  TkxDBComboBox* FontSizeCombo() const { return fontSizeCombo_; }
  vcl::TOpenDialog* OpenDialog1() const { return openDialog1_; }
  vcl::TSaveDialog* SaveDialog1() const { return saveDialog1_; }
  vcl::TPrintDialog* PrintDialog1() const { return printDialog1_; }

  // Runs the handler of that published name (a button's or menu item's OnClick, a form
  // event with Sender only); false when no handler has that name.
  bool RunHandler(const std::string& Name);

  // The published handlers.
  void RichEdit1SelectionChange(vcl::TObject* Sender);
  void FormCreate(vcl::TObject* Sender);
  void FormDestroy(vcl::TObject* Sender);
  void FormShow(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void FormKeyPress(vcl::TObject* Sender, char& Key);
  void FormKeyUp(vcl::TObject* Sender, WORD& Key, vcl::TShiftState Shift);
  void FormResize(vcl::TObject* Sender);
  void FontNameComboDropDown(vcl::TObject* Sender);
  void FontNameComboCloseUp(TkxDBComboBox* Sender, bool Select);
  void FontSizeComboCloseUp(TkxDBComboBox* Sender, bool Select);
  void BoldButtonMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void ColorButtonClick(vcl::TObject* Sender);
  void HighlightButtonClick(vcl::TObject* Sender);
  void NewButtonClick(vcl::TObject* Sender);
  void Load1Click(vcl::TObject* Sender);
  void SaveAs1Click(vcl::TObject* Sender);
  void SaveExit1Click(vcl::TObject* Sender);
  void Print1Click(vcl::TObject* Sender);
  void PageSetup1Click(vcl::TObject* Sender);
  void Exit1Click(vcl::TObject* Sender);
  void Edit1Click(vcl::TObject* Sender);
  void Undo1Click(vcl::TObject* Sender);
  void Redo1Click(vcl::TObject* Sender);
  void Cut1Click(vcl::TObject* Sender);
  void Copy1Click(vcl::TObject* Sender);
  void Paste1Click(vcl::TObject* Sender);
  void Clear1Click(vcl::TObject* Sender);
  void SelectAll1Click(vcl::TObject* Sender);
  void Find1Click(vcl::TObject* Sender);
  void FindNext1Click(vcl::TObject* Sender);
  void Replace1Click(vcl::TObject* Sender);
  void Toolbar1Click(vcl::TObject* Sender);
  void FormatBar1Click(vcl::TObject* Sender);
  void StatusBar1Click(vcl::TObject* Sender);
  void Ruler1Click(vcl::TObject* Sender);
  void InsertObject1Click(vcl::TObject* Sender);
  void Font1Click(vcl::TObject* Sender);
  void BulletStyle1Click(vcl::TObject* Sender);
  void Paragraph1Click(vcl::TObject* Sender);
  void Tabs1Click(vcl::TObject* Sender);
  void Spelling1Click(vcl::TObject* Sender);
  void BoldButtonClick(vcl::TObject* Sender);
  void ItalicButtonClick(vcl::TObject* Sender);
  void UnderlineButtonClick(vcl::TObject* Sender);
  void BulletButtonClick(vcl::TObject* Sender);
  void LeftButtonClick(vcl::TObject* Sender);
  void CenterButtonClick(vcl::TObject* Sender);
  void RightButtonClick(vcl::TObject* Sender);

  // The buttons, menu items and font boxes follow the selection (see the .cpp).
  void UpdateControlState();
  // The CAP and NUM panels follow the keyboard's lock keys.
  void UpdateStatusKeys();

  bool BindMethod(const std::string& methodName, const std::string& eventType, void* event) override;
  int ShowModal() override;

 protected:
  // A command of a menu (the colour menu's included) clicks its item; the colour menu's
  // items are measured and drawn here.
  void WndProc(vcl::TMessage& message) override;

 private:
  void MakeMenus();
  void ApplyOptions();
  void ApplyTexts(bool hints);
  void ShowBar(vcl::TControl* bar, vcl::TControl* bevel, vcl::TMenuItem* item, bool show);
  void StyleCommand(int effect);
  void AlignCommand(vcl::TAlignment Alignment);
  void Refresh();
  bool ReadOnlyEditor() const;
  // The colour menu's items: owner-drawn, each with its colour's swatch.
  void MakeColorItemsOwnerDrawn();
  vcl::TMenuItem* ColorItem(ULONG_PTR itemData) const;
  void SelectMenuFont();
  void MeasureColorItem(MEASUREITEMSTRUCT& measure);
  void DrawColorItem(const DRAWITEMSTRUCT& draw);

  bool styleButtonDown_ = false;  // the style button's Down when the mouse or the key came
  vcl::TNotifyEvent savedOnHint_;
  bool onHintSaved_ = false;
  vcl::TCanvas* ownerDrawCanvas_ = nullptr;  // the colour menu's measuring and drawing
  vcl::TWinControl* userParent1_ = nullptr;
  vcl::TWinControl* userParent2_ = nullptr;
  TkxCustomRichEdit* source_ = nullptr;
  TkxCustomRichEdit* richEdit1_ = nullptr;
  vcl::TWinControl* ruler_ = nullptr;

  vcl::TStatusBar* statusBar_ = nullptr;
  TkxDBComboBox* fontNameCombo_ = nullptr;
  TkxDBComboBox* fontSizeCombo_ = nullptr;
  vcl::TMainMenu* mainMenu1_ = nullptr;
  vcl::TPopupMenu* popupMenu1_ = nullptr;
  vcl::TOpenDialog* openDialog1_ = nullptr;
  vcl::TSaveDialog* saveDialog1_ = nullptr;
  vcl::TPrintDialog* printDialog1_ = nullptr;
};

}  // namespace kx
