/*
 * Gives controls their life on the screen: windowed controls own a system window, windowless ones
 * are painted and fed with mouse messages by the parent they lie on, and forms add activation,
 * menus, closing and the modal loop. A window is made on the first call of Handle, parents first,
 * and a subclass then carries its messages to WndProc, which runs the events and leaves the rest
 * to the window's class. The parent's controls_ list is shared by painting, hit testing, tab order
 * and alignment. Bounds, caption and state live in the control, so a window can be dropped and
 * made again.
 */
#include "Controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "Classes.h"
#include "Dialogs.h"
#include "FindDialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "Menus.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace msg {
const char* const kParentRequired = "O controle '%s' n\xE3o tem janela pai";
const char* const kCannotFocus = "N\xE3o \xE9 poss\xEDvel dar o foco a uma janela desabilitada ou invis\xEDvel";
}  // namespace msg

void TControl::DeclareProperties(TClassInfo& info) {
  using C = TControl;
  RegisterColorIdents();
  PublishRead<C>(info, "Left", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Left(); },
                 [](C& c, const Variant& v) { c.SetLeft(v.AsInteger()); });
  PublishRead<C>(info, "Top", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Top(); },
                 [](C& c, const Variant& v) { c.SetTop(v.AsInteger()); });
  PublishRead<C>(info, "Width", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Width(); },
                 [](C& c, const Variant& v) { c.SetWidth(v.AsInteger()); });
  PublishRead<C>(info, "Height", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.Height(); },
                 [](C& c, const Variant& v) { c.SetHeight(v.AsInteger()); });
  PublishRead<C>(info, "Caption", TTypeKind::tkString, "TCaption", [](const C& c) { return c.Caption(); },
                 [](C& c, const Variant& v) { c.SetCaption(v.AsString()); });
  PublishRead<C>(info, "Visible", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Visible(); },
                 [](C& c, const Variant& v) { c.SetVisible(v.AsBoolean()); });
  PublishRead<C>(info, "Enabled", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Enabled(); },
                 [](C& c, const Variant& v) { c.SetEnabled(v.AsBoolean()); });
  PublishRead<C>(info, "Color", TTypeKind::tkInteger, "TColor",
                 [](const C& c) { return static_cast<int>(c.Color()); },
                 [](C& c, const Variant& v) { c.SetColor(static_cast<TColor>(v.AsInteger())); });
  // The property gives out the control's own font object and has no setter, so the font can be
  // changed in place but not replaced. A change that the font reports runs the handler set in the
  // constructor, which ends the following of the parent's font.
  PublishObjectProperty<C>(
      info, "Font", "TFont", [](const C& c) -> TObject* { return const_cast<TFont*>(&c.Font()); }, nullptr,
      NotWritten<C>());
  PublishRead<C>(info, "HelpContext", TTypeKind::tkInteger, "THelpContext",
                 [](const C& c) { return c.HelpContext(); },
                 [](C& c, const Variant& v) { c.SetHelpContext(v.AsInteger()); });
  PublishEvent<C>(info, "OnClick", "TNotifyEvent", &C::OnClick);
  PublishEvent<C>(info, "OnResize", "TNotifyEvent", &C::OnResize);
}

void TWinControl::DeclareProperties(TClassInfo& info) {
  using C = TWinControl;
  PublishRead<C>(info, "TabOrder", TTypeKind::tkInteger, "TTabOrder", [](const C& c) { return c.TabOrder(); },
                 [](C& c, const Variant& v) { c.SetTabOrder(v.AsInteger()); });
  PublishEvent<C>(info, "OnKeyDown", "TKeyEvent", &C::OnKeyDown);
  PublishEvent<C>(info, "OnKeyUp", "TKeyEvent", &C::OnKeyUp);
  PublishEvent<C>(info, "OnKeyPress", "TKeyPressEvent", &C::OnKeyPress);
  PublishEvent<C>(info, "OnEnter", "TNotifyEvent", &C::OnEnter);
  PublishEvent<C>(info, "OnExit", "TNotifyEvent", &C::OnExit);
}

// A class names the shared properties it wants, since they are not published for all controls.
// Ctl3D, ParentCtl3D and TabStop are reached through TWinControl, so they belong to windowed
// classes. An unknown name throws while the class is being declared, not later when a form is
// read.
void PublishControlProperties(TClassInfo& info, std::initializer_list<const char*> names) {
  using C = TControl;
  using W = TWinControl;
  RegisterEnumNames("TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"});
  auto boolOf = [&info](const char* name, bool (C::*get)() const, void (C::*set)(bool)) {
    PublishRead<C>(info, name, TTypeKind::tkEnumeration, "Boolean", [get](const C& c) { return (c.*get)(); },
                   [set](C& c, const Variant& v) { (c.*set)(v.AsBoolean()); });
  };
  auto winBoolOf = [&info](const char* name, bool (W::*get)() const, void (W::*set)(bool)) {
    PublishRead<W>(info, name, TTypeKind::tkEnumeration, "Boolean", [get](const W& c) { return (c.*get)(); },
                   [set](W& c, const Variant& v) { (c.*set)(v.AsBoolean()); });
  };
  for (const char* name : names) {
    const std::string n = name;
    if (n == "Align") {
      PublishRead<C>(info, name, TTypeKind::tkEnumeration, "TAlign",
                     [](const C& c) { return static_cast<int>(c.Align()); }, [](C& c, const Variant& v) {
                       // The ordinal comes from outside the program's types: one below alNone or
                       // above alClient becomes alNone instead of a value that no branch of
                       // AlignControls was written for.
                       int a = v.AsInteger();
                       c.SetAlign(a >= alNone && a <= alClient ? static_cast<TAlign>(a) : alNone);
                     });
    } else if (n == "Ctl3D") {
      winBoolOf(name, &W::Ctl3D, &W::SetCtl3D);
    } else if (n == "ParentCtl3D") {
      winBoolOf(name, &W::ParentCtl3D, &W::SetParentCtl3D);
    } else if (n == "TabStop") {
      PublishRead<W>(info, name, TTypeKind::tkEnumeration, "Boolean", [](const W& c) { return c.TabStop(); },
                     [](W& c, const Variant& v) { c.SetTabStop(v.AsBoolean()); });
    } else if (n == "ParentColor") {
      boolOf(name, &C::ParentColor, &C::SetParentColor);
    } else if (n == "ParentFont") {
      boolOf(name, &C::ParentFont, &C::SetParentFont);
    } else if (n == "ParentShowHint") {
      boolOf(name, &C::ParentShowHint, &C::SetParentShowHint);
    } else if (n == "ShowHint") {
      boolOf(name, &C::ShowHint, &C::SetShowHint);
    } else if (n == "Hint") {
      PublishRead<C>(info, name, TTypeKind::tkString, "string", [](const C& c) { return c.Hint(); },
                     [](C& c, const Variant& v) { c.SetHint(v.AsString()); });
    } else if (n == "PopupMenu") {
      PublishObjectProperty<C>(
          info, name, "TPopupMenu", [](const C& c) -> TObject* { return c.PopupMenu(); },
          std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetPopupMenu(ObjectAs<TPopupMenu>(v)); }),
          NotWritten<C>());
    } else if (n == "OnDblClick") {
      PublishEvent<C>(info, name, "TNotifyEvent", &C::OnDblClick);
    } else if (n == "OnMouseDown") {
      PublishEvent<C>(info, name, "TMouseEvent", &C::OnMouseDown);
    } else if (n == "OnMouseMove") {
      PublishEvent<C>(info, name, "TMouseMoveEvent", &C::OnMouseMove);
    } else if (n == "OnMouseUp") {
      PublishEvent<C>(info, name, "TMouseEvent", &C::OnMouseUp);
    } else {
      throw EPropertyError(Fmt("Propriedade %s n\xE3o existe", name));
    }
  }
}

void TControlScrollBar::DeclareProperties(TClassInfo& info) {
  using C = TControlScrollBar;
  PublishRead<C>(info, "Visible", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Visible(); },
                 [](C& c, const Variant& v) { c.SetVisible(v.AsBoolean()); });
}

void TCustomForm::DeclareProperties(TClassInfo& info) {
  using C = TCustomForm;
  RegisterEnumNames("TFormBorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"});
  RegisterEnumNames("TPosition", {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                                  "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"});
  RegisterEnumNames("TFormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"});
  PublishRead<C>(info, "BorderStyle", TTypeKind::tkEnumeration, "TFormBorderStyle",
                 [](const C& c) { return static_cast<int>(c.BorderStyle()); },
                 [](C& c, const Variant& v) { c.SetBorderStyle(static_cast<TFormBorderStyle>(v.AsInteger())); });
  PublishRead<C>(info, "FormStyle", TTypeKind::tkEnumeration, "TFormStyle",
                 [](const C& c) { return static_cast<int>(c.FormStyle()); },
                 [](C& c, const Variant& v) { c.SetFormStyle(static_cast<TFormStyle>(v.AsInteger())); });
  PublishRead<C>(info, "KeyPreview", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.KeyPreview(); },
                 [](C& c, const Variant& v) { c.SetKeyPreview(v.AsBoolean()); });
  PublishRead<C>(info, "PixelsPerInch", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.PixelsPerInch(); },
                 [](C& c, const Variant& v) { c.SetPixelsPerInch(v.AsInteger()); });
  PublishRead<C>(info, "Position", TTypeKind::tkEnumeration, "TPosition",
                 [](const C& c) { return static_cast<int>(c.Position()); },
                 [](C& c, const Variant& v) { c.SetPosition(static_cast<TPosition>(v.AsInteger())); });
  PublishObjectProperty<C>(
      info, "HorzScrollBar", "TControlScrollBar",
      [](const C& c) -> TObject* { return const_cast<C&>(c).HorzScrollBar(); }, nullptr, NotWritten<C>());
  PublishObjectProperty<C>(
      info, "VertScrollBar", "TControlScrollBar",
      [](const C& c) -> TObject* { return const_cast<C&>(c).VertScrollBar(); }, nullptr, NotWritten<C>());
  RegisterEnumNames("TBorderIcons", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"});
  RegisterEnumNames("TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"});
  PublishObjectProperty<C>(
      info, "ActiveControl", "TWinControl", [](const C& c) -> TObject* { return c.ActiveControl(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetActiveControl(ObjectAs<TWinControl>(v)); }),
      NotWritten<C>());
  // The mask keeps the four bits of the four registered names: a value of 19 (binary 10011)
  // becomes 3, the first two icons.
  PublishRead<C>(info, "BorderIcons", TTypeKind::tkSet, "TBorderIcons",
                 [](const C& c) { return static_cast<int>(c.BorderIcons()); },
                 [](C& c, const Variant& v) { c.SetBorderIcons(static_cast<TBorderIcons>(v.AsInteger()) & 15u); });
  PublishObjectProperty<C>(
      info, "Menu", "TMainMenu", [](const C& c) -> TObject* { return c.Menu(); },
      std::function<void(C&, TObject*)>([](C& c, TObject* v) { c.SetMenu(ObjectAs<TMainMenu>(v)); }),
      NotWritten<C>());
  PublishRead<C>(info, "WindowState", TTypeKind::tkEnumeration, "TWindowState",
                 [](const C& c) { return static_cast<int>(c.WindowState()); }, [](C& c, const Variant& v) {
                   int w = v.AsInteger();
                   c.SetWindowState(w == wsMinimized ? wsMinimized : w == wsMaximized ? wsMaximized : wsNormal);
                 });
  PublishRead<C>(info, "OldCreateOrder", TTypeKind::tkEnumeration, "Boolean",
                 [](const C& c) { return c.OldCreateOrder(); },
                 [](C& c, const Variant& v) { c.SetOldCreateOrder(v.AsBoolean()); });
  PublishRead<C>(info, "Scaled", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Scaled(); },
                 [](C& c, const Variant& v) { c.SetScaled(v.AsBoolean()); });
  PublishRead<C>(info, "TextHeight", TTypeKind::tkInteger, "Integer", [](const C& c) { return c.TextHeight(); },
                 [](C& c, const Variant& v) { c.SetTextHeight(v.AsInteger()); });
  PublishEvent<C>(info, "OnActivate", "TNotifyEvent", &C::OnActivate);
  PublishEvent<C>(info, "OnClose", "TCloseEvent", &C::OnClose);
  PublishEvent<C>(info, "OnCloseQuery", "TCloseQueryEvent", &C::OnCloseQuery);
  PublishEvent<C>(info, "OnCreate", "TNotifyEvent", &C::OnCreate);
  PublishEvent<C>(info, "OnDeactivate", "TNotifyEvent", &C::OnDeactivate);
  PublishEvent<C>(info, "OnDestroy", "TNotifyEvent", &C::OnDestroy);
  PublishEvent<C>(info, "OnShow", "TNotifyEvent", &C::OnShow);
  // What the controls that follow their parent's ShowHint take.
  PublishControlProperties(info, {"ShowHint"});
}

// The order is not stored but counted: it is the number of windowed controls ahead of this one in
// the parent's list. In a list of label, edit, image, button the edit has 0 and the button 1.
// Without a parent there is no order and the answer is -1.
int TWinControl::TabOrder() const {
  if (!parent_) return -1;
  int i = 0;
  for (TControl* c : parent_->controls_) {
    if (c == this) return i;
    if (ObjectAs<TWinControl>(c)) ++i;
  }
  return -1;
}

// Moves the control within parent_->controls_, the list that TabOrder counts. With A, label, B, C
// left after the removal, a value of 1 passes A, then the label, and inserts before B; a value of
// 2 inserts before C. Negative values count as 0. The removal relies on a control with a parent
// being in that parent's list, which InsertControl and RemoveControl keep true.
void TWinControl::SetTabOrder(int value) {
  if (!parent_) return;
  auto& list = parent_->controls_;
  list.erase(std::find(list.begin(), list.end(), this));
  // The place after the value-th windowed control (at the end when there are fewer).
  auto at = list.begin();
  for (int seen = 0; at != list.end() && seen < std::max(value, 0); ++at)
    if (ObjectAs<TWinControl>(*at)) ++seen;
  while (at != list.end() && !ObjectAs<TWinControl>(*at)) ++at;
  list.insert(at, this);
}

namespace {

// The window class of the library's controls. Its procedure is the system's own, so the
// class outlives an unload harmlessly; the controls' code runs in a subclass of each
// window, which goes with the window.
const char kWindowClass[] = "TZelVclControl";
// The window property that leads from a window to its control.
const char kControlProp[] = "TZelVclControlObject";
// The control's own subclass of its window; subscribers use their own addresses as ids.
constexpr UINT_PTR kOwnSubclassId = 0x5A454C;

// Registers the class on first need and finds it in place afterwards. A registration refused
// because the class exists already counts as success, since the class is there to be used either
// way.
bool ClassReady(HMODULE instance) {
  WNDCLASSA wc{};
  if (GetClassInfoA(instance, kWindowClass, &wc)) return true;
  wc = WNDCLASSA{};
  // The second press of a quick pair arrives as a double click; a control that takes none
  // sees it as a press again (see PressedButton).
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // The system takes a colour index in place of a brush handle when 1 is added to it, so that
  // index 0 differs from no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

[[noreturn]] void RaiseWindowError() {
  // The error code is read before anything else, because building the text or the exception may
  // call the system and overwrite it.
  DWORD code = GetLastError();
  throw EOSError(Fmt("Erro do sistema. C\xF3" "digo: %lu.", static_cast<unsigned long>(code)));
}

// One step of CanFocus, for a single control of the parent chain. Being visible itself is not
// enough for a windowed control: it has to be showing as well, which looks at its parents.
bool StateAllowsFocus(const TControl* c) {
  if (!c->Visible() || !c->Enabled() || c->HasState(csDestroying)) return false;
  const TWinControl* w = ObjectAs<TWinControl>(const_cast<TControl*>(c));
  return !w || w->Showing();
}

}  // namespace

// The window procedures: the control's own subclass and the subscribers'. Nothing thrown
// leaves them: exceptions go to the application's exception handling.
struct ControlWindowProc {
  // Runs inside a catch block, while the exception is still the current one. Should the handling
  // throw in its turn, that exception is dropped here, since unwinding through the system's code
  // that called the window procedure is not allowed.
  static void Route(TObject* sender) {
    try {
      HandleApplicationException(sender);
    } catch (...) {
    }
  }
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    auto* control = reinterpret_cast<TWinControl*>(ref);
    if (msg == WM_NCDESTROY) {
      // The window ends without the control asking (a foreign parent went first).
      RemoveWindowSubclass(h, Proc, kOwnSubclassId);
      RemovePropA(h, kControlProp);
      // WM_NCDESTROY is the last message of a window, so the subclass and the property are taken
      // off here. The handle is compared first because the control may hold another window by now,
      // which has to stay.
      if (control->handle_ == h) control->handle_ = nullptr;
      return DefSubclassProc(h, msg, wp, lp);
    }
    // The message record lives on this stack frame, so its result can still be returned when the
    // handler has freed the control, as CM_RELEASE does with a form.
    TMessage m{msg, wp, lp, 0};
    try {
      control->WndProc(m);
    } catch (...) {
      Route(control);
    }
    return m.Result;
  }
  static LRESULT CALLBACK SubscriberProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref) {
    // The subclass installed last is called first, so a subscriber sits outside the control's own
    // subclass. Passing the message on before telling the subscriber gives the control its turn
    // first; the subscriber then sees the message with its result and gets a copy, so it cannot
    // change what is returned.
    LRESULT r = DefSubclassProc(h, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
      RemoveWindowSubclass(h, SubscriberProc, id);
      return r;
    }
    auto* control = reinterpret_cast<TWinControl*>(ref);
    try {
      reinterpret_cast<TWindowSubscriber*>(id)->ControlMessage(control, TMessage{msg, wp, lp, r});
    } catch (...) {
      Route(control);
    }
    return r;
  }
};

// The high bit of GetKeyState means that the key is down. The function answers for the moment of
// the message being handled, not for the physical key now, so a late message still gets the state
// it came with.
TShiftState KeyboardShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) s |= ssShift;
  if (GetKeyState(VK_MENU) & 0x8000) s |= ssAlt;
  if (GetKeyState(VK_CONTROL) & 0x8000) s |= ssCtrl;
  return s;
}

TShiftState MouseShiftState(WPARAM keys) {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  // The mouse message carries no flag for Alt, so this one comes from the keyboard state.
  if (GetKeyState(VK_MENU) & 0x8000) s |= ssAlt;
  return s;
}

// The first single ampersand decides, and a doubled one stands for the character itself. In "A &&
// &B" the pair is skipped and B is compared, so the key b matches. An ampersand at the very end
// marks nothing. CharUpperA converts a single character when it is passed in place of a pointer,
// hence the casts, and the unsigned step keeps letters above 127 from being widened into something
// that looks like an address.
bool IsAccel(WPARAM key, const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<unsigned char>(caption[i + 1])))) ==
           CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(key & 0xFF)));
  }
  return false;
}

// ---- TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {
  font_.OnChange = [this] {
    // A font set on the control itself no longer follows the parent's.
    if (!fontFromParent_) parentFont_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
  };
}

TControl::~TControl() {
  // The handler captures this control, so it is taken off before the rest of the control goes.
  font_.OnChange = nullptr;
  // A control being freed has already told the components it links with, and the links
  // are gone both ways: its pop-up menu may have gone since without a word (a menu the
  // control owned and freed itself), so it is not asked again.
  if (popupMenu_ && !(ComponentState() & csDestroying)) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = nullptr;
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetPopupMenu(TPopupMenu* value) {
  if (value == popupMenu_) return;
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = value;
  if (value) value->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

bool TControl::DoContextPopup(POINT screen) {
  TPopupMenu* menu = GetPopupMenu();
  if (!menu) return false;
  // The system sends -1, -1 when the menu was asked for by keyboard, so the menu opens at the
  // middle of the control. The bounds are in the parent's client coordinates, which is why the
  // parent's window does the conversion: a control at 10, 20 of 100 by 30 gives 60, 35 before it.
  if (screen.x == -1 && screen.y == -1) {
    screen = POINT{left_ + width_ / 2, top_ + height_ / 2};
    if (parent_ && parent_->HandleAllocated()) ClientToScreen(parent_->Handle(), &screen);
  }
  menu->SetPopupComponent(this);
  menu->Popup(screen.x, screen.y);
  return true;
}

void TControl::SetParentFont(bool value) {
  if (value == parentFont_) return;
  parentFont_ = value;
  if (value && parent_) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetColor(TColor value) {
  // A colour set on the control itself no longer follows the parent's.
  if (!colorFromParent_) parentColor_ = false;
  // This test comes after the flag above on purpose: setting the colour the control already has
  // still ends the following of the parent's.
  if (value == color_) return;
  color_ = value;
  Perform(CM_COLORCHANGED, 0, 0);
  // The children that follow their parent come back to SetColor through CM_PARENTCOLORCHANGED, so
  // the change walks down the tree level by level and stops at controls with a colour of their
  // own.
  if (TWinControl* w = ObjectAs<TWinControl>(this)) w->NotifyControls(CM_PARENTCOLORCHANGED);
}

void TControl::SetParentColor(bool value) {
  if (value == parentColor_) return;
  parentColor_ = value;
  if (value && parent_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetShowHint(bool value) {
  // A value set on the control itself no longer follows the parent's.
  if (!showHintFromParent_) parentShowHint_ = false;
  if (value == showHint_) return;
  showHint_ = value;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool value) {
  if (value == parentShowHint_) return;
  parentShowHint_ = value;
  if (value && parent_) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetAlign(TAlign value) {
  if (value == align_) return;
  align_ = value;
  // The parent places its aligned children again. Going back to alNone leaves this control with
  // the bounds it was last given, while the others take up its room.
  if (parent_) parent_->AlignControls();
}

// A windowed control gets the message through its window, so subscribers see it and a thrown
// exception ends in ControlWindowProc. A system message makes the window if need be. A library
// message to a control without a window goes straight to WndProc, so telling it about a font or
// colour does not make a window; an exception then reaches the caller.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* w = ObjectAs<TWinControl>(this);
  if (w && (w->handle_ || msg < CM_BASE)) return SendMessageA(w->Handle(), msg, wParam, lParam);
  TMessage m{msg, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  if (handled) return true;
  // Wheels may report less than a full notch, so the rest is kept for the next message. With
  // WHEEL_DELTA at 120, three messages of 50 run one step up at the third and leave 30; a single
  // -240 runs two steps down. A message that OnMouseWheel handled adds nothing.
  wheelAccumulator_ += wheelDelta;
  while (wheelAccumulator_ <= -WHEEL_DELTA || wheelAccumulator_ >= WHEEL_DELTA) {
    if (wheelAccumulator_ < 0) {
      wheelAccumulator_ += WHEEL_DELTA;
      // The step is called before handled is looked at; with the operands the other way round the
      // notches after the first handled one would be lost.
      handled = DoMouseWheelDown(shift, mousePos) || handled;
    } else {
      wheelAccumulator_ -= WHEEL_DELTA;
      handled = DoMouseWheelUp(shift, mousePos) || handled;
    }
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState shift, POINT mousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, shift, mousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState shift, POINT mousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, shift, mousePos, handled);
  return handled;
}

void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_PARENTFONTCHANGED:
      if (parentFont_ && parent_) {
        // Assigning the font runs its OnChange, which would take the change for one made on this
        // control and clear parentFont_. The flag marks it as inherited, and the scope exit resets
        // it even when the assignment throws. Colour and hint use the same pattern below.
        fontFromParent_ = true;
        zel::ZScopeExit reset([&] { fontFromParent_ = false; });
        font_.Assign(&parent_->font_);
      }
      return;
    case CM_PARENTCOLORCHANGED:
      if (parentColor_ && parent_) {
        colorFromParent_ = true;
        zel::ZScopeExit reset([&] { colorFromParent_ = false; });
        SetColor(parent_->Color());
      }
      return;
    case CM_PARENTSHOWHINTCHANGED:
      if (parentShowHint_ && parent_) {
        showHintFromParent_ = true;
        zel::ZScopeExit reset([&] { showHintFromParent_ = false; });
        SetShowHint(parent_->showHint_);
      }
      return;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED:
      Invalidate();
      return;
    case CM_MOUSEENTER:
      // LParam is 1 when TWinControl found a windowless child under the mouse: that child gives
      // its own hint, and this one would be shown in between.
      if (m.LParam == 0) ShowHintOf(this);
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      // A windowless control hands the hint back to the window it lies on.
      if (IsGraphic() && parent_) ShowHintOf(parent_);
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    default:
      break;
  }
  DefaultHandler(m);
}

// Null when the control is itself the form, so a form with KeyPreview does not run its key events
// twice for a key of its own.
TWinControl* TWinControl::PreviewForm() const {
  auto* form = ObjectAs<TCustomForm>(ParentForm());
  return form && form != this && form->KeyPreview() ? form : nullptr;
}

void TControl::ShowHintOf(const TControl* control) {
  while (control && control->hint_.empty()) control = control->parent_;
  // The loop ends at the nearest control upwards that has a hint, or past the root; then an empty
  // hint clears the one shown before.
  Application()->SetHint(control ? GetLongHint(control->hint_) : std::string());
}

// The control leaves the old parent before it joins the new one, where it comes last in the list:
// last in the tab order, and on top of the windowless controls there. A windowed control loses its
// window on the way and gets a new one at the next call of Handle.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent == this) throw EInvalidOperation("Um controle n\xE3o pode ser o seu pr\xF3prio pai");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetVisible(bool value) {
  bool changed = value != visible_;
  visible_ = value;
  // visible_ is already set here, because AlignControls reads it to decide which children take
  // room.
  if (changed && align_ != alNone && parent_) parent_->AlignControls();
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetCaption(const std::string& text) {
  caption_ = text;
}

// Stores the numbers and nothing more; the overrides move windows and repaint.
// SyncBoundsFromWindow calls this base step directly to record where a window already is.
void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

// The form is looked for at the root of the parent chain: for a form placed inside another form
// this is the outer one, and for a chain that ends in some other control it is null.
TWinControl* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->Parent()) c = c->Parent();
  return c->Is<TCustomForm>() ? static_cast<TWinControl*>(const_cast<TControl*>(c)) : nullptr;
}

// A windowless control has no surface of its own, so its rectangle in the parent's window is
// marked. The background is erased with it, or the former drawing would show through where the new
// one leaves gaps. Without a parent window there is nothing to repaint.
void TControl::Invalidate() {
  if (!IsGraphic() || !parent_ || !parent_->HandleAllocated()) return;
  RECT r = BoundsRect();
  InvalidateRect(parent_->handle_, &r, TRUE);
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

RECT TControl::ClientRect() { return RECT{0, 0, width_, height_}; }

RECT TWinControl::ClientRect() {
  RECT r{0, 0, width_, height_};
  if (handle_) GetClientRect(handle_, &r);
  return r;
}

TWinControl::~TWinControl() {
  // Free notifications go out while the control is whole, also when it is deleted directly.
  Destroying();
  // Has to run while the parent chain is still whole, since it finds the form by walking up
  // through it.
  LeaveActiveControl();
  // Children go with their parent, whoever owns them. Each is unlinked before it is freed, so that
  // its destructor does not come back to RemoveControl on the list being emptied.
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    controls_.pop_back();
    c->parent_ = nullptr;
    c->Free();
  }
  DestroyHandle();
  if (colorBrush_) DeleteObject(colorBrush_);
}

// The brush is kept and made anew when the colour has changed since. It stays the property of the
// control, which deletes it in its destructor, so a caller must not delete it. The device context
// gets the text and background colours as well, because a control that draws text over the brush
// takes them from there.
HBRUSH TWinControl::ColorBrush(HDC dc) {
  if (colorBrush_ && colorBrushColor_ != Color()) {
    DeleteObject(colorBrush_);
    colorBrush_ = nullptr;
  }
  if (!colorBrush_) colorBrush_ = CreateSolidBrush(ColorToRGB(Color()));
  colorBrushColor_ = Color();
  SetBkColor(dc, ColorToRGB(Color()));
  ::SetTextColor(dc, ColorToRGB(Font().Color()));
  return colorBrush_;
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) ListIndexError(index);
  return controls_[size_t(index)];
}

bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl* control) {
  // List and parent pointer are set before the messages below, whose handlers read the inherited
  // values through parent_.
  controls_.push_back(control);
  control->parent_ = this;
  if (TWinControl* w = ObjectAs<TWinControl>(control)) {
    // A window made under another parent moves with the control.
    if (w->handle_) {
      if (handle_) ::SetParent(w->handle_, handle_);
      else w->DestroyHandle();
    }
  }
  if (control->parentFont_) control->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (control->parentColor_) control->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (TWinControl* w = ObjectAs<TWinControl>(control); w && w->parentCtl3D_ && w->ctl3D_ != ctl3D_)
    w->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
  if (control->parentShowHint_ && control->showHint_ != showHint_) control->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
  if (control->align_ != alNone) AlignControls();
}

void TWinControl::RemoveControl(TControl* control) {
  // Comes first because the form is found through parent_, which is cleared further down. After
  // that the form could not be told to forget this control.
  if (TWinControl* w = ObjectAs<TWinControl>(control)) w->LeaveActiveControl();
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  // The mouse pointers are plain pointers to children. Left in place, the next mouse message would
  // go to a control that is no longer here, and a capture taken for its press would hold the
  // mouse.
  if (mouseChild_ == control) mouseChild_ = nullptr;
  if (captureChild_ == control) {
    captureChild_ = nullptr;
    if (handle_ && GetCapture() == handle_) ReleaseCapture();
  }
  control->parent_ = nullptr;
  if (TWinControl* w = ObjectAs<TWinControl>(control)) w->DestroyHandle();
  if (control->align_ != alNone) AlignControls();
}

void TWinControl::SetCtl3D(bool value) {
  // A value set on the control itself no longer follows the parent's.
  if (!ctl3DFromParent_) parentCtl3D_ = false;
  if (value == ctl3D_) return;
  ctl3D_ = value;
  // The base step of the message hands the change to the child controls.
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool value) {
  if (value == parentCtl3D_) return;
  parentCtl3D_ = value;
  if (value && parent_) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

void TWinControl::AlignControls() {
  // Placing a child may run a handler that asks for another alignment; the flag stops that second
  // pass from starting inside the first.
  if (aligning_ || HasState(csDestroying)) return;
  aligning_ = true;
  zel::ZScopeExit reset([&] { aligning_ = false; });
  RECT r = ClientRect();
  // The size laid out for is remembered: SyncBoundsFromWindow compares it to tell a change of the
  // client area alone from no change.
  alignedClient_ = SIZE{r.right - r.left, r.bottom - r.top};
  auto place = [&](TAlign which) {
    // Each pass places the children of one kind in list order and takes their room off the
    // rectangle r. In a client area of 200 by 100, a top control 20 high gets 0, 0, 200, 20, a
    // left one 50 wide gets 0, 20, 50, 80, and the alClient control the remaining 50, 20, 150, 80.
    // The copy keeps the walk valid when a handler changes the list.
    std::vector<TControl*> list = controls_;
    for (TControl* c : list) {
      if (c->align_ != which || !c->visible_) continue;
      int w = c->width_, h = c->height_;
      switch (which) {
        case alTop:
          c->SetBounds(r.left, r.top, r.right - r.left, h);
          // The height is read back from the control and not taken from h, since an override of
          // SetBounds may have settled on another one.
          r.top += c->height_;
          break;
        case alBottom:
          c->SetBounds(r.left, r.bottom - h, r.right - r.left, h);
          r.bottom -= c->height_;
          break;
        case alLeft:
          c->SetBounds(r.left, r.top, w, r.bottom - r.top);
          r.left += c->width_;
          break;
        case alRight:
          c->SetBounds(r.right - w, r.top, w, r.bottom - r.top);
          r.right -= c->width_;
          break;
        default:
          // The aligned edges can ask for more than there is, which leaves r with a right side
          // below its left; the limit turns that into an empty size.
          c->SetBounds(r.left, r.top, std::max(0L, r.right - r.left), std::max(0L, r.bottom - r.top));
          break;
      }
    }
  };
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
}

DWORD TWinControl::WindowStyle() const {
  return WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
}

// Makes the window on first use and gives the same one from then on. It returns a window or
// throws, so callers need no test; code that must not make a window looks at handle_ instead.
HWND TWinControl::Handle() {
  if (handle_) return handle_;
  CreateWnd();
  if (!handle_) RaiseWindowError();
  return handle_;
}

void TWinControl::CreateParams(TCreateParams& p) {
  // The parent's window first: making it may place this control (a parent that lays out
  // its children when its window stands).
  p.WndParent = nullptr;
  if (!IsTopLevel()) {
    if (!parent_) throw EInvalidOperation(Fmt(msg::kParentRequired, Name().c_str()));
    p.WndParent = parent_->Handle();
  }
  p.Caption = caption_;
  // The state set while there was no window goes into the style, so a control that was hidden or
  // disabled beforehand comes up that way.
  p.Style = WindowStyle() | (visible_ ? WS_VISIBLE : 0) | (enabled_ ? 0 : WS_DISABLED);
  p.ExStyle = WindowExStyle();
  p.X = left_;
  p.Y = top_;
  p.Width = width_;
  p.Height = height_;
  p.WinClassName = WindowClassName();
}

void TWinControl::CreateWnd() {
  if (handle_) return;
  TCreateParams p;
  CreateParams(p);
  // Making the parent's window may have made this one already (a parent that makes its
  // children's windows when its own stands). A second window would take the handle from the
  // first, which would then stay on the screen with no control to paint it: its paints would
  // reach the second window's procedure and never end.
  if (handle_) return;
  HMODULE instance = HInstance();
  // The library's own class is registered here when first used. A control on a system class names
  // that one and needs no registration.
  if (p.WinClassName == kWindowClass && !ClassReady(instance)) RaiseWindowError();
  controlState_ |= csCreating;
  HWND h = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width,
                           p.Height, p.WndParent, nullptr, instance, nullptr);
  controlState_ &= ~TControlState(csCreating);
  if (!h) RaiseWindowError();
  handle_ = h;
  // Messages reach WndProc through a subclass of the window; second parties follow them
  // with subclasses of their own.
  SetPropA(handle_, kControlProp, this);
  // Until this call the window has run on its class procedure alone, so the messages sent while it
  // was being created did not reach WndProc. Whatever depends on them has to be done by hand after
  // the creation, as TCustomForm::CreateWnd does for activation and first size.
  SetWindowSubclass(handle_, ControlWindowProc::Proc, kOwnSubclassId, reinterpret_cast<DWORD_PTR>(this));
  // The subscribers outlive a single window: a window made again gets them back here, in the order
  // in which they were added.
  for (TWindowSubscriber* s : subscribers_) InstallSubscriber(s);
  if (WindowFont()) ApplyWindowFont();
  // The client area is the window's now (without its frame): aligned children take it.
  AlignControls();
}

// Null stands for the default font. Otherwise the handle is made once and kept; the control owns
// it and deletes it when the window goes or the font changes.
HFONT TWinControl::WindowFont() {
  if (font_.IsDefault()) return nullptr;
  if (!fontHandle_) fontHandle_ = font_.CreateHandle();
  return fontHandle_;
}

// Measures on the screen's device context, so it works before the control has a window. The result
// is 0 when the metrics cannot be read.
int TWinControl::FontRowHeight() {
  const zel::ZWindowDC dc(nullptr);
  HFONT f = WindowFont();
  const zel::ZSelectObject selected(dc.get(), f ? static_cast<HGDIOBJ>(f) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA tm{};
  return GetTextMetricsA(dc.get(), &tm) ? int(tm.tmHeight) : 0;
}

void TWinControl::ApplyWindowFont() {
  if (!handle_) return;
  HFONT f = WindowFont();
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(f ? f : GetStockObject(DEFAULT_GUI_FONT)), TRUE);
}

void TWinControl::DestroyWnd() {
  if (!handle_) return;
  // The text the window shows now is the caption the next window starts with.
  int n = GetWindowTextLengthA(handle_);
  // One character more than the text leaves room for the terminator that GetWindowTextA writes:
  // for abc the buffer is 4 long and is cut back to the 3 characters reported.
  std::string text(size_t(n > 0 ? n : 0) + 1, '\0');
  n = GetWindowTextA(handle_, &text[0], int(text.size()));
  text.resize(size_t(n > 0 ? n : 0));
  caption_ = text;
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  // The children's windows would go down with this one anyway; ending them first lets each save
  // its text in DestroyWnd and clear its handle while its window still stands.
  for (TControl* c : controls_)
    if (TWinControl* w = ObjectAs<TWinControl>(c)) w->DestroyHandle();
  // A control being destroyed needs no caption for a next window, so nothing is saved then.
  if (!HasState(csDestroying)) DestroyWnd();
  HWND h = handle_;
  handle_ = nullptr;
  // No message of the window's end reaches a control that is being taken apart.
  for (TWindowSubscriber* s : subscribers_)
    RemoveWindowSubclass(h, ControlWindowProc::SubscriberProc, reinterpret_cast<UINT_PTR>(s));
  RemoveWindowSubclass(h, ControlWindowProc::Proc, kOwnSubclassId);
  RemovePropA(h, kControlProp);
  DestroyWindow(h);
  // The font goes after the window that was using it. The hover flag is reset as well, because the
  // request for a leave message ended with the old window.
  if (fontHandle_) DeleteObject(fontHandle_);
  fontHandle_ = nullptr;
  mouseInside_ = false;
}

void TWinControl::CollectHandles(std::vector<TWinControl*>& list) {
  for (TControl* c : controls_)
    if (TWinControl* w = ObjectAs<TWinControl>(c); w && w->handle_) {
      list.push_back(w);
      w->CollectHandles(list);
    }
}

// Makes the window again for settings that the system takes at creation. The descendants that had
// windows are listed first, because DestroyHandle ends them too; those without one stay without.
// The csRecreating mark covers this control and the listed ones, and is taken off even when the
// new window cannot be made.
void TWinControl::RecreateWnd() {
  if (!handle_) return;
  std::vector<TWinControl*> had;
  CollectHandles(had);
  // The control that held the focus inside gets it back in its new window.
  TWinControl* focused = FindControl(GetFocus());
  if (focused && !ContainsControl(focused)) focused = nullptr;
  std::vector<TWinControl*> marked{this};
  marked.insert(marked.end(), had.begin(), had.end());
  for (TWinControl* w : marked) w->controlState_ |= csRecreating;
  zel::ZScopeExit unmark([&] {
    for (TWinControl* w : marked) w->controlState_ &= ~TControlState(csRecreating);
  });
  DestroyHandle();
  Handle();
  // The list holds parents before their children, so the parent's window is there when a child's
  // turn comes. One whose parent has no window is left for later.
  for (TWinControl* w : had)
    if (w->parent_ && w->parent_->handle_) w->Handle();
  if (focused && focused->handle_) ::SetFocus(focused->handle_);
}

// The last control in the list lies on top, so the search runs from the end. The position is in
// this control's client coordinates, and direct children alone are looked at, not what lies inside
// them.
TControl* TWinControl::ControlAtPos(POINT pos, bool allowDisabled, bool allowWinControls) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->visible_ || (!c->enabled_ && !allowDisabled)) continue;
    if (!allowWinControls && ObjectAs<TWinControl>(c)) continue;
    RECT r = c->BoundsRect();
    if (PtInRect(&r, pos)) return c;
  }
  return nullptr;
}

// Depth first, a container before its contents, and through containers that are no tab stop
// themselves. Hidden and disabled controls are listed as well: SelectNext needs the place of the
// current control whatever its state, and tests CanFocus on the candidates.
void TWinControl::CollectTabOrder(std::vector<TWinControl*>& list) {
  for (TControl* c : controls_)
    if (TWinControl* w = ObjectAs<TWinControl>(c)) {
      if (w->TabStop()) list.push_back(w);
      w->CollectTabOrder(list);
    }
}

bool TWinControl::SelectNext(TWinControl* current, bool forward) {
  std::vector<TWinControl*> order;
  CollectTabOrder(order);
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), current);
  size_t n = order.size();
  // A control that is not in the order starts just outside it, so the first step lands on an end.
  // With A, B, C and no current control, forward starts at index 2 and (2 + 1) % 3 gives A;
  // backward starts at 0 and (0 + 3 - 1) % 3 gives C. From C forward the same sum wraps to A.
  size_t start = it == order.end() ? (forward ? n - 1 : 0) : size_t(it - order.begin());
  for (size_t step = 1; step <= n; ++step) {
    size_t i = forward ? (start + step) % n : (start + n - step) % n;
    TWinControl* w = order[i];
    // Back at the start without a candidate: the focus stays where it is and the caller gets
    // false.
    if (w == current) break;
    // A control that holds others in the tab order is passed over for them.
    std::vector<TWinControl*> inner;
    w->CollectTabOrder(inner);
    if (w->CanFocus() && (inner.empty() || ObjectAs<TCustomControl>(w) != nullptr)) {
      w->SetFocus();
      return true;
    }
  }
  return false;
}

void TWinControl::NotifyControls(UINT msg) {
  std::vector<TControl*> list = controls_;
  for (TControl* c : list) c->Perform(msg, 0, 0);
}

// Visibility has to hold along the whole parent chain. By this rule a control without a parent is
// not showing, so a top-level class needs an answer of its own.
bool TWinControl::Showing() const {
  return Visible() && parent_ && parent_->Showing();
}

// The control and its ancestors all have to be visible, enabled and not in destruction, and the
// chain has to end in a form. SetFocus throws when this fails, so code that is not sure asks here
// first.
bool TWinControl::CanFocus() const {
  if (HasState(csDestroying)) return false;
  for (const TControl* c = this; c; c = c->Parent())
    if (!StateAllowsFocus(c)) return false;
  return ParentForm() != nullptr;
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation(msg::kCannotFocus);
  ::SetFocus(Handle());
}

bool TWinControl::Focused() const {
  return handle_ && GetFocus() == handle_;
}

void TWinControl::MakeShowingWindows() {
  // Windows are otherwise made on demand. The copy and the parent_ test allow for handlers that
  // move a control elsewhere while an earlier sibling's window is being made.
  const std::vector<TControl*> list = controls_;
  for (TControl* c : list)
    if (TWinControl* w = ObjectAs<TWinControl>(c); w && w->visible_ && w->parent_ == this) {
      w->Handle();
      w->MakeShowingWindows();
    }
}

void TWinControl::SetVisible(bool value) {
  bool changed = value != visible_;
  TControl::SetVisible(value);
  if (handle_) ShowWindow(handle_, value ? SW_SHOW : SW_HIDE);
  // A control that shows now shows what it holds: its visible children get their windows.
  if (changed && value && parent_ && parent_->handle_ && Showing()) {
    Handle();
    MakeShowingWindows();
  }
  if (changed) {
    // The control and every descendant that is visible itself changed its showing.
    std::vector<TWinControl*> list{this};
    // The list grows while it is walked, hence the index. It takes the tree level by level, and a
    // hidden control is not added, so nothing below it is told: its showing did not change.
    for (size_t i = 0; i < list.size(); ++i)
      for (TControl* c : list[i]->controls_)
        if (TWinControl* w = ObjectAs<TWinControl>(c); w && w->visible_) list.push_back(w);
    for (TWinControl* w : list) w->Perform(CM_SHOWINGCHANGED, 0, 0);
  }
}

void TWinControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TWinControl::SetCaption(const std::string& text) {
  TControl::SetCaption(text);
  if (handle_) SetWindowTextA(handle_, text.c_str());
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  bool changed = left != left_ || top != top_ || width != width_ || height != height_;
  // The numbers are stored before the window moves. The move sends WM_WINDOWPOSCHANGED, whose
  // handling compares the window with them; if the system gave the window another size, that size
  // is what gets recorded.
  TControl::SetBounds(left, top, width, height);
  if (handle_) MoveWindow(handle_, left, top, width, height, TRUE);
  if (changed) {
    AlignControls();
    Resize();
  }
}

void TWinControl::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

const char* TWinControl::WindowClassName() const { return kWindowClass; }

// Reads the property set in CreateWnd, so it knows the controls' own windows. A window that a
// system class keeps inside, such as the edit of a combo box, gives null.
TWinControl* TWinControl::FindControl(HWND window) {
  if (!window) return nullptr;
  return static_cast<TWinControl*>(GetPropA(window, kControlProp));
}

void TWinControl::InstallSubscriber(TWindowSubscriber* subscriber) {
  SetWindowSubclass(handle_, ControlWindowProc::SubscriberProc, reinterpret_cast<UINT_PTR>(subscriber),
                    reinterpret_cast<DWORD_PTR>(this));
}

// Null and a second registration are ignored. The list holds a plain pointer that is installed
// again with each new window, so a subscriber has to be removed before it goes away.
void TWinControl::AddWindowSubscriber(TWindowSubscriber* subscriber) {
  if (!subscriber || std::find(subscribers_.begin(), subscribers_.end(), subscriber) != subscribers_.end()) return;
  subscribers_.push_back(subscriber);
  if (handle_) InstallSubscriber(subscriber);
}

void TWinControl::RemoveWindowSubscriber(TWindowSubscriber* subscriber) {
  auto it = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
  if (it == subscribers_.end()) return;
  subscribers_.erase(it);
  if (handle_)
    RemoveWindowSubclass(handle_, ControlWindowProc::SubscriberProc, reinterpret_cast<UINT_PTR>(subscriber));
}

// Passes the message on to the next procedure in the window's subclass chain, which works only
// while a message of that window is being handled. Numbers from 0xC000 up are messages registered
// by name with the system, so these do go on to the window class.
void TWinControl::DefaultHandler(TMessage& message) {
  message.Result = 0;
  // The library's messages are its own; no window class knows them.
  if (!handle_ || (message.Msg >= CM_BASE && message.Msg < 0xC000)) return;
  message.Result = DefSubclassProc(handle_, message.Msg, message.WParam, message.LParam);
}

// The base answer: without windowless children the window class paints by itself, and WM_PAINT is
// left to it.
bool TWinControl::PaintsItself() const {
  for (const TControl* c : controls_)
    if (c->IsGraphic()) return true;
  return false;
}

void TWinControl::PaintHandler(TMessage& message) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(handle_, &ps);
  // The handle is captured by value, since the painting must be ended on the window it was begun
  // on even if handle_ changes in between.
  zel::ZScopeExit end([&, h = handle_] { EndPaint(h, &ps); });
  PaintWindow(dc);
  // The list is painted from back to front, so a later control covers an earlier one; MouseChildAt
  // searches the other way round to hit the one on top.
  for (TControl* c : controls_) {
    if (!c->IsGraphic() || !c->Visible()) continue;
    RECT r = c->BoundsRect(), x;
    if (!IntersectRect(&x, &r, &ps.rcPaint)) continue;
    int saved = SaveDC(dc);
    // The clip rectangle is in the parent's coordinates, so it is set before the origin moves to
    // the child's corner. After that the child paints from 0, 0 and cannot draw outside its
    // bounds. RestoreDC undoes both for the next child.
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    SetViewportOrgEx(dc, r.left, r.top, nullptr);
    zel::ZScopeExit finally([&] { RestoreDC(dc, saved); });
    c->PaintTo(dc);
  }
  message.Result = 0;
}

namespace {

bool IsDoubleClick(UINT msg) {
  return msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

// The button of a press or double click message for the control it reaches, with the shift
// state it came with. A control that takes no double clicks gets the message as a press.
TMouseButton PressedButton(TMessage& m, const TControl& target, TShiftState& shift) {
  // The double click numbers lie 2 above their press numbers for the three buttons alike (0x203
  // and 0x201, 0x206 and 0x204, 0x209 and 0x207), so one subtraction serves them. The message is
  // changed in place, and the caller's later tests see the press.
  if (IsDoubleClick(m.Msg) && !(target.ControlStyle() & csDoubleClicks)) m.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
  shift = MouseShiftState(m.WParam);
  if (IsDoubleClick(m.Msg)) shift |= ssDouble;
  // The buttons follow one another in blocks of three messages, left, right, middle, so comparing
  // with the last number of a block is enough for a press or double click.
  return m.Msg <= WM_LBUTTONDBLCLK ? mbLeft : m.Msg <= WM_RBUTTONDBLCLK ? mbRight : mbMiddle;
}

}  // namespace

TControl* TWinControl::MouseChildAt(int x, int y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->IsGraphic() || !c->Visible() || !c->TakesMouse()) continue;
    POINT p{x, y};
    RECT r = c->BoundsRect();
    // A disabled child gives null, but still hides the children under it: the mouse message goes
    // to the window and not to a control below. Children that do not take the mouse are passed
    // through.
    if (PtInRect(&r, p)) return c->Enabled() ? c : nullptr;
  }
  return nullptr;
}

void TWinControl::SetMouseChild(TControl* child) {
  if (child == mouseChild_) return;
  TControl* old = mouseChild_;
  // The new child is recorded before the old one is told. The handler of the leave message may
  // remove the new child, which clears mouseChild_; the second test then keeps it from being
  // entered.
  mouseChild_ = child;
  if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
  if (child && mouseChild_ == child) child->Perform(CM_MOUSEENTER, 0, 0);
}

void TWinControl::EndChildPress() {
  // The windowless child's press ends without a release.
  if (TControl* c = captureChild_) {
    // Cleared before the message, because cancelling may release the capture and lead back here
    // through WM_CAPTURECHANGED.
    captureChild_ = nullptr;
    c->Perform(CM_CANCELMODE, 0, 0);
  }
}

// Gives the mouse messages of the window to its windowless children; true means that a child took
// the message and the window does nothing more with it. A child with a pressed left button gets
// moves and releases even outside its bounds. Positions are handed on from the child's corner: a
// mouse at 60, 35 over a child at 50, 20 arrives as 10, 15.
bool TWinControl::RouteMouseToChild(TMessage& m) {
  int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  switch (m.Msg) {
    case WM_MOUSEMOVE: {
      SetMouseChild(MouseChildAt(x, y));
      TControl* c = captureChild_ ? captureChild_ : mouseChild_;
      if (!c) return false;
      c->MouseMove(MouseShiftState(m.WParam), x - c->left_, y - c->top_);
      return true;
    }
    case WM_MOUSELEAVE:
      // During a press the child counts as entered until the button goes up, when the place of the
      // mouse is looked at afresh.
      if (!captureChild_) SetMouseChild(nullptr);
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      TControl* c = captureChild_ ? captureChild_ : MouseChildAt(x, y);
      if (!c) return false;
      TShiftState shift;
      TMouseButton b = PressedButton(m, *c, shift);
      if (b == mbLeft) {
        // The left button alone holds the mouse for the child. The window takes the system capture
        // so that a release outside it still arrives.
        captureChild_ = c;
        SetCapture(handle_);
      }
      c->MouseDown(b, shift, x - c->left_, y - c->top_);
      m.Result = 0;
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      TControl* c = captureChild_ ? captureChild_ : MouseChildAt(x, y);
      if (!c) return false;
      TMouseButton b = m.Msg == WM_LBUTTONUP ? mbLeft : m.Msg == WM_RBUTTONUP ? mbRight : mbMiddle;
      if (b == mbLeft && captureChild_) {
        // Forgotten before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at
        // once, and with captureChild_ still set the finished press would be cancelled there.
        captureChild_ = nullptr;
        if (GetCapture() == handle_) ReleaseCapture();
      }
      c->MouseUp(b, MouseShiftState(m.WParam), x - c->left_, y - c->top_);
      // The release may have ended elsewhere: the child under the mouse now is the hot one.
      if (handle_) {
        // The position is asked from the system and not taken from the message, since the handler
        // of MouseUp may have run for long or moved things.
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(handle_, &p);
        RECT cr;
        GetClientRect(handle_, &cr);
        SetMouseChild(PtInRect(&cr, p) ? MouseChildAt(p.x, p.y) : nullptr);
      }
      m.Result = 0;
      return true;
    }
    default:
      return false;
  }
}

void TWinControl::SyncBoundsFromWindow() {
  if (!handle_) return;
  RECT r;
  if (!GetWindowRect(handle_, &r)) return;
  // GetWindowRect answers in screen coordinates, while a child's bounds are kept relative to its
  // parent's client area. The rectangle is mapped as its two corner points. A top-level window
  // keeps the screen's.
  if (HWND p = GetParent(handle_); p && !IsTopLevel()) MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
  if (r.left == left_ && r.top == top_ && r.right - r.left == width_ && r.bottom - r.top == height_) {
    // The frame alone changed (a menu bar set, taken off or wrapped onto two lines): the
    // client area is another size in the same window.
    RECT client{};
    if (!GetClientRect(handle_, &client) ||
        (client.right == alignedClient_.cx && client.bottom == alignedClient_.cy))
      return;
  } else {
    // The base step records the bounds without another MoveWindow, since the window is there
    // already.
    TControl::SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  AlignControls();
  Resize();
}

// The key is passed by reference through the event: a handler that sets it to 0 has used it up,
// and WndProc stops there. KeyUp and KeyPress follow the same rule.
void TWinControl::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::FocusChanged(UINT msg, HWND other) {
  // Enter runs for every control that the focus came into, outermost first; exit for every
  // control that it left, innermost first. Within a form they follow the form's focused
  // control: the focus going to another window (a message box, another form, another
  // program) and coming back is no exit and no enter; a control that the focus comes back
  // to, other than the one that had it, sees the other's exits first.
  auto* form = ObjectAs<TCustomForm>(ParentForm());
  const bool inForm = form && other && form->HandleAllocated() &&
                      (other == form->Handle() || IsChild(form->Handle(), other));
  // Lists the controls from one control upwards until one that also holds the peer. With edit E1
  // in panel P1 and edit E2 in panel P2 on one form, a move from E1 to E2 gives E1, P1 for the
  // exits; for the enters it gives E2, P2, which are then run in reverse. Without a peer the chain
  // reaches the root.
  auto chainUpTo = [this](TWinControl* from, TWinControl* peer) {
    std::vector<TWinControl*> chain;
    for (TWinControl* c = from; c; c = c->Parent()) {
      if (peer && c->ContainsControl(peer)) break;
      chain.push_back(c);
    }
    return chain;
  };
  // A window that is no control stands for the nearest control that holds it (a combo box's
  // edit for its combo box).
  TWinControl* peer = FindControl(other);
  for (HWND w = other; !peer && w && w != GetDesktopWindow(); w = GetAncestor(w, GA_PARENT))
    peer = FindControl(w);
  if (msg == WM_SETFOCUS) {
    if (form) {
      if (form != this) form->activeControl_ = this;
      form->Activated();
      TWinControl* had = form->focusedControl_;
      if (had == this) return;
      // The focus comes back from outside the form to a control other than the one that had it.
      // The exits held back when it left run now, and the former control takes the part of the
      // peer, so shared parents see neither exit nor enter.
      if (!inForm && had) {
        for (TWinControl* c : chainUpTo(had, this)) c->Perform(CM_EXIT, 0, 0);
        peer = had;
      }
      // Recorded before the enter events run, so a handler that moves the focus again starts from
      // the right control.
      form->focusedControl_ = this;
    }
    std::vector<TWinControl*> chain = chainUpTo(this, peer);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Perform(CM_ENTER, 0, 0);
  } else {
    if (form && !inForm) return;
    for (TWinControl* c : chainUpTo(this, peer)) c->Perform(CM_EXIT, 0, 0);
    // The peer is this very control when the focus went to a window inside it, such as the edit of
    // a combo box. The chain above is then empty and the control still counts as focused.
    if (form && form->focusedControl_ == this && peer != this) form->focusedControl_ = nullptr;
  }
}

// The form keeps plain pointers to its active and its focused control. They are cleared when the
// control that leaves is one of them or holds one of them.
void TWinControl::LeaveActiveControl() {
  auto* form = ObjectAs<TCustomForm>(ParentForm());
  if (form && form->activeControl_ && ContainsControl(form->activeControl_)) form->activeControl_ = nullptr;
  if (form && form->focusedControl_ && ContainsControl(form->focusedControl_)) form->focusedControl_ = nullptr;
}

// Asks the window class and what lies before it in the chain, not the control's own WndProc, which
// is what Perform with WM_GETDLGCODE asks. A class that wants all keys wants the asked one too.
bool TWinControl::WantsKey(UINT code) {
  LRESULT want = handle_ ? DefSubclassProc(handle_, WM_GETDLGCODE, 0, 0) : 0;
  return (want & (code | DLGC_WANTALLKEYS)) != 0;
}

// A branch that returns has dealt with the message; one that breaks passes it on to the window
// class at the end. Keys, commands and colour questions come round as CN_ messages, so a derived
// class can answer for itself before the common step. Library messages not named here go to
// TControl::WndProc, and there they end.
void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_CONTEXTMENU: {
      // The control's own menu; without one the message goes on to the parent window.
      POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      if (DoContextPopup(p)) {
        m.Result = 1;
        return;
      }
      break;
    }
    case WM_WINDOWPOSCHANGED:
      DefaultHandler(m);
      SyncBoundsFromWindow();
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      // The control first sees the key as its own notification (dialog keys end there).
      if (Perform(CN_BASE + m.Msg, m.WParam, m.LParam) != 0) return;
      // The key passes four stations: the control's CN_ message, the form if it previews keys, the
      // control's own event, then the window class. A 0 at the second or third ends the way.
      WORD key = static_cast<WORD>(m.WParam);
      bool down = m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN;
      if (TWinControl* form = PreviewForm()) {
        if (down) form->KeyDown(key, KeyboardShiftState());
        else form->KeyUp(key, KeyboardShiftState());
        if (key == 0) return;
      }
      if (down) KeyDown(key, KeyboardShiftState());
      else KeyUp(key, KeyboardShiftState());
      if (key == 0) return;
      // A handler may have exchanged the key for another, and the window class gets that one. The
      // character of a key is a message of its own, posted by TranslateMessage beforehand, so
      // using up the key here does not stop KeyPress.
      m.WParam = key;
      break;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      if (Perform(CN_BASE + m.Msg, m.WParam, m.LParam) != 0) return;
      // A character typed with Alt is no text, so it skips KeyPress and goes on to the window
      // class.
      if (m.Msg == WM_SYSCHAR) break;
      char key = static_cast<char>(m.WParam);
      if (TWinControl* form = PreviewForm()) {
        form->KeyPress(key);
        if (key == 0) return;
      }
      KeyPress(key);
      if (key == 0) return;
      // A plain char may be negative: 0xE9 would be widened to 0xFFFFFFE9, and the unsigned step
      // keeps it 0xE9.
      m.WParam = static_cast<unsigned char>(key);
      break;
    }
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: {
      // A shortcut of the form's menu runs its item.
      TShiftState shift = KeyboardShiftState();
      if (auto* form = ObjectAs<TCustomForm>(ParentForm()); form && form->IsShortCut(WORD(m.WParam), shift)) {
        m.Result = 1;
        return;
      }
      // With Alt held, nothing but the menu shortcuts above applies; Tab, Enter and Escape are
      // left to the system.
      if (m.Msg == CN_SYSKEYDOWN) {
        m.Result = 0;
        return;
      }
      // Tab and Shift+Tab move the focus along the form's tab order unless the window
      // takes tabs itself.
      if (m.WParam == VK_TAB && !(shift & (ssCtrl | ssAlt)) && !WantsKey(DLGC_WANTTAB)) {
        // The key counts as taken even when SelectNext finds no other control, so a tab does not
        // reach a window that did not ask for it.
        if (TWinControl* form = ParentForm()) form->SelectNext(this, !(shift & ssShift));
        m.Result = 1;
        return;
      }
      // Ctrl+Tab and Ctrl+Shift+Tab go to the form as dialog keys (a page control around
      // the focus turns its pages).
      if (m.WParam == VK_TAB && (shift & ssCtrl) && !(shift & ssAlt)) {
        if (TWinControl* form = ParentForm(); form && form->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0) {
          m.Result = 1;
          return;
        }
      }
      // Enter and Escape that the window does not take go to the form as dialog keys, for
      // its default and cancel buttons.
      if ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && !(shift & (ssCtrl | ssAlt)) &&
          !WantsKey(DLGC_WANTALLKEYS)) {
        if (TWinControl* form = ParentForm(); form && form->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0) {
          m.Result = 1;
          return;
        }
      }
      m.Result = 0;
      return;
    }
    case CM_DIALOGKEY:
      // Offered to the controls inside, until one takes it.
      m.Result = 0;
      // A copy is walked, since a button's handler may change the list. Each child offers the key
      // to its own children in the same way, and a hidden or disabled control shuts out whatever
      // lies inside it.
      for (TControl* c : std::vector<TControl*>(controls_)) {
        auto* w = ObjectAs<TWinControl>(c);
        if (w && w->Visible() && w->Enabled() && w->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0) {
          m.Result = 1;
          return;
        }
      }
      return;
    case CN_SYSCHAR:
      // Alt with a character: an accelerator of a control of the form.
      if (TWinControl* form = ParentForm(); form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) {
        m.Result = 1;
        return;
      }
      m.Result = 0;
      return;
    case CM_DIALOGCHAR:
      m.Result = 0;
      // Unlike dialog keys, accelerators are offered to windowless children as well, since these
      // too can carry a marked letter in their caption.
      for (TControl* c : std::vector<TControl*>(controls_)) {
        if (c->Visible() && c->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) {
          m.Result = 1;
          return;
        }
      }
      return;
    case CN_CHAR:
      // The character of a Tab that moved the focus.
      if (m.WParam == '\t' && !WantsKey(DLGC_WANTTAB)) {
        m.Result = 1;
        return;
      }
      // A control that takes no characters (by its own answer) hands them to the form as
      // accelerators.
      if (m.WParam != '\t' && !(Perform(WM_GETDLGCODE, 0, 0) & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))) {
        if (TWinControl* form = ParentForm(); form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) {
          m.Result = 1;
          return;
        }
      }
      m.Result = 0;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The window class handles the focus first, so the enter and exit events find the window in
      // its new state.
      DefaultHandler(m);
      FocusChanged(m.Msg, reinterpret_cast<HWND>(m.WParam));
      return;
    case CM_ENTER:
      DoEnter();
      return;
    case CM_RECREATEWND:
      RecreateWnd();
      return;
    case CM_EXIT:
      DoExit();
      return;
    case CM_FONTCHANGED: {
      // The window lets the old font go before it is deleted.
      zel::ZFont old(fontHandle_);
      fontHandle_ = nullptr;
      ApplyWindowFont();
      old.reset();
      Invalidate();
      NotifyControls(CM_PARENTFONTCHANGED);
      return;
    }
    case CM_ENABLEDCHANGED:
      if (handle_) EnableWindow(handle_, enabled_);
      Invalidate();
      return;
    case CM_CANCELMODE:
      // Without this flag the release that may still come is no click.
      controlState_ &= ~TControlState(csClicked);
      EndChildPress();
      if (handle_ && GetCapture() == handle_) ReleaseCapture();
      return;
    case WM_CAPTURECHANGED:
      // Another window took the mouse.
      if (reinterpret_cast<HWND>(m.LParam) != handle_) EndChildPress();
      break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      // Owner-drawn menu items go to their own handlers.
      if (DispatchMenuOwnerDraw(m.Msg, m.LParam)) {
        m.Result = TRUE;
        return;
      }
      if (m.Msg == WM_MEASUREITEM) goto measureItem;
      if (auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam); d && d->CtlType != ODT_MENU) {
        if (TWinControl* child = FindControl(d->hwndItem); child && child != this) {
          // DRAWITEMSTRUCT names the window that wants the drawing, so the child is found directly
          // and asked as CN_DRAWITEM.
          m.Result = child->Perform(CN_DRAWITEM, m.WParam, m.LParam);
          return;
        }
      }
      break;
    measureItem:
      if (auto* mi = reinterpret_cast<const MEASUREITEMSTRUCT*>(m.LParam); mi && mi->CtlType != ODT_MENU) {
        // MEASUREITEMSTRUCT holds no window, just a control id, so the children are searched for
        // it. The base CreateWnd gives no id, which reads as 0, and matching 0 would send the
        // question to the first child without one.
        for (TControl* c : controls_) {
          auto* w = ObjectAs<TWinControl>(c);
          if (w && w->handle_ && UINT(GetDlgCtrlID(w->handle_)) == mi->CtlID && mi->CtlID != 0) {
            m.Result = w->Perform(CN_MEASUREITEM, m.WParam, m.LParam);
            return;
          }
        }
      }
      break;
    case WM_CANCELMODE:
      DefaultHandler(m);
      Perform(CM_CANCELMODE, 0, 0);
      return;
    case WM_SETTEXT:
      DefaultHandler(m);
      Perform(CM_TEXTCHANGED, 0, 0);
      return;
    case WM_PAINT:
      if (PaintsItself()) {
        PaintHandler(m);
        return;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      if (RouteMouseToChild(m)) return;
      TShiftState shift;
      // May turn a double click into a press. For a control without csDoubleClicks a quick pair is
      // therefore two presses, and with click events two clicks.
      TMouseButton b = PressedButton(m, *this, shift);
      if (b == mbLeft) controlState_ |= csLButtonDown;
      DefaultHandler(m);
      // A press of a control with click events is a click once the button goes up on it.
      if (m.Msg == WM_LBUTTONDOWN && (controlStyle_ & csClickEvents)) controlState_ |= csClicked;
      // The second press of a quick pair runs DblClick and does not mark a click, so the pair
      // gives one Click and one DblClick, and the second release none.
      if (m.Msg == WM_LBUTTONDBLCLK && (controlStyle_ & csClickEvents)) DblClick();
      MouseDown(b, shift, GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      if (RouteMouseToChild(m)) return;
      TMouseButton b = m.Msg == WM_LBUTTONUP ? mbLeft : m.Msg == WM_RBUTTONUP ? mbRight : mbMiddle;
      if (b == mbLeft) controlState_ &= ~TControlState(csLButtonDown);
      DefaultHandler(m);
      if (b == mbLeft && (controlState_ & csClicked)) {
        // The mark goes before Click runs, because the handler may open a dialog with a message
        // loop of its own. A release outside the client area drops the click.
        controlState_ &= ~TControlState(csClicked);
        RECT client = ClientRect();
        if (PtInRect(&client, POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)})) Click();
      }
      MouseUp(b, MouseShiftState(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      return;
    }
    case WM_MOUSEMOVE:
      if (!mouseInside_ && handle_) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, handle_, 0};
        // The system reports the leaving of the mouse once per request, so the request is made
        // when the mouse comes in; WM_MOUSELEAVE resets the flag for the next visit. Without it
        // CM_MOUSELEAVE would not come.
        if (TrackMouseEvent(&t)) {
          mouseInside_ = true;
          // A windowless child under the mouse gives the hint at once.
          Perform(CM_MOUSEENTER, 0, MouseChildAt(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)) ? 1 : 0);
        }
      }
      if (RouteMouseToChild(m)) return;
      DefaultHandler(m);
      MouseMove(MouseShiftState(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      return;
    case WM_MOUSELEAVE:
      RouteMouseToChild(m);
      mouseInside_ = false;
      DefaultHandler(m);
      Perform(CM_MOUSELEAVE, 0, 0);
      return;
    case WM_MOUSEWHEEL: {
      // The wheel's position is in screen coordinates, unlike that of the other mouse messages,
      // and reaches the events that way. An unhandled turn goes on to the window class.
      POINT pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      if (DoMouseWheel(MouseShiftState(GET_KEYSTATE_WPARAM(m.WParam)), GET_WHEEL_DELTA_WPARAM(m.WParam), pos)) {
        m.Result = 0;
        return;
      }
      break;
    }
    case WM_COMMAND:
      // A child's notification goes back to the child as its own.
      if (TWinControl* child = FindControl(reinterpret_cast<HWND>(m.LParam)); child && child != this) {
        m.Result = child->Perform(CN_COMMAND, m.WParam, m.LParam);
        return;
      }
      break;
    case WM_NOTIFY:
      if (auto* hdr = reinterpret_cast<const NMHDR*>(m.LParam)) {
        if (TWinControl* child = FindControl(hdr->hwndFrom); child && child != this) {
          m.Result = child->Perform(CN_NOTIFY, m.WParam, m.LParam);
          return;
        }
      }
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
      if (TWinControl* child = FindControl(reinterpret_cast<HWND>(m.LParam)); child && child != this) {
        // The system asks the parent for the colours of a child's window, and the child itself
        // answers through ControlColor. A null brush leaves the choice to the default handling.
        if (LRESULT brush = child->Perform(CN_BASE + m.Msg, m.WParam, m.LParam)) {
          m.Result = brush;
          return;
        }
      }
      break;
    case CN_COMMAND:
      CommandNotify(HIWORD(m.WParam));
      m.Result = 0;
      return;
    case CM_CTL3DCHANGED:
      NotifyControls(CM_PARENTCTL3DCHANGED);
      m.Result = 0;
      return;
    case CM_SHOWHINTCHANGED:
      NotifyControls(CM_PARENTSHOWHINTCHANGED);
      m.Result = 0;
      return;
    case CM_PARENTCTL3DCHANGED:
      if (parentCtl3D_ && parent_) {
        ctl3DFromParent_ = true;
        zel::ZScopeExit reset([&] { ctl3DFromParent_ = false; });
        SetCtl3D(parent_->ctl3D_);
      }
      return;
    case CN_CTLCOLORBTN:
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORSTATIC:
    case CN_CTLCOLORLISTBOX:
      m.Result = reinterpret_cast<LRESULT>(ControlColor(reinterpret_cast<HDC>(m.WParam)));
      return;
    default:
      if (m.Msg >= CM_BASE && m.Msg < 0xC000) {
        TControl::WndProc(m);
        return;
      }
      break;
  }
  DefaultHandler(m);
}

// ---- TGraphicControl

TGraphicControl::~TGraphicControl() { Invalidate(); }

// The first repaint clears the place on the old parent, the second draws on the new one. The same
// pair stands around the other changes below, since a windowless control leaves its picture behind
// on the parent's window.
void TGraphicControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  Invalidate();
  TControl::SetParent(parent);
  Invalidate();
}

void TGraphicControl::SetVisible(bool value) {
  if (value == visible_) return;
  Invalidate();
  TControl::SetVisible(value);
  Invalidate();
}

void TGraphicControl::SetCaption(const std::string& text) {
  if (text == caption_) return;
  TControl::SetCaption(text);
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TGraphicControl::SetBounds(int left, int top, int width, int height) {
  // Unchanged bounds end here, so setting them again neither flickers nor runs the resize step.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  Invalidate();
  TControl::SetBounds(left, top, width, height);
  Invalidate();
  Resize();
}

// ---- TCustomControl

void TCustomControl::PaintWindow(HDC dc) {
  canvas_.SetHandle(dc);
  canvas_.Font().Assign(&Font());
  canvas_.Brush().SetColor(Color());
  // The device context is valid during this painting alone, so the canvas lets it go even when
  // Paint throws. Font and brush colour are set anew each time, which undoes what an earlier Paint
  // changed in them.
  zel::ZScopeExit release([&] { canvas_.SetHandle(nullptr); });
  Paint();
}

void MakeChildWindows(TWinControl* parent) {
  if (!parent->HandleAllocated()) return;
  // The count is asked again at each step, since making a window can add controls. A hidden
  // control is skipped together with what it holds; its windows come when it is shown.
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (auto* w = ObjectAs<TWinControl>(parent->Controls(i)); w && w->Visible()) {
      w->Handle();
      MakeChildWindows(w);
    }
}

// ---- TCustomForm

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // Set directly and not through SetVisible: a form starts hidden, and Show is what brings it up.
  visible_ = false;
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  // Forgotten before the window goes: its end may activate another form.
  TScreen::FormFreed(this);
}

// Called wherever a sign of activation arrives: focus, WM_ACTIVATE, creation and the modal loop. A
// form in destruction is not recorded, or the screen would keep a pointer to it.
void TCustomForm::Activated() {
  if (!HasState(csDestroying)) Screen()->activeForm_ = this;
}

// Prefers the remembered active control and falls back to the first one in the tab order that can
// take the focus. False means that no control could, and the focus is then the form window's own
// matter.
bool TCustomForm::FocusActiveControl() {
  if (HasState(csDestroying) || !HandleAllocated()) return false;
  if (activeControl_ && activeControl_->CanFocus()) {
    activeControl_->SetFocus();
    return true;
  }
  return SelectNext(nullptr, true);
}

DWORD TCustomForm::WindowStyle() const {
  // The caption's boxes come with the system menu only; a dialog frame has none.
  const bool sysMenu = borderIcons_ & BorderIconBit(biSystemMenu);
  DWORD boxes = 0;
  if (sysMenu) {
    boxes = WS_SYSMENU;
    if (borderStyle_ != bsDialog && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin) {
      if (borderIcons_ & BorderIconBit(biMinimize)) boxes |= WS_MINIMIZEBOX;
      if (borderIcons_ & BorderIconBit(biMaximize)) boxes |= WS_MAXIMIZEBOX;
    }
  }
  switch (borderStyle_) {
    case bsNone:
      return WS_POPUP | WS_CLIPCHILDREN;
    case bsSingle:
    case bsToolWindow:
      return WS_CAPTION | boxes | WS_CLIPCHILDREN;
    case bsDialog:
      return WS_POPUP | WS_CAPTION | boxes | WS_CLIPCHILDREN;
    // The sizeable styles, bsSizeable and bsSizeToolWin, share this frame; the small caption of
    // the second comes from WindowExStyle.
    default:
      return WS_CAPTION | WS_THICKFRAME | boxes | WS_CLIPCHILDREN;
  }
}

DWORD TCustomForm::WindowExStyle() const {
  DWORD ex = 0;
  if (borderStyle_ == bsDialog) ex |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  // The help button shows only without the minimise and maximise boxes.
  if ((borderIcons_ & BorderIconBit(biHelp)) && (borderIcons_ & BorderIconBit(biSystemMenu)) &&
      (borderStyle_ == bsDialog ||
       !(borderIcons_ & (BorderIconBit(biMinimize) | BorderIconBit(biMaximize)))))
    ex |= WS_EX_CONTEXTHELP;
  if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) ex |= WS_EX_TOOLWINDOW;
  if (formStyle_ == fsStayOnTop) ex |= WS_EX_TOPMOST;
  return ex;
}

void TCustomForm::CreateParams(TCreateParams& params) {
  // The inherited step fills in the place from the bounds, so the default placement has to be set
  // after it.
  TWinControl::CreateParams(params);
  if (position_ == poDefault || position_ == poDefaultPosOnly) params.X = params.Y = CW_USEDEFAULT;
}

// Staying on top can be switched on a living window, so it is not made again as it is for the
// border. The flags leave place, size and activation as they are.
void TCustomForm::SetFormStyle(TFormStyle v) {
  if (v == formStyle_) return;
  formStyle_ = v;
  if (HandleAllocated())
    SetWindowPos(Handle(), v == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  if (v == borderStyle_) return;
  borderStyle_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == activeControl_) return;
  activeControl_ = control;
  // The focus moves at once when this form's window is the active one and loading is over.
  // Otherwise the control is just remembered, and FocusActiveControl uses it on the next
  // activation.
  if (control && !HasState(csLoading) && HandleAllocated() && GetActiveWindow() == Handle() && control->CanFocus())
    control->SetFocus();
}

void TCustomForm::SetBorderIcons(TBorderIcons value) {
  if (value == borderIcons_) return;
  borderIcons_ = value;
  if (HandleAllocated()) RecreateWnd();
}

TWindowState TCustomForm::WindowState() const {
  // While the form is visible the window is asked, since the user may have minimised or maximised
  // it without the control hearing. Otherwise the value stored for the next showing counts.
  if (const_cast<TCustomForm*>(this)->HandleAllocated() && Visible()) {
    HWND h = const_cast<TCustomForm*>(this)->Handle();
    if (IsIconic(h)) return wsMinimized;
    if (IsZoomed(h)) return wsMaximized;
    return wsNormal;
  }
  return windowState_;
}

void TCustomForm::SetWindowState(TWindowState value) {
  windowState_ = value;
  if (HandleAllocated() && Visible()) ApplyWindowState();
}

// A window already in the wanted state is left alone. The default branch restores a minimised or
// maximised window and does nothing to a normal one.
void TCustomForm::ApplyWindowState() {
  const HWND h = Handle();
  switch (windowState_) {
    case wsMinimized:
      if (!IsIconic(h)) ShowWindow(h, SW_SHOWMINIMIZED);
      break;
    case wsMaximized:
      if (!IsZoomed(h)) ShowWindow(h, SW_SHOWMAXIMIZED);
      break;
    default:
      if (IsIconic(h) || IsZoomed(h)) ShowWindow(h, SW_RESTORE);
      break;
  }
}

void TCustomForm::DoCreate() {
  if (created_) return;
  created_ = true;
  if (OnCreate) OnCreate(this);
}

// OnDestroy runs before the inherited step marks the form as being destroyed and sends the free
// notifications, so the handler still finds its controls in working order. The flag holds it to
// one run.
void TCustomForm::BeforeDestruction() {
  if (!destroyFired_) {
    destroyFired_ = true;
    if (OnDestroy) OnDestroy(this);
  }
  TWinControl::BeforeDestruction();
}

TCloseAction TCustomForm::CloseAction() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  return action;
}

void TCustomForm::Close() {
  // A modal form just gets a result here. The loop in ShowModal asks CloseQuery and OnClose
  // itself, and asking here too would run both events twice.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  switch (CloseAction()) {
    case caHide:
      SetVisible(false);
      if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
      break;
    case caMinimize:
      if (HandleAllocated()) ShowWindow(Handle(), SW_MINIMIZE);
      break;
    case caFree:
      Release();
      break;
    default:
      break;
  }
}

// With a window the freeing is posted, so the handler that asked for it can finish first. Without
// one the form is freed before this returns, and the caller must not touch it afterwards.
void TCustomForm::Release() {
  if (HandleAllocated()) PostMessageA(Handle(), CM_RELEASE, 0, 0);
  else Free();
}

// Centres the form on the screen, or on its owner form when that one is visible; the remaining
// positions leave the bounds alone. A form of 320 by 240 on a screen of 1920 by 1080 goes to (1920
// - 320) / 2 = 800 and (1080 - 240) / 2 = 420.
void TCustomForm::ApplyPosition() {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  switch (position_) {
    case poOwnerFormCenter:
      if (auto* owner = ObjectAs<TCustomForm>(Owner()); owner && owner->HandleAllocated() && owner->Visible())
        GetWindowRect(owner->Handle(), &area);
      break;
    case poScreenCenter:
    case poDesktopCenter:
      break;
    default:
      return;
  }
  SetBounds(area.left + (area.right - area.left - Width()) / 2, area.top + (area.bottom - area.top - Height()) / 2,
            Width(), Height());
}

void TCustomForm::Show() {
  // Comes before the window is made, so the window is created visible and MakeShowingWindows finds
  // a form that shows.
  SetVisible(true);
  HWND h = Handle();
  // The form shows with every control on it that is visible, not only those asked for yet.
  MakeShowingWindows();
  ShowWindow(h, windowState_ == wsMinimized   ? SW_SHOWMINIMIZED
                : windowState_ == wsMaximized ? SW_SHOWMAXIMIZED
                                              : SW_SHOWNORMAL);
  SetForegroundWindow(h);
  if (OnShow) OnShow(this);
  // Runs after OnShow, so a size set by the handler is the one that is centred.
  ApplyPosition();
  // A window made visible was activated as it was made, before its controls had theirs:
  // unless OnShow placed the focus, it goes to the form's control now.
  if (HandleAllocated() && GetActiveWindow() == Handle() && (!GetFocus() || GetFocus() == Handle()))
    FocusActiveControl();
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::WndProc(TMessage& m) {
  if (m.Msg == CM_RELEASE) {
    // Nothing of the form is touched after this.
    m.Result = 0;
    Free();
    return;
  }
  if (m.Msg == WM_CLOSE) {
    // The close box closes the form as Close does: a modal form's loop ends (once CloseQuery
    // agrees there), another form does what OnClose says; the window stays unless freed.
    m.Result = 0;
    Close();
    return;
  }
  switch (m.Msg) {
    case WM_ERASEBKGND: {
      // The form's background is its own colour, not the window class's.
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      RECT r;
      GetClientRect(Handle(), &r);
      FillRect(dc, &r, ColorBrush(dc));
      m.Result = 1;
      return;
    }
    case WM_COMMAND:
      // A command of the menu bar (not of a control, not an accelerator).
      if (HIWORD(m.WParam) == 0 && m.LParam == 0 && menu_ && menu_->DispatchCommand(LOWORD(m.WParam))) {
        m.Result = 0;
        return;
      }
      break;
    case WM_MENUSELECT:
      // An item of the menu bar gives its hint; any other menu (the window's own, a popup
      // menu's) clears it.
      if (menu_) {
        TMenuItem* item = menu_->SelectedItem(m.WParam, m.LParam);
        Application()->SetHint(item ? GetLongHint(item->Hint()) : std::string());
      }
      break;
    case WM_ACTIVATE:
      // Deactivation leaves the screen's active form to the window activated instead: another
      // form makes itself the active one, any other window leaves it as it is.
      if (LOWORD(m.WParam) == WA_INACTIVE) {
        if (OnDeactivate) OnDeactivate(this);
      } else {
        Activated();
        if (OnActivate) OnActivate(this);
        // An activated form gives the focus to its control, as a dialog does; only a form
        // without one that can take it keeps the focus itself (the system's step).
        const HWND focus = GetFocus();
        const bool inside = focus && focus != Handle() && IsChild(Handle(), focus);
        // The high word is set for a minimised window, which places no focus. A focus that is
        // already on a control inside stays there. Returning here skips the system's own step,
        // which would set the focus on the form window and take it from the control.
        if (!HIWORD(m.WParam) && (inside || FocusActiveControl())) {
          m.Result = 0;
          return;
        }
      }
      break;
    case WM_DESTROY:
      // The menu outlives the window (a window takes its menu down with it).
      if (menu_ && HandleAllocated() && ::GetMenu(Handle()) == menu_->Handle()) ::SetMenu(Handle(), nullptr);
      if (menu_) menu_->SetWindowHandle(nullptr);
      break;
    default:
      break;
  }
  TWinControl::WndProc(m);
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // A window made visible is activated as it is made, before its messages reach the form.
  if (GetActiveWindow() == Handle()) {
    Activated();
    if (OnActivate) OnActivate(this);
  }
  // Attached once the subclass is in place, so the client area made smaller by the menu bar is
  // noticed by SyncBoundsFromWindow and the aligned children follow.
  if (menu_) {
    ::SetMenu(Handle(), menu_->Handle());
    menu_->SetWindowHandle(Handle());
  }
  // The window's first size reaches OnResize, as the size message of its creation would.
  Resize();
}

// The old menu is taken off the window only when the window really shows it, and it loses its link
// to the window. The new one gets a free notification, by which Notification clears menu_ if the
// menu is freed first.
void TCustomForm::SetMenu(TMainMenu* value) {
  if (value == menu_) return;
  if (menu_) {
    menu_->RemoveFreeNotification(this);
    if (HandleAllocated() && ::GetMenu(Handle()) == menu_->Handle()) ::SetMenu(Handle(), nullptr);
    menu_->SetWindowHandle(nullptr);
  }
  menu_ = value;
  if (!value) return;
  value->FreeNotification(this);
  if (HandleAllocated()) {
    ::SetMenu(Handle(), value->Handle());
    value->SetWindowHandle(Handle());
  }
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == menu_) {
    // The test for the menu's handle comes before Handle is called, so a menu on its way out does
    // not get a new handle just to be compared.
    if (HandleAllocated() && menu_->HandleAllocated() && ::GetMenu(Handle()) == menu_->Handle())
      ::SetMenu(Handle(), nullptr);
    menu_ = nullptr;
  }
}

bool TCustomForm::IsShortCut(WORD key, TShiftState shift) {
  return menu_ && menu_->IsShortCut(key, shift);
}

namespace {

struct ModalDisabled {
  HWND self;
  std::vector<HWND> windows;
};

// Disables the other visible windows of the thread and notes them. A window that was disabled
// before is not noted, so it stays disabled afterwards; with one modal form over another, the
// inner one gives back just what it took.
BOOL CALLBACK DisableThreadWindow(HWND w, LPARAM lp) {
  auto* d = reinterpret_cast<ModalDisabled*>(lp);
  if (w != d->self && IsWindowVisible(w) && IsWindowEnabled(w)) {
    d->windows.push_back(w);
    EnableWindow(w, FALSE);
  }
  return TRUE;
}

}  // namespace

// Runs a message loop of its own until the form has a result that CloseQuery and OnClose let
// stand. The order matters: remember what was active, disable the other windows, set up the way
// back, then show. The return value is the result that ended the loop, or mrCancel when the window
// or the program ends underneath it.
int TCustomForm::ShowModal() {
  if (modal_) throw EInvalidOperation("N\xE3o \xE9 poss\xEDvel tornar modal uma janela vis\xEDvel");
  modalResult_ = 0;
  modal_ = true;
  // The window that was active and the control in it that had the focus get both back when
  // the form goes (the system would leave the focus on the window itself).
  const HWND previous = GetActiveWindow();
  const HWND focused = GetFocus();
  // So is the screen's active form (kept where a form freed meanwhile leaves null).
  TScreen* screen = Screen();
  screen->modalSaved_.push_back(screen->activeForm_);
  // Handle makes the form's window here if there is none, so that the enumeration can tell it from
  // the windows to disable.
  ModalDisabled disabled{Handle(), {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableThreadWindow, reinterpret_cast<LPARAM>(&disabled));
  zel::ZScopeExit restore([&] {
    // Modal forms end in the reverse order of their start, so the last saved entry is this call's
    // own.
    TCustomForm* before = screen->modalSaved_.back();
    screen->modalSaved_.pop_back();
    // The other windows are enabled before this one is hidden. If it went first, the system would
    // find no enabled window of the program to activate and would turn to another program.
    for (HWND w : disabled.windows)
      if (IsWindow(w)) EnableWindow(w, TRUE);
    modal_ = false;
    if (HandleAllocated()) ShowWindow(disabled.self, SW_HIDE);
    visible_ = false;
    if (previous && previous != disabled.self && IsWindow(previous) && IsWindowVisible(previous) &&
        IsWindowEnabled(previous)) {
      if (GetActiveWindow() != previous) ::SetActiveWindow(previous);
      if (focused && focused != disabled.self && IsWindow(focused) && (focused == previous || IsChild(previous, focused)) &&
          IsWindowVisible(focused) && IsWindowEnabled(focused) && GetFocus() != focused)
        ::SetFocus(focused);
    }
    // Unless another form took over, the form before is the active one again (also when its
    // window was not the one active, or the activation went elsewhere).
    if (screen->activeForm_ == this) screen->activeForm_ = before;
  });
  Show();
  Activated();
  if (const auto& script = Responder().ModalForm) script(this);
  for (;;) {
    // A result set by a button, a key or the close box ends the loop once the form agrees.
    if (modalResult_ != 0) {
      // The form closes as OnClose says: caNone keeps the loop going, caFree frees the form
      // once the loop has ended.
      if (CloseQuery()) {
        const TCloseAction action = CloseAction();
        if (action == caFree) {
          // With a window standing, Release only posts its request, so the form lives through the
          // restoring step and the reading of the result below.
          Release();
          break;
        }
        if (action != caNone) break;
      }
      // The close was refused or OnClose answered caNone, so the result is taken back and the loop
      // waits for a new one.
      modalResult_ = 0;
    }
    MSG msg;
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The quit message has been taken out of the queue here. It is posted again so that the loop
      // around this one ends as well.
      PostQuitMessage(static_cast<int>(msg.wParam));
      modalResult_ = mrCancel;
      break;
    }
    if (got < 0) {
      modalResult_ = mrCancel;
      break;
    }
    if (IsFindDialogMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    // The window can go while a message is handled, and then no button could set a result any
    // more; the loop would wait without end.
    if (modalResult_ == 0 && (!HandleAllocated() || !IsWindow(disabled.self))) {
      modalResult_ = mrCancel;
      break;
    }
  }
  return modalResult_;
}

}  // namespace vcl
