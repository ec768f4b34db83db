// The texts and options object of the data-aware set: every caption, hint and message of the
// set and a few process-wide options. One global instance, made on first use, is read by the
// controls and datasets whenever they need a text; an instance placed on a form copies itself
// into the global one while it is connected.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Buttons.h"
#include "Components.h"
#include "DBFields.h"
#include "TypInfo.h"

namespace kx {

// The text holders, in the order of the table of texts.
enum kxIntlHolder : int {
  kxhNavigator, kxhNavigatorHints, kxhSearchDialog, kxhLocateDialog, kxhMonthCalendar,
  kxhUserMessages, kxhFilterDialog, kxhRichEdit, kxhRichMenu, kxhRichPopup,
  kxhRichParagraph, kxhRichTab, kxhCount
};

// One row of the table that drives the holders' construction, their published properties
// and the copy into the global instance.
struct kxIntlTextEntry {
  kxIntlHolder holder;
  const char* property;
  const char* text;  // the default
};
const std::vector<kxIntlTextEntry>& kxIntlTextTable();

// A holder of texts: one published text property per table row of its kind.
class TkxIntlTexts : public vcl::TPersistent {
  VCL_CLASS(TkxIntlTexts, vcl::TPersistent)
 public:
  explicit TkxIntlTexts(kxIntlHolder holder);
  kxIntlHolder Holder() const { return holder_; }
  // By property name (without case); an unknown name reads empty and writes nothing.
  std::string Text(const std::string& property) const;
  void SetText(const std::string& property, const std::string& value);
  // Copies the texts (and the nested holders' texts) of another holder of the same kind.
  virtual void CopyTexts(const TkxIntlTexts& from);

 protected:
  // Publishes the holder's rows of the table as text properties.
  static void PublishRows(vcl::TClassInfo& info, kxIntlHolder holder);

 private:
  int IndexOf(const std::string& property) const;
  kxIntlHolder holder_;
  std::vector<int> rows_;  // rows of the table
  std::vector<std::string> texts_;
};

#define KX_INTL_HOLDER(Self, Holder)                                      \
  class Self : public TkxIntlTexts {                                      \
    VCL_CLASS_PROPS(Self, TkxIntlTexts)                                   \
   public:                                                                \
    Self() : TkxIntlTexts(Holder) {}                                      \
    static void DeclareProperties(vcl::TClassInfo& info) { PublishRows(info, Holder); } \
  };

KX_INTL_HOLDER(TkxDBNavigatorIntlHints, kxhNavigatorHints)
KX_INTL_HOLDER(TkxSearchDialogIntl, kxhSearchDialog)
KX_INTL_HOLDER(TkxLocateDialogIntl, kxhLocateDialog)
KX_INTL_HOLDER(TkxMonthCalendarIntl, kxhMonthCalendar)
KX_INTL_HOLDER(TkxUserMessagesIntl, kxhUserMessages)
KX_INTL_HOLDER(TkxFilterDialogIntl, kxhFilterDialog)
KX_INTL_HOLDER(TkxRichEditMenuLabels, kxhRichMenu)
KX_INTL_HOLDER(TkxRichEditPopupMenuLabels, kxhRichPopup)

// Texts plus a help context (the rich-text editor's paragraph and tab dialogs).
class TkxIntlDialogTexts : public TkxIntlTexts {
  VCL_CLASS_PROPS(TkxIntlDialogTexts, TkxIntlTexts)
 public:
  using TkxIntlTexts::TkxIntlTexts;
  static void DeclareProperties(vcl::TClassInfo& info);
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int v) { helpContext_ = v; }
  void CopyTexts(const TkxIntlTexts& from) override;

 private:
  int helpContext_ = 0;
};

#define KX_INTL_DIALOG(Self, Holder)                                      \
  class Self : public TkxIntlDialogTexts {                                \
    VCL_CLASS_PROPS(Self, TkxIntlDialogTexts)                             \
   public:                                                                \
    Self() : TkxIntlDialogTexts(Holder) {}                                \
    static void DeclareProperties(vcl::TClassInfo& info) { PublishRows(info, Holder); } \
  };

KX_INTL_DIALOG(TkxRichEditParagraphDlg, kxhRichParagraph)
KX_INTL_DIALOG(TkxRichEditTabDlg, kxhRichTab)

class TkxADOIntl : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxADOIntl, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  bool UseLocateWhenFindingValue() const { return useLocate_; }
  void SetUseLocateWhenFindingValue(bool v) { useLocate_ = v; }

 private:
  bool useLocate_ = true;
};

class TkxDBNavigatorIntl : public TkxIntlTexts {
  VCL_CLASS_PROPS(TkxDBNavigatorIntl, TkxIntlTexts)
 public:
  TkxDBNavigatorIntl();
  ~TkxDBNavigatorIntl() override;
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxDBNavigatorIntlHints* Hints() const { return hints_; }
  void CopyTexts(const TkxIntlTexts& from) override;

 private:
  TkxDBNavigatorIntlHints* hints_;
};

class TkxDBRichEditIntl : public TkxIntlTexts {
  VCL_CLASS_PROPS(TkxDBRichEditIntl, TkxIntlTexts)
 public:
  TkxDBRichEditIntl();
  ~TkxDBRichEditIntl() override;
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxRichEditMenuLabels* MenuLabels() const { return menu_; }
  TkxRichEditPopupMenuLabels* PopupMenuLabels() const { return popup_; }
  TkxRichEditParagraphDlg* ParagraphDialog() const { return paragraph_; }
  TkxRichEditTabDlg* TabDialog() const { return tab_; }
  void CopyTexts(const TkxIntlTexts& from) override;

 private:
  TkxRichEditMenuLabels* menu_;
  TkxRichEditPopupMenuLabels* popup_;
  TkxRichEditParagraphDlg* paragraph_;
  TkxRichEditTabDlg* tab_;
};

enum TkxCheckBoxInGridStyle : int { cbStyleAuto, cbStyleCheckmark, cbStyleXmark };

using kxFontStyles = vcl::TFontStyles;

// (Sender, Field, var Msg, var DoDefault): lets the application handle picture-mask errors.
using TkxPictureValidationError =
    std::function<void(vcl::TObject* Sender, vcl::TField* Field, std::string& Msg, bool& DoDefault)>;

class TkxIntl : public vcl::TComponent {
  VCL_CLASS_PROPS(TkxIntl, vcl::TComponent)
 public:
  explicit TkxIntl(vcl::TComponent* AOwner);
  ~TkxIntl() override;
  static void DeclareProperties(vcl::TClassInfo& info);

  void Loaded() override;

  TkxADOIntl* ADO() const { return ado_; }
  TkxDBNavigatorIntl* Navigator() const { return navigator_; }
  TkxSearchDialogIntl* SearchDialog() const { return search_; }
  TkxLocateDialogIntl* LocateDialog() const { return locate_; }
  TkxMonthCalendarIntl* MonthCalendar() const { return calendar_; }
  TkxUserMessagesIntl* UserMessages() const { return messages_; }
  TkxFilterDialogIntl* FilterDialog() const { return filter_; }
  TkxDBRichEditIntl* RichEdit() const { return richEdit_; }

  bool OKCancelBitmapped() const { return okCancelBitmapped_; }
  void SetOKCancelBitmapped(bool v) { okCancelBitmapped_ = v; }
  kxFontStyles DialogFontStyle() const { return dialogFontStyle_; }
  void SetDialogFontStyle(kxFontStyles v) { dialogFontStyle_ = v; }
  const std::string& BtnOKCaption() const { return btnOK_; }
  void SetBtnOKCaption(const std::string& v) { btnOK_ = v; }
  const std::string& BtnCancelCaption() const { return btnCancel_; }
  void SetBtnCancelCaption(const std::string& v) { btnCancel_ = v; }
  bool Connected() const { return connected_; }
  void SetConnected(bool v);
  std::string VersionKexaform() const { return "2000.14"; }
  void SetVersionKexaform(const std::string&) {}
  const std::string& IniFileName() const { return iniFileName_; }
  void SetIniFileName(const std::string& v) { iniFileName_ = v; }
  TkxCheckBoxInGridStyle CheckBoxInGridStyle() const { return checkBoxStyle_; }
  void SetCheckBoxInGridStyle(TkxCheckBoxInGridStyle v);
  bool UseLocateMethodForSearch() const { return useLocateForSearch_; }
  void SetUseLocateMethodForSearch(bool v) { useLocateForSearch_ = v; }
  int DefaultEpochYear() const { return defaultEpochYear_; }
  void SetDefaultEpochYear(int v) { defaultEpochYear_ = v; }
  int FilterMemoSize() const { return filterMemoSize_; }
  void SetFilterMemoSize(int v) { filterMemoSize_ = v; }
  TkxPictureValidationError OnValidationErrorUsingMask;

  // The picture-mask error report: beeps and raises EInvalidOperation unless the
  // application's handler clears DoDefault.
  virtual void kxRaisePictureError(vcl::TObject* Sender, vcl::TField* Field);

 private:
  TkxADOIntl* ado_;
  TkxDBNavigatorIntl* navigator_;
  TkxSearchDialogIntl* search_;
  TkxLocateDialogIntl* locate_;
  TkxMonthCalendarIntl* calendar_;
  bool okCancelBitmapped_ = true;
  kxFontStyles dialogFontStyle_ = 0;
  std::string btnOK_ = "&OK";
  std::string btnCancel_ = "Cancel";
  bool connected_ = false;
  TkxUserMessagesIntl* messages_;
  TkxFilterDialogIntl* filter_;
  TkxDBRichEditIntl* richEdit_;
  std::string iniFileName_;
  TkxCheckBoxInGridStyle checkBoxStyle_ = cbStyleAuto;
  bool useLocateForSearch_ = true;
  int defaultEpochYear_ = 1950;
  int filterMemoSize_ = 65536;
};

// The global instance, made on first use with Application as its owner.
TkxIntl* kxIntl();
// The global instance when it exists, else null.
TkxIntl* kxIntlIfMade();
// Copies a placed instance into the global one (nothing when Placed is the global one).
void kxSyncGlobalIntl(TkxIntl* Placed);
int kxIntlFilterMemoSize();
// A dialog button owned and parented by AOwner, invisible, styled by the global options:
// a TBitBtn when OKCancelBitmapped, else a TButton; sizes scaled to the screen.
vcl::TButton* kxCreateDialogButton(vcl::TWinControl* AOwner, vcl::TBitBtnKind Kind);
// Frees the global instance (unit end).
void kxFreeGlobalIntl();

}  // namespace kx
