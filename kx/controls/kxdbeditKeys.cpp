// The masked data-aware edit: typing against the picture, the space-bar date and time fill,
// and the keys it shares with a parent grid.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "DBFields.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Grids.h"
#include "TypInfo.h"
#include "kxDateUtils.h"
#include "kxPict.h"
#include "kxUtils.h"
#include "kxValidate.h"
#include "kxdbedit.h"

namespace kx {

using vcl::TMessage;
using vcl::TShiftState;

namespace {

// The bit of dgAlwaysShowEditor in the data-aware grid's Options set.
constexpr unsigned kGridAlwaysShowEditor = 1u << 1;

// The text as it reads after Key replaced the selection.
std::string kxEditTextAfterKey(const std::string& Text, int SelStart, int SelLength, char Key) {
  // Both ends are clamped into the text, so a stale or negative selection can't make replace
  // throw. With "12/5", start 2, length 1 and Key '-' the result is "12-5"; with length 0 the key
  // is inserted.
  size_t start = std::min(static_cast<size_t>(std::max(SelStart, 0)), Text.size());
  size_t length = std::min(static_cast<size_t>(std::max(SelLength, 0)), Text.size() - start);
  std::string s = Text;
  s.replace(start, length, 1, Key);
  return s;
}

vcl::TCustomGrid* EditParentGrid(const vcl::TControl* Edit) {
  // The cast is unchecked and rests on kxEditParentGrid returning either a TCustomGrid or nullptr.
  return static_cast<vcl::TCustomGrid*>(kxEditParentGrid(Edit));
}

// The parent is the set's data-aware grid and shows its editor always (Options read by name).
bool InGridShowingEditor(const vcl::TControl* Edit) {
  vcl::TWinControl* grid = kxEditParentGrid(Edit);
  if (!grid || !kxInheritsFromClassName(&grid->ClassType(), "TkxDBGrid")) return false;
  const vcl::TPropInfo* p = vcl::GetPropInfo(grid, "Options");
  if (!p || !p->Get) return false;
  return (static_cast<unsigned>(p->Get(*grid).AsInteger()) & kGridAlwaysShowEditor) != 0;
}

// Focuses the grid and, when it has the focus then, lets it handle the key; the edit does not
// see the key.
void PassToGrid(vcl::TCustomGrid* Grid, WORD& Key, TShiftState Shift) {
  // SetFocus comes first because the edit's exit checks may keep the focus; Focused() then tells
  // whether the grid may act on the key. Key is cleared in both cases, so a refused move doesn't
  // let the key through to the edit.
  Grid->SetFocus();
  if (Grid->Focused()) Grid->ChildKeyDown(Key, Shift);
  Key = 0;
}

bool CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Width is a minimum, not a limit: 7 with width 2 gives "07", but 2024 with width 2 stays "2024".
// Callers that want a two-digit year pass year % 100.
std::string Digits(int Value, int Width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", Width, Value);
  return buf;
}

std::string SystemLower(std::string S) {
  CharLowerBuffA(S.data(), static_cast<DWORD>(S.size()));
  return S;
}

std::string SystemUpper(std::string S) {
  CharUpperBuffA(S.data(), static_cast<DWORD>(S.size()));
  return S;
}

// OnKeyDown left out of the inherited key handling while it lives.
class KeyEventHold {
 public:
  KeyEventHold(vcl::TKeyEvent& Event, bool Hold) : event_(Event), hold_(Hold) {
    // The handler is moved out and put back by the destructor, so it returns even when the
    // inherited key handling throws. With Hold false the event isn't touched at all.
    if (hold_) saved_ = std::exchange(event_, nullptr);
  }
  ~KeyEventHold() {
    if (hold_) event_ = std::move(saved_);
  }
  KeyEventHold(const KeyEventHold&) = delete;
  KeyEventHold& operator=(const KeyEventHold&) = delete;

 private:
  vcl::TKeyEvent& event_;
  bool hold_;
  vcl::TKeyEvent saved_;
};

}  // namespace

// ---- typing against the picture ----

void TkxCustomMaskEdit::KeyPress(char& Key) {
  // The inherited step runs first and may change or clear Key, so k is read after it. A cleared
  // key gives 0 and falls into neither picture branch.
  vcl::TCustomMaskEdit::KeyPress(Key);
  pictureConsumed_ = false;
  const unsigned char k = static_cast<unsigned char>(Key);
  if (kxEditUsesPictureMask() && k == 8) {
    // PrepareEdit has to come before the WindowReadOnly tests: in the data-bound edit it asks the
    // link to edit, and that can lift the window's read-only state.
    PrepareEdit();
    if (OnCheckValue && !WindowReadOnly()) {
      std::string t = Text();
      int caret = SelStart();
      if (caret > 0 && caret <= static_cast<int>(t.size())) t.erase(static_cast<size_t>(caret - 1), 1);
      kxEditValidateText(t);
    }
  } else if (kxEditUsesPictureMask() && k >= 32) {
    TkxDBPicture* picture = Picture();
    const bool autoFill = picture->AutoFill();
    TkxPictureValidator validator(picture->PictureMask(), autoFill);
    const std::string old = Text();
    // Caret and selection are read before SetText can move them; placeCaret gets positions
    // reckoned from these old values.
    const int caret = SelStart();
    const int selLength = SelLength();
    const int oldLength = static_cast<int>(old.size());
    const bool allSelected = oldLength > 0 && selLength >= oldLength;
    std::string candidate = kxEditTextAfterKey(old, caret, selLength, Key);
    // Growth past MaxLength leaves the key to the window without asking the picture. With
    // MaxLength 5 and "12345", an inserted sixth character is over the limit, while replacing one
    // selected character keeps the length at 5 and goes on. A MaxLength of 0 means no limit.
    const bool overLimit = MaxLength() > 0 && static_cast<int>(candidate.size()) > MaxLength() &&
                           oldLength < static_cast<int>(candidate.size());
    if (!overLimit) {
      TkxPicResult result = validator.Picture(candidate, autoFill);
      // Measured after the picture ran, because it may have extended the candidate beyond the
      // typed key.
      const int newLength = static_cast<int>(candidate.size());
      auto takeCandidate = [&] {
        PrepareEdit();
        if (!WindowReadOnly()) {
          // The flag must be down again on every way out, including an exception from SetText, or
          // later changes would be taken for the picture's own.
          pictureChanging_ = true;
          try {
            SetText(candidate);
          } catch (...) {
            pictureChanging_ = false;
            throw;
          }
          pictureChanging_ = false;
        }
      };
      auto placeCaret = [&](int Pos) {
        // A fully selected text was replaced as a whole, so the caret goes to the end of the new
        // text. Clearing Key keeps the window from inserting the character a second time, and
        // pictureConsumed_ tells the data-aware KeyPress that the text was already written.
        SetSelStart(allSelected ? static_cast<int>(Text().size()) : Pos);
        SetSelLength(0);
        Key = 0;
        pictureConsumed_ = true;
      };
      if (result == picComplete) {
        takeCandidate();
        // "12" with the caret at 2 that becomes "123-" moves the caret by 4 - 2, to 4. When two
        // selected characters of "1234" at caret 1 give way to one, the text doesn't grow and the
        // caret goes just behind the key, to 2.
        placeCaret(newLength <= oldLength ? caret + 1 : caret + (newLength - oldLength));
        if (!WindowReadOnly()) DoCheckValue(true);
      } else if (result == picIncomplete) {
        takeCandidate();
        placeCaret(selLength == 0 ? caret + (newLength - oldLength) : caret + 1);
        // Setting the selection doesn't scroll by itself, so the caret is brought into view here;
        // the handle test avoids making a window just for that.
        if (HandleAllocated()) SendMessageA(Handle(), EM_SCROLLCARET, 0, 0);
        if (!WindowReadOnly()) DoCheckValue(false);
      } else if (result == picError) {
        // At the end of the text the key is refused; typed in mid-text it goes through and
        // the check on exit catches the text.
        if (caret + selLength >= oldLength) {
          Key = 0;
          vcl::BeepTone(0);
        } else if (!WindowReadOnly()) {
          DoCheckValue(false);
        }
      } else if (!WindowReadOnly()) {
        // For the remaining results the picture has no objection: Key stays as it is for the
        // window to insert, and the text is reported as passing.
        DoCheckValue(true);
      }
    }
  }
  if (!WantReturns() && Key == '\r') Key = 0;
}

// ---- the data-aware key press ----

void TkxDBCustomEdit::KeyPress(char& Key) {
  vcl::TCustomGrid* grid = EditParentGrid(this);
  // The grid sees the key before the edit does, so the tests below work on what the grid left in
  // Key.
  if (grid) grid->ChildKeyPress(Key);
  if (Key == '\t') {
    Key = 0;
    return;
  }
  unsigned char k = static_cast<unsigned char>(Key);
  if (k >= 32 || k == 8) {
    vcl::TDataSource* source = DataSource();
    // With AutoEdit off, typing may not start an edit. The key is dropped unless the dataset is
    // already in edit or insert state.
    if (WindowReadOnly() && source && !source->AutoEdit() && source->State() != vcl::dsEdit &&
        source->State() != vcl::dsInsert) {
      Key = 0;
      return;
    }
    if (!source) {
      if (kxReadOnly()) {
        Key = 0;
        return;
      }
      // Without a source no link will report editing, so the window is made writable directly.
      SetWindowReadOnly(false);
    } else if (!kxReadOnly() && Field() && kxIsCalcOrLookupField(Field())) {
      vcl::TDataSet* ds = Field()->DataSet();
      if (Field()->ReadOnly() || !ds || !ds->CanModify()) {
        Key = 0;
        return;
      }
      // For these fields the dataset is put into edit state and the window unlocked by hand, after
      // the test that field and dataset accept changes.
      ds->Edit();
      SetWindowReadOnly(false);
    }
  }
  // A picture in use with AutoFill on gets the space itself, and Ctrl+Space stays an ordinary key.
  // When the fill declines, the space also goes on as a normal character.
  if (Key == ' ' && AutoFillDate() && !(Picture()->AutoFill() && kxEditUsesPictureMask()) && !CtrlHeld()) {
    if (kxEditFillDateTime(Key)) {
      if (OnCheckValue) kxEditValidateText(Text());
      return;
    }
  }
  const char typed = Key;
  TkxCustomMaskEdit::KeyPress(Key);
  // A key taken by the picture arrives here as 0 and so misses the branch below that marks
  // ordinary typing as modified.
  if (pictureConsumed_) kxEditSetModifiedState(true);
  // The class library's own mask took the key: the steps below still see it, and it is
  // swallowed at the end.
  bool heldBack = false;
  if (IsMasked() && Key == 0 && typed != 0) {
    Key = typed;
    heldBack = true;
  }
  k = static_cast<unsigned char>(Key);
  std::string mapped;
  // The field's character test is skipped when the control maps values, since the text shown is
  // then not what the field stores. A refused key also clears k, so that it doesn't start an edit
  // below.
  if (k >= 32 && Field() && !MapText(Text(), mapped) && !Field()->IsValidChar(Key)) {
    vcl::BeepTone(0);
    Key = 0;
    k = 0;
  }
  // Backspace, Ctrl+V (22) and Ctrl+X (24) change the text just as printable characters do, so
  // they put the dataset into edit state too.
  if (k == 8 || k == 22 || k == 24 || k >= 32) {
    DataLink()->Edit();
    kxEditSetModifiedState(true);
    if (!EditorEnabled()) Key = 0;
  } else if (k == '\t') {
    if (grid) Key = 0;
  } else if (k == '\r') {
    if (!WantReturns()) {
      if (grid) Key = 0;
    } else {
      // Here Enter adds a line break, which is a change to the data.
      DataLink()->Edit();
      kxEditSetModifiedState(true);
    }
  } else if (k == 27) {
    Reset();
    Invalidate();
    Key = 0;
    if (grid) grid->SetFocus();
  }
  if (heldBack) Key = 0;
}

// ---- keys before the window: Enter, Tab, Escape ----

void TkxDBCustomEdit::CNKeyDown(TMessage& Message) {
  if (!HasState(vcl::csDesigning)) {
    const WORD key = static_cast<WORD>(Message.WParam);
    const TShiftState shift = vcl::KeyboardShiftState();
    if (WantReturns() && key == VK_RETURN && !(shift & vcl::ssCtrl)) {
      Message.Result = 0;  // the multi-line window breaks the line
      return;
    }
    vcl::TCustomGrid* grid = EditParentGrid(this);
    if (grid && ((key == VK_TAB && (grid->Options() & vcl::goTabs)) || key == VK_RETURN)) {
      // PassToGrid clears the key it is given, so it gets a copy. Result 1 tells the class library
      // that the key is dealt with.
      WORD gridKey = key;
      PassToGrid(grid, gridKey, shift);
      Message.Result = 1;
      return;
    }
    if (!ExtraOptions()[3].AsBoolean() && HandleAllocated() &&
        (GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE) != 0) {
      const bool modified = Modified();
      // An unmodified multi-line edit hands both keys to its parent. Once modified, Enter still
      // goes there unless the edit wants returns, while Escape stays so that KeyPress can undo the
      // typing. The inherited handling below runs in either case.
      if (((key == VK_RETURN || key == VK_ESCAPE) && !modified) || (key == VK_RETURN && !WantReturns() && modified))
        SendMessageA(GetParent(Handle()), Message.Msg, Message.WParam, Message.LParam);
    }
  }
  InheritedWndProc(Message);
}

// ---- keys shared with a parent grid ----

void TkxDBCustomEdit::kxEditGridKeyDown(WORD& Key, TShiftState Shift) {
  vcl::TCustomGrid* grid = EditParentGrid(this);
  if (!grid) return;
  const std::string text = Text();
  const int length = static_cast<int>(text.size());
  const int start = SelStart();
  const int selLength = SelLength();
  // An empty text counts as fully selected, since start, selection and length are all 0.
  const bool allSelected = start == 0 && selLength == length;
  vcl::TField* field = Field();
  const bool memo = dynamic_cast<vcl::TMemoField*>(field) != nullptr;
  // In a memo the navigation keys belong to the text, so they go to the grid only while the whole
  // text is selected.
  if (!(memo && !allSelected)) {
    const bool ctrl = (Shift & vcl::ssCtrl) != 0;
    bool pass = false;
    switch (Key) {
      case VK_UP:
      case VK_DOWN:
      case VK_PRIOR:
      case VK_NEXT:
        pass = !(Shift & vcl::ssAlt);
        break;
      case VK_ESCAPE:
        pass = !Modified();
        break;
      case VK_END:
      case VK_RIGHT:
        // Right leaves the cell from the end of the text or from a full selection. With length 5,
        // a caret at 5 passes, but a selection from 2 to 5 stays, so the key first collapses it.
        pass = InGridShowingEditor(this) && (ctrl || (start + selLength == length && (selLength == 0 || start == 0)));
        break;
      case VK_HOME:
      case VK_LEFT:
        // Mirrors the case above at the start of the text. A masked edit shows its position as a
        // one-character selection, so that selection at 0 counts as standing at the start.
        pass = InGridShowingEditor(this) &&
               (ctrl || (start == 0 && selLength == 0) || allSelected || (IsMasked() && start == 0 && selLength == 1));
        break;
      case VK_INSERT:
        pass = !(Shift & vcl::ssShift);
        break;
      case VK_DELETE:
        pass = ctrl;
        break;
      default:
        break;
    }
    if (pass) {
      // In the inspector Left and Right reach the grid without taking the focus from the edit, and
      // Key keeps what ChildKeyDown leaves in it.
      if ((Key == VK_LEFT || Key == VK_RIGHT) && kxIsInDataInspector(this)) grid->ChildKeyDown(Key, Shift);
      else PassToGrid(grid, Key, Shift);
    }
  }
  // A disabled editor has no use for caret keys. One already passed above is 0 by now and isn't
  // sent twice.
  if (!EditorEnabled() && (Key == VK_END || Key == VK_HOME || Key == VK_LEFT || Key == VK_RIGHT))
    PassToGrid(grid, Key, Shift);
}

void TkxDBCustomEdit::KeyDown(WORD& Key, TShiftState Shift) {
  kxEditGridKeyDown(Key, Shift);
  bool fired = false;
  if (Key == VK_F2) {
    // F2 skips the inherited step, so its event is fired here. If the handler changes Key, the new
    // key carries on below, and fired keeps the event from coming a second time.
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
    fired = true;
    if (Key == VK_F2) {
      if (EditorEnabled()) {
        int caret = SelStart() + SelLength();
        SetSelStart(caret);
        SetSelLength(0);
      }
      return;
    }
  }
  if (Key == 0) return;
  // OnKeyDown fires (in the inherited step) for the active control, and for other keys than
  // Enter and Tab.
  const bool fire = !fired && (vcl::Screen()->ActiveControl() == this || (Key != VK_RETURN && Key != VK_TAB));
  {
    KeyEventHold hold(OnKeyDown, !fire);
    TkxCustomMaskEdit::KeyDown(Key, Shift);
  }
  // These keys change the text without a printable key press, so editing is started here, before
  // the window acts on them.
  if (Key == VK_DELETE || (Key == VK_INSERT && (Shift & vcl::ssShift))) {
    if (!DataSource()) {
      if (!kxReadOnly()) SetWindowReadOnly(false);
    } else {
      DataLink()->Edit();
      kxEditSetModifiedState(true);
    }
  }
}

void TkxDBCustomEdit::KeyUp(WORD& Key, TShiftState Shift) {
  TkxCustomMaskEdit::KeyUp(Key, Shift);
  // Checked on release because by then the window has removed the character and Text() is the new
  // text.
  if (Key == VK_DELETE && OnCheckValue) kxEditValidateText(Text());
}

// ---- the space-bar date and time fill ----

bool TkxDBCustomEdit::kxEditFillDateTime(char& Key) {
  if (WindowReadOnly()) return false;
  bool hasDate = false, hasTime = false;
  if (vcl::TField* field = Field()) {
    // TTimeField and TDateField descend from TDateTimeField, so the general class must be tested
    // last.
    if (dynamic_cast<vcl::TTimeField*>(field)) hasTime = true;
    else if (dynamic_cast<vcl::TDateField*>(field)) hasDate = true;
    else if (dynamic_cast<vcl::TDateTimeField*>(field)) hasDate = hasTime = true;
  } else {
    hasDate = UnboundDataType() == kxEdtDate || UnboundDataType() == kxEdtDateTime;
    hasTime = UnboundDataType() == kxEdtTime || UnboundDataType() == kxEdtDateTime;
  }
  if (!hasDate && !hasTime) return false;
  const std::string text = Text();
  const int length = static_cast<int>(text.size());
  const int start = SelStart();
  const bool allSelected = start == 0 && SelLength() == length;
  // The fill appends at the end or replaces the whole text; a space typed in the middle is left
  // alone.
  if (start < length && !allSelected) return false;
  if (kxReadOnly()) {
    vcl::BeepTone(0);
    return false;
  }
  // From here on the space is consumed: each later return goes through finish, which yields true
  // even when nothing was added.
  Key = 0;
  DataLink()->Edit();
  std::string s = allSelected ? std::string() : text;
  int year, month, day, hour, minute, second, msec;
  const vcl::TDateTime now = vcl::Now();
  vcl::DecodeDate(now, year, month, day);
  vcl::DecodeTime(now, hour, minute, second, msec);
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  const char dateSep = fs.DateSeparator;
  const char timeSep = fs.TimeSeparator;
  // Both helpers hold s by reference and so see the parts added further down.
  auto count = [&s](char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); };
  auto endsWith = [&s](char c) { return !s.empty() && s.back() == c; };
  auto finish = [&] {
    SetText(s);
    SetSelStart(static_cast<int>(s.size()));
    SetSelLength(0);
    kxEditSetModifiedState(true);
    return true;
  };

  // The order matters: parts are compared by value, with date parts up to kYear and time parts
  // from kHour. The numbers must agree with what kxTimePartAtCaret and kxCheckDateEditText return.
  enum { kDay, kMonth, kYear, kHour, kMinute, kSecond, kAmPm };
  const int caret = static_cast<int>(s.size());
  int part;
  if (!hasDate) {
    part = kxTimePartAtCaret(caret, s);
  } else if (allSelected) {
    int order = kxDateOrderOfFormat(fs.ShortDateFormat);
    part = order == 0 ? kMonth : order == 1 ? kDay : kYear;
  } else if (count(dateSep) < 2) {
    // A part typed without its separator gets just that on this press: "3" becomes "3/", and the
    // next press adds the following part.
    if (!endsWith(dateSep)) {
      s += dateSep;
      return finish();
    }
    part = kxCheckDateEditText(caret, s, false);
  } else {
    part = std::max(kxCheckDateEditText(caret, s, false), static_cast<int>(kHour));
  }
  if (!hasDate) part = std::max(part, static_cast<int>(kHour));

  // Lowered so that "MM" and "mm" are found alike. On the 5th, a format with "dd" gives "05" and
  // one with a single "d" gives "5".
  const std::string format = SystemLower(fs.ShortDateFormat);
  if (part <= kYear) {
    if (part == kDay) s += format.find("dd") != std::string::npos ? Digits(day, 2) : std::to_string(day);
    else if (part == kMonth) s += format.find("mm") != std::string::npos ? Digits(month, 2) : std::to_string(month);
    else s += format.find("yyyy") != std::string::npos ? Digits(year, 4) : Digits(year % 100, 2);
    if (count(dateSep) < 2) s += dateSep;
    return finish();
  }
  if (!hasTime) return finish();

  const bool twelveHour = !fs.TimeAMString.empty();
  bool complete;
  if (twelveHour) {
    const std::string upper = SystemUpper(s);
    complete = (!fs.TimeAMString.empty() && upper.find(SystemUpper(fs.TimeAMString)) != std::string::npos) ||
               (!fs.TimePMString.empty() && upper.find(SystemUpper(fs.TimePMString)) != std::string::npos);
  } else {
    // On a 24-hour clock "14:05:09" is complete, while "14:05:" still lacks its seconds.
    complete = count(timeSep) >= 2 && !endsWith(timeSep);
  }
  if (complete) return finish();
  if (twelveHour && part == kSecond && count(timeSep) >= 2) part = kAmPm;
  if (part == kHour) {
    // After a date the first press adds just the space, and the next one the hour.
    if (!s.empty() && !endsWith(' ')) {
      s += ' ';
      return finish();
    }
    // On a 12-hour clock 0 and 12 both read 12, and 15 reads 3.
    int h = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
    s += std::to_string(h);
    s += timeSep;
  } else if (part == kMinute) {
    // At 14:05, "14" first becomes "14:" and then "14:05:".
    if (!endsWith(timeSep)) {
      s += timeSep;
      return finish();
    }
    s += Digits(minute, 2);
    s += timeSep;
  } else if (part == kSecond) {
    s += Digits(second, 2);
  } else {
    if (!endsWith(' ')) s += ' ';
    s += hour < 12 ? "AM" : "PM";
  }
  return finish();
}

}  // namespace kx
