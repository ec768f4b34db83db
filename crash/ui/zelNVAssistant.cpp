/*
 * Turns binary form descriptions into a run of modal pages and reports which standard button ended
 * them. CreateAssistant makes one form per stream, and Build reads its objects and properties into
 * a flat item list whose first three places are the Continue, Skip and Cancel buttons. The
 * assistant's ShowModal then shows the forms in order until one is cancelled. Each form measures
 * and stacks its items, runs its own message loop, and passes clicks, edits and timer ticks
 * through FireFormAction to the handlers. Items have window handles only while their form's window
 * exists, so edits keep a copy of their text.
 */
#include "zelNVAssistant.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "zelNVBitmap.h"
#include "zelScoped.h"
#include "zelSettings.h"
#include "zelStreamValues.h"
#include "zelStrings.h"
#include "zelTools.h"

namespace zel {

// SetFormProperty copies this pointer, and the next one, into a form while its stream is read.
// They must be assigned before CreateAssistant runs, because a later assignment does not reach
// forms already built.
NVActionHandler HandleContactFormProc = nullptr;
NVActionHandler HandleScreenshotFormProc = nullptr;
AssistantCreatedProc AssistantCreatedHook = nullptr;

namespace {

constexpr int kTimerId = 777;
// An item's control id is this plus its index, so the standard buttons get 100, 101 and 102. That
// keeps the ids apart from IDOK, which WM_COMMAND treats as the Enter key.
constexpr int kFirstControlId = 100;
// Objects nested deeper than this end the reading of a stream.
constexpr int kMaxObjectDepth = 32;
const char kWindowClass[] = "zelNVAssistantWnd";

// Guards g_actions, the name-to-handler list. The list is created by the first registration, so
// lookup and removal have to accept a null pointer.
ZLock g_actionLock{ZLockLife::Process};
std::vector<std::pair<std::string, NVActionHandler>>* g_actions = nullptr;

HINSTANCE Instance() { return ReporterModule(); }

COLORREF Sys(int index) { return GetSysColor(index); }

COLORREF Grey(int n) { return RGB(n, n, n); }

// Halfway between the button face and white.
COLORREF LightFace() {
  // Each channel is averaged with 255, so a face channel of 240 gives (240 + 255) / 2 = 247.
  const COLORREF f = Sys(COLOR_BTNFACE);
  return RGB((GetRValue(f) + 255) / 2, (GetGValue(f) + 255) / 2, (GetBValue(f) + 255) / 2);
}

// An opaque text call with no text fills the rectangle without a brush to create and delete. The
// DC keeps the new background colour afterwards.
void Fill(HDC dc, const RECT& r, COLORREF c) {
  SetBkColor(dc, c);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

void FillXY(HDC dc, int l, int t, int r, int b, COLORREF c) {
  RECT rc{l, t, r, b};
  Fill(dc, rc, c);
}

// The right and bottom edges are exclusive, as GDI has them, so the one-pixel frame lies wholly
// inside r.
void FrameRect1(HDC dc, const RECT& r, COLORREF c) {
  FillXY(dc, r.left, r.top, r.right, r.top + 1, c);
  FillXY(dc, r.left, r.bottom - 1, r.right, r.bottom, c);
  FillXY(dc, r.left, r.top, r.left + 1, r.bottom, c);
  FillXY(dc, r.right - 1, r.top, r.right, r.bottom, c);
}

// The null brush leaves the inside untouched, and the transparent mode lets what is already
// painted show through the gaps between the dots.
void DottedFrame(HDC dc, const RECT& r, COLORREF c) {
  const ZPen pen(CreatePen(PS_DOT, 1, c));
  const ZSelectObject penSelected(dc, pen.get());
  const ZSelectObject brushSelected(dc, GetStockObject(NULL_BRUSH));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SetBkMode(dc, oldMode);
}

// Text drawn transparently at (x, y), or centred in w x h from there; with a white halo.
void DrawToolkitText(HDC dc, const std::string& text, int x, int y, int w, int h, bool centred, bool halo,
                     COLORREF colour) {
  // The extent depends on the font selected in the DC, so the caller selects the font first.
  // Without centring, w and h are not used.
  if (centred) {
    const SIZE e = ToolkitTextExtent(dc, text);
    x += (w - e.cx) / 2;
    y += (h - e.cy) / 2;
  }
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  // The halo is the same text in white at the eight neighbouring offsets. It has to come before
  // the coloured text, which would otherwise be partly covered.
  if (halo) {
    SetTextColor(dc, RGB(255, 255, 255));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy) TextOutA(dc, x + dx, y + dy, text.data(), int(text.size()));
  }
  SetTextColor(dc, colour);
  TextOutA(dc, x, y, text.data(), int(text.size()));
  SetBkMode(dc, oldMode);
}

// Reads an optional minus sign and the digits after it, and stops at the first other character
// without reporting an error. "-8" gives -8, "12px" gives 12, and an empty text or one that starts
// with a blank gives 0.
int IntProperty(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  uint32_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + uint32_t(text[i] - '0');
  return negative ? -int32_t(v) : int32_t(v);
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  return LowerCaseLatin1(text).find(LowerCaseLatin1(part)) != std::string::npos;
}

// Every "%lf%", in any letter case, becomes a line break.
std::string ExpandLineFeeds(std::string text) {
  // The position is found in a lowered copy and used in the original, which relies on lowering
  // keeping the length. Stepping on by 2 passes the inserted line break, so the search goes on
  // right after it.
  for (size_t at = 0; (at = LowerCaseLatin1(text).find("%lf%", at)) != std::string::npos; at += 2)
    text.replace(at, 4, "\r\n");
  return text;
}

LRESULT CALLBACK FormWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  // The user data links the window to its form. ShowModal sets it before it installs this
  // procedure, and it is cleared before the form goes away, so late messages fall through to the
  // default handling.
  auto* form = reinterpret_cast<TNVForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form) return DefWindowProcA(window, msg, wp, lp);
  try {
    return form->WindowProc(msg, wp, lp);
  } catch (...) {
    // No exception may travel back through the window system's callback, so a message that failed
    // midway gets the default handling instead.
    return DefWindowProcA(window, msg, wp, lp);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

HFONT CreateToolkitFont(const char* face, int pixels, bool bold) {
  // The negative height asks for a character height in pixels rather than a cell height. The
  // caller owns the font and has to delete it, after selecting it out of any DC.
  HFONT f = CreateFontA(-pixels, 0, 0, 0, bold ? 700 : 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  if (!f) f = CreateFontA(-pixels, 0, 0, 0, bold ? 700 : 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  return f;
}

SIZE ToolkitTextExtent(HDC dc, const std::string& text) {
  SIZE s{0, 13};
  if (!GetTextExtentPoint32A(dc, text.data(), int(text.size()), &s)) s = SIZE{0, 13};
  return s;
}

// Adds or subtracts per channel with clamping. When two or more channels run out of range the
// shade would be lost, so a second pass does the opposite operation on the original colours. Face
// 240,240,240 plus 16 would be 256 in all three, so the result is 224,224,224. The second pass is
// returned however it comes out.
COLORREF ColorAddSub(COLORREF a, COLORREF b, bool add) {
  for (int pass = 0; pass < 2; ++pass) {
    int ch[3];
    int saturated = 0;
    for (int i = 0; i < 3; ++i) {
      const int x = int((a >> (8 * i)) & 0xFF), y = int((b >> (8 * i)) & 0xFF);
      int v = add ? x + y : x - y;
      if (v > 255) {
        v = 255;
        ++saturated;
      } else if (v < 0) {
        v = 0;
        ++saturated;
      }
      ch[i] = v;
    }
    if (saturated < 2 || pass == 1) return RGB(ch[0], ch[1], ch[2]);
    add = !add;
  }
  return a;
}

bool ToolkitBool(const std::string& text) {
  return EqualTextNoCase(text, "yes") || EqualTextNoCase(text, "true") || text == "1";
}

// A name has one entry, compared without regard to case, and registering it again replaces the
// handler. Forms take the pointer over when their OnAction property is read, so neither a new
// registration nor a removal changes forms already built.
void RegisterAssistantAction(const std::string& name, NVActionHandler handler) {
  ZLockGuard lock(g_actionLock);
  if (!g_actions) g_actions = new std::vector<std::pair<std::string, NVActionHandler>>();
  bool found = false;
  for (auto& a : *g_actions)
    if (EqualTextNoCase(a.first, name)) {
      a.second = handler;
      found = true;
    }
  if (!found) g_actions->emplace_back(name, handler);
}

void UnregisterAssistantAction(const std::string& name) {
  ZLockGuard lock(g_actionLock);
  if (g_actions)
    g_actions->erase(std::remove_if(g_actions->begin(), g_actions->end(),
                                    [&](const std::pair<std::string, NVActionHandler>& a) {
                                      return EqualTextNoCase(a.first, name);
                                    }),
                     g_actions->end());
}

NVActionHandler FindAssistantAction(const std::string& name) {
  // The handler is copied out under the lock and called later without it.
  NVActionHandler found = nullptr;
  ZLockGuard lock(g_actionLock);
  if (g_actions)
    for (auto& a : *g_actions)
      if (EqualTextNoCase(a.first, name)) found = a.second;
  return found;
}

// ---------------------------------------------------------------------------------------
// TNVItem

TNVItem::TNVItem(TNVForm* form, const std::string& name) : form_(form), name_(name) {}

TNVItem::~TNVItem() = default;

// The last stop for properties that the derived types did not take. Property names are compared
// exactly, letter case included, and an unknown name is passed over so that the rest of the stream
// can still be read.
void TNVItem::SetProperty(const std::string& name, const std::string& value) {
  if (name == "Spacing") {
    spacing_ = IntProperty(value);
  } else if (name == "Enabled") {
    SetEnabled(ToolkitBool(value));
  } else if (name == "OutputType") {
    outputType_ = ContainsNoCase(value, "ownSection");
  } else if (name == "OutputName") {
    outputName_ = value;
  }
}

// The derived types call this at the end of their own PlaceControl, with bounds_ already set. It
// shows the control, which MakeWindow created hidden, and moves y to where the next item starts.
// The DC must hold the form's font, because the prompt test measures text.
void TNVItem::PlaceControl(int, int& y, HDC dc) {
  y = bounds_.bottom;
  if (handle_) {
    SendMessageA(handle_, WM_SETFONT, WPARAM(form_->Font()), 0);
    ShowWindow(handle_, SW_SHOW);
  }
  // A spacing other than zero overrides the automatic gaps below. It also applies to the last
  // item, which otherwise adds nothing.
  if (spacing_) {
    y += spacing_;
    return;
  }
  TNVItem* next = form_->ItemAt(index_ + 1);
  if (!next) return;  // the last item adds nothing
  // A null item is allowed here: the cast then gives null and the answer is false.
  auto isPrompt = [dc](TNVItem* item) {
    auto* label = dynamic_cast<TNVLabel*>(item);
    return label && label->IsPrompt(dc);
  };
  // A prompt stays close to the control it introduces, with 4 pixels between them.
  if (isPrompt(this)) {
    y += 4;
    return;
  }
  if (typeid(*next) == typeid(*this)) {
    if (dynamic_cast<TNVButton*>(this)) y += 4;
    else if (dynamic_cast<TNVEdit*>(this)) y += 6;
    else y += 8;
    return;
  }
  TNVItem* before = form_->ItemAt(index_ - 1);
  TNVItem* after = form_->ItemAt(index_ + 2);
  // Keeps a column of prompted fields even. In the run prompt, edit, prompt, edit, the first edit
  // is followed by 8 pixels. An edit followed by a prompt and then a check box gets 12, since the
  // group changes there.
  if (isPrompt(next) && before && isPrompt(before) && after && typeid(*after) == typeid(*this)) y += 8;
  else y += 12;
}

void TNVItem::PaintOnForm(HDC) {}
void TNVItem::DrawItem(HDC, UINT, const RECT&) {}
bool TNVItem::IsValid() { return true; }

void TNVItem::SetEnabled(bool value) {
  enabled_ = value;
  ApplyEnabled();
}

void TNVItem::ApplyEnabled() {
  // Two independent reasons can disable a control: enabled_ is its own setting, and locked_
  // follows the validity of the page. Keeping them apart means that unlocking Continue does not
  // enable a button that was disabled on purpose.
  if (handle_) EnableWindow(handle_, enabled_ && !locked_);
}

void TNVItem::SetLocked(bool value) {
  locked_ = value;
  ApplyEnabled();
}

void TNVItem::SetFocus() {
  if (!handle_) return;
  ::SetFocus(handle_);
  // Selects the whole text, so that typing replaces it.
  if (dynamic_cast<TNVEdit*>(this)) SendMessageA(handle_, EM_SETSEL, 0, -1);
}

// Forgets the handle without destroying the window. Child windows go together with the form's
// window.
void TNVItem::DestroyHandle() { handle_ = nullptr; }

HWND TNVItem::MakeWindow(const char* cls, DWORD style, int x, int y, int w, int h, const std::string& text) {
  // The disabled state goes into the creation style because enabled_ and locked_ may have been set
  // before there was a window. tabStop_ must be set before the call for the same reason.
  DWORD s = WS_CHILD | style;
  if (tabStop_) s |= WS_TABSTOP;
  if (!enabled_ || locked_) s |= WS_DISABLED;
  handle_ = CreateWindowExA(0, cls, text.c_str(), s, x, y, w, h, form_->GetHandle(),
                            reinterpret_cast<HMENU>(intptr_t(kFirstControlId + index_)), Instance(), nullptr);
  return handle_;
}

// ---------------------------------------------------------------------------------------
// TNVButton

TNVButton::TNVButton(TNVForm* form, const std::string& name, const std::string& caption)
    : TNVItem(form, name), caption_(caption) {}

// MinWidth counts for extra buttons placed in the body. ShowModal sizes the three standard buttons
// without it.
void TNVButton::SetProperty(const std::string& name, const std::string& value) {
  if (name == "MinWidth") minWidth_ = IntProperty(value);
  else if (name == "Caption") SetCaption(value);
  else if (name == "NoOwnerDraw") noOwnerDraw_ = ToolkitBool(value);
  else if (name == "Visible") hidden_ = !ToolkitBool(value);
  else TNVItem::SetProperty(name, value);
}

void TNVButton::SetCaption(const std::string& value) {
  caption_ = value;
  if (handle_) SetWindowTextA(handle_, GetCaption().c_str());
}

void TNVButton::PlaceControl(int x, int& y, HDC dc) {
  const SIZE e = ToolkitTextExtent(dc, GetCaption());
  // The text gets 32 pixels of padding, with 70 as the least width. A text of 30 pixels gives 62
  // and so 70, and one of 100 gives 132, unless MinWidth asks for more.
  int w = std::max(std::max(int(e.cx) + 32, 70), minWidth_);
  const int h = e.cy + 10;
  tabStop_ = true;
  bounds_ = RECT{x, y, x + w, y + h};
  MakeWindow("Button", BS_NOTIFY | (noOwnerDraw_ ? BS_PUSHBUTTON : BS_OWNERDRAW), x, y, w, h, GetCaption());
  TNVItem::PlaceControl(x, y, dc);
}

void TNVButton::DrawItem(HDC dc, UINT state, const RECT& rect) {
  // The tint follows the position in the form: Continue and Skip have their own, while Cancel and
  // the extra buttons share this one.
  COLORREF frame = 0x8080A0, step = 0x020201;
  if (index_ == 0) {
    frame = 0x80A080;
    step = 0x020102;
  } else if (index_ == 1) {
    frame = 0xA08080;
    step = 0x010202;
  }
  const COLORREF face = Sys(COLOR_BTNFACE);
  COLORREF textColour;
  bool halo = false;
  // Disabled is tested before focus, so a button that is locked while it has the focus is still
  // drawn as disabled.
  if (state & ODS_DISABLED) {
    Fill(dc, rect, face);
    RECT inner = rect;
    InflateRect(&inner, -2, -2);
    Fill(dc, inner, ColorAddSub(face, Grey(16), true));
    textColour = ColorAddSub(face, Grey(20), false);
  } else if (state & ODS_FOCUS) {
    Fill(dc, rect, Sys(COLOR_WINDOWTEXT));
    // Turns the small step of the light gradient into the tint of the dark one. COLORREF keeps red
    // in the low byte, so 0x020201 is red 1, green 2, blue 2, and the delta is red 3, green 0,
    // blue 0. The focused button therefore goes from black at the bottom to dark red at the top.
    // Continue comes out green and Skip blue.
    const COLORREF delta = RGB(3 * (2 - GetRValue(step)), 3 * (2 - GetGValue(step)), 3 * (2 - GetBValue(step)));
    COLORREF c = RGB(0, 0, 0);
    for (int row = rect.bottom - 4; row >= rect.top + 3; --row) {
      FillXY(dc, rect.left + 3, row, rect.right - 3, row + 1, c);
      c = ColorAddSub(c, delta, true);
    }
    RECT dots = rect;
    InflateRect(&dots, -3, -3);
    DottedFrame(dc, dots, frame);
    textColour = Sys(COLOR_WINDOW);
  } else {
    Fill(dc, rect, Sys(COLOR_BTNSHADOW));
    RECT inner = rect;
    InflateRect(&inner, -2, -2);
    Fill(dc, inner, face);
    COLORREF c = RGB(255, 255, 255);
    int n = 0;
    for (int row = rect.top + 3; row < rect.bottom - 3; ++row, ++n) {
      FillXY(dc, rect.left + 3, row, rect.right - 3, row + 1, c);
      // The colour changes after every second row. With the step 0x020201 rows 0 and 1 are white
      // and rows 2 and 3 are 254,253,253.
      if (n & 1) c = ColorAddSub(c, step, false);
    }
    textColour = Sys(COLOR_WINDOWTEXT);
    halo = true;
  }
  // ShowModal measures the owner-drawn standard buttons in this same font, and the two have to
  // agree for the captions to fit.
  const ZFont font(CreateToolkitFont("Arial", 15, false));
  const ZSelectObject selected(dc, font.get());
  DrawToolkitText(dc, GetCaption(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true, halo,
                  textColour);
}

// ---------------------------------------------------------------------------------------
// TNVLabel

void TNVLabel::SetProperty(const std::string& name, const std::string& value) {
  if (name == "Caption") SetCaption(value);
  else TNVItem::SetProperty(name, value);
}

void TNVLabel::SetCaption(const std::string& value) {
  caption_ = value;
  if (handle_) SetWindowTextA(handle_, GetCaption().c_str());
}

// A prompt is a label that ends in ":" or "?" and fits on one line. Wrapping is found by comparing
// the height of the text broken at words with its height on a single line. The DC has to hold the
// font the label will be shown in.
bool TNVLabel::IsPrompt(HDC dc) {
  const std::string text = GetCaption();
  if (text.empty() || (text.back() != ':' && text.back() != '?')) return false;
  RECT wrapped{0, 0, form_->ClientWidth() - 46, 0};
  DrawTextA(dc, text.c_str(), int(text.size()), &wrapped, DT_CALCRECT | DT_WORDBREAK);
  RECT line{0, 0, form_->ClientWidth() - 46, 0};
  DrawTextA(dc, text.c_str(), int(text.size()), &line, DT_CALCRECT | DT_SINGLELINE);
  return wrapped.bottom - wrapped.top == line.bottom - line.top;
}

void TNVLabel::PlaceControl(int x, int& y, HDC dc) {
  // The label moves up by two pixels, and since bounds_ is taken from the moved position,
  // everything below it moves along.
  y -= 2;
  const std::string text = GetCaption();
  // Items start at x 21, so a width of the client area minus 46 leaves 25 pixels free on the
  // right.
  RECT r{0, 0, form_->ClientWidth() - 46, 0};
  DrawTextA(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_WORDBREAK);
  bounds_ = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
  tabStop_ = false;
  MakeWindow("Static", 0, x, y, r.right - r.left, r.bottom - r.top, text);
  TNVItem::PlaceControl(x, y, dc);
}

// ---------------------------------------------------------------------------------------
// TNVEdit

void TNVEdit::SetProperty(const std::string& name, const std::string& value) {
  // The stream writes line breaks as "%lf%". Colored and Valid are kept inverted, so an edit that
  // does not mention them is governed by the defaults of uncolored_ and invalid_.
  if (name == "Text") text_ = ExpandLineFeeds(value);
  else if (name == "Lines") lines_ = IntProperty(value);
  else if (name == "Optional") optional_ = ToolkitBool(value);
  else if (name == "Colored") uncolored_ = !ToolkitBool(value);
  else if (name == "Valid") invalid_ = !ToolkitBool(value);
  else TNVItem::SetProperty(name, value);
}

void TNVEdit::PlaceControl(int x, int& y, HDC dc) {
  const int w = form_->ClientWidth() - 46;
  const int lineHeight = ToolkitTextExtent(dc, "Gg").cy;
  // A line count below 2 gives one line. With a line height of 13, three lines make 13 * 3 + 2 =
  // 41 pixels. bounds_ is 4 larger each way, and that two-pixel margin around the control is where
  // PaintOnForm draws the focus frame.
  const int h = lineHeight * (lines_ > 1 ? lines_ : 1) + 2;
  tabStop_ = true;
  DWORD style = ES_AUTOHSCROLL;
  // Replaces the single-line style rather than adding to it: without ES_AUTOHSCROLL a multi-line
  // edit wraps its text at the right edge.
  if (lines_ >= 2) style = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
  MakeWindow("Edit", style, x + 2, y + 2, w, h, text_);
  bounds_ = RECT{x, y, x + w + 4, y + h + 4};
  TNVItem::PlaceControl(x, y, dc);
}

void TNVEdit::PaintOnForm(HDC dc) {
  const RECT& b = bounds_;
  const bool focused = handle_ && GetFocus() == handle_;
  if (!focused) {
    const COLORREF c = LightFace();
    FillXY(dc, b.left, b.top, b.right, b.top + 2, c);
    FillXY(dc, b.left, b.bottom - 2, b.right, b.bottom, c);
    FillXY(dc, b.left, b.top, b.left + 2, b.bottom, c);
    FillXY(dc, b.right - 2, b.top, b.right, b.bottom, c);
    return;
  }
  // A sunken frame just outside, the margin's outer pixel in the face, its inner one white.
  RECT outer{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1};
  // The whole frame is drawn in the shadow colour first, then its right and bottom sides are
  // painted over in the window colour. This order gives the sunken look.
  FrameRect1(dc, outer, Sys(COLOR_BTNSHADOW));
  FillXY(dc, outer.right - 1, outer.top, outer.right, outer.bottom, Sys(COLOR_WINDOW));
  FillXY(dc, outer.left, outer.bottom - 1, outer.right, outer.bottom, Sys(COLOR_WINDOW));
  FrameRect1(dc, b, Sys(COLOR_BTNFACE));
  RECT inner{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
  FrameRect1(dc, inner, Sys(COLOR_WINDOW));
}

// An optional edit counts as valid even when it is empty or marked invalid, so it does not lock
// Continue. A required one needs some text and no invalid mark.
bool TNVEdit::IsValid() {
  if (optional_) return true;
  if (invalid_) return false;
  return !GetText().empty();
}

// The window holds the current text while it exists, and each read refreshes text_. Once the
// handle is gone the last copy is returned, so someone has to read the text before the window is
// destroyed if the user's final input is to survive.
std::string TNVEdit::GetText() {
  if (handle_ && IsWindow(handle_)) {
    const int n = int(SendMessageA(handle_, WM_GETTEXTLENGTH, 0, 0));
    // One character more than the reported length leaves room for the terminating zero. The result
    // is then cut to what was really copied.
    std::string s(size_t(n > 0 ? n : 0) + 1, '\0');
    const int got = int(SendMessageA(handle_, WM_GETTEXT, s.size(), LPARAM(&s[0])));
    s.resize(size_t(got > 0 ? got : 0));
    text_ = s;
  }
  return text_;
}

// The event fires even when the text is unchanged, so a handler that answers it by setting the
// same edit again re-enters itself. The reference keeps the edit alive while handlers run.
void TNVEdit::SetText(const std::string& value) {
  ZRef<INVItem> hold(this);
  const bool changed = value != GetText();
  text_ = value;
  if (changed && handle_) SetWindowTextA(handle_, value.c_str());
  form_->FireFormAction(kNVItemEvent, this);
}

void TNVEdit::SetColored(bool value) {
  uncolored_ = !value;
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

// The text colour is chosen in WM_CTLCOLOREDIT, so a repaint is enough to show the change.
// Continue is locked or unlocked at once, without waiting for the next keystroke.
void TNVEdit::SetValid(bool value) {
  invalid_ = !value;
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
  form_->UpdateContinueEnabled();
}

void TNVEdit::SetOutputType(bool value) {
  // An edit of fewer than two lines refuses this, so the line count has to be set first.
  if (value && lines_ < 2) return;
  outputType_ = value;
}

// ---------------------------------------------------------------------------------------
// TNVCheckBox

void TNVCheckBox::SetProperty(const std::string& name, const std::string& value) {
  if (name == "Caption" || name == "Text") SetCaption(value);
  else if (name == "Checked") checked_ = ToolkitBool(value);
  else TNVItem::SetProperty(name, value);
}

void TNVCheckBox::SetCaption(const std::string& value) {
  caption_ = value;
  if (handle_) SetWindowTextA(handle_, value.c_str());
}

// checked_ is the state that DrawItem shows, so the control is repainted after it changes.
void TNVCheckBox::SetChecked(bool value) {
  checked_ = value;
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void TNVCheckBox::PlaceControl(int x, int& y, HDC dc) {
  const SIZE e = ToolkitTextExtent(dc, caption_);
  const int w = e.cx + GetSystemMetrics(SM_CXMENUCHECK) + 8;
  const int h = std::max(int(e.cy), GetSystemMetrics(SM_CYMENUCHECK));
  tabStop_ = true;
  bounds_ = RECT{x, y, x + w, y + h};
  MakeWindow("Button", BS_OWNERDRAW | BS_NOTIFY, x, y, w, h, caption_);
  if (checked_ && handle_) SendMessageA(handle_, BM_SETCHECK, 1, 0);
  TNVItem::PlaceControl(x, y, dc);
}

void TNVCheckBox::DrawItem(HDC dc, UINT state, const RECT& rect) {
  Fill(dc, rect, Sys(COLOR_BTNFACE));
  const int side = std::min(int(GetSystemMetrics(SM_CYMENUCHECK)), int(rect.bottom - rect.top));
  RECT box{rect.left, rect.top + (rect.bottom - rect.top - side) / 2, 0, 0};
  box.right = box.left + side;
  box.bottom = box.top + side;
  Fill(dc, box, LightFace());
  RECT inner = box;
  InflateRect(&inner, -2, -2);
  const bool disabled = (state & ODS_DISABLED) != 0;
  // A pressed or disabled box is filled with the button face, and a normal one with the window
  // colour.
  Fill(dc, inner, (state & ODS_SELECTED) || disabled ? Sys(COLOR_BTNFACE) : Sys(COLOR_WINDOW));
  if (checked_) {
    const ZFont marlett(CreateFontA(-13, 0, 0, 0, 400, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Marlett"));
    const ZSelectObject marlettSelected(dc, marlett.get());
    char face[LF_FACESIZE] = {};
    // Windows silently substitutes another font when the asked one is missing, so the face really
    // selected is looked up. In another font the letter "a" would appear in place of a check mark.
    GetTextFaceA(dc, sizeof face, face);
    if (marlett && EqualTextNoCase(face, "Marlett")) {
      DrawToolkitText(dc, "a", box.left, box.top, side, side, true, false, Sys(COLOR_WINDOWTEXT));
    } else {
      // No Marlett on this system: the check mark drawn in lines.
      const ZPen pen(CreatePen(PS_SOLID, 2, Sys(COLOR_WINDOWTEXT)));
      const ZSelectObject penSelected(dc, pen.get());
      const int l = box.left + 3, t = box.top + 3, s = side - 6;
      // Left middle, bottom, then top right. A box of side 13 at 0,0 gives l = t = 3 and s = 7, so
      // the line runs through 3,6 and 5,9 to 10,3.
      POINT mark[3] = {{l, t + s / 2}, {l + s / 3, t + s - 1}, {l + s, t}};
      Polyline(dc, mark, 3);
    }
  }
  const ZFont font(CreateToolkitFont("Tahoma", 11, false));
  const ZSelectObject selected(dc, font.get());
  const SIZE e = ToolkitTextExtent(dc, caption_);
  const int tx = box.right + 4, ty = rect.top + (rect.bottom - rect.top - e.cy) / 2;
  // The light copy one pixel to the lower right has to come first. The shadow-coloured text over
  // it gives the engraved look of disabled text.
  if (disabled) {
    DrawToolkitText(dc, caption_, tx + 1, ty + 1, 0, 0, false, false, Sys(COLOR_WINDOW));
    DrawToolkitText(dc, caption_, tx, ty, 0, 0, false, false, Sys(COLOR_BTNSHADOW));
  } else {
    DrawToolkitText(dc, caption_, tx, ty, 0, 0, false, false, Sys(COLOR_WINDOWTEXT));
  }
  if (state & ODS_FOCUS) {
    RECT f{tx - 1, ty, std::min(int(rect.right), int(tx + e.cx + 1)), std::min(int(rect.bottom), int(ty + e.cy))};
    DrawFocusRect(dc, &f);
  }
}

// ---------------------------------------------------------------------------------------
// TNVImage

void TNVImage::SetProperty(const std::string& name, const std::string& value) {
  // The asked size also goes into bounds_, so the item has a size before it is placed. A width or
  // height of zero or less leaves the size to the picture.
  if (name == "Width") bounds_.right = askedWidth_ = IntProperty(value);
  else if (name == "Height") bounds_.bottom = askedHeight_ = IntProperty(value);
  else if (name == "File") file_ = value;
  else if (name == "Clickable") clickable_ = ToolkitBool(value);
  else if (name == "Border") border_ = ToolkitBool(value);
  else TNVItem::SetProperty(name, value);
}

void TNVImage::PlaceControl(int x, int& y, HDC dc) {
  const int frame = Frame();
  // The file is loaded only when no bitmap has been set yet, so a picture given by a handler
  // before the form is shown wins over the one named in the stream.
  if (!bitmap_ && !file_.empty()) {
    ZRef<TINVBitmap> loaded;
    if (LoadImageBitmap(file_, &loaded) && loaded) bitmap_ = ZRef<INVBitmap>(loaded.get());
  }
  int w = askedWidth_, h = askedHeight_;
  if (w <= 0) w = bitmap_ ? bitmap_->GetWidth() : 32;
  if (h <= 0) h = bitmap_ ? bitmap_->GetHeight() : 32;
  // The picture may be at most as wide as the body and a third of the screen high. In a form 315
  // pixels wide the limit is 273 minus the frame.
  w = std::min(w, form_->ClientWidth() - 42 - frame);
  h = std::min(h, GetSystemMetrics(SM_CYSCREEN) / 3);
  if (bitmap_ && (bitmap_->GetWidth() != w || bitmap_->GetHeight() != h)) {
    // The resized bitmap's own size is taken over, since it may differ from the request. If
    // resizing gives nothing, the item keeps its calculated place and PaintOnForm fills it with
    // the button face.
    bitmap_ = bitmap_->Resize(w, h);
    if (bitmap_) {
      w = bitmap_->GetWidth();
      h = bitmap_->GetHeight();
    }
  }
  bounds_ = RECT{x, y, x + w + frame, y + h + frame};
  TNVItem::PlaceControl(x, y, dc);
}

void TNVImage::PaintOnForm(HDC dc) {
  RECT r = bounds_;
  if (clickable_) {
    FrameRect1(dc, r, LightFace());
    RECT second{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FrameRect1(dc, second, LightFace());
    InflateRect(&r, -3, -3);
  }
  // This reference keeps the picture alive for the whole drawing, even if the item's bitmap is
  // replaced meanwhile.
  const ZRef<INVBitmap> picture = bitmap_;
  if (!picture) {
    Fill(dc, r, Sys(COLOR_BTNFACE));
    return;
  }
  if (border_) {
    FrameRect1(dc, r, Sys(COLOR_WINDOWTEXT));
    InflateRect(&r, -1, -1);
  }
  const int w = picture->GetWidth(), h = picture->GetHeight();
  if (r.left + w < r.right) FillXY(dc, r.left + w, r.top, r.right, r.bottom, Sys(COLOR_BTNFACE));
  if (r.top + h < r.bottom) FillXY(dc, r.left, r.top + h, std::min(int(r.right), int(r.left + w)), r.bottom, Sys(COLOR_BTNFACE));
  // Clips the drawing to the area inside the frame, so that a larger picture cannot paint over its
  // surroundings. SaveDC and RestoreDC bracket this so the clip does not reach the items painted
  // next.
  const ZRegion clip(CreateRectRgn(r.left, r.top, r.right, r.bottom));
  SaveDC(dc);
  ExtSelectClipRgn(dc, clip.get(), RGN_AND);
  picture->Draw(dc, r.left, r.top);
  RestoreDC(dc, -1);
}

void TNVImage::SetBitmap(const ZRef<INVBitmap>& bitmap) {
  // Without a window the bitmap is kept as it is, and PlaceControl fits it later. Once the window
  // exists the layout is fixed, so the picture is scaled to the item rather than the item to the
  // picture.
  if (!form_->GetHandle()) {
    bitmap_ = bitmap;
    return;
  }
  const int frame = Frame();
  const int w = bounds_.right - bounds_.left - frame, h = bounds_.bottom - bounds_.top - frame;
  ZRef<INVBitmap> fitted = bitmap;
  if (bitmap && (bitmap->GetWidth() != w || bitmap->GetHeight() != h))
    fitted = w > 0 && h > 0 ? bitmap->Resize(w, h) : ZRef<INVBitmap>();
  bitmap_ = fitted;
  form_->InvalidateItem(bounds_, false);
}

// ---------------------------------------------------------------------------------------
// TNVForm

TNVForm::TNVForm(TNVAssistant* assistant, int pageCount, int pageIndex, const ZRef<IZEUnknown>& data,
                 const std::string& title)
    : assistant_(assistant), title_(title), pageIndex_(pageIndex), pageCount_(pageCount), data_(data) {
  // The order of these three is relied on elsewhere: Finish turns the index into the modal result,
  // loops over the body start at index 3, and the stream reader looks among the first three for
  // standard buttons.
  continueBtn_ = new TNVButton(this, "ContinueBtn", "Next >");
  AppendItem(continueBtn_);
  skipBtn_ = new TNVButton(this, "SkipBtn", "Skip");
  AppendItem(skipBtn_);
  cancelBtn_ = new TNVButton(this, "CancelBtn", "Cancel");
  AppendItem(cancelBtn_);
}

TNVForm::~TNVForm() {
  if (handle_ && IsWindow(handle_)) {
    // Unlinks the form from its window first, so that the messages sent during destruction do not
    // reach an object that is being torn down.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
  if (font_) DeleteObject(font_);
  // The items form a ring in which neighbours hold references to each other, which would keep them
  // alive for ever. All links are cut first, while the reference taken in AppendItem still keeps
  // each item valid, and the second loop gives that reference back.
  for (TNVItem* item : items_) {
    item->prev_ = ZRef<INVItem>();
    item->next_ = ZRef<INVItem>();
  }
  for (TNVItem* item : items_) item->Release();
}

// A stream without the signature, an empty one included, leaves a form with just the three
// standard buttons. The created event fires either way, so a handler can still fill the form.
void TNVForm::Build(const std::string& stream) {
  ZRef<INVForm> hold(this);
  if (stream.size() >= 4 && memcmp(stream.data(), "TPF0", 4) == 0) ReadStream(stream);
  FireFormAction(kNVFormCreated, nullptr);
}

INVAssistant* TNVForm::GetAssistant() { return assistant_; }

void TNVForm::SetTitle(const std::string& value) {
  title_ = value;
  if (handle_) SetWindowTextA(handle_, value.c_str());
}

void TNVForm::SetMessage(const std::string& value) {
  message_ = value;
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

ZRef<INVItem> TNVForm::GetItem(int index) {
  TNVItem* item = ItemAt(index);
  return item ? ZRef<INVItem>(item) : ZRef<INVItem>();
}

ZRef<INVButton> TNVForm::ContinueButton() { return ZRef<INVButton>(continueBtn_); }
ZRef<INVButton> TNVForm::SkipButton() { return ZRef<INVButton>(skipBtn_); }
ZRef<INVButton> TNVForm::CancelButton() { return ZRef<INVButton>(cancelBtn_); }

void TNVForm::SetActiveControl(const std::string& name) { activeControl_ = name; }

// Item names are compared with their letter case. An item with the right name but another type
// does not end the search, so the same name may be used once per type.
template <class I>
static ZRef<I> FindTyped(const std::vector<TNVItem*>& items, const std::string& name) {
  for (TNVItem* item : items)
    if (item->name_ == name)
      if (I* typed = dynamic_cast<I*>(item)) return ZRef<I>(typed);
  return ZRef<I>();
}

ZRef<INVEdit> TNVForm::FindEdit(const std::string& name) { return FindTyped<INVEdit>(items_, name); }
ZRef<INVLabel> TNVForm::FindLabel(const std::string& name) { return FindTyped<INVLabel>(items_, name); }
ZRef<INVButton> TNVForm::FindButton(const std::string& name) { return FindTyped<INVButton>(items_, name); }
ZRef<INVCheckBox> TNVForm::FindCheckBox(const std::string& name) { return FindTyped<INVCheckBox>(items_, name); }
ZRef<INVImage> TNVForm::FindImage(const std::string& name) { return FindTyped<INVImage>(items_, name); }

// Closes the ring again around the new last item. With A and B present, adding C gives C the
// neighbours B and A, and then points B forward and A back to C. A single item is its own
// neighbour. The reference taken here is given back in the form's destructor.
void TNVForm::AppendItem(TNVItem* item) {
  item->AddRef();
  item->index_ = int(items_.size());
  items_.push_back(item);
  TNVItem* first = items_.front();
  TNVItem* last = items_.size() > 1 ? items_[items_.size() - 2] : item;
  item->prev_ = ZRef<INVItem>(last);
  item->next_ = ZRef<INVItem>(first);
  last->next_ = ZRef<INVItem>(item);
  first->prev_ = ZRef<INVItem>(item);
}

// The form's own handler runs before the assistant's. Both are inside one try block, so when the
// first throws, the second is not called for this event. The references keep the form and the item
// alive should a handler drop the last outside one.
void TNVForm::FireFormAction(uint8_t code, INVItem* item) {
  ZRef<INVForm> hold(this);
  ZRef<INVItem> holdItem(item);
  try {
    if (onAction_) onAction_(this, code, item, data_.get());
    if (assistant_) {
      if (NVActionHandler h = assistant_->GetOnAction()) {
        ZRef<IZEUnknown> data = assistant_->GetData();
        h(this, code, item, data.get());
      }
    }
  } catch (...) {
    // A handler's failure ends that handler, never the form.
  }
}

void TNVForm::ReadStream(const std::string& stream) {
  StreamValueReader reader(stream.data(), stream.size(), 4, kAssistantValueTypes);
  ReadObject(reader, 0);
}

// An object is a class name, an object name, properties up to a zero byte, and then child objects
// up to another zero byte. False stops the reading at all levels, but items and properties read
// until then stay in the form. Children of an item are added to the same flat list.
bool TNVForm::ReadObject(StreamValueReader& reader, int depth) {
  if (depth >= kMaxObjectDepth) return false;
  std::string className, objectName;
  if (!reader.ReadName(&className) || !reader.ReadName(&objectName)) return false;
  // Streams may call the Cancel button by either name. The first letter of the class name is then
  // forced to "T", so classes that differ only in that letter are read alike.
  if (objectName == "AbortBtn") objectName = "CancelBtn";
  if (!className.empty()) className[0] = 'T';
  TNVItem* current = nullptr;
  if (className == "TNVButton") {
    // A standard button named in the stream sets properties of the button the constructor made.
    // Any other name makes an extra button in the body.
    for (int i = 0; i < 3; ++i)
      if (items_[size_t(i)]->name_ == objectName) current = items_[size_t(i)];
    if (!current) {
      current = new TNVButton(this, objectName, std::string());
      AppendItem(current);
    }
  } else if (className == "TNVLabel") {
    current = new TNVLabel(this, objectName);
    AppendItem(current);
  } else if (className == "TNVEdit") {
    current = new TNVEdit(this, objectName);
    AppendItem(current);
  } else if (className == "TNVCheckBox") {
    current = new TNVCheckBox(this, objectName);
    AppendItem(current);
  } else if (className == "TNVImage") {
    current = new TNVImage(this, objectName);
    AppendItem(current);
  }
  // The first object that is not an item gives the form its name, normally the outermost one.
  if (name_.empty() && !current) name_ = objectName;
  for (;;) {
    uint8_t next = 0;
    if (!reader.PeekByte(&next)) return false;
    // A zero byte where a name's length would stand marks the end of the list. It is looked at
    // first and then consumed.
    if (next == 0) {
      reader.ReadByte(&next);
      break;
    }
    std::string property;
    StreamValue value;
    if (!reader.ReadName(&property)) return false;
    if (!reader.ReadValue(&value)) {
      if (reader.Error() == StreamError::unknownType)
        ShowInternalError("Internal error: Invalid assistant resource (" + IntToHexPadded(reader.ErrorType(), 1, '0') +
                          ").");
      return false;
    }
    // Properties of an object whose class is none of the above go to the form itself.
    if (current) current->SetProperty(property, value.Text());
    else SetFormProperty(property, value.Text());
  }
  for (;;) {
    uint8_t next = 0;
    if (!reader.PeekByte(&next)) return false;
    if (next == 0) {
      reader.ReadByte(&next);
      break;
    }
    if (!ReadObject(reader, depth + 1)) return false;
  }
  return true;
}

void TNVForm::SetFormProperty(const std::string& name, const std::string& value) {
  if (name == "MinWidth") {
    minWidth_ = IntProperty(value);
  } else if (name == "Message") {
    message_ = value;
  } else if (name == "ActiveControl") {
    activeControl_ = value;
  } else if (name == "Timer") {
    timer_ = IntProperty(value);
  } else if (name == "OnAction") {
    // The name is resolved here, once. A handler has to be registered before the stream is read,
    // and an unknown name leaves the form with whatever the lookup gives, null when nothing
    // matches.
    if (EqualTextNoCase(value, "zelExcept.HandleContactForm")) onAction_ = HandleContactFormProc;
    else if (EqualTextNoCase(value, "zelExcept.HandleScreenshotForm")) onAction_ = HandleScreenshotFormProc;
    else onAction_ = FindAssistantAction(value);
  }
}

// Starts after the standard buttons. A single invalid item locks Continue, while Skip and Cancel
// stay usable.
void TNVForm::UpdateContinueEnabled() {
  bool locked = false;
  for (size_t i = 3; i < items_.size(); ++i)
    if (!items_[i]->IsValid()) locked = true;
  continueBtn_->SetLocked(locked);
}

// Walks the ring until it finds a visible, enabled tab stop or is back at the start. A null start
// means Cancel, so going forward begins with the first body item, or with Continue when the body
// is empty. The counter bounds the walk if the start is never met again.
TNVItem* TNVForm::FocusNextItem(TNVItem* start, bool forward) {
  if (!start) start = cancelBtn_;
  TNVItem* item = start;
  for (size_t guard = 0; guard <= items_.size(); ++guard) {
    INVItem* step = forward ? item->next_.get() : item->prev_.get();
    auto* ex = dynamic_cast<INVItemEx*>(step);
    if (!ex) return nullptr;
    item = ex->GetObject();
    if (item == start) return nullptr;
    if (item->tabStop_ && item->enabled_ && item->handle_ && IsWindowEnabled(item->handle_) &&
        (GetWindowLongA(item->handle_, GWL_STYLE) & WS_VISIBLE)) {
      item->SetFocus();
      return item;
    }
  }
  return nullptr;
}

TNVItem* TNVForm::ItemOfWindow(HWND window) {
  // Images have no window and so a null handle. Without this test a null window would match one of
  // them.
  if (!window) return nullptr;
  for (TNVItem* item : items_)
    if (item->handle_ == window) return item;
  return nullptr;
}

void TNVForm::InvalidateItem(const RECT& r, bool erase) {
  if (handle_) InvalidateRect(handle_, &r, erase);
}

void TNVForm::StopTimer() {
  if (timerRunning_ && handle_) KillTimer(handle_, kTimerId);
  timerRunning_ = false;
  // Clearing the interval as well keeps ShowModal from starting the timer when it is stopped
  // before the window appears.
  timer_ = 0;
}

void TNVForm::Finish(TNVItem* button) {
  StopTimer();
  // Index 0, 1 or 2 becomes 1, 2 or 3, which must match the result codes of Continue, Skip and
  // Cancel.
  modalResult_ = uint8_t(button->index_ + 1);
  if (modalResult_ == kNVContinue)
    for (TNVItem* item : items_)
      if (auto* edit = dynamic_cast<TNVEdit*>(item)) {
        // Copies what the user typed and then drops the handle, so that the handlers of the done
        // event, and callers after it, read the stored text without needing the window.
        edit->GetText();
        edit->DestroyHandle();
      }
  FireFormAction(kNVFormDone, nullptr);
  if (handle_) DestroyWindow(handle_);
}

// Invalidates four strips of 3 pixels: the two-pixel margin and the pixel outside it that the
// focus frame uses. The edit's own area is left alone, and erasing brings the panel background
// back when the focus leaves.
void TNVForm::PaintEditFrame(TNVItem* edit) {
  if (!handle_) return;
  RECT b = edit->bounds_;
  InflateRect(&b, 1, 1);
  RECT strips[4] = {{b.left, b.top, b.right, b.top + 3},
                    {b.left, b.bottom - 3, b.right, b.bottom},
                    {b.left, b.top, b.left + 3, b.bottom},
                    {b.right - 3, b.top, b.right, b.bottom}};
  for (const RECT& s : strips) InvalidateRect(handle_, &s, TRUE);
}

void TNVForm::PaintBackground(HDC dc) {
  const COLORREF face = Sys(COLOR_BTNFACE);
  RECT client;
  GetClientRect(handle_, &client);
  Fill(dc, client, ColorAddSub(face, Grey(8), true));
  const int W = clientWidth_;
  // The panel ends 10 pixels above the buttons, so Continue's bounds must be set before the first
  // painting.
  RECT panel{8, 25, W - 9, continueBtn_->bounds_.top - 10};
  Fill(dc, panel, face);
  const COLORREF dark = ColorAddSub(face, Grey(16), false);
  DottedFrame(dc, panel, dark);
  RECT panel2{panel.left + 1, panel.top + 1, panel.right - 1, panel.bottom - 1};
  DottedFrame(dc, panel2, dark);
  const ZFont bold(CreateToolkitFont("Arial", 15, true));
  const ZSelectObject selected(dc, bold.get());
  DrawToolkitText(dc, message_, 11, 6, 0, 0, false, true, Sys(COLOR_3DDKSHADOW));
  // Page marks: the current page's box, then the numbers.
  const int x = W - 29 - (pageCount_ - pageIndex_) * 19;
  FillXY(dc, x, 2, x + 21, 23, Sys(COLOR_BTNSHADOW));
  FillXY(dc, x + 2, 4, x + 19, 8, Sys(COLOR_WINDOW));
  for (int r = 7; r <= 19; ++r)
    FillXY(dc, x + 2, r, x + 19, r + 1, ColorAddSub(Sys(COLOR_WINDOW), RGB(2 * (r - 7), 2 * (r - 7), 2 * (r - 7)), false));
  for (int n = 1; n <= pageCount_; ++n) {
    const int nx = W - 3 - 19 * pageCount_ + 19 * (n - 1);
    const std::string text = IntToText(n);
    if (n == pageIndex_) DrawToolkitText(dc, text, nx, 4, 0, 0, false, true, Sys(COLOR_WINDOWTEXT));
    else DrawToolkitText(dc, text, nx, 4, 0, 0, false, false, Sys(COLOR_BTNSHADOW));
  }
}

LRESULT TNVForm::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  // A handler may end the form during a message and clear handle_, so the window is remembered for
  // the calls that follow.
  HWND self = handle_;
  switch (msg) {
    case WM_ERASEBKGND:
      PaintBackground(reinterpret_cast<HDC>(wp));
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(self, &ps);
      for (TNVItem* item : items_) item->PaintOnForm(dc);
      EndPaint(self, &ps);
      return 0;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      TNVItem* item = dis ? ItemOfWindow(dis->hwndItem) : nullptr;
      if (item) {
        RECT r;
        GetClientRect(dis->hwndItem, &r);
        item->DrawItem(dis->hDC, dis->itemState, r);
      }
      return 1;
    }
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wp);
      // COLORREF keeps red in the low byte: 0x008000 is green and 0x000080 dark red. Valid text is
      // green, invalid text red, and an uncoloured edit is black even when it is invalid.
      COLORREF colour = 0x008000;
      if (auto* edit = dynamic_cast<TNVEdit*>(ItemOfWindow(reinterpret_cast<HWND>(lp)))) {
        if (edit->uncolored_) colour = 0x000000;
        else if (edit->invalid_) colour = 0x000080;
      }
      SetTextColor(dc, colour);
      SetBkColor(dc, Sys(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_SETCURSOR: {
      if (IsWindowEnabled(self)) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(self, &p);
        for (TNVItem* item : items_) {
          auto* image = dynamic_cast<TNVImage*>(item);
          const RECT& b = item->bounds_;
          if (image && image->clickable_ && p.x > b.left && p.x <= b.right && p.y > b.top && p.y <= b.bottom) {
            SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)));  // the hand
            return 1;
          }
        }
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      // The casts keep the sign. While the mouse is captured, positions left of or above the
      // window are negative.
      const int x = short(LOWORD(lp)), y = short(HIWORD(lp));
      TNVItem* hit = nullptr;
      for (TNVItem* item : items_) {
        auto* image = dynamic_cast<TNVImage*>(item);
        const RECT& b = item->bounds_;
        if (image && image->clickable_ && x > b.left && x <= b.right && y > b.top && y <= b.bottom) hit = item;
      }
      if (msg == WM_LBUTTONDOWN) {
        if (hit) {
          // A click counts when the button goes down and up over the same image. The capture makes
          // sure the release arrives here even when it happens outside the window.
          pressedImage_ = hit;
          SetCapture(self);
        }
      } else {
        ReleaseCapture();
        TNVItem* pressed = pressedImage_;
        pressedImage_ = nullptr;
        if (pressed && pressed == hit) FireFormAction(kNVItemEvent, pressed);
      }
      return 0;
    }
    case WM_ACTIVATE:
      // Remembers the focused control when the window loses activation and restores it on return.
      // Returning 0 skips the default handling, which would give the focus to the form itself.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(self, focus)) savedFocus_ = focus;
      } else if (savedFocus_ && IsWindow(savedFocus_)) {
        ::SetFocus(savedFocus_);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wp == kTimerId) {
        // A tick is reported as an item event without an item, which is how a handler can tell it
        // from a click or a change.
        FireFormAction(kNVItemEvent, nullptr);
        return 0;
      }
      break;
    case WM_CLOSE:
      // The done event comes while the controls still exist, so handlers can read them. The
      // default handling then destroys the window.
      StopTimer();
      modalResult_ = kNVCancel;
      FireFormAction(kNVFormDone, nullptr);
      break;
    case WM_COMMAND: {
      const LRESULT result = DefWindowProcA(self, msg, wp, lp);
      HWND control = reinterpret_cast<HWND>(lp);
      const WORD code = HIWORD(wp), id = LOWORD(wp);
      TNVItem* item = ItemOfWindow(control);
      ZRef<INVItem> hold(item);
      if (item && (code == EN_SETFOCUS || code == EN_KILLFOCUS) && dynamic_cast<TNVEdit*>(item)) {
        PaintEditFrame(item);
      } else if (item && code == BN_SETFOCUS) {
        const LONG style = GetWindowLongA(control, GWL_STYLE);
        // Button types that differ from a plain push button are left alone, because the new style
        // would replace the owner-drawn type. The message is posted so that it takes effect after
        // the focus change is over.
        if ((style & BS_TYPEMASK) == BS_PUSHBUTTON) PostMessageA(control, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      } else if (item && code == EN_CHANGE) {
        // The handler goes first, since it may mark the edit valid or invalid, and the state of
        // Continue has to follow from that.
        FireFormAction(kNVItemEvent, item);
        UpdateContinueEnabled();
      } else if ((item && code == BN_CLICKED && !dynamic_cast<TNVEdit*>(item)) || (!control && id == IDOK)) {
        // Without a control this is the Enter key. It counts as a click on the focused item, but
        // just for the three standard buttons; with the focus elsewhere nothing happens.
        if (!control) {
          item = ItemOfWindow(GetFocus());
          hold = ZRef<INVItem>(item);
          if (!item || item->index_ > 2) return result;
        }
        // The box flips before the event, so the handler sees the new state.
        if (auto* check = dynamic_cast<TNVCheckBox*>(item)) check->SetChecked(!check->checked_);
        FireFormAction(kNVItemEvent, item);
        // The handler may have closed the window already. In that case the form has its result and
        // must not finish twice.
        if (item->index_ <= 2 && handle_) Finish(item);
      }
      return result;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrA(self, GWLP_USERDATA, 0);
      // This is the last message of the window. The cleared handle ends the loop in ShowModal.
      handle_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcA(self, msg, wp, lp);
}

uint8_t TNVForm::ShowModal(HWND parent) {
  if (skipRequested_) {
    // Passed by without a window: its handler still hears that the page is done.
    modalResult_ = kNVSkip;
    FireFormAction(kNVFormDone, nullptr);
    return modalResult_;
  }
  ZRef<INVForm> hold(this);
  // A parent that is already disabled is left so and not enabled at the end. The assistant relies
  // on this: it disables the parent once, and it stays disabled between pages.
  const bool parentDisabled = parent && IsWindow(parent) && IsWindowEnabled(parent);
  if (parentDisabled) EnableWindow(parent, FALSE);
  WNDCLASSA wc{};
  wc.style = CS_CLASSDC | CS_PARENTDC;
  // The class has the default procedure, and the window is switched to FormWindowProc once its
  // user data is set. For later forms the registration fails because the class exists, which does
  // no harm.
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);
  const DWORD style = WS_CAPTION | WS_SYSMENU, exStyle = WS_EX_DLGMODALFRAME;
  handle_ = CreateWindowExA(exStyle, kWindowClass, title_.c_str(), style, 0, 0, 200, 200, parent, nullptr,
                            Instance(), nullptr);
  auto restoreParent = [&] {
    if (parentDisabled) {
      EnableWindow(parent, TRUE);
      SetActiveWindow(parent);
    }
  };
  if (!handle_) {
    restoreParent();
    return modalResult_;
  }
  HWND self = handle_;
  SetWindowLongPtrA(self, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(self, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FormWindowProc));
  if (HMENU menu = GetSystemMenu(self, FALSE))
    for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) DeleteMenu(menu, command, MF_BYCOMMAND);
  modalResult_ = 0;
  savedFocus_ = nullptr;

  ZWindowDC formDC(self);
  HDC dc = formDC.get();
  // The original font is selected back before each temporary font is deleted, because GDI cannot
  // properly delete one that is still selected.
  HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
  // Standard buttons.
  ZFont arial(CreateToolkitFont("Arial", 15, false));
  ZFont tahoma(CreateToolkitFont("Tahoma", 11, false));
  int buttonsWidth = 0;
  for (TNVButton* b : {continueBtn_, skipBtn_, cancelBtn_}) {
    SelectObject(dc, b->noOwnerDraw_ ? tahoma.get() : arial.get());
    const SIZE e = ToolkitTextExtent(dc, b->GetCaption());
    const int h = b->noOwnerDraw_ ? 23 : 32;
    // The -8 of a hidden button cancels the 8-pixel gap in front of it. Hidden Skip starts at
    // Continue's right edge plus 8 and ends at that edge, so it takes no room in the row or in the
    // total width.
    const int w = b->hidden_ ? -8 : std::max(int(e.cx) + 20, b->noOwnerDraw_ ? 75 : 85);
    b->bounds_ = RECT{0, 0, w, h};
    buttonsWidth += w;
  }
  arial.reset();
  tahoma.reset();
  // Header.
  ZFont bold(CreateToolkitFont("Arial", 15, true));
  SelectObject(dc, bold.get());
  const int messageWidth = ToolkitTextExtent(dc, message_).cx;
  SelectObject(dc, oldFont);
  bold.reset();
  int W = std::max(buttonsWidth + 32, 315);
  W = std::max(W, minWidth_);
  // Room for the message, its margins and 19 pixels per page mark. A message of 250 pixels with
  // three pages needs 250 + 11 + 16 + 57 + 9 = 343. The width has to be final before the body is
  // laid out, since items wrap and size themselves by it.
  W = std::max(W, messageWidth + 11 + 16 + 19 * pageCount_ + 9);
  clientWidth_ = W;
  // Body.
  if (!font_) font_ = CreateToolkitFont("Tahoma", 11, false);
  SelectObject(dc, font_);
  int y = 40;
  for (size_t i = 3; i < items_.size(); ++i) {
    ZRef<INVItem> holdItem(items_[i]);
    items_[i]->PlaceControl(21, y, dc);
  }
  SelectObject(dc, oldFont);
  formDC.reset();
  // The button rectangles still start at 0,0 here, so right and bottom are the width and height.
  const int continueHeight = continueBtn_->bounds_.bottom;
  // With y = 200 and buttons 32 high the client height is 265. The buttons then start at 265 - 32
  // - 9 = 224, and the panel ends at 214, which is 14 pixels below the body.
  clientHeight_ = y + continueHeight + 33;
  // The standard buttons' windows.
  for (TNVButton* b : {continueBtn_, skipBtn_, cancelBtn_}) {
    const int w = b->bounds_.right, h = b->bounds_.bottom;
    b->bounds_ = RECT{0, clientHeight_ - h - 9, w, clientHeight_ - 9};
  }
  auto place = [](TNVButton* b, int x) {
    const int w = b->bounds_.right - b->bounds_.left;
    b->bounds_.left = x;
    b->bounds_.right = x + w;
  };
  if (continueBtn_->noOwnerDraw_ && cancelBtn_->noOwnerDraw_ && skipBtn_->hidden_) {
    // Cancel goes to the right edge first and Continue is placed from it. With W = 315 and both 75
    // wide, Cancel starts at 232 and Continue at 149. Their left edges are still 0 until they are
    // placed, so right stands for the width.
    place(cancelBtn_, W - 8 - cancelBtn_->bounds_.right);
    place(continueBtn_, cancelBtn_->bounds_.left - continueBtn_->bounds_.right - 8);
    place(skipBtn_, 8);
  } else {
    place(continueBtn_, 8);
    place(skipBtn_, continueBtn_->bounds_.right + 8);
    place(cancelBtn_, W - 8 - (cancelBtn_->bounds_.right - cancelBtn_->bounds_.left));
  }
  for (TNVButton* b : {continueBtn_, skipBtn_, cancelBtn_}) {
    b->tabStop_ = true;
    const RECT& r = b->bounds_;
    DWORD s = BS_NOTIFY | (b->noOwnerDraw_ ? BS_PUSHBUTTON : BS_OWNERDRAW);
    if (!b->hidden_) s |= WS_VISIBLE;
    b->MakeWindow("Button", s, r.left, r.top, std::max(0, int(r.right - r.left)), r.bottom - r.top, b->GetCaption());
    if (b->handle_) SendMessageA(b->handle_, WM_SETFONT, WPARAM(font_), 0);
  }
  // Done after the controls exist, so that required edits that are still empty lock Continue from
  // the start.
  UpdateContinueEnabled();
  TNVItem* active = nullptr;
  if (!activeControl_.empty())
    for (TNVItem* item : items_)
      if (item->name_ == activeControl_ && item->handle_) active = item;
  // When the named control is missing or has no window, the item after Cancel in the ring is tried
  // first, which is the first one in the body.
  if (active) active->SetFocus();
  else active = FocusNextItem(cancelBtn_, true);
  // The window is not shown yet: the focus is given again once it is active.
  savedFocus_ = active ? active->handle_ : nullptr;
  // Size, centre, then the last word of the handlers.
  RECT wr{0, 0, W, clientHeight_};
  AdjustWindowRectEx(&wr, style, FALSE, exStyle);
  const int ww = wr.right - wr.left, wh = wr.bottom - wr.top;
  SetWindowPos(self, nullptr, (GetSystemMetrics(SM_CXSCREEN) - ww) / 2, (GetSystemMetrics(SM_CYSCREEN) - wh) / 2, ww,
               wh, SWP_NOZORDER | SWP_NOACTIVATE);
  // The controls exist but nothing is visible yet, so a handler can still fill them, ask for the
  // page to be skipped or close the window. The last two are checked right after.
  FireFormAction(kNVFormShowing, nullptr);
  if (skipRequested_ || !handle_) {
    if (handle_) {
      SetWindowLongPtrA(self, GWLP_USERDATA, 0);
      DestroyWindow(self);
      handle_ = nullptr;
    }
    for (TNVItem* item : items_) item->DestroyHandle();
    restoreParent();
    return modalResult_ = kNVSkip;
  }
  ShowWindow(self, SW_SHOWNORMAL);
  if (IsIconic(self)) ShowWindow(self, SW_RESTORE);
  BringWindowToTop(self);
  SetForegroundWindow(self);
  if (savedFocus_) {
    if (TNVItem* item = ItemOfWindow(savedFocus_)) item->SetFocus();
  }
  if (timer_ > 0) timerRunning_ = SetTimer(self, kTimerId, UINT(timer_), nullptr) != 0;

  MSG m;
  // A nested loop that takes the messages of all windows of this thread, so the others keep
  // working while the page is open. It ends when WM_NCDESTROY has cleared the handle.
  while (handle_ && IsWindow(self)) {
    const BOOL got = ::GetMessageA(&m, nullptr, 0, 0);
    if (got == -1 || PassOnQuit(m)) break;
    const bool ours = m.hwnd == self || IsChild(self, m.hwnd);
    if (ours && m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      // Escape closes the form only while Cancel can be used. The key is swallowed in either case.
      if (cancelBtn_->enabled_ && cancelBtn_->handle_ && IsWindowEnabled(cancelBtn_->handle_)) {
        modalResult_ = kNVCancel;
        SendMessageA(self, WM_CLOSE, 0, 0);
      }
      continue;
    }
    // Tab is handled here so that it moves the focus even from a multi-line edit. The character
    // message is dropped too, or a tab would be typed into the text. A negative key state means
    // Shift is down, which goes backwards.
    if (ours && ((m.message == WM_KEYDOWN && m.wParam == VK_TAB) || (m.message == WM_CHAR && m.wParam == '\t'))) {
      if (m.message == WM_KEYDOWN) {
        TNVItem* from = ItemOfWindow(m.hwnd);
        FocusNextItem(from ? from : cancelBtn_, GetKeyState(VK_SHIFT) >= 0);
      }
      continue;
    }
    if (ours && m.message == WM_KEYDOWN && m.wParam == VK_RETURN) {
      TNVItem* from = ItemOfWindow(m.hwnd);
      auto* edit = dynamic_cast<TNVEdit*>(from);
      // In a check box or a single-line edit, Enter moves on to the next item. Buttons keep it as
      // a click, and edits of several lines as a line break.
      if (from && !dynamic_cast<TNVButton*>(from) && !(edit && edit->lines_ > 1)) {
        FocusNextItem(from, true);
        continue;
      }
    }
    if (!IsDialogMessageA(self, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // The loop can also end with the window still open. It is then unlinked and destroyed without
  // any further event to the handlers.
  if (IsWindow(self)) {
    SetWindowLongPtrA(self, GWLP_USERDATA, 0);
    DestroyWindow(self);
  }
  handle_ = nullptr;
  for (TNVItem* item : items_) item->DestroyHandle();
  pressedImage_ = nullptr;
  restoreParent();
  return modalResult_;
}

// ---------------------------------------------------------------------------------------
// TNVAssistant

TNVAssistant::TNVAssistant(const std::string& title, const ZRef<IZEUnknown>& data) : title_(title), data_(data) {}

TNVAssistant::~TNVAssistant() {
  // A form may outlive the assistant through references held elsewhere, so it is told to drop its
  // pointer back. FireFormAction tests that pointer before using it.
  for (auto& f : forms_)
    if (auto* form = dynamic_cast<TNVForm*>(f.get())) form->ForgetAssistant();
}

void TNVAssistant::SetTitle(const std::string& value) {
  title_ = value;
  for (auto& f : forms_) f->SetTitle(value);
}

ZRef<INVForm> TNVAssistant::GetForm(int index) {
  if (index < 0 || index >= int(forms_.size())) return ZRef<INVForm>();
  return forms_[size_t(index)];
}

ZRef<INVForm> TNVAssistant::FindForm(const std::string& name) {
  for (auto& f : forms_)
    if (EqualTextNoCase(f->GetName(), name)) return f;
  return ZRef<INVForm>();
}

uint8_t TNVAssistant::ShowModal(HWND parent) {
  ZRef<INVAssistant> hold(this);
  const bool parentDisabled = parent && IsWindow(parent) && IsWindowEnabled(parent);
  if (parentDisabled) EnableWindow(parent, FALSE);
  uint8_t result = kNVContinue;
  // Works on a copy of the list, so a handler that adds a form does not disturb the loop. Such a
  // form is not shown in this run.
  const std::vector<ZRef<INVForm>> forms = forms_;
  for (const ZRef<INVForm>& f : forms)
    if (f->ShowModal(parent) == kNVCancel) {
      result = kNVCancel;
      break;
    }
  if (parentDisabled) EnableWindow(parent, TRUE);
  modalResult_ = result;
  return result;
}

// ---------------------------------------------------------------------------------------

void CreateAssistant(const std::string& title, const std::vector<std::string>& streams,
                     ZRef<INVAssistant>* assistant, const ZRef<IZEUnknown>& data) {
  ZRef<TNVAssistant> a(new TNVAssistant(title, data));
  const int count = int(streams.size());
  for (int i = 0; i < count; ++i) {
    ZRef<TNVForm> form(new TNVForm(a.get(), count, i + 1, data, title));
    // The form joins the assistant before it is built, so a handler of the created event can
    // already find it there. Forms of later streams do not exist at that moment, although the page
    // count includes them.
    a->AddForm(ZRef<INVForm>(form.get()));
    form->Build(streams[size_t(i)]);
  }
  *assistant = ZRef<INVAssistant>(a.get());
  if (AssistantCreatedHook) AssistantCreatedHook(a.get(), data.get());
}

namespace {
// Copies a raw data resource (type 10 is RT_RCDATA) into a string. Whatever fails gives an empty
// string, which Build turns into a page with just the standard buttons, so the number of pages
// stays the same.
std::string ResourceBytes(HMODULE module, const std::string& name) {
  if (!module) return std::string();
  HRSRC res = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10));
  if (!res) return std::string();
  HGLOBAL mem = LoadResource(module, res);
  const void* p = mem ? LockResource(mem) : nullptr;
  const DWORD size = SizeofResource(module, res);
  return p && size ? std::string(static_cast<const char*>(p), size) : std::string();
}
}  // namespace

void LoadAssistantForms(HMODULE module, const std::string& title, const std::vector<std::string>& formNames,
                        ZRef<INVAssistant>* assistant, const ZRef<IZEUnknown>& data) {
  std::vector<std::string> streams;
  // The resource name is "TZE" followed by the form name in capitals, so "ContactForm" is looked
  // up as "TZECONTACTFORM".
  for (const std::string& name : formNames) streams.push_back(ResourceBytes(module, "TZE" + UpperCaseLatin1(name)));
  CreateAssistant(title, streams, assistant, data);
}

}  // namespace zel
