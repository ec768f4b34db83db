// The data-aware combo box and its popup list.
#include "Kxdbcomb.h"

#include <commctrl.h>

#include <algorithm>

#include "DBFields.h"
#include "DateTime.h"
#include "FormReader.h"
#include "Forms.h"
#include "Grids.h"
#include "MouseHook.h"
#include "TypInfo.h"
#include "kxStrUtils.h"
#include "kxUtils.h"
#include "zelScoped.h"

namespace kx {

using vcl::TMessage;

namespace {

// SetWindowPos flags that hide a list without touching its place or the activation.
constexpr UINT kHideListFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW;
// A pause longer than this between two characters typed into an owner-drawn list starts a
// new search.
constexpr uint32_t kSearchGapMs = 1500;
// Once the search text is this long, a further character is not added, but the search still runs
// with what is there.
constexpr size_t kMaxSearchText = 32;

// The high bit of the key state means held down; the low bit is only the toggle state.
bool ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// The two parts of an item: its first and second TAB tokens.
void SplitItem(const std::string& Item, std::string& Display, std::string& Value) {
  // pos is carried from one call to the next, so the second call goes on where the first token
  // ended. "Red", TAB, "R" gives Red as display and R as value.
  int pos = 1;
  Display = kxNextToken(Item, "\t", pos);
  Value = kxNextToken(Item, "\t", pos);
}

// The unit's mouse hook: one per thread, held while a list is down.
void MouseHookProc(UINT Msg, const MOUSEHOOKSTRUCT& Info);

// The hook object is made on first use and is not deleted, so it can still be reached while boxes
// are destroyed late in the program's run.
vcl::TThreadMouseHook& UnitMouseHook() {
  static auto* hook = new vcl::TThreadMouseHook(MouseHookProc);
  return *hook;
}

// There is no count of installs: repeated calls install once, and a single RemoveMouseHook undoes
// them.
void InstallMouseHook() {
  if (!UnitMouseHook().Installed()) UnitMouseHook().Install();
}

void RemoveMouseHook() {
  if (UnitMouseHook().Installed()) UnitMouseHook().Remove();
}

// Closes the list when the left button goes down outside both the list and the box. Info.pt and
// the window rectangles are all in screen coordinates, so they compare directly. The message is
// posted, not sent, so the closing runs after the hook has returned. Its zero LParam names no
// sender, which CMCancelMode treats as a press elsewhere.
void MouseHookProc(UINT Msg, const MOUSEHOOKSTRUCT& Info) {
  if (Msg != WM_LBUTTONDOWN && Msg != WM_NCLBUTTONDOWN) return;
  auto* box = vcl::ObjectAs<TkxDBCustomComboBox>(vcl::Screen()->ActiveControl());
  if (!box || !box->GetDroppedDown() || !box->PopupList() || !box->HandleAllocated()) return;
  RECT listRect{}, boxRect{};
  GetWindowRect(box->PopupList()->Handle(), &listRect);
  GetWindowRect(box->Handle(), &boxRect);
  if (!PtInRect(&listRect, Info.pt) && !PtInRect(&boxRect, Info.pt))
    PostMessageA(box->Handle(), vcl::CM_CANCELMODE, 0, 0);
}

// The comparison is case-sensitive, so callers bring both sides to upper case first. An empty
// prefix matches any string.
bool StartsWith(const std::string& S, const std::string& Prefix) {
  return S.size() >= Prefix.size() && S.compare(0, Prefix.size(), Prefix) == 0;
}

}  // namespace

bool kxComboMouseHookInstalled() { return UnitMouseHook().Installed(); }

// ---- TkxPopupListbox ----

TkxPopupListbox::TkxPopupListbox(TkxDBCustomComboBox* ComboBox) : vcl::TCustomListBox(ComboBox), comboBox_(ComboBox) {
  SetControlStyle(ControlStyle() | vcl::csReplicatable);
}

void TkxPopupListbox::CreateParams(vcl::TCreateParams& Params) {
  vcl::TCustomListBox::CreateParams(Params);
  // A plain one-pixel border: the rows fill the list's height less 4 pixels exactly.
  Params.Style |= WS_BORDER;
  // The client edge would take further pixels from the rows and break the height sum in DropDown.
  // The tool window style keeps this top-level window off the taskbar.
  Params.ExStyle = (Params.ExStyle & ~DWORD(WS_EX_CLIENTEDGE)) | WS_EX_TOOLWINDOW;
}

// The extra steps need the handle, so they follow the inherited call. They belong here because
// DropDown can cause the window to be made again, and each new window needs them.
void TkxPopupListbox::CreateWnd() {
  vcl::TCustomListBox::CreateWnd();
  // A top-level window, so that it may reach past the form; it draws as focused without
  // taking the focus.
  ::SetParent(Handle(), nullptr);
  DefSubclassProc(Handle(), WM_SETFOCUS, 0, 0);
}

// With a handler assigned, the combo box's event paints the row and gets the combo box, not the
// list, as sender. The background and text colour are prepared here for unselected rows only; a
// selected row keeps the colours already set in the device context.
void TkxPopupListbox::DrawItem(int Index, const RECT& Rect, vcl::TOwnerDrawState State) {
  if (!comboBox_->OnDrawItem) {
    vcl::TCustomListBox::DrawItem(Index, Rect, State);
    return;
  }
  if (!(State & vcl::odSelected)) {
    HDC dc = Canvas().Handle();
    FillRect(dc, &Rect, zel::ZBrush(CreateSolidBrush(vcl::ColorToRGB(Color()))).get());
    ::SetTextColor(dc, vcl::ColorToRGB(Font().Color()));
  }
  comboBox_->OnDrawItem(comboBox_, Index, Rect, State);
}

void TkxPopupListbox::KeyPress(char& Key) {
  kxListboxTypeSearch(Key);
  vcl::TCustomListBox::KeyPress(Key);
}

// Finds the row that begins with the typed text. An owner-drawn box has no editable text, so the
// characters are gathered here; other styles start from the box's text at each key. Backspace and
// Escape reset the search and stay in Key for the inherited handler, as do other control codes.
void TkxPopupListbox::kxListboxTypeSearch(char& Key) {
  auto code = static_cast<unsigned char>(Key);
  if (code == VK_BACK || code == VK_ESCAPE) {
    searchText_.clear();
    return;
  }
  if (code < 32) return;
  bool ownerDrawn = comboBox_->IsOwnerDrawn();
  if (ownerDrawn) {
    uint32_t now = vcl::GetTickCountMs();
    // Unsigned subtraction stays right when the tick count wraps: now at 100 and a last key at
    // 0xFFFFFF00 give 356 ms, so the search goes on.
    if (now - lastKeyTime_ > kSearchGapMs) searchText_.clear();
    lastKeyTime_ = now;
  } else {
    searchText_ = comboBox_->Text();
  }
  if (searchText_.size() < kMaxSearchText) {
    if (ownerDrawn) {
      searchText_ += Key;
    } else {
      // Typed at the box's caret, over its selection.
      size_t start = std::min(searchText_.size(), static_cast<size_t>(std::max(0, comboBox_->SelStart())));
      // Caret and selection are clamped to the text, since replace throws on a start past the end.
      // With "Red", the caret at 1 and two characters selected, typing o gives "Ro".
      size_t length = std::min(searchText_.size() - start, static_cast<size_t>(std::max(0, comboBox_->SelLength())));
      searchText_.replace(start, length, 1, Key);
    }
  }
  // Gathered text stops at kMaxSearchText, so this cut matters only for a box whose own text is
  // longer.
  std::string text = searchText_.substr(0, 255);
  LRESULT found = SendMessageA(Handle(), LB_SELECTSTRING, WPARAM(65535), reinterpret_cast<LPARAM>(text.c_str()));
  // LB_SELECTSTRING leaves the old selection when nothing matches. It is cleared here, unless
  // ShowMatchText is on, so that CloseUp cannot take a row that does not fit the text.
  if (found == LB_ERR && !comboBox_->ShowMatchText()) SetItemIndex(-1);
  Key = 0;
}

// ---- TkxDBCustomComboBox ----

TkxDBCustomComboBox::TkxDBCustomComboBox(vcl::TComponent* AOwner) : TkxDBCustomCombo(AOwner) {
  items_ = new vcl::TStringList();
  SetButtonStyle(cbsDownArrow);
  // The handler captures this, so the destructor has to clear it before the items go.
  DataLink()->OnDataChange = [this](vcl::TObject* Sender) { kxComboDataChange(Sender); };
}

TkxDBCustomComboBox::~TkxDBCustomComboBox() {
  // A data change reported during destruction would otherwise reach kxComboDataChange and use
  // deleted items. The hook is removed as well, because it belongs to the thread and would outlive
  // the box.
  DataLink()->OnDataChange = nullptr;
  if (listVisible_) RemoveMouseHook();
  listVisible_ = false;
  delete items_;
  items_ = nullptr;
  vcl::FreeAndNil(list_);
}

// The items are copied. The field is then read again, because the text and index for the same
// value depend on the items.
void TkxDBCustomComboBox::SetItems(const vcl::TStrings* Value) {
  items_->Assign(Value);
  kxComboDataChange(this);
}

// Once the list exists, its selection is the answer, so the result follows the highlighted row
// while the list is down. storedIndex_ keeps the last index set for the box and is what PaintText
// draws.
int TkxDBCustomComboBox::ItemIndex() const { return list_ ? list_->ItemIndex() : storedIndex_; }

// Sets the index in both places without touching the text; SetItemIndex adds the text.
void TkxDBCustomComboBox::SetStoredIndex(int Value) {
  storedIndex_ = Value;
  if (list_) list_->SetItemIndex(Value);
}

// -1 clears the text. Another index outside the items is stored but leaves the text alone, for
// example 5 with three items.
void TkxDBCustomComboBox::SetItemIndex(int Value) {
  SetStoredIndex(Value);
  if (Value >= 0 && Value < items_->Count()) SetText(ItemDisplay(Value));
  else if (Value == -1) SetText(std::string());
}

// The button changes only on entering or leaving csSimple, so a ShowButton setting survives a
// change between the other styles. style_ must still hold the old style during the test and is
// assigned last.
void TkxDBCustomComboBox::SetStyle(TComboBoxStyle Value) {
  if (Value == csSimple) SetShowButton(false);
  else if (style_ == csSimple) SetShowButton(true);
  style_ = Value;
}

std::string TkxDBCustomComboBox::ItemDisplay(int Index) const {
  std::string display, value;
  SplitItem(items_->At(Index), display, value);
  return display;
}

// Compares exactly and returns the first match, so of two items with the same part the earlier
// wins. Other is written only on a match; the callers pass an empty string and get it back when
// nothing is found.
int TkxDBCustomComboBox::IndexOfPart(const std::string& Part, bool ValuePart, std::string* Other) const {
  for (int i = 0; i < items_->Count(); ++i) {
    std::string display, value;
    SplitItem(items_->At(i), display, value);
    if ((ValuePart ? value : display) != Part) continue;
    if (Other) *Other = ValuePart ? display : value;
    return i;
  }
  return -1;
}

std::string TkxDBCustomComboBox::kxComboValueToDisplay(const std::string& Value) const {
  if (!mapList_) return Value;
  std::string display;
  IndexOfPart(Value, true, &display);
  return display;
}

std::string TkxDBCustomComboBox::kxComboDisplayToValue(const std::string& Display) const {
  if (!mapList_) return Display;
  std::string value;
  IndexOfPart(Display, false, &value);
  return value;
}

// In csDropDown an empty box means an empty value, without looking for an item whose display text
// is empty.
std::string TkxDBCustomComboBox::kxComboGetValue() {
  std::string text = Text();
  if (style_ == csDropDown && text.empty()) return std::string();
  return kxComboDisplayToValue(text);
}

void TkxDBCustomComboBox::kxComboSetValue(const std::string& Value) {
  std::string current;
  GetValueText(current);
  // An unchanged value is skipped, which keeps the caret and selection in place. An empty value
  // goes on only with a map list, where an item may stand for it.
  if ((Value == current && !Value.empty()) || (Value.empty() && !mapList_)) return;
  // Any text is allowed in this style, so it is shown even if no item matches; the index is then
  // -1.
  if (style_ == csDropDown && !mapList_) {
    SetText(Value);
    SetStoredIndex(items_->IndexOf(Value));
    return;
  }
  int index = -1;
  if (mapList_) index = IndexOfPart(Value, true, nullptr);
  else if (!Value.empty()) index = items_->IndexOf(Value);
  SetItemIndex(index);
  if (index < 0 && ItemIndex() < 0) SetText(std::string());
}

void TkxDBCustomComboBox::kxComboDataChange(vcl::TObject* Sender) {
  // CloseUp sets this option while it stores a choice. Without the check, a data change raised by
  // starting the edit would put the old field value back into the box.
  if (ExtraOptions()[1].AsBoolean()) return;
  vcl::TField* field = Field();
  // A mapped box looks up the field's stored value, not its formatted text, and returns without
  // kxEditDataChange, so the display text found here stays.
  if (mapList_) {
    std::string value;
    if (field) value = field->AsString();
    else if (HasState(vcl::csDesigning)) value = Name();
    kxComboSetValue(value);
    return;
  }
  if (field) {
    kxComboSetValue(field->DisplayText());
    // PaintText draws by index, so an owner-drawn box needs the index set and a repaint even when
    // the text did not change.
    if (IsOwnerDrawn()) {
      SetStoredIndex(items_->IndexOf(field->AsString()));
      Invalidate();
    }
  }
  kxEditDataChange(Sender);
}

bool TkxDBCustomComboBox::IsOwnerDrawn() { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }

// csDropDownList accepts text only while its list is down or with ShowMatchText on. The answer
// therefore changes with listVisible_, and DropDown and CloseUp must update that flag before they
// deal with caret and selection.
bool TkxDBCustomComboBox::EditorEnabled() {
  if (IsOwnerDrawn()) return false;
  if (style_ == csDropDownList) return listVisible_ || showMatchText_;
  return true;
}

void TkxDBCustomComboBox::GetValueText(std::string& S) { S = kxComboGetValue(); }

void TkxDBCustomComboBox::PaintText(vcl::TCanvas& Canvas, const RECT& R, int X, int Y, const std::string& S) {
  if (!OnDrawItem || !IsOwnerDrawn()) {
    Canvas.TextRect(R, X, Y, S);
    return;
  }
  Canvas.Brush().SetColor(Color());
  if (listVisible_) Canvas.Font().SetColor(Font().Color());
  FillRect(Canvas.Handle(), &R, zel::ZBrush(CreateSolidBrush(vcl::ColorToRGB(Color()))).get());
  // The canvas is on record only while the handler runs; the scope exit clears it even if the
  // handler throws.
  drawingCanvas_ = &Canvas;
  zel::ZScopeExit drawn([this] { drawingCanvas_ = nullptr; });
  // The stored index is used, not the list's, so moving through an open list does not repaint the
  // box with a row not yet accepted. It can be -1, which the handler has to expect.
  OnDrawItem(this, storedIndex_, R, vcl::odFocused);
}

// False means there is no mapping, and Display is left untouched.
bool TkxDBCustomComboBox::MapText(const std::string& Value, std::string& Display) {
  if (!mapList_) return false;
  Display = kxComboValueToDisplay(Value);
  return true;
}

bool TkxDBCustomComboBox::TextClickEdits() { return !IsOwnerDrawn() && style_ != csDropDownList; }

bool TkxDBCustomComboBox::GetDroppedDown() { return listVisible_; }

// Creates the list on first use and fills it with the display parts only. Clearing drops the
// list's own selection, which DropDown sets again later; storedIndex_ is saved around the refill
// so that it cannot change.
void TkxDBCustomComboBox::kxComboFillList() {
  if (!list_) {
    list_ = vcl::Create<TkxPopupListbox>(this);
    list_->SetVisible(false);
    list_->SetIntegralHeight(true);
    list_->SetItemHeight(11);
    list_->SetShowHint(false);
    list_->SetParent(this);
    SetWindowPos(list_->Handle(), nullptr, 0, 0, 0, 0, kHideListFlags);
    list_->OnMouseUp = [this](vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
      kxComboListMouseUp(Sender, Button, Shift, X, Y);
    };
  }
  int keep = storedIndex_;
  list_->Items().Clear();
  for (int i = 0; i < items_->Count(); ++i) list_->Items().Add(ItemDisplay(i));
  storedIndex_ = keep;
}

// Fills, measures, places and shows the list, then switches the box to its dropped-down state. An
// open list or csSimple makes the call do nothing.
void TkxDBCustomComboBox::DropDown() {
  if (listVisible_ || style_ == csSimple) return;
  Invalidate();
  kxComboFillList();
  // The handler finds a filled list and may change the items, hence the second fill.
  if (OnDropDown) {
    OnDropDown(this);
    kxComboFillList();
  }
  list_->SetStyle(style_ == csOwnerDrawFixed      ? vcl::lbOwnerDrawFixed
                  : style_ == csOwnerDrawVariable ? vcl::lbOwnerDrawVariable
                                                  : vcl::lbStandard);
  list_->SetSorted(Sorted());
  list_->SetColor(Color());
  list_->Font().Assign(&Font());
  int rowHeight = itemHeight_;
  // Without a set item height the row is the height of the list's font plus 2: a font 13 high
  // gives 15. The inner block restores the old font and releases the device context before the
  // height is applied.
  if (rowHeight <= 0) {
    HWND lh = list_->Handle();
    auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(lh, WM_GETFONT, 0, 0));
    SIZE size{};
    {
      const zel::ZWindowDC dc(lh);
      const zel::ZSelectObject selected(dc.get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
      GetTextExtentPoint32A(dc.get(), "A", 1, &size);
    }
    rowHeight = size.cy + 2;
  }
  list_->SetItemHeight(rowHeight);
  // A new style or row height made the window again.
  HWND lh = list_->Handle();
  // The standard list takes the same row height, so that the rows asked for fill it.
  if (list_->Style() == vcl::lbStandard) SendMessageA(lh, LB_SETITEMHEIGHT, 0, rowHeight);
  // With 20 items, a DropDownCount of 8 and rows of 15, the height is 8 * 15 + 4 = 124. An empty
  // list is 4 high.
  int rows = std::min(list_->Items().Count(), dropDownCount_);
  int height = rows * rowHeight + 4;
  int width = dropDownWidth_ > 0 ? dropDownWidth_ : Width();
  int selection = -1;
  if (IsOwnerDrawn() && Field()) selection = items_->IndexOf(Field()->AsString());
  else if (!Text().empty()) selection = list_->Items().IndexOf(Text());
  list_->SetItemIndex(selection);
  RECT box{};
  GetWindowRect(Handle(), &box);
  // The list overlaps the box's bottom edge by one pixel, or goes above the box if it would leave
  // the screen. A box at 700, 21 high, on a screen of 768: 720 + 124 is too low, so the top
  // becomes 700 - 124 = 576.
  int top = box.top + Height() - 1;
  if (top + height > vcl::Screen()->Height()) top = box.top - height;
  int left = box.left;
  // Too far right, the list is lined up with the box's right edge instead. On a screen 1024 wide,
  // a box at 900 and 100 wide with a list of 200 gives 799.
  if (left + width >= vcl::Screen()->Width()) left = box.left + Width() - 1 - width;
  // The list is shown without activation, so the focus stays in the box and WndProc passes the
  // keys on.
  SetWindowPos(lh, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  listVisible_ = true;
  // Arms KeyDown to replace the old text at the first typed key.
  firstKey_ = true;
  // When a typed key opened the list, the text is not selected as a whole.
  if (!autoOpening_) kxComboSelectAllIfEditable();
  if (EditorEnabled() && HandleAllocated()) ShowCaret(Handle());
  // The hint settings are saved before hints are turned off for the time the list is down; CloseUp
  // restores them.
  savedHints_ = HintSettings();
  SetShowHint(false);
  Invalidate();
  InstallMouseHook();
}

// Hides the list and, with Accept, takes the selected row as a user edit. closing_ stops a second
// entry, since the cancel message sent here and the hiding can lead back to this method.
void TkxDBCustomComboBox::CloseUp(bool Accept) {
  if (listVisible_ && !closing_) {
    closing_ = true;
    zel::ZScopeExit closed([this] { closing_ = false; });
    if (HWND capture = GetCapture()) SendMessageA(capture, WM_CANCELMODE, 0, 0);
    // Row and text are read before anything is hidden or changed. If no row can be taken,
    // csDropDown falls back to its own text, so the comparison below finds no change.
    int listIndex = list_->ItemIndex();
    std::string chosen;
    if (Accept && !ReadOnly() && listIndex >= 0 && list_->Items().Count() > 0) chosen = list_->Items()[listIndex];
    else if (style_ == csDropDown) chosen = Text();
    SetWindowPos(list_->Handle(), nullptr, 0, 0, 0, 0, kHideListFlags);
    listVisible_ = false;
    if (Accept) {
      // Mutes kxComboDataChange while EditCanModify may start an edit and the new text goes in.
      ExtraOptions()[1] = vcl::Variant(true);
      if (chosen != Text() && EditCanModify()) {
        // An empty choice clears the text only in csDropDownList or with a map list.
        if (!chosen.empty() || style_ == csDropDownList || mapList_) SetText(chosen);
        storedIndex_ = listIndex;
        kxEditSetModifiedState(true);
      }
      ExtraOptions()[1] = vcl::Variant(false);
    }
    // listVisible_ is already false, so a csDropDownList box without ShowMatchText counts as not
    // editable again and loses its caret.
    if (!EditorEnabled() && HandleAllocated()) HideCaret(Handle());
    Invalidate();
    kxComboSelectAllIfEditable();
    // The event's sender is typed as TkxDBComboBox, so another descendant raises no event.
    if (OnCloseUp)
      if (auto* published = vcl::ObjectAs<TkxDBComboBox>(this)) OnCloseUp(published, Accept);
    SetHintSettings(savedHints_);
  }
  // Outside the condition, so the hook also goes when the list was already hidden; the call does
  // no harm without a hook.
  RemoveMouseHook();
}

void TkxDBCustomComboBox::kxComboListMouseUp(vcl::TObject* /*Sender*/, vcl::TMouseButton Button,
                                             vcl::TShiftState /*Shift*/, int X, int Y) {
  // The choice falls when the button is released inside the list; a release outside leaves the
  // list open.
  if (Button != vcl::mbLeft || !list_) return;
  RECT r{};
  GetClientRect(list_->Handle(), &r);
  POINT p{X, Y};
  if (PtInRect(&r, p)) CloseUp(true);
}

void TkxDBCustomComboBox::kxComboSelectAllIfEditable() {
  if (EditorEnabled() && HandleAllocated()) SelectAll();
}

// Chooses an item as the user would: the data link must be in edit state or able to enter it, and
// the box is marked modified. A refusal leaves text and index as they were. An index out of range
// is ignored, which lets KeyDown pass ItemIndex plus or minus 1 unchecked: Up on item 0 gives -1
// and does nothing.
void TkxDBCustomComboBox::kxComboSelectItem(int Index, bool SelectAll) {
  if (Index < 0 || Index >= items_->Count()) return;
  if (DataSource()) {
    vcl::TFieldDataLink* link = DataLink();
    if (!link->Editing()) {
      if (!Field() || !Field()->CanModify() || !EditCanModify()) return;
      if (!link->Edit()) return;
    }
  }
  SetItemIndex(Index);
  kxEditSetModifiedState(true);
  if (SelectAll) kxComboSelectAllIfEditable();
}

void TkxDBCustomComboBox::kxComboClearValue() {
  if (DataSource() && !DataLink()->Edit()) return;
  SetItemIndex(-1);
  kxEditSetModifiedState(true);
}

void TkxDBCustomComboBox::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SYSKEYDOWN: {
      // With Shift held or at design time the keys go straight to the inherited handling, past the
      // list.
      if (ShiftHeld() || HasState(vcl::csDesigning)) break;
      WORD key = static_cast<WORD>(Message.WParam);
      bool isKeyDown = Message.Msg != WM_CHAR;
      // These four keys move the caret in the text, so the list does not get them.
      if (listVisible_ && Message.Msg == WM_KEYDOWN &&
          (key == VK_END || key == VK_HOME || key == VK_LEFT || key == VK_RIGHT))
        break;
      kxComboDropDownKeys(key, vcl::KeyboardShiftState());
      // A key set to 0 has been dealt with and goes no further.
      if (key == 0) {
        Message.Result = 0;
        return;
      }
      if (listVisible_ && list_) {
        // The list does not have the focus, so it sees only the keys forwarded here.
        SendMessageA(list_->Handle(), Message.Msg, Message.WParam, Message.LParam);
        // Up and Down end here, or the box would act on them too. Characters must not be tested: &
        // has the code of VK_UP (38) and ( that of VK_DOWN (40).
        if (isKeyDown && (key == VK_UP || key == VK_DOWN)) {
          Message.Result = 0;
          return;
        }
      }
      break;
    }
    case WM_CLEAR:
      WMClear(Message);
      return;
    case vcl::CM_CANCELMODE:
      CMCancelMode(Message);
      return;
    case vcl::CN_KEYDOWN:
      CNKeyDown(Message);
      return;
    default:
      break;
  }
  TkxDBCustomCombo::WndProc(Message);
}

void TkxDBCustomComboBox::KeyDown(WORD& Key, vcl::TShiftState Shift) {
  bool alt = (Shift & vcl::ssAlt) != 0;
  // A typed key opens the list first and is then handled below with the list down. There firstKey_
  // is set, so the old text is cleared before the character arrives.
  if (autoDropDown_ && !listVisible_ && Key != VK_BACK && Key != VK_DELETE && kxIsTextEditKey(Key) && !alt) {
    autoOpening_ = true;
    zel::ZScopeExit opened([this] { autoOpening_ = false; });
    DropDown();
  }
  bool ctrlX = Key == 'X' && (Shift & vcl::ssCtrl);
  // With ShowMatchText these keys shorten the matched part instead of deleting text. With "Green"
  // and the caret at 3, the selection becomes 2 to 5, and the next character is matched after
  // "Gr". With the whole text selected, AllowClearKey clears the value instead.
  if (showMatchText_ && style_ == csDropDownList && (Key == VK_DELETE || Key == VK_BACK || ctrlX)) {
    int start = SelStart();
    int length = static_cast<int>(Text().size());
    if (allowClearKey_ && start == 0 && SelLength() == length && length > 0) {
      kxComboClearValue();
    } else if (start > 0) {
      SendMessageA(Handle(), EM_SETSEL, WPARAM(start - 1), LPARAM(length));
      SendMessageA(Handle(), EM_SCROLLCARET, 0, 0);
    }
    Key = 0;
    return;
  }
  if (!listVisible_) {
    // Steps through the items without opening the list. Inside a grid the arrows are left alone,
    // as they move between rows there.
    if ((Key == VK_DOWN || Key == VK_UP) && !kxEditParentGrid(this)) {
      kxComboSelectItem(ItemIndex() + (Key == VK_DOWN ? 1 : -1));
      Key = 0;
      return;
    }
    if (!showMatchText_ && !EditorEnabled() && kxIsTextEditKey(Key) && !alt) {
      WORD k = Key;
      // Number pad keys become digits: VK_NUMPAD5 gives '5'.
      if (k >= VK_NUMPAD0 && k <= VK_NUMPAD9) k = WORD('0' + (k - VK_NUMPAD0));
      std::string letter(1, static_cast<char>(k));
      int n = items_->Count();
      // Starts after the current item and reaches that item last, so repeated presses go round the
      // matches. With four items and index 2 the order is 3, 0, 1, 2; from -1 it starts at 0. An
      // empty list skips the loop and its division by n.
      for (int step = 1; step <= n; ++step) {
        int i = ((storedIndex_ + step) % n + n) % n;
        if (StartsWith(vcl::AnsiUpperCase(ItemDisplay(i)), letter)) {
          kxComboSelectItem(i);
          break;
        }
      }
    }
  } else if ((style_ != csDropDown || autoDropDown_) && firstKey_ && kxIsTextEditKey(Key)) {
    PrepareEdit();
    SetText(std::string());
    firstKey_ = false;
  }
  TkxDBCustomCombo::KeyDown(Key, Shift);
}

void TkxDBCustomComboBox::KeyPress(char& Key) {
  auto code = static_cast<unsigned char>(Key);
  // Code 24 is Ctrl+X. KeyDown has already acted on both keys, so their characters are dropped.
  if ((code == VK_BACK || code == 24) && style_ == csDropDownList && showMatchText_) {
    Key = 0;
    return;
  }
  if (showMatchText_ && code >= 32 && code <= 254) {
    std::string text = Text();
    int start = SelStart();
    int length = SelLength();
    // Typed at the end: what the text becomes.
    if (start >= 0 && static_cast<size_t>(start + length) >= text.size() && static_cast<size_t>(start) <= text.size()) {
      // With "Green" and everything after "Gr" selected, typing e gives "Gre"; the rest was only a
      // proposal.
      std::string typed = text.substr(0, static_cast<size_t>(start)) + Key;
      if (typed != text) {
        std::string wanted = vcl::AnsiUpperCase(typed);
        int n = items_->Count();
        // Starting at the current item keeps it as long as it still matches, even if an earlier
        // item matches too.
        int from = std::max(0, storedIndex_);
        for (int step = 0; step < n; ++step) {
          int i = (from + step) % n;
          std::string display = ItemDisplay(i);
          if (!StartsWith(vcl::AnsiUpperCase(display), wanted)) continue;
          kxComboSelectItem(i, false);
          // The selection can be refused, for instance by a read-only field. Otherwise the added
          // part is selected, so the next character replaces it: "Gr" completed to "Green" selects
          // 2 to 5.
          if (ItemIndex() == i) {
            SendMessageA(Handle(), EM_SETSEL, WPARAM(typed.size()), LPARAM(display.size()));
            SendMessageA(Handle(), EM_SCROLLCARET, 0, 0);
          }
          Key = 0;
          return;
        }
        // Without a match the character is swallowed where the text must come from the list; a
        // closed csDropDown box takes it as free text.
        if (style_ == csDropDownList || listVisible_) {
          Key = 0;
          return;
        }
      }
    }
  }
  // Automatic date filling is off for a mapped box while the inherited handler runs. The scope
  // exit restores it on every way out, and the local copy of mapList_ keeps both halves paired if
  // the property changes meanwhile.
  bool savedAutoFill = AutoFillDate();
  if (mapList_) SetAutoFillDate(false);
  bool mapped = mapList_;
  zel::ZScopeExit restore([this, mapped, savedAutoFill] {
    if (mapped) SetAutoFillDate(savedAutoFill);
  });
  vcl::TField* field = Field();
  vcl::TDataSet* ds = field ? field->DataSet() : nullptr;
  // In browse state the key may start an edit, and the text can then be loaded again. A caret
  // found at 0 afterwards is put back where it was.
  if (!mapList_ && ds && ds->State() == vcl::dsBrowse && !field->DisplayText().empty()) {
    int start = SelStart();
    int length = SelLength();
    TkxDBCustomCombo::KeyPress(Key);
    if (HandleAllocated() && SelStart() == 0) {
      SetSelStart(start);
      SetSelLength(length);
    }
  } else {
    TkxDBCustomCombo::KeyPress(Key);
  }
  if (Key == '\r') Key = 0;
}

void TkxDBCustomComboBox::KeyUp(WORD& Key, vcl::TShiftState Shift) {
  if (allowClearKey_ && (Key == VK_DELETE || Key == VK_BACK)) {
    // A list-only box has no text editing, so clearing happens on key release. With the list down,
    // emptied text also drops the selected row, or closing could take that row again.
    if (!listVisible_ && style_ == csDropDownList && !showMatchText_) {
      PrepareEdit();
      SetText(std::string());
      SetItemIndex(-1);
      kxEditSetModifiedState(true);
    } else if (listVisible_ && Text().empty()) {
      SetItemIndex(-1);
    }
  }
  TkxDBCustomCombo::KeyUp(Key, Shift);
}

// Cutting would leave text that matches no item, so it needs AllowClearKey in this style. WMClear
// applies the same rule.
void TkxDBCustomComboBox::WMCut(TMessage& Message) {
  if (style_ == csDropDownList && showMatchText_ && !allowClearKey_) return;
  TkxDBCustomCombo::WMCut(Message);
}

void TkxDBCustomComboBox::WMClear(TMessage& Message) {
  if (style_ == csDropDownList && showMatchText_ && !allowClearKey_) return;
  // Calls the inherited WndProc, since this class's own would lead straight back here.
  TkxDBCustomCombo::WndProc(Message);
}

// Leaving the box with the list down accepts the selected row.
void TkxDBCustomComboBox::WMKillFocus(TMessage& Message) {
  TkxDBCustomCombo::WMKillFocus(Message);
  if (listVisible_) CloseUp(true);
}

void TkxDBCustomComboBox::CMCancelMode(TMessage& Message) {
  auto* sender = reinterpret_cast<vcl::TObject*>(Message.LParam);
  // Messages from the box, its list or its button do not close the list; others discard the
  // choice. closing_ is checked because CloseUp itself sends a cancel message.
  if (!closing_ && sender != this && sender != list_ && sender != Button()) CloseUp(false);
  TkxDBCustomCombo::WndProc(Message);
}

// With the list down, Tab accepts the row and still moves the focus. Enter and Escape skip the
// inherited handling, so they do not press the form's default or cancel button.
void TkxDBCustomComboBox::CNKeyDown(TMessage& Message) {
  if (!HasState(vcl::csDesigning) && listVisible_) {
    if (Message.WParam == VK_TAB) {
      CloseUp(true);
    } else if (Message.WParam == VK_RETURN || Message.WParam == VK_ESCAPE) {
      Message.Result = 0;
      return;
    }
  }
  TkxDBCustomCombo::CNKeyDown(Message);
}

// ---- TkxDBComboBox ----

void TkxDBComboBox::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxDBComboBox;
  using vcl::TTypeKind;
  using vcl::Variant;
  // The names must stand in the order of the enumeration's values, because Style and ButtonStyle
  // are read and written as ordinals.
  vcl::RegisterEnumNames("TComboBoxStyle",
                         {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"});
  vcl::RegisterEnumNames("TkxComboButtonStyle", {"cbsEllipsis", "cbsDownArrow", "cbsCustom"});
  kxPublishDataEditProperties<C>(info);
  auto boolProp = [&info](const char* name, bool (C::*get)() const, void (C::*set)(bool)) {
    auto p = std::make_shared<vcl::TPropInfo>();
    p->Name = name;
    p->Kind = TTypeKind::tkEnumeration;
    p->TypeName = "Boolean";
    // The accessors are captured by value and outlive this call. The cast to a reference throws if
    // the object is of another class.
    p->Get = [get](const vcl::TObject& o) { return Variant((dynamic_cast<const C&>(o).*get)()); };
    p->Set = [set](vcl::TObject& o, const Variant& v) { (dynamic_cast<C&>(o).*set)(v.AsBoolean()); };
    info.AddProperty(p);
  };
  auto intProp = [&info](const char* name, int (C::*get)() const, void (C::*set)(int)) {
    auto p = std::make_shared<vcl::TPropInfo>();
    p->Name = name;
    p->Kind = TTypeKind::tkInteger;
    p->TypeName = "Integer";
    p->Get = [get](const vcl::TObject& o) { return Variant((dynamic_cast<const C&>(o).*get)()); };
    p->Set = [set](vcl::TObject& o, const Variant& v) { (dynamic_cast<C&>(o).*set)(v.AsInteger()); };
    info.AddProperty(p);
  };
  boolProp("MapList", &C::MapList, &C::SetMapList);
  boolProp("AllowClearKey", &C::AllowClearKey, &C::SetAllowClearKey);
  boolProp("AutoDropDown", &C::AutoDropDown, &C::SetAutoDropDown);
  boolProp("ShowMatchText", &C::ShowMatchText, &C::SetShowMatchText);
  boolProp("Sorted", &C::Sorted, &C::SetSorted);
  boolProp("LimitEditRect", &C::LimitEditRect, &C::SetLimitEditRect);
  intProp("DropDownCount", &C::DropDownCount, &C::SetDropDownCount);
  intProp("DropDownWidth", &C::DropDownWidth, &C::SetDropDownWidth);
  intProp("ItemHeight", &C::ItemHeight, &C::SetItemHeight);
  intProp("ItemIndex", &C::ItemIndex, &C::SetItemIndex);
  intProp("ButtonWidth", &C::ButtonWidth, &C::SetButtonWidth);
  // GetShowButton is not const, so it does not fit boolProp and needs the cast.
  vcl::PublishProperty<C>(
      info, "ShowButton", TTypeKind::tkEnumeration, "Boolean",
      +[](const C& c) { return const_cast<C&>(c).GetShowButton(); },
      +[](C& c, const Variant& v) { c.SetShowButton(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "Style", TTypeKind::tkEnumeration, "TComboBoxStyle", +[](const C& c) { return static_cast<int>(c.Style()); },
      +[](C& c, const Variant& v) { c.SetStyle(static_cast<TComboBoxStyle>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "ButtonStyle", TTypeKind::tkEnumeration, "TkxComboButtonStyle",
      +[](const C& c) { return static_cast<int>(c.ButtonStyle()); },
      +[](C& c, const Variant& v) { c.SetButtonStyle(static_cast<TkxComboButtonStyle>(v.AsInteger())); });
  vcl::PublishObjectProperty<C>(
      info, "Items", "TStrings", +[](const C& c) -> vcl::TObject* { return c.Items(); },
      std::function<void(C&, vcl::TObject*)>([](C& c, vcl::TObject* v) {
        // An object that is not a string list, or null, is ignored and leaves the items unchanged.
        if (auto* s = vcl::ObjectAs<vcl::TStrings>(v)) c.SetItems(s);
      }));
  // No setter is given here or for ButtonGlyph: the object cannot be replaced, only changed
  // through its own properties.
  vcl::PublishObjectProperty<C>(info, "ButtonEffects", "TkxComboButtonEffects",
                                +[](const C& c) -> vcl::TObject* { return c.ButtonEffects(); });
  vcl::PublishObjectProperty<C>(info, "ButtonGlyph", "TBitmap",
                                +[](const C& c) -> vcl::TObject* { return c.ButtonGlyph(); });
  vcl::PublishProperty<C>(
      info, "Color", TTypeKind::tkInteger, "TColor", +[](const C& c) { return static_cast<int>(c.Color()); },
      +[](C& c, const Variant& v) { c.SetColor(static_cast<vcl::TColor>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "Enabled", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.Enabled(); },
      +[](C& c, const Variant& v) { c.SetEnabled(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "Visible", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.Visible(); },
      +[](C& c, const Variant& v) { c.SetVisible(v.AsBoolean()); });
  vcl::PublishEvent(info, "OnClick", "TNotifyEvent", &C::OnClick);
  vcl::PublishEvent(info, "OnEnter", "TNotifyEvent", &C::OnEnter);
  vcl::PublishEvent(info, "OnExit", "TNotifyEvent", &C::OnExit);
  vcl::PublishEvent(info, "OnKeyDown", "TKeyEvent", &C::OnKeyDown);
  vcl::PublishEvent(info, "OnKeyPress", "TKeyPressEvent", &C::OnKeyPress);
  vcl::PublishEvent(info, "OnKeyUp", "TKeyEvent", &C::OnKeyUp);
  vcl::PublishEvent(info, "OnDropDown", "TNotifyEvent", &C::OnDropDown);
  vcl::PublishEvent(info, "OnCloseUp", "TkxComboCloseUpEvent", &C::OnCloseUp);
  vcl::PublishEvent(info, "OnDrawItem", "TDrawItemEvent", &C::OnDrawItem);
  vcl::PublishEvent(info, "OnMeasureItem", "TMeasureItemEvent", &C::OnMeasureItem);
  vcl::PublishControlProperties(info,
                                {"Ctl3D", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu",
                                 "ShowHint", "TabStop", "OnDblClick"});
}

}  // namespace kx
