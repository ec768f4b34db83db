/*
 * Holds an edit's text to a mask. SetEditMask parses the mask into positions_, literals and
 * inputs, and an index there is also a character index in the shown text, so edits blank or
 * overwrite characters and never shift them. A change by the user reads the text with Shown,
 * alters the copy and hands it to Show, which writes it back with the caret and the modified flag.
 * KeyPress, KeyDown and the paste, cut and clear messages lead into this path before the window
 * can edit by itself. oldValue_ is the text Reset returns to, taken on entry and when code sets
 * the text. Without positions the calls fall through to TCustomEdit.
 */
#include "Mask.h"

#include <cctype>

#include "Dialogs.h"
#include "TypInfo.h"

namespace vcl {

namespace msg {
// The literal is split before "es" because a hex escape takes in every hex digit that follows, and
// "e" is one.
const char* const kMaskEditErr =
    "Valor de entrada inv\xE1lido.  Use a tecla Esc para abandonar as altera\xE7\xF5" "es";
}  // namespace msg

void TMaskEdit::DeclareProperties(TClassInfo& info) {
  using C = TMaskEdit;
  PublishRead<C>(info, "EditMask", TTypeKind::tkString, "TEditMask", [](const C& c) { return c.EditMask(); },
                 [](C& c, const Variant& v) { c.SetEditMask(v.AsString()); });
  // Text() reads the window and is not const, hence the cast.
  PublishRead<C>(info, "Text", TTypeKind::tkString, "TMaskedText", [](const C& c) { return const_cast<C&>(c).Text(); },
                 [](C& c, const Variant& v) { c.SetText(v.AsString()); });
  PublishControlProperties(info, {"Hint", "ParentColor", "ParentFont", "ParentShowHint", "ShowHint", "TabStop"});
}

void TCustomMaskEdit::SetEditMask(const std::string& mask) {
  // Read before positions_ is cleared, since Text() needs the old mask to tell literals from
  // input.
  std::string value = IsMasked() ? Text() : TCustomEdit::Text();
  editMask_ = mask;
  positions_.clear();
  saveLiterals_ = true;
  reverse_ = false;
  blank_ = '_';
  // Fields split at the semicolons that no backslash escapes.
  std::vector<std::string> fields(1);
  // In the first field an escaped pair is kept with its backslash, so the loop below still sees
  // the escape: "00\;0;0" gives the fields "00\;0" and "0". In later fields a backslash is an
  // ordinary character.
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\' && i + 1 < mask.size() && fields.size() == 1) {
      fields.back() += mask.substr(i, 2);
      ++i;
    } else if (mask[i] == ';') {
      fields.emplace_back();
    } else {
      fields.back() += mask[i];
    }
  }
  const std::string& m = fields[0];
  for (size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    // An escaped character is a literal even when it is "9", "0" or "!"; a lone backslash at the
    // end falls through to the last branch and is a literal too.
    if (c == '\\' && i + 1 < m.size()) positions_.push_back({true, m[++i]});
    else if (c == '!') reverse_ = true;
    else if (c == '9' || c == '0') positions_.push_back({false, c});
    else positions_.push_back({true, c});
  }
  if (fields.size() > 1 && fields[1] == "0") saveLiterals_ = false;
  if (fields.size() > 2 && !fields[2].empty()) blank_ = fields[2][0];
  // The old value goes through the new mask, which also renews oldValue_. A mask with no
  // positions, such as "!", leaves a plain edit.
  if (IsMasked()) SetText(value);
  else TCustomEdit::SetText(value);
}

bool TCustomMaskEdit::Accepts(size_t pos, char c) const {
  if (pos >= positions_.size() || positions_[pos].literal) return false;
  return c >= '0' && c <= '9';  // '9' optional digit, '0' required digit
}

// For "00/00", 2 gives 3. Past the last input it gives the size, which is still a valid caret
// place.
int TCustomMaskEdit::NextInput(int pos) const {
  int n = static_cast<int>(positions_.size());
  if (pos < 0) pos = 0;
  while (pos < n && positions_[size_t(pos)].literal) ++pos;
  return pos < n ? pos : n;
}

int TCustomMaskEdit::PriorInput(int pos) const {
  int n = static_cast<int>(positions_.size());
  if (pos >= n) pos = n - 1;
  while (pos >= 0 && positions_[size_t(pos)].literal) --pos;
  return pos;
}

std::string TCustomMaskEdit::Blank() const {
  std::string t;
  for (const Position& p : positions_) t += p.literal ? p.ch : blank_;
  return t;
}

// Matches by index, not by order: "1a/34" on "00/00" gives "1_/34". A short text leaves blanks and
// a long one is cut, so the result has the mask's length.
std::string TCustomMaskEdit::FromEditText(const std::string& text) const {
  std::string t = Blank();
  for (size_t i = 0; i < positions_.size() && i < text.size(); ++i)
    if (Accepts(i, text[i])) t[i] = text[i];
  return t;
}

std::string TCustomMaskEdit::Shown() {
  std::string t = TCustomEdit::Text();
  // A text of another length cannot be matched by index and counts as unfilled.
  return t.size() == positions_.size() ? FromEditText(t) : FromEditText(std::string());
}

void TCustomMaskEdit::Show(const std::string& text, int caret, bool byUser) {
  if (HandleAllocated()) {
    SetWindowTextKeepSel(text, caret, 0);
    // Set after the text, so that the flag ends as byUser says. Without a window neither the caret
    // nor byUser is used.
    SetModified(byUser);
    return;
  }
  TCustomEdit::SetText(text);
}

// Blanks the inputs from "from" up to but not including "to", cut to the mask. Literals stay, so
// the length does too.
void TCustomMaskEdit::ClearRange(std::string& text, int from, int to) const {
  for (int i = from < 0 ? 0 : from; i < to && size_t(i) < positions_.size(); ++i)
    if (!positions_[size_t(i)].literal) text[size_t(i)] = blank_;
}

std::string TCustomMaskEdit::EditText() { return IsMasked() ? Shown() : TCustomEdit::Text(); }

void TCustomMaskEdit::SetEditText(const std::string& text) {
  if (!IsMasked()) {
    TCustomEdit::SetText(text);
    return;
  }
  oldValue_ = FromEditText(text);
  Show(oldValue_, NextInput(0), false);
}

std::string TCustomMaskEdit::Text() {
  if (!IsMasked()) return TCustomEdit::Text();
  std::string shown = Shown(), out;
  for (size_t i = 0; i < positions_.size(); ++i) {
    if (positions_[i].literal) {
      if (saveLiterals_) out += positions_[i].ch;
    } else {
      // With "00/00" showing "12/_4", Text is "12/ 4", or "12 4" when literals are left out.
      out += shown[i] == blank_ ? ' ' : shown[i];
    }
  }
  return out;
}

void TCustomMaskEdit::SetText(const std::string& text) {
  if (!IsMasked()) {
    TCustomEdit::SetText(text);
    return;
  }
  std::string t = Blank();
  if (saveLiterals_) {
    // The text must carry the literals in their places: "1234" on "00/00" gives "12/4_", as the
    // "3" falls on the slash.
    t = FromEditText(text);
  } else {
    // The characters fill the input positions in order; a mask with "!" fills a short
    // text in from the right.
    std::vector<size_t> inputs;
    for (size_t i = 0; i < positions_.size(); ++i)
      if (!positions_[i].literal) inputs.push_back(i);
    // With six inputs and "123", a "!" mask skips three and fills the last three; otherwise the
    // first three are filled.
    size_t skip = reverse_ && text.size() < inputs.size() ? inputs.size() - text.size() : 0;
    for (size_t k = 0; k + skip < inputs.size() && k < text.size(); ++k) {
      size_t pos = inputs[k + skip];
      // A refused character still uses up its position, which stays blank.
      if (Accepts(pos, text[k])) t[pos] = text[k];
    }
  }
  oldValue_ = t;
  // The same text again (a data link telling its value once more) leaves the user's
  // caret and selection alone.
  if (HandleAllocated() && TCustomEdit::Text() == t) {
    SetModified(false);
    return;
  }
  Show(t, NextInput(0), false);
}

void TCustomMaskEdit::ValidateEdit() {
  if (!IsMasked()) return;
  std::string shown = Shown();
  for (size_t i = 0; i < positions_.size(); ++i) {
    // The literal test matters, as an escaped "0" has the same ch as a required digit. An unfilled
    // "9" passes.
    if (!positions_[i].literal && positions_[i].ch == '0' && shown[i] == blank_) {
      if (HandleAllocated()) SetSelStart(int(i));
      throw EDBEditError(msg::kMaskEditErr);
    }
  }
}

void TCustomMaskEdit::Reset() {
  if (!IsMasked() || !Modified()) return;
  Show(oldValue_.empty() ? Blank() : oldValue_, NextInput(0), false);
  // Show leaves the flag alone when there is no window, so it is cleared here as well.
  SetModified(false);
}

void TCustomMaskEdit::InsertChars(const std::string& chars) {
  std::string t = Shown();
  int s = SelStart(), l = SelLength();
  ClearRange(t, s, s + l);
  int pos = s;
  int n = static_cast<int>(positions_.size());
  for (char c : chars) {
    pos = NextInput(pos);
    if (pos >= n) break;
    // A refused character is dropped and pos stays. Pasting "12/34" into "00/00" puts "1" and "2"
    // at 0 and 1, drops the slash, then puts "3" and "4" at 3 and 4.
    if (Accepts(size_t(pos), c)) t[size_t(pos)] = c, ++pos;
  }
  Show(t, NextInput(pos), true);
}

bool TCustomMaskEdit::CanChange() { return !WindowReadOnly() && EditCanModify(); }

void TCustomMaskEdit::TypeClipboardText() {
  if (!CanChange()) return;
  std::string text;
  if (OpenClipboard(Handle())) {
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
      if (const char* p = static_cast<const char*>(GlobalLock(data))) {
        text = p;
        // The clipboard owns the data, so it is unlocked but not freed.
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
  }
  InsertChars(text);
}

void TCustomMaskEdit::BlankSelection(bool copyFirst) {
  if (!CanChange()) return;
  // Copied first, while the selected characters are still in the window.
  if (copyFirst) SendMessageA(Handle(), WM_COPY, 0, 0);
  std::string t = Shown();
  int s = SelStart();
  ClearRange(t, s, s + SelLength());
  Show(t, s, true);
}

void TCustomMaskEdit::KeyPress(char& key) {
  TCustomEdit::KeyPress(key);
  if (key == 0 || !IsMasked()) return;
  unsigned char k = static_cast<unsigned char>(key);
  // Ctrl+V and Ctrl+X take the routes of the paste and cut messages, where the mask
  // handles them.
  if (k == 0x16 || k == 0x18) {
    // Cleared so that the window does not act on the character as well.
    key = 0;
    Perform(k == 0x16 ? WM_PASTE : WM_CUT, 0, 0);
    return;
  }
  if (WindowReadOnly()) return;
  if (k < 32 && k != 8) return;  // other control keys (copy) go their own way
  if (!EditCanModify()) {
    key = 0;
    return;
  }
  std::string t = Shown();
  int s = SelStart(), l = SelLength();
  int n = static_cast<int>(positions_.size());
  if (k == 8) {  // backspace
    key = 0;
    if (l > 0) {
      ClearRange(t, s, s + l);
      Show(t, s, true);
      return;
    }
    // Steps back over literals: in "12/34" with the caret at 3 the "2" is blanked and the caret
    // goes to 1.
    int pos = PriorInput(s - 1);
    if (pos < 0) return;
    t[size_t(pos)] = blank_;
    Show(t, pos, true);
    return;
  }
  int pos = NextInput(s);
  // Tested before the selection is cleared, so a refused key changes nothing.
  if (pos >= n || !Accepts(size_t(pos), key)) {
    key = 0;
    BeepTone(0);
    return;
  }
  // Cleared before the key is stored, since pos may lie inside the selection.
  ClearRange(t, s, s + l);
  t[size_t(pos)] = key;
  key = 0;
  Show(t, NextInput(pos + 1), true);
}

void TCustomMaskEdit::KeyDown(WORD& key, TShiftState shift) {
  TCustomEdit::KeyDown(key, shift);
  if (key == 0 || !IsMasked()) return;
  int n = static_cast<int>(positions_.size());
  int s = SelStart(), l = SelLength();
  switch (key) {
    case VK_INSERT:
      if (shift & ssShift) {
        key = 0;
        Perform(WM_PASTE, 0, 0);
      }
      return;
    case VK_DELETE: {
      key = 0;
      if (shift & ssShift) {
        Perform(WM_CUT, 0, 0);
        return;
      }
      if (!CanChange()) return;
      std::string t = Shown();
      if (l > 0) {
        ClearRange(t, s, s + l);
      } else {
        int pos = NextInput(s);
        if (pos >= n) return;
        // The characters after it keep their places, and so does the caret.
        t[size_t(pos)] = blank_;
      }
      Show(t, s, true);
      return;
    }
    case VK_ESCAPE:
      // With nothing to undo the key is passed on.
      if (Modified()) {
        Reset();
        key = 0;
      }
      return;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
      // With Shift the window extends the selection itself.
      if (shift & ssShift) return;
      {
        int pos = key == VK_HOME ? NextInput(0)
                  : key == VK_RIGHT ? NextInput(s + (l > 0 ? l : 1))
                                    : PriorInput(s - 1);
        // Left of the first input the caret stays on that input.
        if (pos < 0) pos = NextInput(0);
        SendMessageA(Handle(), EM_SETSEL, WPARAM(pos), LPARAM(pos));
        key = 0;
      }
      return;
    default:
      return;
  }
}

void TCustomMaskEdit::WndProc(TMessage& m) {
  if (IsMasked()) {
    switch (m.Msg) {
      case WM_CLEAR:
        m.Result = 0;
        BlankSelection(false);
        return;
      case WM_LBUTTONUP: {
        // The window handles the click first, so the caret read below is the new one; a dragged
        // selection is kept.
        TCustomEdit::WndProc(m);
        if (SelLength() == 0) {
          int pos = NextInput(SelStart());
          SendMessageA(Handle(), EM_SETSEL, WPARAM(pos), LPARAM(pos));
        }
        return;
      }
      default:
        break;
    }
  }
  TCustomEdit::WndProc(m);
}

void TCustomMaskEdit::WMPaste(TMessage& m) {
  if (!IsMasked()) {
    TCustomEdit::WMPaste(m);
    return;
  }
  m.Result = 0;
  TypeClipboardText();
}

void TCustomMaskEdit::WMCut(TMessage& m) {
  if (!IsMasked()) {
    TCustomEdit::WMCut(m);
    return;
  }
  m.Result = 0;
  BlankSelection(true);
}

void TCustomMaskEdit::DoEnter() {
  if (IsMasked()) {
    // Changes made from here on are what Reset undoes.
    oldValue_ = Shown();
    if (SelLength() == 0) {
      int pos = NextInput(SelStart());
      SendMessageA(Handle(), EM_SETSEL, WPARAM(pos), LPARAM(pos));
    }
  }
  TCustomEdit::DoEnter();
}

void TCustomMaskEdit::DoExit() {
  if (IsMasked() && Modified()) {
    try {
      ValidateEdit();
    } catch (...) {
      // The focus returns before the error goes on, so the user is back in the field; the base
      // exit step is skipped.
      if (CanFocus()) SetFocus();
      throw;
    }
  }
  TCustomEdit::DoExit();
}

}  // namespace vcl
