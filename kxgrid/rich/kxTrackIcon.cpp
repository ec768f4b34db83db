#include "kxTrackIcon.h"

#include "TypInfo.h"
#include "zelScoped.h"

namespace kx {

void TkxTrackIcon::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxTrackIcon;
  using vcl::TTypeKind;
  using vcl::Variant;
  vcl::PublishProperty<C>(
      info, "BitmapName", TTypeKind::tkString, "string", +[](const C& c) { return c.BitmapName(); },
      +[](C& c, const Variant& v) { c.SetBitmapName(v.AsString()); });
  vcl::PublishProperty<C>(
      info, "MinValue", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.MinValue(); },
      +[](C& c, const Variant& v) { c.SetMinValue(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& c) { return c.HasMinValue(); }));
  vcl::PublishProperty<C>(
      info, "MaxValue", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.MaxValue(); },
      +[](C& c, const Variant& v) { c.SetMaxValue(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& c) { return c.HasMaxValue(); }));
  vcl::PublishEvent<C>(info, "OnEndDrag", "TNotifyEvent", &C::OnEndDrag);
}

TkxTrackIcon::TkxTrackIcon(vcl::TComponent* AOwner) : vcl::TGraphicControl(AOwner) {}

TkxTrackIcon::~TkxTrackIcon() = default;

void TkxTrackIcon::SetBitmapName(const std::string& Value) {
  if (Value != bitmapName_) {
    bitmapName_ = Value;
    if (!Value.empty() && bitmap_.LoadFromResourceName(vcl::HInstance(), Value))
      SetBounds(Left(), Top(), bitmap_.Width(), bitmap_.Height());
  }
  Invalidate();
}

void TkxTrackIcon::kxTrackIconClamp(int Value) {
  if (hasMin_ && minValue_ > Value)
    SetLeft(minValue_);
  else if (hasMax_ && maxValue_ < Value)
    SetLeft(maxValue_);
  else
    SetLeft(Value);
}

void TkxTrackIcon::Paint(HDC dc) {
  if (bitmap_.Empty()) return;
  vcl::TCanvas canvas(dc);
  canvas.Brush().SetStyle(vcl::bsClear);
  const RECT r{0, 0, bitmap_.Width(), bitmap_.Height()};
  // The bottom-left pixel's colour is the one left out (the picture's pixel is RGB, a colour BGR).
  const uint32_t rgb = bitmap_.Pixel(0, Height() - 1);
  canvas.BrushCopy(r, bitmap_, r, vcl::TColor(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)));
}

void TkxTrackIcon::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == vcl::mbLeft) DragLoop(X, Y);
}

void TkxTrackIcon::DragLoop(int X0, int Y0) {
  vcl::TWinControl* form = ParentForm();
  if (!form || !form->HandleAllocated() || !Parent() || !Parent()->HandleAllocated()) return;
  const HWND window = form->Handle();
  SetCapture(window);
  zel::ZScopeExit release([window] {
    if (GetCapture() == window) ReleaseCapture();
  });
  bool notMoved = true;
  // Where the mouse was when a message came, in the marker's own coordinates: the cursor may
  // already be elsewhere when the message is read, or not yet where the message says.
  auto at = [this](const MSG& m) {
    POINT p = m.pt;
    ScreenToClient(Parent()->Handle(), &p);
    return POINT{p.x - Left(), p.y - Top()};
  };
  while (GetCapture() == window) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Nothing queued while the button is already up: its release went elsewhere.
      const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
      if (!(GetAsyncKeyState(button) & 0x8000)) break;
      // Else wait a little for the next message, then look at the capture again.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The application's own loop must still see it.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      // The release's point is the drag's end as well.
      const POINT p = at(msg);
      if (!(notMoved && p.x == X0 && p.y == Y0)) {
        kxTrackIconClamp(Left() + p.x - X0);
        notMoved = false;
      }
      if (msg.message == WM_MOUSEMOVE) continue;
      if (!notMoved && OnEndDrag) OnEndDrag(this);
      if (GetCapture() == window) ReleaseCapture();
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace kx
