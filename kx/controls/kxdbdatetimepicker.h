// The data-aware date-time picker: a single-line edit for a date, a time or both, bound to a
// field through a TFieldDataLink or working unbound. Its text is rendered from a display
// format by our own renderer and cut into segments (day, month, year, hour, minute, second,
// AM/PM) that are edited one at a time; a button at the right edge drops a month calendar
// down below (or above) the picker.
//
// The code is split by concern: kxdbdatetimepicker.cpp (data type, formats and rendering,
// value, data link, focus, painting, window styles, the drop-down calendar and its button)
// and kxdbdatetimepickerKeys.cpp (segment editing: keys, CN_KEYDOWN, clipboard, mouse,
// ParseText, moving between segments and stepping them). Each declaration says which file
// holds its body where it is not kxdbdatetimepicker.cpp.
//
// The button host and the button looks have the same names as the combo edit's
// (Kxdotdot.h); the picker's own copies live in the nested namespace kx::dtp.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "Controls.h"
#include "ComCtrls.h"
#include "DB.h"
#include "DateTime.h"
#include "Graphics.h"
#include "HintCtrls.h"
#include "StdCtrls.h"
#include "Kxdotdot.h"
#include "kxframe.h"
#include "kxmonthcalendar.h"

namespace kx {

class TkxDBCustomDateTimePicker;
class TkxPopupCalendar;

// What an unbound picker holds.
enum TkxDTEditDataType { kxDTEdtDate, kxDTEdtTime, kxDTEdtDateTime };
// Which locale format a picker without a display format uses.
enum TDTDateFormat { dfShort, dfLong };
// Where the drop-down calendar sits under the picker.
enum TkxDTCalAlignment { kxdtaLeft, kxdtaRight, kxdtaCenter };
// The picker's options: bit 1 << element.
enum TkxDTPickerOption { kxdtoAutoAdvance };
using TkxDTPickerOptions = unsigned;

// A date outside MinDate..MaxDate (the class library's EDateTimeError, ComCtrls.h).
using vcl::EDateTimeError;

// The picker's segment letters (the upper-case letter of a format token): D day, M month,
// Y year, H hour, N minute, S second, A the AM/PM token; 0 for a literal.
char kxDTTokenKind(const std::string& Token);

// ---- formats and rendering (kxdbdatetimepicker.cpp) ----

// Replaces, without regard to case and in this order, "c" by ShortDateFormat + " " +
// LongTimeFormat, "dddddd" by LongDateFormat, "ddddd" by ShortDateFormat, "tt" by
// LongTimeFormat and "t" by ShortTimeFormat (the class library's settings).
std::string kxExpandDateFormat(const std::string& Format);
// The format holds a date token (d, y, or an m that is not a minute) / a time token (H, N, S,
// T or C in upper case). An empty format holds both.
bool kxFormatHasDateToken(const std::string& Format);
bool kxFormatHasTimeToken(const std::string& Format);
// The token at Pos (0-based) of an expanded format, read as the class library's
// FormatDateTime reads it (vcl::ReadDateTimeFormatToken), so the text and its segments agree.
std::string kxReadFormatToken(const std::string& Format, size_t& Pos);
// The format holds an AM/PM token.
bool kxFormatHasAmPm(const std::string& Format);
// The hour as shown: 24-hour formats show 0..23 as they are; with an AM/PM token 0 shows
// as 12, 1..12 as they are and 13..23 as 1..11.
int kxDisplayHour(int Hour, bool AmPm);
// The hour of day (0..23) for a shown hour (1..12) and half (afternoon or not).
int kxHourFromDisplay(int Shown, bool Afternoon);
// Counts the segments of an expanded format that belong to the data type.
int kxCountFormatSegments(const std::string& Format, TkxDTEditDataType DataType);
// Renders the value with an expanded format; with Segment >= 1 the start (0-based) and length
// of that segment in the text come back (-1 and 0 when there is no such segment), and Token
// the segment's format token.
std::string kxFormatSegments(const std::string& Format, vcl::TDateTime Value, TkxDTEditDataType DataType,
                             int Segment, int* SegStart = nullptr, int* SegLength = nullptr,
                             std::string* Token = nullptr);
// The number of "KFDATEPICKERDESTROYCALENDAR", registered on first use.
UINT kxDatePickerDestroyCalendarMessage();

// CalendarAttributes: how the drop-down calendar looks.
class TkxCalendarOptions : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxCalendarOptions, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  // Owner: the picker (the colours are made with it as their owner).
  explicit TkxCalendarOptions(vcl::TComponent* Owner = nullptr);
  ~TkxCalendarOptions() override;

  TkxDTCalAlignment Alignment() const { return alignment_; }
  void SetAlignment(TkxDTCalAlignment Value) { alignment_ = Value; }
  TkxDateTimeColors* Colors() const { return colors_; }
  void SetColors(const TkxDateTimeColors* Value);
  vcl::TFont* Font() const { return font_; }
  void SetFont(const vcl::TFont* Value);
  // Not published: a size larger than the calendar's minimum wins.
  int PopupWidth() const { return popupWidth_; }
  void SetPopupWidth(int Value) { popupWidth_ = Value; }
  int PopupHeight() const { return popupHeight_; }
  void SetPopupHeight(int Value) { popupHeight_ = Value; }
  TkxMonthOptions Options() const { return options_; }
  void SetOptions(TkxMonthOptions Value) { options_ = Value; }
  TkxPopupYearOptions* PopupYearOptions() const { return popupYearOptions_; }
  void SetPopupYearOptions(const TkxPopupYearOptions* Value);
  TkxCalDayOfWeek FirstDayOfWeek() const { return firstDayOfWeek_; }
  void SetFirstDayOfWeek(TkxCalDayOfWeek Value) { firstDayOfWeek_ = Value; }

  void Assign(const vcl::TPersistent* Source) override;

 private:
  TkxDTCalAlignment alignment_ = kxdtaLeft;
  TkxDateTimeColors* colors_ = nullptr;
  vcl::TFont* font_ = nullptr;
  int popupWidth_ = 0;
  int popupHeight_ = 0;
  TkxMonthOptions options_;
  TkxPopupYearOptions* popupYearOptions_ = nullptr;
  TkxCalDayOfWeek firstDayOfWeek_;
};

// Interval: how the minute segment steps.
class TkxDTInterval : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxDTInterval, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxDTInterval() = default;
  int MinutesInterval() const { return minutesInterval_; }
  void SetMinutesInterval(int Value) { minutesInterval_ = Value; }
  bool RoundMinutes() const { return roundMinutes_; }
  void SetRoundMinutes(bool Value) { roundMinutes_ = Value; }
  void Assign(const vcl::TPersistent* Source) override;

 private:
  int minutesInterval_ = 1;
  bool roundMinutes_ = false;
};

// The drop-down button.
class TkxDateComboButton : public vcl::TSpeedButton {
  VCL_CLASS(TkxDateComboButton, vcl::TSpeedButton)
 public:
  explicit TkxDateComboButton(TkxDBCustomDateTimePicker* Picker);
  TkxDBCustomDateTimePicker* Picker() const { return picker_; }

 protected:
  // Skipped while the picker repaints its parent; nothing in a paint copy inside a grid;
  // else the picker's PaintButton.
  void Paint(HDC DC) override;

 private:
  friend class TkxDBCustomDateTimePicker;
  TkxDBCustomDateTimePicker* picker_;
  // The device context of the paint in progress (for the picker's PaintButton).
  HDC paintDC_ = nullptr;
};

namespace dtp {

// The window that hosts the button at the picker's right edge.
class TBtnWinControl : public vcl::TWinControl {
  VCL_CLASS(TBtnWinControl, vcl::TWinControl)
 public:
  explicit TBtnWinControl(TkxDBCustomDateTimePicker* Picker);
  TkxDBCustomDateTimePicker* Picker() const { return picker_; }
  // The host paints the button (a windowless child).
  bool PaintsItself() const override { return true; }
  // WM_ERASEBKGND with a transparent frame: the parent's background under the host.
  void WndProc(vcl::TMessage& Message) override;

 private:
  TkxDBCustomDateTimePicker* picker_;
};

// The button looks, bound to the drop-down button: refreshing repaints it.
class TkxComboButtonEffects : public TkxButtonEffects {
  VCL_CLASS(TkxComboButtonEffects, TkxButtonEffects)
 public:
  TkxComboButtonEffects(TkxDBCustomDateTimePicker* Picker, vcl::TControl* Button);
  void RefreshButton() override;

 private:
  TkxDBCustomDateTimePicker* picker_;
};

}  // namespace dtp

class TkxDBCustomDateTimePicker : public vcl::TCustomEdit {
  VCL_CLASS(TkxDBCustomDateTimePicker, vcl::TCustomEdit)
 public:
  explicit TkxDBCustomDateTimePicker(vcl::TComponent* AOwner = nullptr);
  ~TkxDBCustomDateTimePicker() override;

  // ---- properties ----
  vcl::TAlignment Alignment() const { return alignment_; }
  TkxPopupCalendar* PopupCalendar() const { return popupCalendar_; }
  TkxCalendarOptions* CalendarAttributes() const { return calendarAttributes_; }
  void SetCalendarAttributes(const TkxCalendarOptions* Value) { calendarAttributes_->Assign(Value); }
  TDTDateFormat DateFormat() const { return dateFormat_; }
  void SetDateFormat(TDTDateFormat Value);
  // 0: no limit. Raise EDateTimeError against the other limit.
  vcl::TDateTime MaxDate() const { return maxDate_; }
  void SetMaxDate(vcl::TDateTime Value);
  vcl::TDateTime MinDate() const { return minDate_; }
  void SetMinDate(vcl::TDateTime Value);
  // Fold pending typing first; 0 for a time-only (Date) or date-only (Time) picker.
  vcl::TDateTime Date();
  void SetDate(vcl::TDateTime Value);
  vcl::TDateTime Time();
  void SetTime(vcl::TDateTime Value);
  // The value as held (no folding).
  vcl::TDateTime Value() const { return value_; }
  TkxDTEditDataType UnboundDataType() const { return unboundDataType_; }
  void SetUnboundDataType(TkxDTEditDataType Value);
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& Value);
  int Epoch() const { return epoch_; }
  void SetEpoch(int Value) { epoch_ = Value; }
  TkxDTPickerOptions PickerOptions() const { return pickerOptions_; }
  void SetPickerOptions(TkxDTPickerOptions Value) { pickerOptions_ = Value; }
  bool ShowButton() const { return showButton_; }
  TkxEditFrame* Frame() const { return frame_; }
  void SetFrame(const TkxEditFrame* Value) { frame_->Assign(Value); }
  dtp::TkxComboButtonEffects* ButtonEffects() const { return buttonEffects_; }
  void SetButtonEffects(const TkxButtonEffects* Value) { buttonEffects_->Assign(Value); }
  TkxDTInterval* Interval() const { return interval_; }
  void SetInterval(const TkxDTInterval* Value) { interval_->Assign(Value); }
  TkxComboButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TkxComboButtonStyle Value);
  vcl::TBitmap* ButtonGlyph() const { return buttonGlyph_; }
  void SetButtonGlyph(const vcl::TBitmap* Value);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int Value);
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  vcl::TDataSource* DataSource() const;
  void SetDataSource(vcl::TDataSource* Value);
  vcl::TField* Field() const;
  vcl::TFieldDataLink* DataLink() const { return dataLink_; }
  // The data link's ReadOnly; setting it sets the edit's too.
  bool kxReadOnly() const;
  void SetReadOnly(bool Value) override;
  TkxDateComboButton* Button() const { return button_; }
  dtp::TBtnWinControl* ButtonHost() const { return buttonHost_; }
  int CurrentSegment() const { return curSegment_; }
  bool TypingPending() const { return typing_; }
  bool EmptyValue() const { return empty_; }

  TCalcBoldDayEvent OnCalcBoldDay;
  vcl::TControlNotifyEvent OnCloseUp;
  vcl::TControlNotifyEvent OnDropDown;

  // ---- new virtual operations, in this order ----
  // ButtonGlyph changed: the button takes the glyph again; the picker repaints.
  virtual void GlyphChanged(vcl::TObject* Sender);
  virtual bool IsButtonGlyphStored();
  // Draws the button's face (the ellipsis or the arrow glyph), then its edge.
  virtual void PaintButton();
  virtual void CloseUp(bool Accept);
  virtual bool IsDroppedDown();
  virtual bool EditCanModify();
  virtual void SetShowButton(bool Value);
  virtual void GetEditRect(RECT& R);
  virtual void SetEditRect();
  // True: while focused the edit control paints itself.
  virtual bool NativeFocusPaint();
  // The bitmap for the button style (the caller owns it; null: none).
  virtual HBITMAP LoadComboGlyph();
  virtual void DrawFrame(vcl::TCanvas& Canvas);
  virtual void DropDown();

  // ---- helpers shared with kxdbdatetimepickerKeys.cpp ----
  bool IsTimeOnly();
  bool IsDateOnly();
  // The data type: the field's or the unbound one, refined by the format in force.
  TkxDTEditDataType DataType();
  // The format in force, not expanded.
  std::string GetDisplayFormat();
  // The format in force, expanded.
  std::string ExpandedFormat();
  int SegmentCount();
  // Segment N's start, length and token in the text rendered from the value.
  bool SegmentInfo(int N, int& Start, int& Length, std::string& Token);
  // The value's display text (empty as the rules say).
  std::string DisplayText();
  std::string ValueToText(vcl::TDateTime Value);
  void SetValue(vcl::TDateTime Value);
  void RefreshText();
  bool CanEdit();
  // Bound to a data source or a field name, but without a field.
  bool BoundWithoutField();
  bool IsInKxGrid();
  // The parent grid's Options read by name (0 when the parent is no TkxDBGrid).
  unsigned GridOptionsLow();
  // Marks the picker modified (the data link's, unless the field is read-only, and the edit's).
  void SetModifiedState();
  // The value as it stood when the focus came in.
  vcl::TDateTime EntryValue() const { return entryValue_; }

  // kxdbdatetimepickerKeys.cpp: folds typed digits into the value.
  void ParseText();
  // kxdbdatetimepickerKeys.cpp: selects the current segment (all text when the picker cannot
  // edit, nothing while the calendar is down).
  void SelectSegment();

  void Invalidate() override;
  void WndProc(vcl::TMessage& Message) override;
  void Loaded() override;

 protected:
  // ---- dynamic methods ----
  // Puts the data link into edit.
  virtual void EditRecord();
  virtual int ButtonAreaWidth();
  virtual int ButtonAreaLeft();

  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
  void CreateParams(vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;  // kxdbdatetimepickerKeys.cpp
  void KeyUp(WORD& Key, vcl::TShiftState Shift) override;    // kxdbdatetimepickerKeys.cpp
  void KeyPress(char& Key) override;                          // kxdbdatetimepickerKeys.cpp
  void Change() override;                                     // kxdbdatetimepickerKeys.cpp
  void DoExit() override;

  // ---- message handlers ----
  void CMEnter(vcl::TMessage& Message) override;
  void CMExit(vcl::TMessage& Message) override;
  void CMFontChanged(vcl::TMessage& Message) override;
  void CMTextChanged(vcl::TMessage& Message) override;
  virtual void CMCancelMode(vcl::TMessage& Message);
  virtual void CMEnabledChanged(vcl::TMessage& Message);
  virtual void CNKeyDown(vcl::TMessage& Message);         // kxdbdatetimepickerKeys.cpp
  void WMCut(vcl::TMessage& Message) override;            // kxdbdatetimepickerKeys.cpp
  void WMPaste(vcl::TMessage& Message) override;          // kxdbdatetimepickerKeys.cpp
  virtual void WMLButtonDown(vcl::TMessage& Message);     // kxdbdatetimepickerKeys.cpp
  virtual void WMLButtonUp(vcl::TMessage& Message);       // kxdbdatetimepickerKeys.cpp
  virtual void WMLButtonDblClk(vcl::TMessage& Message);   // kxdbdatetimepickerKeys.cpp
  void WMKillFocus(vcl::TMessage& Message) override;
  void WMSetFocus(vcl::TMessage& Message) override;
  void WMSize(vcl::TMessage& Message) override;
  void WMPaint(vcl::TMessage& Message) override;
  virtual void WMEraseBkgnd(vcl::TMessage& Message);
  // "KFDATEPICKERDESTROYCALENDAR": frees the popup calendar.
  virtual void WMDestroyCalendar(vcl::TMessage& Message);

  // ---- segment editing (kxdbdatetimepickerKeys.cpp) ----
  // The drop-down keys (Enter, Escape, Alt+Up, Alt+Down) and the keys sent on to the open
  // calendar; the key becomes 0 when taken.
  void DropDownKeyFilter(WORD& Key, vcl::TShiftState Shift);
  // Hands the key to a parent grid when the table of grid keys says so (the key becomes 0).
  void GridKeyDown(WORD& Key, vcl::TShiftState Shift);
  // The segments visible now (the short date-time form shows only those with text).
  int VisibleSegments();
  // Moves the current segment by Delta (folding typing first) and selects it.
  void MoveSegment(int Delta);
  // Up, Down, Home, End on the current segment.
  void StepSegment(WORD Key);
  // A digit typed into the current segment.
  void TypeDigit(int Digit);
  // A letter on an AM/PM, month-name or day-name segment.
  void TypeLetter(char Letter);
  // Delete, or Backspace over the whole text.
  void DeleteValue();

  // The data link's handlers.
  void DataChange(vcl::TObject* Sender);
  void UpdateData(vcl::TObject* Sender);
  // Focus-painting flag.
  void SetFocusPaint(bool Value);
  // Places the host and the button at the right edge, then SetEditRect.
  void PlaceButton();
  // The host shows with ShowButton, never on a time-only picker (it has no calendar).
  void UpdateButtonHost();
  void ButtonClick(vcl::TObject* Sender);
  vcl::TCanvas* ControlCanvas();
  // Paints the picker itself (unfocused, in a grid, or a paint copy).
  void PaintPicker(HDC DC);

 private:
  friend class TkxDateComboButton;
  friend class dtp::TBtnWinControl;
  friend class TkxPopupCalendar;

  vcl::TAlignment alignment_ = vcl::taLeftJustify;
  TkxPopupCalendar* popupCalendar_ = nullptr;
  TkxCalendarOptions* calendarAttributes_ = nullptr;
  TDTDateFormat dateFormat_ = dfShort;
  vcl::TDateTime maxDate_ = 0;
  vcl::TDateTime minDate_ = 0;
  bool closing_ = false;
  vcl::TDateTime entryValue_ = 0;
  vcl::TDateTime value_ = 0;
  vcl::TFieldDataLink* dataLink_ = nullptr;
  TkxDateComboButton* button_ = nullptr;
  dtp::TBtnWinControl* buttonHost_ = nullptr;
  vcl::TCanvas* canvas_ = nullptr;
  bool focusPaint_ = false;
  int curSegment_ = 1;
  TkxDTEditDataType unboundDataType_ = kxDTEdtDateTime;
  std::string displayFormat_;
  bool typing_ = false;
  bool empty_ = true;
  // The date and the time of day that a form stream sets, kept while it is read (the data
  // type it sets comes later: UnboundDataType, the data source) and applied by Loaded.
  vcl::TDateTime loadedDate_ = 0, loadedTime_ = 0;
  bool hasLoadedDate_ = false, hasLoadedTime_ = false;
  int textMargin_ = 0;
  int epoch_ = 1950;
  TkxDTPickerOptions pickerOptions_ = 1u << kxdtoAutoAdvance;
  bool buttonClick_ = false;
  vcl::TDateTime dropDownValue_ = 0;
  bool closedByEscape_ = false;
  bool showButton_ = true;
  TkxEditFrame* frame_ = nullptr;
  dtp::TkxComboButtonEffects* buttonEffects_ = nullptr;
  TkxDTInterval* interval_ = nullptr;
  TkxComboButtonStyle buttonStyle_ = cbsDownArrow;
  vcl::TBitmap* buttonGlyph_ = nullptr;
  int buttonWidth_ = 0;
  bool parentRepaint_ = false;
  bool buttonDown_ = false;
  // ShowHint and ParentShowHint as they were when the calendar dropped down.
  THintSettings savedHints_;
  // Digits typed into the current segment so far (segment editing).
  std::string typed_;
};

// The published picker.
class TkxDBDateTimePicker : public TkxDBCustomDateTimePicker {
  VCL_CLASS_PROPS(TkxDBDateTimePicker, TkxDBCustomDateTimePicker)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  using TkxDBCustomDateTimePicker::TkxDBCustomDateTimePicker;
};

// The drop-down calendar: a month calendar made a top-level tool window with a thin border.
class TkxPopupCalendar : public TkxMonthCalendar {
  VCL_CLASS(TkxPopupCalendar, TkxMonthCalendar)
 public:
  explicit TkxPopupCalendar(TkxDBCustomDateTimePicker* Picker);
  TkxDBCustomDateTimePicker* Picker() const { return picker_; }
  void WndProc(vcl::TMessage& Message) override;

 protected:
  void CreateParams(vcl::TCreateParams& Params) override;
  void CreateWnd() override;
  // The drop-down never takes the focus.
  void RequestFocus() override;
  void Change() override;
  void KeyDown(WORD& Key, vcl::TShiftState Shift) override;

 private:
  TkxDBCustomDateTimePicker* picker_;
};

// The thread mouse hook of an open drop-down (one for the whole program, vcl/MouseHook.h):
// a left press outside the open calendar and its picker closes it, accepting the date.
void kxPickerMouseHook(UINT Message, const MOUSEHOOKSTRUCT& Info);
bool kxPickerMouseHookInstalled();

}  // namespace kx
