// The set's masked data-aware edit, on which every text control of the set stands:
// TkxCustomMaskEdit (a masked edit with a picture mask, an edit frame, word wrap and a
// value-check event), TkxDBCustomEdit (bound to a field through a TFieldDataLink, with the
// dataset's pictures, unbound date and time entry, its own painting while not focused and
// the keys it shares with a parent grid) and TkxDBEdit, the published face.
//
// The code is split by concern: kxdbedit.cpp (data, pictures, focus, clipboard),
// kxdbeditPaint.cpp (window styles, formatting rectangle, painting) and kxdbeditKeys.cpp
// (typing against the picture, the space-bar date fill, keys shared with a grid).
#pragma once
#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "DB.h"
#include "FormReader.h"
#include "Graphics.h"
#include "Mask.h"
#include "TypInfo.h"
#include "Variants.h"
#include "kxDBPicture.h"
#include "kxframe.h"

namespace kx {

// What an edit bound to no field holds: plain text, or a date, a time or both (the space bar
// completes them).
enum TkxEditDataType { kxDefault, kxEdtDate, kxEdtTime, kxEdtDateTime };

// Fired after a check of the text against the picture.
using TkxValidateEvent = std::function<void(vcl::TObject* Sender, bool PassesPictureTest)>;

class TkxCustomMaskEdit : public vcl::TCustomMaskEdit {
  VCL_CLASS(TkxCustomMaskEdit, vcl::TCustomMaskEdit)
 public:
  explicit TkxCustomMaskEdit(vcl::TComponent* AOwner = nullptr);
  ~TkxCustomMaskEdit() override;

  TkxDBPicture* Picture() const { return picture_; }
  bool WordWrap() const { return wordWrap_; }
  // Stores and makes the window again.
  void SetWordWrap(bool Value);
  bool UsePictureMask() const { return usePictureMask_; }
  void SetUsePictureMask(bool Value) { usePictureMask_ = Value; }
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool Value);
  bool ShowVertScrollBar() const { return showVertScrollBar_; }
  // Stores and, when it changes, makes the window again.
  void SetShowVertScrollBar(bool Value);
  TkxEditFrame* Frame() const { return frame_; }
  void SetFrame(const TkxEditFrame* Value) { frame_->Assign(Value); }

  TkxValidateEvent OnCheckValue;

  // ---- new virtual operations, in this order ----
  virtual bool IsOwnerDrawn() { return false; }
  // Sends the formatting rectangle (EM_SETRECTNP).
  virtual void SetEditRect();
  // Fires OnCheckValue(Self, Passed) when assigned.
  virtual void DoCheckValue(bool Passed);

  // A picture is in use: UsePictureMask and Picture->PictureMask() (as read) not empty.
  bool kxEditUsesPictureMask() const;
  // The text passes the picture (an empty text or mask passes); DoCheckValue with the result.
  bool kxEditValidateText(const std::string& Text);

 protected:
  // ---- dynamic methods ----
  // Called before the picture writes the text; nothing here.
  virtual void PrepareEdit() {}

  void CreateParams(vcl::TCreateParams& Params) override;  // kxdbeditPaint.cpp
  void CreateWnd() override;                               // kxdbeditPaint.cpp
  void KeyPress(char& Key) override;                       // kxdbeditKeys.cpp
  void DoExit() override;
  void CMFontChanged(vcl::TMessage& Message) override;     // kxdbeditPaint.cpp
  void WMSize(vcl::TMessage& Message) override;            // kxdbeditPaint.cpp

  // Set while exit validation refused to let the focus go.
  bool invalidExit_ = false;
  // Set when the picture handled the last key press itself.
  bool pictureConsumed_ = false;
  // Set while the picture writes the text, so that Change marks the edit modified.
  bool pictureChanging_ = false;

 private:
  TkxDBPicture* picture_ = nullptr;
  bool wordWrap_ = false;
  bool usePictureMask_ = true;
  bool wantReturns_ = false;
  bool showVertScrollBar_ = false;
  TkxEditFrame* frame_ = nullptr;
};

class TkxDBCustomEdit : public TkxCustomMaskEdit {
  VCL_CLASS(TkxDBCustomEdit, TkxCustomMaskEdit)
 public:
  explicit TkxDBCustomEdit(vcl::TComponent* AOwner = nullptr);
  ~TkxDBCustomEdit() override;

  vcl::TFieldDataLink* DataLink() const { return dataLink_; }
  vcl::TDataSource* DataSource() const;
  // A different, non-nil source first makes the window read-only (editing clears it again).
  void SetDataSource(vcl::TDataSource* Value);
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  vcl::TField* Field() const;
  // The link's ReadOnly.
  bool kxReadOnly() const;
  void SetReadOnly(bool Value) override;
  // Refreshed from the dataset's entry first while the mask comes from the dataset.
  TkxDBPicture* Picture();
  void SetPicture(const TkxDBPicture* Value);
  vcl::TAlignment UnboundAlignment() const { return unboundAlignment_; }
  void SetUnboundAlignment(vcl::TAlignment Value) { unboundAlignment_ = Value; }
  bool AutoFillDate() const { return autoFillDate_; }
  void SetAutoFillDate(bool Value) { autoFillDate_ = Value; }
  TkxEditDataType UnboundDataType() const { return unboundDataType_; }
  void SetUnboundDataType(TkxEditDataType Value) { unboundDataType_ = Value; }
  // The two-digit-year pivot for a date typed into a date-time field; 0 means 1950.
  int EpochYear() const { return epochYear_; }
  void SetEpochYear(int Value) { epochYear_ = Value; }
  // Element 1: the combo box ignores data changes while True; element 2: the combo button
  // drops down on click (True) or on mouse down (False); element 3: Enter and Escape are not
  // handed to the parent from a multi-line edit while True.
  std::array<vcl::Variant, 4>& ExtraOptions() { return extraOptions_; }
  bool kxFocused() const { return focused_; }
  // The alignment the text is drawn with: the field's, or UnboundAlignment without one.
  vcl::TAlignment kxAlignment() const;

  // ---- new virtual operations, in this order ----
  virtual bool EditorEnabled() { return true; }
  // ClientRect, less the button when one shows.
  virtual void GetEditRect(RECT& R);
  // The text stored in the field: the edit's Text here.
  virtual void GetValueText(std::string& S);
  virtual void PaintText(vcl::TCanvas& Canvas, const RECT& R, int X, int Y, const std::string& S);
  virtual bool GetShowButton() { return false; }
  virtual void SetShowButton(bool /*Value*/) {}
  // Draws Frame for the current focus state.
  virtual void PaintFrame(vcl::TCanvas& Canvas);
  // Hands the edit and the field to the texts object's picture-error report.
  virtual void ShowPictureError(vcl::TField* Field);
  // The display text for a stored value, when the control maps values (False here).
  virtual bool MapText(const std::string& S, std::string& Mapped);

  // Marks the edit modified (for True with a bound field: through the link, unless the link
  // or the field is read-only).
  void kxEditSetModifiedState(bool Value);
  // The text would pass the picture after AutoFill ran over it (paste).
  void kxEditApplyAutoFill();

  // TCustomMaskEdit
  void Reset() override;
  void WndProc(vcl::TMessage& Message) override;
  void Loaded() override;

 protected:
  // ---- dynamic methods ----
  // DataLink.Edit.
  void PrepareEdit() override;
  // The width of an embedded button (0 here).
  virtual int GetButtonWidth() { return 0; }
  // The x of the last text column: ClientWidth - 1 here.
  virtual int GetTextRightEdge();

  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
  void CreateParams(vcl::TCreateParams& Params) override;  // kxdbeditPaint.cpp
  void CreateWnd() override;                               // kxdbeditPaint.cpp
  bool EditCanModify() override;
  void Change() override;
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;  // kxdbeditKeys.cpp
  void KeyUp(WORD& Key, vcl::TShiftState Shift) override;    // kxdbeditKeys.cpp
  void KeyPress(char& Key) override;                          // kxdbeditKeys.cpp

  void WMPaint(vcl::TMessage& Message) override;      // kxdbeditPaint.cpp
  void WMSetFocus(vcl::TMessage& Message) override;   // kxdbeditPaint.cpp
  void WMCut(vcl::TMessage& Message) override;
  void WMPaste(vcl::TMessage& Message) override;
  void WMUndo(vcl::TMessage& Message) override;
  void CMEnter(vcl::TMessage& Message) override;
  void CMExit(vcl::TMessage& Message) override;
  void CMTextChanged(vcl::TMessage& Message) override;  // kxdbeditPaint.cpp
  // WM_ERASEBKGND, WM_VSCROLL (kxdbeditPaint.cpp) and CN_KEYDOWN (kxdbeditKeys.cpp), reached
  // from WndProc.
  virtual void WMEraseBkgnd(vcl::TMessage& Message);
  virtual void WMVScroll(vcl::TMessage& Message);
  virtual void CNKeyDown(vcl::TMessage& Message);

  // The data link's handlers.
  virtual void kxEditDataChange(vcl::TObject* Sender);
  void kxEditEditingChange(vcl::TObject* Sender);
  void kxEditUpdateData(vcl::TObject* Sender);
  // Focused flag: the text switches between the field's edit and display forms.
  void kxEditSetFocused(bool Value);
  // A MaxLength > 0 equal to the bound string field's Size goes back to 0.
  void kxEditResetMaxLength();
  // kxdbeditKeys.cpp: keys passed to a parent grid; the space-bar date and time fill (true
  // when it handled the key).
  void kxEditGridKeyDown(WORD& Key, vcl::TShiftState Shift);
  bool kxEditFillDateTime(char& Key);
  // kxdbeditPaint.cpp: the edit paints itself (not focused, aligned, framed, in a grid).
  void kxEditPaint(HDC DC);

  // The canvas of the edit's own painting, made on first use.
  vcl::TCanvas* ControlCanvas();

 private:
  vcl::TFieldDataLink* dataLink_ = nullptr;
  vcl::TCanvas* canvas_ = nullptr;
  vcl::TAlignment fieldAlignment_ = vcl::taLeftJustify;
  vcl::TAlignment unboundAlignment_ = vcl::taLeftJustify;
  std::string unboundText_;
  bool autoFillDate_ = true;
  TkxEditDataType unboundDataType_ = kxDefault;
  int epochYear_ = 0;
  bool focused_ = false;
  std::array<vcl::Variant, 4> extraOptions_;
};

// The published edit.
class TkxDBEdit : public TkxDBCustomEdit {
  VCL_CLASS_PROPS(TkxDBEdit, TkxDBCustomEdit)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  using TkxDBCustomEdit::TkxDBCustomEdit;
};

// The properties every published data-aware edit of the set shares (the edit, the combo box):
// the field, the picture, the frame, the unbound data and the change and check events.
template <class C>
void kxPublishDataEditProperties(vcl::TClassInfo& info) {
  using vcl::TTypeKind;
  using vcl::Variant;
  vcl::RegisterEnumNames("TkxEditDataType", {"kxDefault", "kxEdtDate", "kxEdtTime", "kxEdtDateTime"});
  vcl::RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  vcl::PublishProperty<C>(
      info, "AutoFillDate", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.AutoFillDate(); },
      +[](C& c, const Variant& v) { c.SetAutoFillDate(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "DataField", TTypeKind::tkString, "string", +[](const C& c) { return c.DataField(); },
      +[](C& c, const Variant& v) { c.SetDataField(v.AsString()); });
  vcl::PublishObjectProperty<C>(
      info, "DataSource", "TDataSource", +[](const C& c) -> vcl::TObject* { return c.DataSource(); },
      [](C& c, vcl::TObject* v) { c.SetDataSource(dynamic_cast<vcl::TDataSource*>(v)); });
  vcl::PublishObjectProperty<C>(
      info, "Frame", "TkxEditFrame", +[](const C& c) -> vcl::TObject* { return c.Frame(); },
      [](C& c, vcl::TObject* v) { c.SetFrame(dynamic_cast<TkxEditFrame*>(v)); });
  vcl::PublishObjectProperty<C>(
      info, "Picture", "TkxDBPicture", +[](const C& c) -> vcl::TObject* { return const_cast<C&>(c).Picture(); },
      [](C& c, vcl::TObject* v) { c.SetPicture(dynamic_cast<TkxDBPicture*>(v)); },
      // The picture goes with the form only when it is the edit's own and holds a mask.
      [](const C& c) {
        const TkxDBPicture& p = *c.TkxCustomMaskEdit::Picture();
        return !kxPictureUsesDataSetMask(p) && !p.PictureMask().empty();
      });
  vcl::PublishProperty<C>(
      info, "ReadOnly", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.kxReadOnly(); },
      +[](C& c, const Variant& v) { c.SetReadOnly(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "UnboundDataType", TTypeKind::tkEnumeration, "TkxEditDataType",
      +[](const C& c) { return static_cast<int>(c.UnboundDataType()); },
      +[](C& c, const Variant& v) { c.SetUnboundDataType(static_cast<TkxEditDataType>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "UnboundAlignment", TTypeKind::tkEnumeration, "TAlignment",
      +[](const C& c) { return static_cast<int>(c.UnboundAlignment()); },
      +[](C& c, const Variant& v) { c.SetUnboundAlignment(static_cast<vcl::TAlignment>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "UsePictureMask", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.UsePictureMask(); },
      +[](C& c, const Variant& v) { c.SetUsePictureMask(v.AsBoolean()); });
  vcl::PublishEvent(info, "OnChange", "TNotifyEvent", &vcl::TCustomEdit::OnChange);
  vcl::PublishEvent(info, "OnCheckValue", "TkxValidateEvent", &TkxCustomMaskEdit::OnCheckValue);
}

// The edit's parent, when it is a grid (vcl::TCustomGrid), else nullptr.
vcl::TWinControl* kxEditParentGrid(const vcl::TControl* Edit);

// The data-aware grid answers for an edit that sits in it: its cell colours for the field
// (highlighted or not). The grid's library installs it at start-up; without it the colours
// stay as they are.
using TkxGridCellColorsHook = void (*)(vcl::TWinControl* Grid, vcl::TField* Field, bool Highlight, vcl::TFont* Font,
                                       vcl::TBrush* Brush);
void kxSetGridCellColorsHook(TkxGridCellColorsHook Hook);
TkxGridCellColorsHook kxGridCellColorsHook();

}  // namespace kx
