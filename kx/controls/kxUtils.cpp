/*
 * Small stateless helpers for the controls: key tests and a simulated keystroke, window style and
 * screen measures, and questions about a control's parent, owner or form. The questions about a
 * control accept null and answer false. Only kxPlayKeystroke and kxRemoveClipChildren change
 * anything beyond their arguments.
 */
#include "kxUtils.h"

#include "SysUtils.h"

namespace kx {

bool kxIsTextEditKey(uint16_t Key) {
  if (Key == VK_BACK || Key == VK_SPACE || Key == VK_DELETE) return true;
  if (Key >= 48 && Key <= 111) return true;
  return Key > 145;
}

bool kxIsKeyDown(uint16_t State) { return (State & 0x8000) != 0; }

void kxPlayKeystroke(HWND Wnd, uint16_t Key, uint16_t ExtraKey) {
  BYTE saved[256], pressed[256];
  // Without the current state there would be nothing to put back, so no key is posted at all.
  if (!GetKeyboardState(saved)) return;
  memcpy(pressed, saved, sizeof pressed);
  pressed[Key & 0xFF] = 0x81;
  pressed[ExtraKey & 0xFF] = 0x81;
  SetKeyboardState(pressed);
  PostMessageA(Wnd, WM_KEYDOWN, Key, 1);
  PostMessageA(Wnd, WM_KEYUP, Key, 1);
  SetKeyboardState(saved);
}

void kxRemoveClipChildren(vcl::TWinControl* Control) {
  if (!Control) return;
  HWND h = Control->Handle();
  LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
  SetWindowLongPtrA(h, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CLIPCHILDREN));
}

void kxGetWorkArea(RECT& Rect) {
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &Rect, 0)) Rect = RECT{0, 0, 0, 0};
}

int kxScaleByPixelsPerInch(int Value, int PixelsPerInch) {
  // The product is formed in 64 bits so that it cannot overflow, and the division drops the
  // fraction: 15 at 120 pixels per inch gives 18.
  return static_cast<int>(static_cast<int64_t>(Value) * PixelsPerInch / 96);
}

bool kxIsGridClass(const vcl::TControl* Control) {
  return Control && Control->Parent() && kxInheritsFromClassName(&Control->Parent()->ClassType(), "TCustomGrid");
}

bool kxIsInDataInspector(const vcl::TControl* Control) {
  return Control && Control->Parent() &&
         kxInheritsFromClassName(&Control->Parent()->ClassType(), "TkxDataInspector");
}

bool kxIsInspectorPaintCopy(const vcl::TControl* Control) {
  return kxIsInDataInspector(Control) && (Control->ControlState() & vcl::csPaintCopy) != 0;
}

vcl::TComponent* kxOwnerFormOrFrame(vcl::TComponent* Component) {
  vcl::TComponent* c = Component;
  while (c && !dynamic_cast<vcl::TCustomForm*>(c) && !dynamic_cast<vcl::TCustomFrame*>(c) && c->Owner())
    c = c->Owner();
  // The walk also ends at a component that has no owner, so the kind is tested once more before it
  // is returned.
  if (dynamic_cast<vcl::TCustomForm*>(c) || dynamic_cast<vcl::TCustomFrame*>(c)) return c;
  return nullptr;
}

bool kxIsFormDesigning(const vcl::TControl* Control) {
  if (!Control) return false;
  const vcl::TComponent* form = Control->ParentForm();
  if (!form) form = Control;
  return form->HasState(vcl::csDesigning);
}

}  // namespace kx
