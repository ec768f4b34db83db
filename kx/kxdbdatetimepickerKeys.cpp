// The date-time picker's segment editing: keys, CN_KEYDOWN, clipboard, mouse, ParseText,
// moving between segments and stepping them. First bodies: the edit's own handling.
#include "kxdbdatetimepicker.h"

namespace kx {

using vcl::TMessage;

// The drop-down filter sees the key first and gets it by reference. A key it sets to 0 stops here
// and never reaches the edit.
void TkxDBCustomDateTimePicker::KeyDown(WORD& Key, vcl::TShiftState Shift) {
  DropDownKeyFilter(Key, Shift);
  if (Key != 0) vcl::TCustomEdit::KeyDown(Key, Shift);
}

void TkxDBCustomDateTimePicker::KeyUp(WORD& Key, vcl::TShiftState Shift) { vcl::TCustomEdit::KeyUp(Key, Shift); }

void TkxDBCustomDateTimePicker::KeyPress(char& Key) {
  // The flag swallows one Escape character (27), the one left over from the Escape that closed the
  // drop-down. Clearing it here lets the next Escape through to the edit.
  if (closedByEscape_ && Key == 27) {
    closedByEscape_ = false;
    Key = 0;
    return;
  }
  vcl::TCustomEdit::KeyPress(Key);
}

void TkxDBCustomDateTimePicker::Change() {
  // The inherited handling runs first; the data link is then told that the control holds a change
  // not yet written to the field.
  vcl::TCustomEdit::Change();
  dataLink_->Modified();
}

void TkxDBCustomDateTimePicker::CNKeyDown(TMessage& Message) {
  // While dropped down, Return and Escape skip the inherited handling, where they could act as the
  // form's default and cancel keys. Result 0 reports them as not consumed, so they go on as
  // ordinary key presses.
  if (IsDroppedDown() && (Message.WParam == VK_RETURN || Message.WParam == VK_ESCAPE)) {
    Message.Result = 0;
    return;
  }
  // Tab closes the drop-down first and still falls through to the inherited handling, so it keeps
  // its usual effect.
  if (IsDroppedDown() && Message.WParam == VK_TAB) CloseUp(true);
  vcl::TCustomEdit::WndProc(Message);
}

void TkxDBCustomDateTimePicker::WMCut(TMessage& Message) { vcl::TCustomEdit::WMCut(Message); }
void TkxDBCustomDateTimePicker::WMPaste(TMessage& Message) { vcl::TCustomEdit::WMPaste(Message); }
void TkxDBCustomDateTimePicker::WMLButtonDown(TMessage& Message) { vcl::TCustomEdit::WndProc(Message); }
void TkxDBCustomDateTimePicker::WMLButtonUp(TMessage& Message) { vcl::TCustomEdit::WndProc(Message); }
void TkxDBCustomDateTimePicker::WMLButtonDblClk(TMessage& Message) { vcl::TCustomEdit::WndProc(Message); }

void TkxDBCustomDateTimePicker::ParseText() {
  typing_ = false;
  typed_.clear();
}

void TkxDBCustomDateTimePicker::SelectSegment() {
  // The selection calls below need a window. With the drop-down open nothing stays selected, and
  // an edit that cannot be modified shows its whole text selected rather than one segment.
  if (!HandleAllocated()) return;
  if (IsDroppedDown()) {
    SetSelLength(0);
    return;
  }
  if (!CanEdit()) {
    SelectAll();
    return;
  }
  int start = 0, length = 0;
  std::string token;
  // When SegmentInfo finds no such segment, the present selection is left as it is.
  if (SegmentInfo(curSegment_, start, length, token)) {
    SetSelStart(start);
    SetSelLength(length);
  }
  ShowCaret(Handle());
  HideCaret(Handle());
}

void TkxDBCustomDateTimePicker::GridKeyDown(WORD& /*Key*/, vcl::TShiftState /*Shift*/) {}
int TkxDBCustomDateTimePicker::VisibleSegments() { return SegmentCount(); }

// Ends any typing in progress, then moves and clamps the segment number, which counts from 1. With
// 3 segments, 3 plus 1 stays at 3 and 2 minus 5 becomes 1. The lower limit is applied last, so a
// count of 0 still gives 1.
void TkxDBCustomDateTimePicker::MoveSegment(int Delta) {
  if (typing_) ParseText();
  int n = VisibleSegments();
  curSegment_ += Delta;
  if (curSegment_ > n) curSegment_ = n;
  if (curSegment_ < 1) curSegment_ = 1;
  SelectSegment();
}

void TkxDBCustomDateTimePicker::StepSegment(WORD /*Key*/) {}
void TkxDBCustomDateTimePicker::TypeDigit(int /*Digit*/) {}
void TkxDBCustomDateTimePicker::TypeLetter(char /*Letter*/) {}
void TkxDBCustomDateTimePicker::DeleteValue() {}

}  // namespace kx
