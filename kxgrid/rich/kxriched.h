// The set's rich-text edit: TkxCustomRichEdit (the system's version-2 rich-edit window with
// link detection, measurement units and print margins, an edit frame, the form-file values
// "RichEditVersion" and "Data", keys shared with a parent grid, its own popup menu, find and
// replace, font and paragraph formatting and the full editor form) and TkxDBRichEdit, the
// published, data-aware face.
//
// The code is split by concern:
//   kxriched.cpp          the window: class, creation, formatting rectangle, form-file values,
//                         messages, links, mouse and keys
//   kxrichedStrings.cpp   Lines, the memory stream, streaming in and out, copies, temp files
//   kxrichedCommands.cpp  popup menu, find and replace, font and paragraph formatting,
//                         measurement conversions, the editor form
//   kxrichedOle.cpp       embedded objects: insert, popup verbs, the advise sink, the data
//                         object (the OLE callback is kxricholecallback.*)
//   kxrichedDB.cpp        TkxDBRichEdit
#pragma once
#include <windows.h>
#include <richedit.h>
#include <richole.h>
#include <oleidl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ComObj.h"
#include "Controls.h"
#include "DB.h"
#include "FindDialogs.h"
#include "Graphics.h"
#include "HintCtrls.h"
#include "Menus.h"
#include "RichEdit.h"
#include "Streams.h"
#include "TypInfo.h"
#include "Variants.h"
#include "kxframe.h"

namespace kx {

class TkxCustomRichEdit;
class TRichEditOleCallback;

// Windows' rich-edit and OLE records keep the product's layout.
#if !defined(_WIN64)
static_assert(sizeof(CHARFORMATA) == 60, "CHARFORMAT");
static_assert(sizeof(CHARFORMAT2A) == 84, "CHARFORMAT2A");
static_assert(sizeof(PARAFORMAT) == 156, "PARAFORMAT");
static_assert(sizeof(PARAFORMAT2) == 188, "PARAFORMAT2");
static_assert(sizeof(REOBJECT) == 56, "REOBJECT");
#endif

// ---- options ----

enum TkxRichEditOption {
  reoShowLoad, reoShowSaveAs, reoShowSaveExit, reoShowPrint, reoShowPageSetup, reoShowFormatBar,
  reoShowToolBar, reoShowStatusBar, reoShowHints, reoShowRuler, reoShowInsertObject, reoCloseOnEscape,
  reoFlatButtons, reoShowSpellCheck, reoShowMainMenuIcons
};
// A 16-bit set: bit n is element n.
using TkxRichEditOptions = uint16_t;

enum TkxRichEditPopupOption {
  rpoPopupEdit, rpoPopupCut, rpoPopupCopy, rpoPopupPaste, rpoPopupBold, rpoPopupItalic, rpoPopupUnderline,
  rpoPopupFont, rpoPopupBullet, rpoPopupParagraph, rpoPopupTabs, rpoPopupFind, rpoPopupReplace,
  rpoPopupInsertObject, rpoPopupMSWordSpellCheck
};
using TkxRichEditPopupOptions = uint16_t;

enum TkxRichEditOleOption { reoAdjustPopupMenu, reoDisableOLE };
using TkxRichEditOleOptions = uint8_t;

// The bit of a set element.
constexpr unsigned kxBit(int element) { return 1u << element; }

enum TkxMeasurementUnits { muInches, muCentimeters };
enum TkxRichEditWidth { rewWindowSize, rewPrinterSize };

constexpr TkxRichEditOptions kxDefaultEditorOptions = 0x7FFC;
constexpr TkxRichEditPopupOptions kxDefaultPopupOptions = 0x7F8F;
// What a read-only control's popup can show: Edit (as View), Cut, Copy, Paste, Find.
constexpr TkxRichEditPopupOptions kxReadOnlyPopupMask = 0x880F;

// ---- events ----

using TkxURLOpenEvent = std::function<void(TkxCustomRichEdit* Sender, const std::string& URLLink, bool& UseDefault)>;
using TkxOnRichEditDlgEvent = std::function<void(vcl::TCustomForm* Form)>;
using TkxRTFNotifyEvent = std::function<void(vcl::TCustomForm* Form, TkxCustomRichEdit* RichEdit, bool& DoDefault)>;

// ---- persistent parts ----

// Print margins, in the owning control's measurement units; 1.0 on each side.
class TkxPrintMargins : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxPrintMargins, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  explicit TkxPrintMargins(vcl::TComponent* AOwner = nullptr) : owner_(AOwner) {}
  double Top() const { return top_; }
  void SetTop(double v) { top_ = v; }
  double Bottom() const { return bottom_; }
  void SetBottom(double v) { bottom_ = v; }
  double Left() const { return left_; }
  void SetLeft(double v) { left_ = v; }
  double Right() const { return right_; }
  void SetRight(double v) { right_ = v; }
  vcl::TComponent* Owner() const { return owner_; }
  // Copies the four values of another TkxPrintMargins; other sources are ignored.
  void Assign(const vcl::TPersistent* Source) override;

 private:
  vcl::TComponent* owner_;
  double top_ = 1.0, bottom_ = 1.0, left_ = 1.0, right_ = 1.0;
};

// Where the editor form opens; values of 0 leave the form's own.
class TkxFormPosition : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxFormPosition, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  int Left = 0, Top = 0, Width = 0, Height = 0;
  void Assign(const vcl::TPersistent* Source) override;
};

// ---- Lines and streams (kxrichedStrings.cpp) ----

// A memory stream that grows in steps of 128 KiB.
class TkxRichMemoryStream : public vcl::TMemoryStream {
  VCL_CLASS(TkxRichMemoryStream, vcl::TMemoryStream)
 public:
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t Size) override;
  // The capacity reserved now (a multiple of 131072, or 0).
  int64_t Capacity() const;

 protected:
  // Rounds a positive capacity up to a multiple of 131072 and reserves it; 0 frees the
  // memory. A failed allocation raises EStreamError.
  virtual void Realloc(int64_t& NewCapacity);

 private:
  int64_t capacity_ = 0;
};

// The control's Lines: text-level calls go to the window, file and stream calls to the
// class library's rich-edit strings of the control (RTF unless PlainText).
class TkxRichEditStrings : public vcl::TStrings {
  VCL_CLASS(TkxRichEditStrings, vcl::TStrings)
 public:
  explicit TkxRichEditStrings(TkxCustomRichEdit* RichEdit) : richEdit_(RichEdit) {}
  TkxCustomRichEdit* RichEdit() const { return richEdit_; }

  int Count() const override;
  std::string Get(int Index) const override;
  void Put(int Index, const std::string& S) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  void SetText(const std::string& Text) override;
  // The control's OnSelectionChange is detached while the lines are added (also those
  // that Assign adds).
  using vcl::TStrings::AddStrings;
  void AddStrings(const vcl::TStrings& List) override;
  void LoadFromStream(vcl::TStream& Stream) override;
  void SaveToStream(vcl::TStream& Stream) const override;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

 protected:
  void SetUpdateState(bool Updating) override;

 private:
  TkxCustomRichEdit* richEdit_;
};

// Allows every change of protected text while content is loaded.
class TRichProtectClass : public vcl::TObject {
  VCL_CLASS(TRichProtectClass, vcl::TObject)
 public:
  void ProtectChange(vcl::TObject* Sender, int StartPos, int EndPos, bool& AllowChange);
  // The handler, bound to this object.
  vcl::TRichEditProtectChange Handler();
};

// ---- the control ----

class TkxCustomRichEdit : public vcl::TCustomRichEdit {
  VCL_CLASS(TkxCustomRichEdit, vcl::TCustomRichEdit)
 public:
  explicit TkxCustomRichEdit(vcl::TComponent* AOwner = nullptr);
  ~TkxCustomRichEdit() override;

  // ---- properties (published by TkxDBRichEdit) ----
  TkxRichEditOptions EditorOptions() const { return editorOptions_; }
  void SetEditorOptions(TkxRichEditOptions v) { editorOptions_ = v; }
  TkxRichEditPopupOptions PopupOptions() const { return popupOptions_; }
  void SetPopupOptions(TkxRichEditPopupOptions v) { popupOptions_ = v; }
  TkxRichEditOleOptions OleOptions() const { return oleOptions_; }
  // Makes the window again when the value changes.
  void SetOleOptions(TkxRichEditOleOptions v);
  vcl::TColor HighlightColor() const { return highlightColor_; }
  void SetHighlightColor(vcl::TColor v) { highlightColor_ = v; }
  const std::string& EditorCaption() const { return editorCaption_; }
  void SetEditorCaption(const std::string& v) { editorCaption_ = v; }
  TkxFormPosition* EditorPosition() const { return editorPosition_; }
  void SetEditorPosition(const TkxFormPosition* v) { editorPosition_->Assign(v); }
  TkxMeasurementUnits MeasurementUnits() const { return measurementUnits_; }
  void SetMeasurementUnits(TkxMeasurementUnits v) { measurementUnits_ = v; }
  TkxPrintMargins* PrintMargins() const { return printMargins_; }
  void SetPrintMargins(const TkxPrintMargins* v) { printMargins_->Assign(v); }
  TkxRichEditWidth EditWidth() const { return editWidth_; }
  void SetEditWidth(TkxRichEditWidth v);
  const std::string& PrintJobName() const { return printJobName_; }
  void SetPrintJobName(const std::string& v) { printJobName_ = v; }
  bool AutoURLDetect() const { return autoURLDetect_; }
  // On a change: EM_AUTOURLDETECT and ENM_LINK in the event mask.
  void SetAutoURLDetect(bool v);
  vcl::TSpeedButton* UserSpeedButton1() const { return userSpeedButton1_; }
  // Assigning a button makes it invisible (the editor form shows it in its tool bar).
  void SetUserSpeedButton1(vcl::TSpeedButton* v);
  vcl::TSpeedButton* UserSpeedButton2() const { return userSpeedButton2_; }
  void SetUserSpeedButton2(vcl::TSpeedButton* v);
  // Keeps the button in Slot, hides it and hears of its end.
  void TakeSpeedButton(vcl::TSpeedButton*& Slot, vcl::TSpeedButton* Button);
  TkxEditFrame* Frame() const { return frame_; }
  void SetFrame(const TkxEditFrame* v) { frame_->Assign(v); }
  vcl::TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(vcl::TScrollStyle v);
  // Lines: reads and writes through TkxRichEditStrings; assigning hands the source to the
  // class library's rich-edit strings, so RTF in it survives.
  TkxRichEditStrings& Lines() { return *strings_; }
  void SetLines(const vcl::TStrings& Source);
  // The class library's own rich-edit strings of the control (streams RTF or plain text).
  vcl::TStrings& InheritedLines() { return vcl::TCustomRichEdit::Lines(); }

  TkxURLOpenEvent OnURLOpen;
  TkxOnRichEditDlgEvent OnInitDialog;
  TkxOnRichEditDlgEvent OnCloseDialog;
  TkxOnRichEditDlgEvent OnCreateDialog;
  TkxRTFNotifyEvent OnMenuLoadClick;
  TkxRTFNotifyEvent OnMenuPrintClick;
  TkxRTFNotifyEvent OnMenuSaveAsClick;
  TkxRTFNotifyEvent OnMenuSaveAndExitClick;

  // ---- state others read and write ----
  int PaperSize() const { return paperSize_; }
  // Stores it; with a parent form and rewPrinterSize, ApplyPaperSize and UpdateFormatRect.
  void SetPaperSize(int Value);
  int RichEditVersion() const { return richEditVersion_; }
  bool LoadingContent() const { return loadingContent_; }
  void SetLoadingContent(bool v) { loadingContent_ = v; }
  bool Reparenting() const { return reparenting_; }
  bool CopyThroughFile() const { return copyThroughFile_; }
  void SetCopyThroughFile(bool v) { copyThroughFile_ = v; }
  bool DataStreamed() const { return dataStreamed_; }
  // Pixels between the window's left edge and the text; a change lays the text out again.
  int LeftGap() const { return leftGap_; }
  void SetLeftGap(int Value);
  int ScreenPixelsPerInch() const { return screenPixelsPerInch_; }
  bool HasFocus() const { return hasFocus_; }
  // Set by the editor form while it lays itself out (no painting then).
  bool Resizing() const { return resizing_; }
  void SetResizing(bool v) { resizing_ = v; }
  bool InPaint() const { return inPaint_; }
  const RECT& FormatRect() const { return formatRect_; }
  // Elements 0-4 and 6 Booleans, 5 an integer (made by TkxDBRichEdit's constructor).
  std::array<vcl::Variant, 7>& ExtraOptions() { return extraOptions_; }
  bool ExtraOption(int Index) const;
  IRichEditOle* OleInterface() const { return oleInterface_; }
  IOleObject* SelectedOleObject() const { return selectedOleObject_; }
  // Takes a reference on the object (nullptr releases the one held).
  void SetSelectedOleObject(IOleObject* Object);
  bool OlePopupPending() const { return olePopupPending_; }
  void SetOlePopupPending(bool v) { olePopupPending_ = v; }
  vcl::TPopupMenu* OwnPopup() const { return ownPopup_; }
  vcl::TFindDialog* FindDialog() const { return findDialog_; }
  vcl::TReplaceDialog* ReplaceDialog() const { return replaceDialog_; }
  vcl::TFontDialog* FontDialog() const { return fontDialog_; }
  const std::string& LastSearchText() const { return lastSearchText_; }
  vcl::TStringList* VerbList() const { return verbList_; }
  vcl::TCustomForm* EditorForm() const { return editorForm_; }
  TkxCustomRichEdit* EditingControl() const { return editingControl_; }

  // ---- new virtual operations, in this order ----
  virtual void ClearHighlight();                                                  // Commands
  virtual bool GetReadOnly();
  virtual void EnsureEditing() {}
  virtual void UpdateData(vcl::TObject* /*Sender*/) {}
  virtual bool IsLoaded() { return true; }
  virtual vcl::TField* GetField() { return nullptr; }
  virtual void DoURLOpen(const std::string& URL, bool& UseDefault);
  virtual void StreamText(vcl::TStream& Stream, bool Selection, int Limit);     // Strings
  virtual bool IsTransparent();
  virtual void LoadMemo() {}
  virtual void BuildPopupMenu();                                                  // Commands
  virtual void CreateFindReplaceDialogs();                                        // Commands
  virtual int FindTextPos(const std::string& Text, int Start, vcl::TSearchTypes Options, int Length);  // Commands
  virtual bool InsertOleObject();                                                 // Ole
  virtual bool kxRichEditOpenEditor();                                            // Commands
  virtual bool ExecuteFindDialog();                                               // Commands
  virtual bool ExecuteReplaceDialog();                                            // Commands
  virtual bool ExecuteFontDialog();                                               // Commands
  virtual bool ExecuteParagraphDialog();                                          // Commands
  virtual bool ExecuteTabDialog();                                                // Commands
  virtual void FindNext();                                                        // Commands
  virtual void ReplaceNext();                                                     // Commands
  virtual bool SearchText(const std::string& FindStr, const std::string& ReplaceStr,
                          vcl::TSearchTypes Options);                             // Commands
  virtual void DoInitDialog(vcl::TCustomForm* Form);
  virtual void DoCloseDialog(vcl::TCustomForm* Form);
  virtual void DoCreateDialog(vcl::TCustomForm* Form);
  virtual bool SpellCheck() { return true; }
  virtual bool kxRichEditPrintViaWord(const std::string& DocumentName);         // printing

  // ---- the window (kxriched.cpp) ----
  // Sends the formatting rectangle for EditWidth (EM_SETRECT), with LoadingContent set.
  void UpdateFormatRect();
  // ScrollBars has a vertical bar and the window's bar has a range.
  bool VertScrollBarShown();
  // Copies Font's name, size, style, colour, charset and pitch into SelAttributes where they
  // differ.
  void SyncSelAttributes();
  // Prints the content on the printer (two passes of EM_FORMATRANGE).
  virtual void Print(const std::string& Caption);

  // ---- printing (kxrichedPrint.cpp) ----
  // The printing rectangle in twips, relative to the printable area of the printer's page:
  // the margins less the printing offset, kept on the page. Empty without a printer.
  RECT GetPrintRect();
  // Puts PaperSize into the printer's device mode (nothing without a printer).
  void ApplyPaperSize();

  // ---- streams (kxrichedStrings.cpp) ----
  // The selection as RTF into Stream, and an RTF stream in over the selection.
  void SaveSelectionRTF(vcl::TStream& Stream);
  void LoadSelectionRTF(vcl::TStream& Stream);
  // The "Data" form-file value: a 32-bit length, then the content as the class library's
  // rich-edit strings save it.
  void ReadDataProperty(vcl::TStream& Stream);
  void WriteDataProperty(vcl::TStream& Stream);

  // ---- commands and formatting (kxrichedCommands.cpp) ----
  // The own popup's captions, read again from the texts object.
  void UpdatePopupCaptions();
  // -1 (all bits) clears the highlight.
  void HighlightSelection(vcl::TColor Color);
  vcl::TColor GetSelectionHighlight();
  void SetSelFont(const std::string& Name, int Size, vcl::TColor Color, vcl::TFontStyles Style);
  int FontCharsetOf(const std::string& Name);
  // Which: 0 bold, 1 italic, 2 underline, 3 strike-out.
  void SetSelEffect(int Which, bool On);
  void SetSelBold(bool On);
  void SetSelItalic(bool On);
  void SetSelUnderline(bool On);
  void SetBullet(bool On);
  void GetParaIndents(int& Offset, int& RightIndent, int& StartIndent);
  void GetParaFormat(PARAFORMAT2& PF);
  // AlignmentText is one of the paragraph dialog's alignment texts (left, right, centre) or
  // kxRichAlignJustifyText; any other text centres.
  void SetParaFormat(uint16_t Flags, const std::string& AlignmentText, int LineSpacingRule, int LineSpacing,
                     int SpaceAfter, int SpaceBefore, const LONG* Tabs, int TabCount, int StartIndent,
                     int RightIndent, int Offset, bool Bullet);
  bool CanPaste();
  bool CanUndo();
  bool CanRedo();
  bool CanFindNext() const { return !lastSearchText_.empty(); }
  bool HasSelection();
  std::string FormatMeasurement(double V) const;
  std::string FormatRoundedMeasurement(double V, int Divisions) const;
  int MeasurementToTwips(const std::string& S) const;
  double TwipsToMeasurement(int T) const;
  int TwipsToScreenPixels(int T) const;
  int ScreenPixelsToTwips(int P) const;

  // ---- embedded objects (kxrichedOle.cpp) ----
  // Runs a verb of the selected object: an index below 1 is the verb number itself
  // (-65536 meaning verb 0), else an entry of the verb list.
  void DoObjectVerb(int Index);
  void LoadObjectVerbs();
  // Frees the object's items added to the popup menu (the control owns them; those that a
  // menu freed meanwhile took with it are gone from its components) and empties the list.
  void FreeAddedMenuItems();

  void WndProc(vcl::TMessage& Message) override;
  void Loaded() override;
  void DefineProperties(vcl::TFiler& Filer) override;

 protected:
  // ---- overrides (kxriched.cpp unless noted) ----
  void CreateParams(vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void SelectionChange() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  // Adds the selected object's verbs when reoAdjustPopupMenu (kxrichedOle.cpp).
  vcl::TPopupMenu* GetPopupMenu() override;
  // Form reading: version 1 unless the file says otherwise; Lines read as plain text and
  // turned to RTF when no "Data" came.
  void ReadState(vcl::TReader& Reader) override;

  // ---- message handlers, reached from WndProc ----
  virtual void CNNotify(vcl::TMessage& Message);
  virtual void CNKeyDown(vcl::TMessage& Message);
  virtual void WMChar(vcl::TMessage& Message);
  virtual void WMRButtonUp(vcl::TMessage& Message);
  virtual void WMVScroll(vcl::TMessage& Message);
  virtual void WMEraseBkgnd(vcl::TMessage& Message);
  void WMSize(vcl::TMessage& Message) override;
  virtual void WMNCDestroy(vcl::TMessage& Message);
  // Sees the window's WM_NCDESTROY also when the class library has let go of the window
  // first: the OLE interface and the library reference go with the window.
  static LRESULT CALLBACK WindowEndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR Id,
                                        DWORD_PTR Data);
  void ReleaseWindowParts();
  void CMFontChanged(vcl::TMessage& Message) override;
  virtual void CMShowingChanged(vcl::TMessage& Message);
  // The EN_LINK notification.
  void LinkNotify(const ENLINK& Link);
  // ShellExecute, or the test's launcher (kxSetURLLauncher).
  void LaunchURL(const std::string& URL);

  // The popup handler (kxrichedCommands.cpp).
  void PopupMenuPopup(vcl::TObject* Sender);
  // Find and replace (kxrichedCommands.cpp).
  void DoFindReplace(vcl::TFindDialog* Dialog, bool Replace, const std::string& ReplaceStr);
  // Opens the find or replace dialog on the selection (or the last text searched for).
  bool StartSearchDialog(vcl::TFindDialog* Dialog);
  void FindDialogFind(vcl::TObject* Sender);
  void ReplaceDialogReplace(vcl::TObject* Sender);
  void FindDialogClose(vcl::TObject* Sender);

  // ---- internal state, in declaration order ----
  HMODULE richEditModule_ = nullptr;
  int paperSize_ = 1;
  int searchStart_ = 0;
  bool searchWrapped_ = false;
  // Edit, Cut, Copy, Paste, Bold, Italic, Underline, Font, Bullet, Paragraph, Tabs, Find,
  // Replace, Insert Object, Spell Check, then the five separators.
  std::array<vcl::TMenuItem*, 20> popupItems_{};
  std::string lastSearchText_;
  RECT formatRect_{};
  bool savedHideSelection_ = true;
  IOleObject* selectedOleObject_ = nullptr;
  bool copyThroughFile_ = false;
  vcl::TCanvas* frameCanvas_ = nullptr;
  IRichEditOle* oleInterface_ = nullptr;
  TRichEditOleCallback* oleCallback_ = nullptr;
  vcl::TStringList* verbList_ = nullptr;
  std::vector<vcl::TMenuItem*> addedMenuItems_;
  bool reparenting_ = false;
  TkxRichMemoryStream* savedContent_ = nullptr;
  bool contentSaved_ = false;
  // The selection and modified flag of the window whose content was saved.
  CHARRANGE savedSelection_{};
  bool savedModified_ = false;
  bool dataStreamed_ = false;
  bool linkPressed_ = false;
  vcl::TPopupMenu* verbPopup_ = nullptr;
  int richEditVersion_ = 2;
  TkxRichEditStrings* strings_ = nullptr;
  bool mouseUpBusy_ = false;
  bool loadingContent_ = false;
  int leftGap_ = 0;
  int lastLineCount_ = 0;
  int lastFirstVisible_ = 0;
  int savedMajorVersion_ = 0;
  bool dataFieldAssigned_ = false;
  int screenPixelsPerInch_ = 96;
  bool hasFocus_ = false;
  TkxCustomRichEdit* editingControl_ = nullptr;
  vcl::TCustomForm* editorForm_ = nullptr;
  vcl::TFindDialog* findDialog_ = nullptr;
  vcl::TReplaceDialog* replaceDialog_ = nullptr;
  vcl::TFontDialog* fontDialog_ = nullptr;
  bool resizing_ = false;
  bool inPaint_ = false;
  std::array<vcl::Variant, 7> extraOptions_;
  vcl::TPopupMenu* ownPopup_ = nullptr;
  bool olePopupPending_ = false;
  // UpdateFormatRect is running (the window may resize itself while it takes the rectangle).
  bool updatingFormatRect_ = false;

  // published values
  TkxRichEditOptions editorOptions_ = kxDefaultEditorOptions;
  TkxRichEditPopupOptions popupOptions_ = kxDefaultPopupOptions;
  TkxRichEditOleOptions oleOptions_ = kxBit(reoAdjustPopupMenu);
  vcl::TColor highlightColor_ = vcl::clYellow;
  std::string editorCaption_ = "Edit Rich Text";
  TkxFormPosition* editorPosition_ = nullptr;
  TkxMeasurementUnits measurementUnits_ = muInches;
  TkxPrintMargins* printMargins_ = nullptr;
  TkxRichEditWidth editWidth_ = rewWindowSize;
  std::string printJobName_;
  bool autoURLDetect_ = false;
  vcl::TSpeedButton* userSpeedButton1_ = nullptr;
  vcl::TSpeedButton* userSpeedButton2_ = nullptr;
  TkxEditFrame* frame_ = nullptr;
  vcl::TScrollStyle scrollBars_ = vcl::ssNone;

  friend class TkxRichEditStrings;
  friend class TRichEditOleCallback;
  friend class TkxRichEditAdviseSink;
};

// ---- the data-aware control (kxrichedDB.cpp) ----

class TkxDBRichEdit : public TkxCustomRichEdit {
  VCL_CLASS_PROPS(TkxDBRichEdit, TkxCustomRichEdit)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  explicit TkxDBRichEdit(vcl::TComponent* AOwner = nullptr);
  ~TkxDBRichEdit() override;

  vcl::TFieldDataLink* DataLink() const { return dataLink_; }
  std::string DataField() const;
  // A new non-empty name makes the control read-only at once.
  void SetDataField(const std::string& Value);
  vcl::TDataSource* DataSource() const;
  void SetDataSource(vcl::TDataSource* Value);
  bool AutoDisplay() const { return autoDisplay_; }
  // Only with a field; turned on, loads the content.
  void SetAutoDisplay(bool Value);
  bool kxReadOnly() { return GetReadOnly(); }
  void SetReadOnly(bool Value) override;
  bool MemoLoaded() const { return memoLoaded_; }

  vcl::TField* GetField() override;
  bool IsLoaded() override { return memoLoaded_; }
  bool GetReadOnly() override;
  void EnsureEditing() override;
  void LoadMemo() override;
  void UpdateData(vcl::TObject* Sender) override;

  void WndProc(vcl::TMessage& Message) override;
  // A real change of parent reloads the content afterwards.
  void SetParent(vcl::TWinControl* AParent) override;

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
  void Change() override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DataChange(vcl::TObject* Sender);
  void EditingChange(vcl::TObject* Sender);

 private:
  // Message steps reached from WndProc.
  void CMEnter(vcl::TMessage& Message) override;
  void CMExit(vcl::TMessage& Message) override;
  void WMLButtonDblClk(vcl::TMessage& Message);
  void WMPaint(vcl::TMessage& Message) override;
  void WMCut(vcl::TMessage& Message) override;
  void WMPaste(vcl::TMessage& Message) override;
  // The content drawn into the DC of a copy painting (EM_FORMATRANGE).
  void PaintCopy(HDC DC);
  // The key goes to the parent grid (which takes the focus first); Key becomes 0.
  void PassKeyToGrid(WORD& Key, vcl::TShiftState Shift);
  friend void kxDBRichEditEditCell(TkxDBRichEdit* Control, vcl::TField* Field, int Limit);

  vcl::TFieldDataLink* dataLink_ = nullptr;
  bool autoDisplay_ = true;
  bool memoLoaded_ = false;
  std::string editSnapshot_;
};

// ---- functions ----

// Streams (kxrichedStrings.cpp).
// A lone LF or CR becomes CR LF; CR LF stays. Returns the length written (no terminator
// counted). Dest must hold twice Src's length plus one.
int kxNormalizeLineBreaks(char* Dest, const char* Src);
// The same over Length bytes of Src, NUL bytes included; Dest is not terminated.
int kxNormalizeLineBreaks(char* Dest, const char* Src, int Length);
// What StreamText reads from its stream in one go: 0 (the default) takes as much as the
// window's block allows, a positive value at most that many bytes (tests use it to place
// chunk boundaries). Returns the previous value.
int kxSetConverterChunkSize(int Bytes);
// Loads a blob field's content into the control (RTF or text by PlainText).
void kxRichLoadFromField(TkxCustomRichEdit* Control, vcl::TField* Field);
// Copies Source's content into Dest (a rich edit of any class).
void kxRichCopyContent(TkxCustomRichEdit* Source, vcl::TCustomRichEdit* Dest);
// A new temporary file "_KX....tmp" (created); false with Name cleared when none.
bool kxGetTempFileName(std::string& Name);

// Printing (kxrichedPrint.cpp).
// Makes the automation server of ProgID (in-process or local) and asks it for IDispatch;
// Result is the HRESULT of the step that failed, or of the last one. Dispatch is null on
// failure, else holds one reference.
void kxCreateAutomationObject(const std::string& ProgID, HRESULT& Result, IDispatch*& Dispatch);
// What answers EM_FORMATRANGE during Print in place of the window (empty: the window). A test
// formatter plays the rich edit's paging. Returns the previous one.
using TkxFormatRangeHandler = std::function<LRESULT(TkxCustomRichEdit* Control, WPARAM Render, FORMATRANGE* Range)>;
TkxFormatRangeHandler kxSetFormatRangeHandler(TkxFormatRangeHandler Handler);

// Commands (kxrichedCommands.cpp).
// The alignment text that justifies a paragraph (the paragraph dialog's texts have none).
extern const char* const kxRichAlignJustifyText;
// RTF without its highlight: every control word \highlight with its digits and one
// following blank goes; an escaped backslash followed by the word's letters is text and stays.
std::string kxRemoveHighlight(const std::string& Rtf);

// The data-aware control (kxrichedDB.cpp): a grid's rich-text cell into Control, streamed
// with the chunk limit.
void kxDBRichEditEditCell(TkxDBRichEdit* Control, vcl::TField* Field, int Limit);
// The field is a TBlobField.
bool kxRichIsBlobField(const vcl::TField* Field);

// Links (kxriched.cpp): what opens a clicked link when no handler took it (ShellExecute
// by default); tests put their own in place. Returns the previous one.
using TkxURLLauncher = std::function<void(HWND Owner, const std::string& URL)>;
TkxURLLauncher kxSetURLLauncher(TkxURLLauncher Launcher);
// A link target that may be opened without a handler: http, https and mailto only.
bool kxIsWebOrMailLink(const std::string& URL);

// Embedded objects (kxrichedOle.cpp): the set's own Insert Object dialog. Object comes in
// with its storage and the control's client site; on OK the chosen object is made in that
// storage and handed back in poleobj, with its class and aspect (DVASPECT_ICON when shown
// as an icon).
bool kxOleInsertObjectDialog(TkxCustomRichEdit* Control, REOBJECT& Object);
// The dialog step of InsertOleObject; tests put their own in place (a step that hands back
// an object as the dialog would). An empty one restores the dialog. Returns the previous.
using TkxInsertObjectDialog = std::function<bool(TkxCustomRichEdit* Control, REOBJECT& Object)>;
TkxInsertObjectDialog kxSetInsertObjectDialog(TkxInsertObjectDialog Dialog);
// Centres an OLE dialog across and a third of the way down the screen (WM_INITDIALOG only).
UINT CALLBACK kxCenterDialogHook(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// A new storage for an embedded object: a compound file on memory freed with it.
HRESULT kxRichNewStorage(IStorage** Storage);
// The clipboard formats "Object Descriptor" and "Embedded Object", and the data object's
// format table: the embedded object (TYMED_ISTORAGE), then its descriptor (TYMED_HGLOBAL).
CLIPFORMAT kxCFObjectDescriptor();
CLIPFORMAT kxCFEmbeddedObject();
constexpr int kxRichOleFormatCount = 2;
const FORMATETC* kxRichOleFormats();
// The object descriptor of an object shown as an icon, in a GMEM_MOVEABLE block (null when
// no memory).
HGLOBAL kxRichObjectDescriptor(IOleObject* Object);

// Marks a data-aware owner modified when the server of one of its objects saves it.
class TkxRichEditAdviseSink : public vcl::TComObject<IAdviseSink> {
 public:
  // Kind: 0 data change, 1 view change, 2 rename, 3 save, 4 close.
  virtual void Notify(int Kind);
  explicit TkxRichEditAdviseSink(TkxCustomRichEdit* Owner);
  TkxCustomRichEdit* Owner() const { return owner_; }
  void Detach() { owner_ = nullptr; }

  STDMETHODIMP_(void) OnDataChange(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) override;
  STDMETHODIMP_(void) OnViewChange(DWORD dwAspect, LONG lindex) override;
  STDMETHODIMP_(void) OnRename(IMoniker* pmk) override;
  STDMETHODIMP_(void) OnSave() override;
  STDMETHODIMP_(void) OnClose() override;

 private:
  TkxCustomRichEdit* owner_;
};

// Walks a table of formats (not owned: it outlives the enumerator).
class TEnumFormatEtc : public vcl::TComObject<IEnumFORMATETC> {
 public:
  TEnumFormatEtc(const FORMATETC* Formats, int Count, int Index = 0);
  int Index() const { return index_; }

  STDMETHODIMP Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) override;
  STDMETHODIMP Skip(ULONG celt) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumFORMATETC** ppenum) override;

 private:
  const FORMATETC* formats_;
  int count_;
  int index_;
};

// An embedded object for the clipboard: its descriptor and its storage.
class TDataObject : public vcl::TComObject<IDataObject> {
 public:
  // Holds a reference on the object.
  explicit TDataObject(IOleObject* Object);
  ~TDataObject() override;

  STDMETHODIMP GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
  STDMETHODIMP GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
  STDMETHODIMP QueryGetData(FORMATETC* pformatetc) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
  STDMETHODIMP SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
  STDMETHODIMP EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
  STDMETHODIMP DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
  STDMETHODIMP DUnadvise(DWORD dwConnection) override;
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** ppenumAdvise) override;

 private:
  IOleObject* object_;
};

// OLE and the rich-edit library for the set, started on first use (never at load) and
// stopped at unload (kxrichedOle.cpp).
void kxRichEnsureOle();
void kxRichShutdownOle();

}  // namespace kx
