/*
 * Runs check boxes, radio buttons and radio groups over BUTTON windows, keeping the state in the
 * control's own fields and copying it to the window. A change of alignment, wrapping or grayed
 * support remakes the window, and CreateWnd then sends the font and the check again. Clicks arrive
 * in CommandNotify and lead to Click; the setters can run it too, once loading is over. A radio
 * group makes its buttons from its string list's OnChange, and updating_ tells its own changes to
 * them from the user's. While loading, the group only stores its index, and Loaded settles it.
 */
#include "CheckCtrls.h"

#include <algorithm>

#include "FormReader.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

// ---- TButtonControl

TButtonControl::TButtonControl(TComponent* owner) : TWinControl(owner) {
  // The window reports its clicks itself (BN_CLICKED): the mouse makes none of its own.
  controlStyle_ &= ~TControlStyle(csClickEvents);
}

// Called from the DeclareProperties of both the check box and the radio button, so the two publish
// these properties alike.
void TButtonControl::PublishButtonControl(TClassInfo& info) {
  using C = TButtonControl;
  RegisterEnumNames("TLeftRight", {"taLeftJustify", "taRightJustify"});
  PublishRead<C>(info, "Alignment", TTypeKind::tkEnumeration, "TLeftRight",
                 [](const C& c) { return static_cast<int>(c.Alignment()); },
                 [](C& c, const Variant& v) { c.SetAlignment(static_cast<TAlignment>(v.AsInteger())); });
  PublishRead<C>(info, "WordWrap", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.WordWrap(); },
                 [](C& c, const Variant& v) { c.SetWordWrap(v.AsBoolean()); });
  PublishControlProperties(info, {"Ctl3D", "Hint", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
                                  "PopupMenu", "ShowHint", "TabStop", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

void TButtonControl::SetAlignment(TAlignment value) {
  // Folding taCenter comes before the comparison, so asking a right-justified control for taCenter
  // changes nothing and keeps its window.
  if (value != taLeftJustify) value = taRightJustify;
  if (value == alignment_) return;
  alignment_ = value;
  // WindowStyle reads the alignment only when a window is made, so a live window must be made
  // again. Without a window the field is enough.
  if (HandleAllocated()) RecreateWnd();
}

void TButtonControl::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  if (HandleAllocated()) RecreateWnd();
}

DWORD TButtonControl::WindowStyle() const {
  DWORD s = WS_CHILD | WS_CLIPSIBLINGS | ButtonType();
  if (alignment_ == taLeftJustify) s |= BS_LEFTTEXT;
  if (wordWrap_) s |= BS_MULTILINE;
  if (const_cast<TButtonControl*>(this)->TabStop()) s |= WS_TABSTOP;
  return s;
}

void TButtonControl::CreateWnd() {
  TWinControl::CreateWnd();
  // A new BUTTON window draws in the old system font until it is sent another, so each creation
  // sends one: the control's own, or the stock GUI font when there is none.
  HGDIOBJ font = WindowFont() ? static_cast<HGDIOBJ>(WindowFont()) : GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
}

// ---- TCustomCheckBox

void TCustomCheckBox::DeclareProperties(TClassInfo& info) {
  using C = TCustomCheckBox;
  // The names stand in the order of the enum's values, 0 to 2.
  RegisterEnumNames("TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"});
  PublishButtonControl(info);
  PublishRead<C>(info, "AllowGrayed", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.AllowGrayed(); },
                 [](C& c, const Variant& v) { c.SetAllowGrayed(v.AsBoolean()); });
  PublishRead<C>(info, "Checked", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Checked(); },
                 [](C& c, const Variant& v) { c.SetChecked(v.AsBoolean()); });
  PublishRead<C>(info, "State", TTypeKind::tkEnumeration, "TCheckBoxState",
                 [](const C& c) { return static_cast<int>(c.State()); }, [](C& c, const Variant& v) {
                   int s = v.AsInteger();
                   // A number from the stream that names no state, such as 7, becomes cbUnchecked.
                   c.SetState(s == cbChecked ? cbChecked : s == cbGrayed ? cbGrayed : cbUnchecked);
                 });
}

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
  width_ = 97;
  height_ = 17;
}

void TCustomCheckBox::CreateWnd() {
  TButtonControl::CreateWnd();
  // A new window starts unchecked, so the kept state is sent each time, also after RecreateWnd.
  // The enum's values equal the BST_ constants and need no translation.
  SendMessageA(Handle(), BM_SETCHECK, WPARAM(state_), 0);
}

void TCustomCheckBox::SetAllowGrayed(bool value) {
  if (value == allowGrayed_) return;
  allowGrayed_ = value;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomCheckBox::SetState(TCheckBoxState value) {
  // Setting the state it already has runs no Click, so an OnClick handler may write the same state
  // back without looping.
  if (value == state_) return;
  state_ = value;
  if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, WPARAM(state_), 0);
  // BM_SETCHECK makes the window send no BN_CLICKED, so Click has to be run here.
  if (!HasState(csLoading)) Click();
}

void TCustomCheckBox::Toggle() {
  // The window's own order: unchecked, checked, then grayed when it is allowed.
  switch (state_) {
    case cbUnchecked: SetState(cbChecked); break;
    case cbChecked: SetState(allowGrayed_ ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
  }
}

void TCustomCheckBox::CommandNotify(WORD code) {
  if (code != BN_CLICKED) return;
  // The window has turned itself already.
  LRESULT s = SendMessageA(Handle(), BM_GETCHECK, 0, 0);
  // The field is written directly: SetState would send the check back to the window that has just
  // changed it.
  state_ = s == BST_CHECKED ? cbChecked : s == BST_INDETERMINATE ? cbGrayed : cbUnchecked;
  Click();
}

void TCustomCheckBox::WndProc(TMessage& m) {
  if (m.Msg == CM_DIALOGCHAR) {
    m.Result = IsAccel(m.WParam, Caption()) && CanFocus() ? 1 : 0;
    if (m.Result) {
      SetFocus();
      // The focus may not have moved to the box after SetFocus, so it turns only when it really
      // has the focus. The key counts as handled either way.
      if (Focused()) Toggle();
    }
    return;
  }
  TButtonControl::WndProc(m);
}

// ---- TRadioButton

void TRadioButton::DeclareProperties(TClassInfo& info) {
  using C = TRadioButton;
  PublishButtonControl(info);
  PublishRead<C>(info, "Checked", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Checked(); },
                 [](C& c, const Variant& v) { c.SetChecked(v.AsBoolean()); });
}

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
  width_ = 113;
  height_ = 17;
  // An unchecked button is no tab stop; SetChecked moves the stop together with the check.
  SetTabStop(false);
}

void TRadioButton::CreateWnd() {
  TButtonControl::CreateWnd();
  SendMessageA(Handle(), BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The sibling loop calls this method again with false. With A checked, B.SetChecked(true) marks B,
// then A.SetChecked(false) clears A and leaves at the test of value, so A neither walks the
// siblings nor runs its OnClick.
void TRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  SetTabStop(value);
  if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
  if (!value) return;
  if (parent_) {
    for (int i = 0; i < parent_->ControlCount(); ++i) {
      auto* other = ObjectAs<TRadioButton>(parent_->Controls(i));
      if (other && other != this) other->SetChecked(false);
    }
  }
  // Click comes last, so a handler already finds the siblings unchecked.
  if (!HasState(csLoading)) Click();
}

void TRadioButton::CommandNotify(WORD code) {
  // BS_RADIOBUTTON does not check itself, so the click only asks for it here. Clicking the checked
  // button again changes nothing and runs no OnClick.
  if (code == BN_CLICKED || code == BN_DOUBLECLICKED) SetChecked(true);
}

TRadioButton* TRadioButton::NextInGroup(bool forward) const {
  if (!parent_) return nullptr;
  std::vector<TRadioButton*> group;
  for (int i = 0; i < parent_->ControlCount(); ++i)
    if (auto* r = ObjectAs<TRadioButton>(parent_->Controls(i))) group.push_back(r);
  auto at = std::find(group.begin(), group.end(), this);
  if (at == group.end()) return nullptr;
  const int n = static_cast<int>(group.size()), self = static_cast<int>(at - group.begin());
  for (int k = 1; k < n; ++k) {
    // The extra + n keeps the index from going negative: with three buttons, going back from 0
    // gives (-1 % 3 + 3) % 3 = 2. As k stays between 1 and n - 1, the button never finds itself.
    TRadioButton* r = group[size_t(((forward ? self + k : self - k) % n + n) % n)];
    if (r->CanFocus()) return r;
  }
  return nullptr;
}

void TRadioButton::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_DIALOGCHAR:
      m.Result = IsAccel(m.WParam, Caption()) && CanFocus() ? 1 : 0;
      if (m.Result) {
        SetFocus();
        if (Focused()) SetChecked(true);
      }
      return;
    case CN_KEYDOWN:
      // Arrows pressed with Alt or Ctrl are not taken here and go on to the base class.
      if ((m.WParam == VK_UP || m.WParam == VK_DOWN || m.WParam == VK_LEFT || m.WParam == VK_RIGHT) &&
          !(KeyboardShiftState() & (ssAlt | ssCtrl))) {
        if (TRadioButton* next = NextInGroup(m.WParam == VK_DOWN || m.WParam == VK_RIGHT)) {
          next->SetFocus();
          next->SetChecked(true);
        }
        // The arrow is used up even when no other button can take the focus.
        m.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TButtonControl::WndProc(m);
}

// ---- TCustomRadioGroup

void TCustomRadioGroup::DeclareProperties(TClassInfo& info) {
  using C = TCustomRadioGroup;
  PublishRead<C>(info, "Columns", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Columns(); },
                 [](C& c, const Variant& v) { c.SetColumns(v.AsInteger()); });
  PublishRead<C>(info, "ItemIndex", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.ItemIndex(); },
                 [](C& c, const Variant& v) { c.SetItemIndex(v.AsInteger()); });
  PublishObjectProperty<C>(
      info, "Items", "TStrings", [](const C& c) -> TObject* { return &const_cast<C&>(c).Items(); }, nullptr,
      NotWritten<C>());
  PublishControlProperties(info, {"Ctl3D", "Hint", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
                                  "ShowHint", "TabStop"});
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner) : TCustomGroupBox(owner), items_(Create<TStringList>()) {
  // OnClick tells of a change of the index, not of a click on the frame.
  controlStyle_ &= ~TControlStyle(csClickEvents);
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
}

TCustomRadioGroup::~TCustomRadioGroup() {
  // The buttons are child controls: they go with the group's children, before the items.
  items_->OnChange = nullptr;
  for (TRadioButton* b : buttons_) b->Free();
  buttons_.clear();
  items_->Free();
}

TRadioButton* TCustomRadioGroup::Buttons(int index) const {
  return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[size_t(index)] : nullptr;
}

void TCustomRadioGroup::ItemsChanged() {
  {
    updating_ = true;
    zel::ZScopeExit done([this] { updating_ = false; });
    const size_t n = static_cast<size_t>(items_->Count());
    // Buttons are added and removed only at the end, so the index each handler captured stays
    // right. Deleting the first of three items frees the third button, and the other two take the
    // new captions.
    while (buttons_.size() > n) {
      buttons_.back()->Free();
      buttons_.pop_back();
    }
    while (buttons_.size() < n) {
      // Made without an owner: the group frees the button itself, here or in its destructor.
      auto* b = Create<TRadioButton>(nullptr);
      const int index = static_cast<int>(buttons_.size());
      b->OnClick = [this, index](TObject*) { ButtonClicked(index); };
      b->SetParent(this);
      buttons_.push_back(b);
    }
    for (size_t i = 0; i < n; ++i) buttons_[i]->SetCaption(items_->At(static_cast<int>(i)));
  }
  // An index read before its items stays until the form stream is read.
  if (!HasState(csLoading) && itemIndex_ >= items_->Count()) itemIndex_ = -1;
  CheckButtons();
  ArrangeButtons();
}

void TCustomRadioGroup::CheckButtons() {
  // Checking a button runs its OnClick, which leads to ButtonClicked; the flag makes that call
  // return, so the group's OnClick does not run from here.
  updating_ = true;
  zel::ZScopeExit done([this] { updating_ = false; });
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->SetChecked(static_cast<int>(i) == itemIndex_);
  // With none checked, the first button takes the group's place in the tab order.
  if (itemIndex_ < 0 && !buttons_.empty()) buttons_[0]->SetTabStop(true);
}

void TCustomRadioGroup::SetItemIndex(int value) {
  if (HasState(csLoading)) {
    // Kept unchecked, since the items may not have been read yet; Loaded tests the range.
    itemIndex_ = value;
    return;
  }
  if (value < -1 || value >= items_->Count()) value = -1;
  if (value == itemIndex_) return;
  itemIndex_ = value;
  CheckButtons();
  Click();
}

void TCustomRadioGroup::ButtonClicked(int index) {
  // The clicked button has already unchecked its siblings, so only the index has to follow.
  if (updating_ || index == itemIndex_) return;
  itemIndex_ = index;
  Click();
}

void TCustomRadioGroup::SetColumns(int value) {
  // At least 1, because ArrangeButtons divides by it: 0 becomes 1, and 40 becomes 16.
  value = std::max(1, std::min(16, value));
  if (value == columns_) return;
  columns_ = value;
  ArrangeButtons();
}

void TCustomRadioGroup::Loaded() {
  TCustomGroupBox::Loaded();
  if (itemIndex_ < -1 || itemIndex_ >= items_->Count()) itemIndex_ = -1;
  CheckButtons();
  ArrangeButtons();
}

void TCustomRadioGroup::Resize() {
  ArrangeButtons();
  TCustomGroupBox::Resize();
}

void TCustomRadioGroup::ArrangeButtons() {
  // Besides saving work, this keeps perColumn from being 0 in the divisions below.
  if (buttons_.empty()) return;
  // The rows below the caption's line, shared out evenly; each column as wide as the
  // group's inside allows.
  int textHeight = FontRowHeight();
  if (!textHeight) textHeight = 13;
  const int count = static_cast<int>(buttons_.size());
  // Rounded up, and columns fill from top to bottom. Five buttons in two columns give three rows;
  // in a group 185 wide and 107 high with text height 13, each button is 87 by 29. The room of 89
  // leaves 2 pixels over, half of them above, so the top margin is 15 and the fourth button starts
  // at (95, 15).
  const int perColumn = (count + columns_ - 1) / columns_;
  const int buttonWidth = (width_ - 10) / columns_;
  const int room = height_ - textHeight - 5;
  const int buttonHeight = room / perColumn;
  const int topMargin = textHeight + 1 + (room % perColumn) / 2;
  for (int i = 0; i < count; ++i)
    buttons_[size_t(i)]->SetBounds((i / perColumn) * buttonWidth + 8, (i % perColumn) * buttonHeight + topMargin,
                                   buttonWidth, buttonHeight);
}

}  // namespace vcl
