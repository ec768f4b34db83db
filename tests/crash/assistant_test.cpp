// Assistant pages: the shared value decoder, form streams (value types, bad input), the
// controls' layout under a real display, keys sent with SendInput, modal results, the
// contact and screenshot pages, and assistants reached from a report's send action.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VtxUtils.h"
#include "baseUnits.h"
#include "testSupport.h"
#include "zelAssistForms.h"
#include "zelCentral.h"
#include "zelExceptBox.h"
#include "zelExceptObj.h"
#include "zelHandlers.h"
#include "zelNVAssistant.h"
#include "zelNVBitmap.h"
#include "zelSettings.h"
#include "zelStreamValues.h"
#include "zelThreads.h"

using namespace zel;

namespace {

// ---- stream building ----

std::string Name(const std::string& n) { return std::string(1, char(n.size())) + n; }
// Copies the number as it lies in memory, which on Windows is low byte first, the order the stream
// uses.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  memcpy(&s[0], &v, 4);
  return s;
}
// Type byte 6, then a length byte and the characters. The length is a single byte, so a text made
// here can have at most 255 characters.
std::string Text(const std::string& t) { return "\x06" + Name(t); }
// A boolean is nothing but its type byte: 9 for true and 8 for false.
std::string Bool(bool b) { return std::string(1, b ? '\x09' : '\x08'); }
// Always the 32-bit form, type 4, however small the number; the shorter forms are written out
// where a test needs them.
std::string Int(int v) { return "\x04" + Le32(v); }
// A property's name has a length byte but no type byte; the value must bring its own, as the
// helpers above supply it.
std::string Prop(const std::string& name, const std::string& value) { return Name(name) + value; }
// The first zero stands where the next property name would begin and so ends the properties; the
// second does the same for the child objects. Leaving one out would make the reader take whatever
// follows for a property or a child.
std::string Obj(const std::string& cls, const std::string& name, const std::string& props,
                const std::string& children = "") {
  return Name(cls) + Name(name) + props + std::string(1, '\0') + children + std::string(1, '\0');
}
// The signature TPF0 comes once, ahead of the root object; child objects do not repeat it.
std::string Form(const std::string& props, const std::string& children) {
  return "TPF0" + Obj("TNVForm", "Page", props, children);
}

std::vector<std::string> g_errors;
// Stands in for the internal error box during these tests, so that a message can be compared and
// no dialog waits for an answer.
void RecordError(const std::string& text) { g_errors.push_back(text); }

// Makes an assistant whose pages all come from the same stream and returns the first. The
// assistant reference ends with this call, so callers work with the form alone.
ZRef<INVForm> Build(const std::string& stream, int pages = 1) {
  ZRef<INVAssistant> a;
  CreateAssistant("Assistant test", std::vector<std::string>(size_t(pages), stream), &a, ZRef<IZEUnknown>());
  return a->GetForm(0);
}

// ---- a form shown on a thread of its own ----

HWND FindForm(DWORD thread, DWORD ms = 5000) {
  return testsupport::FindThreadWindow(thread, "zelNVAssistantWnd", ms);
}

// Runs a blocking ShowModal on a thread of its own, so that the test thread can find the window,
// send it input and look at it. Declare it after the objects its callable refers to: its
// destructor joins the thread, and those objects have to outlast that.
class ShowRun {
 public:
  // The thread is started in the constructor's body, when the atomics below are already
  // initialised; as an initialiser of thread_, the first member, it could run before they are.
  explicit ShowRun(std::function<int()> show) {
    thread_ = std::thread([this, show] {
      // The order matters: the thread number is needed to find the window, and the result is
      // stored before done_ is raised, so that whoever sees done_ can read the result.
      threadId_ = GetCurrentThreadId();
      result_ = show();
      done_ = true;
    });
    // Window and the destructor search by thread number, so the object is not usable before the
    // number is known.
    testsupport::WaitUntil([this] { return threadId_ != 0; });
  }
  ~ShowRun() {
    // Also covers a test that returned early from a failed ASSERT. One WM_CLOSE may not do,
    // because a window can still be on its way when the search is made, so it is tried up to 50
    // times.
    for (int i = 0; i < 50 && !done_; ++i) {
      if (HWND w = FindForm(threadId_, 100)) PostMessageA(w, WM_CLOSE, 0, 0);
    }
    // A std::thread destroyed without being joined ends the whole program.
    thread_.join();
  }
  // Waits for the window up to the given time. Calls from inside a WaitUntil pass 0 and leave the
  // waiting to the outer loop.
  HWND Window(DWORD ms = 5000) { return FindForm(threadId_, ms); }
  bool Wait(DWORD ms = 5000) {
    // False means the time ran out with the form still open; the thread goes on running.
    return testsupport::WaitUntil([this] { return done_.load(); }, ms);
  }
  // Stays at -1 until the callable has returned, so read it only after Wait has succeeded.
  int Result() const { return result_; }

 private:
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> done_{false};
  std::atomic<int> result_{-1};
};

// Keys for the foreground window; back once its thread has taken them.
void Keys(std::initializer_list<WORD> down) {
  // Taken before the keys are sent, since they may close the window or bring another to the front,
  // and the wait concerns the window that was meant to get them.
  HWND front = GetForegroundWindow();
  testsupport::PressKeys(down);
  testsupport::WaitInputTaken(front);
}

// Clicks the middle of the control with real input, so the window has to be visible and uncovered
// at that point.
void Click(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  SetCursorPos(at.x, at.y);
  // The place goes with the buttons, so that a late report of an earlier move cannot come
  // between them.
  INPUT in[3] = {};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    // Absolute mouse input counts from 0 to 65535 across the screen, whatever its size. At a width
    // of 1024 the place x = 512 becomes 512 * 65535 / 1023 = 32799.
    i.mi.dx = LONG(at.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    i.mi.dy = LONG(at.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  // Sent in one call, the three events enter the input queue together, with no other input between
  // them.
  SendInput(3, in, sizeof(INPUT));
  // The wait is for the top-level window, found from the control before its handle is used any
  // further; the click may already be closing the form.
  testsupport::WaitInputTaken(GetAncestor(control, GA_ROOT));
}

// Finds a control's window through the form's items. The name must match exactly; an unknown one
// gives a null handle.
HWND Control(INVForm* form, const std::string& name) {
  for (int i = 0; i < form->ItemCount(); ++i)
    if (form->GetItem(i)->GetName() == name) return form->GetItem(i)->GetHandle();
  return nullptr;
}

RECT ClientRectOf(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // A RECT is laid out as two points, so the count of 2 converts both corners from screen to
  // client coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A copy of the form's client area.
ZRef<TINVBitmap> Capture(HWND form) {
  // The pixels come from the window's own device context. Another window on top could spoil them,
  // which is why the tests that look at colours mostly wait until the form is in front.
  RECT r;
  GetClientRect(form, &r);
  ZRef<TINVBitmap> shot(TINVBitmap::Create(r.right, r.bottom));
  HDC dc = GetDC(form);
  BitBlt(shot->DC(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(form, dc);
  // With ZEL_PNG_OUT set to a folder, each capture is also written there as a PNG, which helps
  // when a colour check fails.
  const std::string dir = testsupport::Env("ZEL_PNG_OUT");
  if (!dir.empty()) shot->SavePng(dir + "\\assistant_" + std::to_string(GetTickCount()) + ".png", 0);
  return shot;
}

COLORREF Pixel(TINVBitmap* b, int x, int y) {
  // The rows are stored from the bottom up, four bytes to a pixel in the order blue, green, red.
  // In a bitmap 40 high, y = 0 is therefore stored row 39. The coordinates are not checked here.
  const uint8_t* p = b->Bits() + (size_t(b->GetHeight() - 1 - y) * b->GetWidth() + x) * 4;
  return RGB(p[2], p[1], p[0]);
}

// The rectangle is clipped to the bitmap first, so one that reaches past the edge is allowed, and
// an empty one gives false.
bool AnyPixel(TINVBitmap* b, const RECT& r, COLORREF c) {
  for (int y = std::max(0, int(r.top)); y < std::min(int(r.bottom), b->GetHeight()); ++y)
    for (int x = std::max(0, int(r.left)); x < std::min(int(r.right), b->GetWidth()); ++x)
      if (Pixel(b, x, y) == c) return true;
  return false;
}

// Installs the hooks that the pages rely on and takes back the two set with a null afterwards, so
// that later tests do not call into this file.
class Assistant : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    // The list was cleared just before, so what it holds at the end of a test came from that test.
    SetInternalErrorBox(RecordError);
    // The thread that runs the tests counts as the main one, although most forms are shown from a
    // ShowRun thread.
    SetMainThreadId(GetCurrentThreadId());
    InstallAssistantHandlers();
    SetEmailListValidator(base::ReporterEmailCheck);
  }
  void TearDown() override {
    SetInternalErrorBox(nullptr);
    SetEmailListValidator(nullptr);
  }
};

// ---------------------------------------------------------------------------------------

TEST(StreamValues, EachTypeAsTextAndEveryReadInsideTheBuffer) {
  // Examples: the two bytes 30 F8 are 0xF830, which as a signed 16-bit number is -2000. A type 12h
  // text counts 16-bit units, so a length of 2 takes four bytes; its second unit, 20AC, becomes
  // 0x80 in code page 1252. Lengths of -1 or beyond the end must fail.
  struct Case {
    std::string bytes;
    // The value types this reader accepts. The same 12h bytes succeed with the settings types and
    // fail with the assistant types.
    uint32_t known;
    bool ok;
    std::string text;
    unsigned codePage = kStreamTextCodePage;
  } cases[] = {
      {"\x02\xFB", kAssistantValueTypes, true, "-5"},
      {std::string("\x03\x30\xF8", 3), kAssistantValueTypes, true, "-2000"},
      {"\x04" + Le32(250000), kAssistantValueTypes, true, "250000"},
      {"\x06\x03" "abc", kAssistantValueTypes, true, "abc"},
      {"\x07\x03" "a.b", kAssistantValueTypes, true, "a.b"},
      {"\x08", kAssistantValueTypes, true, "0"},
      {"\x09", kAssistantValueTypes, true, "1"},
      {"\x0C" + Le32(3) + "xyz", kAssistantValueTypes, true, "xyz"},
      {"\x12" + Le32(2) + std::string("A\0\xAC\x20", 4), kSettingsValueTypes, true, "A\x80"},
      {"\x12" + Le32(2) + std::string("A\0\xAC\x20", 4), kAssistantValueTypes, false, ""},
      // A 16-bit text comes out in the code page its reader asks for; by default 1252, which
      // has no Cyrillic letters.
      {"\x12" + Le32(2) + std::string("\x16\x04\x16\x04", 4), kComponentValueTypes, true, "\xC6\xC6", 1251},
      {"\x12" + Le32(2) + std::string("\x16\x04\x16\x04", 4), kComponentValueTypes, true, "??"},
      {"\x05" + std::string(10, '\0'), kComponentValueTypes, false, ""},
      {"\x0C" + Le32(0x7FFFFFF0) + "abc", kComponentValueTypes, false, ""},
      {"\x0C" + Le32(-1), kComponentValueTypes, false, ""},
      {"\x04\x01\x02", kComponentValueTypes, false, ""},
      {std::string(100, '\x01'), kComponentValueTypes, false, ""},
  };
  for (const Case& c : cases) {
    // Cut copies on the heap, so that a read past the end would be caught by the heap check.
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      // The vector holds just the bytes up to the cut, so one byte read too many leaves the
      // allocation.
      std::vector<char> buf(c.bytes.begin(), c.bytes.begin() + long(cut));
      StreamValueReader r(buf.data(), buf.size(), 0, c.known, c.codePage);
      StreamValue v;
      const bool ok = r.ReadValue(&v);
      // A shortened copy must never pass for the whole value. The check is on the combination of
      // success, text and end offset, not on failure alone.
      if (cut < c.bytes.size()) {
        EXPECT_FALSE(ok && c.ok && v.Text() == c.text && r.Offset() == c.bytes.size()) << cut;
        continue;
      }
      EXPECT_EQ(ok, c.ok) << c.text;
      if (ok) {
        EXPECT_EQ(v.Text(), c.text);
        EXPECT_EQ(r.Offset(), c.bytes.size());
      } else {
        // A read that fails puts the offset back to the start of the value.
        EXPECT_EQ(r.Offset(), 0u);
      }
    }
  }
  StreamValueReader r("\x0D", 1, 0, kAssistantValueTypes);
  StreamValue v;
  EXPECT_FALSE(r.ReadValue(&v));
  EXPECT_EQ(r.Error(), StreamError::unknownType);
  // The refused type byte is kept along with the error, 0Dh being 13, so a message can name it.
  EXPECT_EQ(r.ErrorType(), 13);
}

TEST_F(Assistant, StreamsBuildItemsAndStopAtUnknownTypes) {
  // Every value type's text reaches the item; unknown classes configure the form.
  const std::string stream =
      Form(Prop("Message", Text("Header")) + Prop("MinWidth", "\x03" + std::string("\xF4\x01", 2)) +
               Prop("ActiveControl", "\x07\x04" "Name"),
           Obj("TNVButton", "AbortBtn", Prop("Caption", Text("Stop"))) +
               Obj("TNVButton", "ContinueBtn", Prop("Caption", "\x0C" + Le32(2) + "Go")) +
               Obj("XNVLabel", "Lbl", Prop("Caption", Text("Name:"))) +
               Obj("TNVEdit", "Name", Prop("Lines", "\x02\x03") + Prop("Optional", Bool(true)) +
                                          Prop("Text", Text("a%LF%b")) + Prop("OutputType", Text("xxownSectionyy"))) +
               Obj("TUnknown", "Other", Prop("Timer", Int(250))) +
               Obj("TNVCheckBox", "Check", Prop("Text", Text("Check me")) + Prop("Checked", Bool(true))) +
               Obj("TNVImage", "Pic", Prop("Width", Int(40)) + Prop("Clickable", Text("YES"))));
  // The three standard buttons exist before the stream is read. AbortBtn and ContinueBtn only set
  // up two of them, and the timer on the unknown class ends up with the form.
  ZRef<INVForm> f = Build(stream);
  EXPECT_EQ(f->GetName(), "Page");
  EXPECT_EQ(f->GetMessage(), "Header");
  EXPECT_EQ(f->GetActiveControl(), "Name");
  EXPECT_EQ(f->GetTimer(), 250);
  // Three standard buttons plus the label, the edit, the check box and the image; the unknown
  // class makes no item.
  ASSERT_EQ(f->ItemCount(), 7);
  EXPECT_EQ(f->CancelButton()->GetCaption(), "Stop");
  EXPECT_EQ(f->ContinueButton()->GetCaption(), "Go");
  // The stream does not mention this button, so it keeps its default caption.
  EXPECT_EQ(f->SkipButton()->GetCaption(), "Skip");
  EXPECT_EQ(f->FindLabel("Lbl")->GetCaption(), "Name:");
  ZRef<INVEdit> e = f->FindEdit("Name");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetLines(), 3);
  EXPECT_TRUE(e->GetOptional());
  // The mark %LF% in a text becomes a line break, carriage return included.
  EXPECT_EQ(e->GetText(), "a\r\nb");
  // The property was given as a text that merely contains "ownSection", and that is enough to
  // switch it on.
  EXPECT_TRUE(e->GetOutputType());
  EXPECT_TRUE(f->FindCheckBox("Check")->GetChecked());
  EXPECT_EQ(f->FindCheckBox("Check")->GetCaption(), "Check me");
  EXPECT_TRUE(f->FindImage("Pic")->GetClickable());
  // The typed searches look at the kind of the item too: "Check" exists but is a check box, so the
  // edit search finds nothing.
  EXPECT_FALSE(f->FindEdit("Check"));
  // An index outside the list gives an empty reference, both at the count itself and below zero.
  EXPECT_FALSE(f->GetItem(7));
  EXPECT_FALSE(f->GetItem(-1));
  EXPECT_TRUE(g_errors.empty());
  // A single-line edit takes no section of its own.
  ZRef<INVForm> g = Build(Form("", Obj("TNVEdit", "One", "")));
  // The setter takes the call but leaves the value false, since this edit has the default single
  // line.
  g->FindEdit("One")->SetOutputType(true);
  EXPECT_FALSE(g->FindEdit("One")->GetOutputType());

  struct Bad {
    std::string value;
    const char* message;
  } bad[] = {{"\x05" + std::string(10, '\0'), "Internal error: Invalid assistant resource ($5)."},
             {"\x0D", "Internal error: Invalid assistant resource ($d)."},
             {"\x12" + Le32(1) + "A", "Internal error: Invalid assistant resource ($12)."}};
  for (const Bad& b : bad) {
    g_errors.clear();
    // Reading stops at the bad value: the label before it and the edit it belongs to are kept, and
    // the label after it is never built.
    ZRef<INVForm> h = Build(Form("", Obj("TNVLabel", "Before", "") + Obj("TNVEdit", "E", Prop("Text", b.value)) +
                                        Obj("TNVLabel", "After", "")));
    // An ASSERT, because the next line reads the first entry and must not do so on an empty list.
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], b.message);
    EXPECT_TRUE(h->FindLabel("Before"));
    EXPECT_TRUE(h->FindEdit("E"));
    EXPECT_FALSE(h->FindLabel("After"));
  }
}

TEST_F(Assistant, BadStreamsStopWithWhatWasRead) {
  const std::string full = Form(Prop("Message", "\x0C" + Le32(5) + "Hello"),
                                Obj("TNVLabel", "L1", Prop("Caption", Text("one"))) +
                                    Obj("TNVEdit", "E1", Prop("Text", Text("two"))));
  // Each possible length short of the full stream is tried. The three standard buttons are there
  // however little was read, and the stream itself adds at most two items.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    std::string part = full.substr(0, cut);
    ZRef<INVForm> f = Build(part);
    EXPECT_GE(f->ItemCount(), 3);
    EXPECT_LE(f->ItemCount(), 5);
  }
  // A length that runs past the end.
  ZRef<INVForm> f = Build(Form(Prop("Message", "\x0C" + Le32(0x7FFFFFF0) + "Hi"), ""));
  // The length claims far more than the stream holds, so the message stays empty and nothing after
  // it is built.
  EXPECT_EQ(f->GetMessage(), "");
  EXPECT_EQ(f->ItemCount(), 3);
  // 10,000 nested objects: reading stops at the depth bound.
  std::string deep = "TPF0";
  // Each round opens an object and ends its properties but not its children, so the next one lies
  // inside it. The second loop supplies the 10,000 closing zeros.
  for (int i = 0; i < 10000; ++i) deep += Name("TNVLabel") + Name("L" + std::to_string(i)) + std::string(1, '\0');
  for (int i = 0; i < 10000; ++i) deep += std::string(1, '\0');
  ZRef<INVForm> d = Build(deep);
  // Some of the nested labels must have been read, yet far fewer than 10,000: the depth is
  // bounded, and this keeps the reading from using up the stack.
  EXPECT_GT(d->ItemCount(), 3);
  EXPECT_LT(d->ItemCount(), 100);
  // No signature: only the standard buttons.
  EXPECT_EQ(Build("TPF1" + full.substr(4))->ItemCount(), 3);
  // A stream that is cut off or badly formed is dropped silently; only an unknown value type
  // reports an error.
  EXPECT_TRUE(g_errors.empty());
  // Such a form still shows.
  ShowRun run([&] { return d->ShowModal(nullptr); });
  HWND w = run.Window();
  ASSERT_NE(w, nullptr) << "needs a display: run under Xvfb";
  PostMessageA(w, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run.Wait());
  // Closing the window counts as Cancel.
  EXPECT_EQ(run.Result(), kNVCancel);
}

TEST_F(Assistant, Geometry) {
  // The properties and children describe the page, and check measures it. The check runs on the
  // test thread while the form is open on its own.
  struct Case {
    const char* name;
    std::string props, children;
    std::function<void(INVForm*, HWND)> check;
  };
  const int cxCheck = GetSystemMetrics(SM_CXMENUCHECK), cyCheck = GetSystemMetrics(SM_CYMENUCHECK);
  auto top = [](HWND form, HWND c) { return int(ClientRectOf(form, c).top); };
  auto bottom = [](HWND form, HWND c) { return int(ClientRectOf(form, c).bottom); };
  std::vector<Case> cases = {
      {"narrow", "", Obj("TNVLabel", "L", Prop("Caption", Text("x"))),
       [](INVForm*, HWND w) {
         RECT r;
         GetClientRect(w, &r);
         // 315 is the client width of a page whose content needs no more.
         EXPECT_EQ(r.right, 315);
       }},
      {"min width", Prop("MinWidth", Int(500)), Obj("TNVLabel", "L", ""),
       [](INVForm*, HWND w) {
         RECT r;
         GetClientRect(w, &r);
         EXPECT_EQ(r.right, 500);
       }},
      {"prompt then edit", "",
       Obj("TNVLabel", "P", Prop("Caption", Text("Name:"))) + Obj("TNVEdit", "E", Prop("Optional", Bool(true))),
       [&](INVForm* f, HWND w) {
         // The edit window sits 2 in from its painted frame.
         EXPECT_EQ(top(w, Control(f, "E")) - 2 - bottom(w, Control(f, "P")), 4);
         RECT r = ClientRectOf(w, Control(f, "E"));
         // The edit leaves 23 on either side: 23 + 269 + 23 = 315.
         EXPECT_EQ(r.right - r.left, 315 - 46);
         EXPECT_EQ(r.left, 23);
       }},
      {"label then edit", "",
       Obj("TNVLabel", "P", Prop("Caption", Text("Name"))) + Obj("TNVEdit", "E", Prop("Optional", Bool(true))),
       [&](INVForm* f, HWND w) { EXPECT_EQ(top(w, Control(f, "E")) - 2 - bottom(w, Control(f, "P")), 12); }},
      {"two check boxes", "",
       Obj("TNVCheckBox", "A", Prop("Caption", Text("a"))) + Obj("TNVCheckBox", "B", Prop("Caption", Text("b"))),
       [&](INVForm* f, HWND w) {
         EXPECT_EQ(top(w, Control(f, "B")) - bottom(w, Control(f, "A")), 8);
         RECT r = ClientRectOf(w, Control(f, "A"));
         EXPECT_GE(r.bottom - r.top, cyCheck);
         // The width holds the check mark, a gap of 8 and at least something of the caption.
         EXPECT_GT(r.right - r.left, cxCheck + 8);
       }},
      {"two buttons", "",
       Obj("TNVButton", "A", Prop("Caption", Text("a"))) + Obj("TNVButton", "B", Prop("MinWidth", Int(120))),
       [&](INVForm* f, HWND w) {
         EXPECT_EQ(top(w, Control(f, "B")) - bottom(w, Control(f, "A")), 4);
         RECT a = ClientRectOf(w, Control(f, "A")), b = ClientRectOf(w, Control(f, "B"));
         // 70 is the least width of a button; the second one asks for 120 and gets it.
         EXPECT_EQ(a.right - a.left, 70);
         EXPECT_EQ(b.right - b.left, 120);
         char caption[16] = {};
         GetWindowTextA(Control(f, "B"), caption, sizeof caption);
         EXPECT_STREQ(caption, "B");  // an empty caption shows the name
       }},
      {"last item and standard buttons", "", Obj("TNVButton", "A", ""),
       [&](INVForm* f, HWND w) {
         RECT c;
         GetClientRect(w, &c);
         RECT next = ClientRectOf(w, Control(f, "ContinueBtn")), skip = ClientRectOf(w, Control(f, "SkipBtn")),
              cancel = ClientRectOf(w, Control(f, "CancelBtn"));
         // The strip below the last item is 32 + 33 = 65 high. The button is 32 high and ends 9
         // above the edge, so it begins 65 - 9 - 32 = 24 below the last item.
         EXPECT_EQ(c.bottom, bottom(w, Control(f, "A")) + 32 + 33);
         EXPECT_EQ(next.left, 8);
         EXPECT_EQ(next.bottom - next.top, 32);
         EXPECT_EQ(next.bottom, c.bottom - 9);
         EXPECT_EQ(skip.left, next.right + 8);
         EXPECT_EQ(cancel.right, c.right - 8);
         EXPECT_GE(next.right - next.left, 85);
       }},
      {"side by side", "",
       Obj("TNVButton", "SkipBtn", Prop("Visible", Text("no"))) +
           Obj("TNVButton", "ContinueBtn", Prop("NoOwnerDraw", Text("yes"))) +
           Obj("TNVButton", "CancelBtn", Prop("NoOwnerDraw", Text("yes"))),
       [&](INVForm* f, HWND w) {
         RECT c;
         GetClientRect(w, &c);
         RECT next = ClientRectOf(w, Control(f, "ContinueBtn")), cancel = ClientRectOf(w, Control(f, "CancelBtn"));
         EXPECT_EQ(cancel.right, c.right - 8);
         // Drawn by the system, Continue moves over to Cancel, where the owner-drawn one stands at
         // the left edge. These buttons are lower as well, 23 against 32.
         EXPECT_EQ(next.right, cancel.left - 8);
         EXPECT_EQ(next.bottom - next.top, 23);
         EXPECT_GE(next.right - next.left, 75);
         // A hidden button still has its window, so visibility is tested and not the handle.
         EXPECT_FALSE(IsWindowVisible(Control(f, "SkipBtn")));
       }},
      {"images", "",
       Obj("TNVImage", "Empty", Prop("Clickable", Bool(true)) + Prop("Border", Bool(true))) +
           Obj("TNVImage", "Big", Prop("File", Text("__big__"))),
       [&](INVForm* f, HWND w) {
         RECT c;
         GetClientRect(w, &c);
         ZRef<INVImage> empty = f->FindImage("Empty"), big = f->FindImage("Big");
         // An image without a picture counts as 32 by 32; being clickable with a border adds 8 in
         // each direction.
         EXPECT_EQ(empty->GetWidth(), 32 + 8);
         EXPECT_EQ(empty->GetHeight(), 32 + 8);
         EXPECT_EQ(big->GetWidth(), c.right - 42);
         // A picture that is too wide is scaled to the page width less 42 and keeps its ratio of 4
         // to 1. At a client width of 315 that gives 273 by 68.
         EXPECT_EQ(big->GetHeight(), (c.right - 42) / 4);
       }},
  };
  // A 2000 x 500 picture for the "Big" image.
  testsupport::TempFolder tmp;
  const std::string bigFile = tmp.path() + "big.bmp";
  {
    // The block releases the bitmap once the file is written; the folder object outside it has to
    // last until the last form has loaded the file.
    ZRef<TINVBitmap> b(TINVBitmap::Create(2000, 500));
    ASSERT_TRUE(b->SaveBmp(bigFile));
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string children = c.children;
    const std::string marker = Text("__big__");
    // The path is known only now, so the case carries a marker. The whole encoded value is
    // replaced, length byte included; changing just the characters would leave a wrong length and
    // break the stream.
    for (size_t at; (at = children.find(marker)) != std::string::npos;) children.replace(at, marker.size(), Text(bigFile));
    ZRef<INVForm> f = Build(Form(c.props, children));
    ShowRun run([&] { return f->ShowModal(nullptr); });
    HWND w = run.Window();
    ASSERT_NE(w, nullptr) << "needs a display: run under Xvfb";
    // The window is looked up first: the controls have their handles and places only while the
    // form is shown.
    c.check(f.get(), w);
    PostMessageA(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Wait());
  }
  // A form shown again is laid out as the first time.
  ZRef<INVForm> again = Build(Form("", Obj("TNVImage", "I", Prop("Width", Int(50)) + Prop("Clickable", Bool(true))) +
                                           Obj("TNVEdit", "E", Prop("Optional", Bool(true)))));
  // Index 0 holds the image width and index 1 the client height, one row per showing of the same
  // form object.
  int sizes[2][2] = {};
  for (auto& size : sizes) {
    ShowRun run([&] { return again->ShowModal(nullptr); });
    HWND w = run.Window();
    ASSERT_NE(w, nullptr);
    size[0] = again->FindImage("I")->GetWidth();
    RECT c;
    GetClientRect(w, &c);
    size[1] = c.bottom;
    PostMessageA(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Wait());
  }
  // A clickable image without a border grows by 6, from 50 to 56. If the second layout started
  // from the grown size, it would give 62.
  EXPECT_EQ(sizes[0][0], 56);
  EXPECT_EQ(sizes[1][0], 56);
  EXPECT_EQ(sizes[1][1], sizes[0][1]);
}

// A picture a host makes itself: one colour, drawn with a brush; it counts its scalings.
class SolidPicture : public TInterfacedObject, public virtual INVBitmap {
 public:
  SolidPicture(int width, int height, COLORREF colour) : width_(width), height_(height), colour_(colour) {}
  int GetWidth() override { return width_; }
  int GetHeight() override { return height_; }
  // Fills its area with one colour, so that a single pixel tells whether this picture was drawn
  // and how far it reaches.
  bool Draw(HDC dc, int x, int y) override {
    RECT r{x, y, x + width_, y + height_};
    HBRUSH brush = CreateSolidBrush(colour_);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    return true;
  }
  // This picture has no file form: the texts are empty and the saves report failure. The image has
  // to manage with Draw, Resize and the size.
  std::string AsBmpFile() override { return std::string(); }
  std::string AsPngFile(uint8_t) override { return std::string(); }
  bool SaveBmp(const std::string&) override { return false; }
  bool SavePng(const std::string&, uint8_t) override { return false; }
  ZRef<INVBitmap> Resize(int width, int height) override {
    ++resizes;
    // Fits the picture into the box and keeps its ratio; comparing the cross products in 64 bits
    // needs no division and cannot overflow. 240 x 80 into 60 x 40: 60 * 80 is not above 40 * 240,
    // so the width rules and the height becomes 20. 120 x 160 goes the other way and becomes 30 x
    // 40.
    if (int64_t(width) * height_ <= int64_t(height) * width_) height = height_ * width / width_;
    else width = width_ * height / height_;
    return ZRef<INVBitmap>(new SolidPicture(width, height, colour_));
  }
  // Shared by all instances, since each scaling makes a new object, and atomic because the scaling
  // may happen on the form's thread while the test reads the count.
  static std::atomic<int> resizes;

 private:
  int width_, height_;
  COLORREF colour_;
};
std::atomic<int> SolidPicture::resizes{0};

// Handed to the action handler through globals, because the handler is called with the form and
// the action only.
ZRef<INVBitmap> g_hostPicture;
uint8_t g_hostPictureAt = kNVFormCreated;

// A host's own picture given to an image before the form is shown and while it is: the
// image scales it with the picture's own operation when its size differs, and shows it.
TEST_F(Assistant, ImageShowsAPictureTheHostImplements) {
  // The handler hears each action of the form and acts on the one chosen by the case, so one
  // registration serves both moments.
  RegisterAssistantAction("probe.HostPicture", [](INVForm* form, uint8_t action, INVItem*, IZEUnknown*) {
    if (action == g_hostPictureAt) form->FindImage("Pic")->SetBitmap(g_hostPicture);
  });
  const COLORREF colour = RGB(0x20, 0xC0, 0x60);
  struct Case {
    const char* name;
    uint8_t at;
    int width, height;  // of the host's picture; the image asks for 60 x 40
    int shownWidth, shownHeight;
    int resizes;
  } cases[] = {
      {"before the show, the asked size", kNVFormCreated, 60, 40, 60, 40, 0},
      {"before the show, larger", kNVFormCreated, 240, 80, 60, 20, 1},
      {"while shown, the asked size", kNVFormShowing, 60, 40, 60, 40, 0},
      {"while shown, larger", kNVFormShowing, 120, 160, 30, 40, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the form is built, because the handler may already be called for its creation.
    g_hostPicture = ZRef<INVBitmap>(new SolidPicture(c.width, c.height, colour));
    g_hostPictureAt = c.at;
    SolidPicture::resizes = 0;
    // The action is named by an identifier value, type 7, and looked up among the registered ones.
    ZRef<INVForm> f = Build(Form(Prop("OnAction", "\x07" + Name("probe.HostPicture")),
                                 Obj("TNVImage", "Pic", Prop("Width", Int(60)) + Prop("Height", Int(40)))));
    ZRef<INVImage> image = f->FindImage("Pic");
    ShowRun run([&] { return f->ShowModal(nullptr); });
    HWND w = run.Window();
    ASSERT_NE(w, nullptr) << "needs a display: run under Xvfb";
    // The colours are read from the window itself, so nothing may cover it.
    ASSERT_TRUE(testsupport::WaitInFront(w));
    // The image has no window to measure; its laid-out rectangle in client coordinates comes from
    // the item object.
    const RECT b = dynamic_cast<INVItemEx*>(image.get())->GetObject()->bounds_;
    // Its colour over the size it was scaled to, the button face beyond.
    const POINT inside[] = {{b.left + 1, b.top + 1}, {b.left + c.shownWidth - 1, b.top + c.shownHeight - 1}};
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      // Painting happens on the other thread at a time of its own, so new captures are taken until
      // both corner points show the colour.
      ZRef<TINVBitmap> shot = Capture(w);
      for (const POINT& p : inside)
        if (Pixel(shot.get(), p.x, p.y) != colour) return false;
      return true;
    })) << "the host's picture is not shown";
    // Applies to the last case: the picture shrinks to 30 x 40 while the image keeps its 60 x 40,
    // so the far corner has to show the bare form.
    if (c.at == kNVFormShowing && (c.shownWidth < 60 || c.shownHeight < 40)) {  // the laid-out size stays
      ZRef<TINVBitmap> shot = Capture(w);
      EXPECT_EQ(Pixel(shot.get(), b.left + 59, b.top + 39), GetSysColor(COLOR_BTNFACE));
    }
    // A picture that already has the asked size must be used as it is, without a scaling.
    EXPECT_EQ(SolidPicture::resizes.load(), c.resizes);
    ASSERT_TRUE(image->GetBitmap());
    EXPECT_EQ(image->GetBitmap()->GetWidth(), c.shownWidth);
    EXPECT_EQ(image->GetBitmap()->GetHeight(), c.shownHeight);
    PostMessageA(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Wait());
  }
  // The global would otherwise keep the last picture alive, and the registration would outlast the
  // test.
  g_hostPicture = ZRef<INVBitmap>();
  UnregisterAssistantAction("probe.HostPicture");
}

// A quit message that reaches the form's loop ends the form and stays, with its exit
// code, for the thread's own loop.
TEST_F(Assistant, AQuitMessageEndsTheFormAndIsLeftForTheThread) {
  // Called on the thread that shows the form, so the quit message goes into the queue that the
  // modal loop reads.
  RegisterAssistantAction("probe.Quit", [](INVForm*, uint8_t action, INVItem*, IZEUnknown*) {
    if (action == kNVFormShowing) PostQuitMessage(23);
  });
  ZRef<INVForm> f = Build(Form(Prop("OnAction", "\x07" + Name("probe.Quit")), Obj("TNVLabel", "L", "")));
  std::atomic<int> quitCode{-1};
  {
    // The inner block ends with the join of the thread, so quitCode has its final value when it is
    // read below.
    ShowRun run([&] {
      const int result = f->ShowModal(nullptr);
      MSG m{};
      // The search is limited to WM_QUIT and takes it off the queue. If the form's loop had
      // swallowed the message, quitCode would stay at -1.
      if (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) quitCode = int(m.wParam);
      return result;
    });
    ASSERT_TRUE(run.Wait()) << "the form did not end";
  }
  EXPECT_EQ(quitCode.load(), 23);
  // The window has to be gone although nobody pressed a button.
  EXPECT_FALSE(f->GetHandle());
  UnregisterAssistantAction("probe.Quit");
}

TEST_F(Assistant, ResultsKeysAndScreenProbes) {
  const std::string stream = Form(Prop("Message", Text("Probe")),
                                  Obj("TNVLabel", "P", Prop("Caption", Text("Text:"))) + Obj("TNVEdit", "E", "") +
                                      Obj("TNVEdit", "M", Prop("Lines", Int(3)) + Prop("Optional", Bool(true))) +
                                      Obj("TNVCheckBox", "C", Prop("Caption", Text("check"))));
  // Continue 1, Skip 2; Cancel, Escape and the title-bar close 3.
  struct Way {
    const char* name;
    std::function<void(INVForm*, HWND)> act;
    int result;
  } ways[] = {
      {"continue", [](INVForm* f, HWND) { Keys({'X'}); Click(Control(f, "ContinueBtn")); }, 1},
      {"skip", [](INVForm* f, HWND) { Click(Control(f, "SkipBtn")); }, 2},
      {"cancel", [](INVForm* f, HWND) { Click(Control(f, "CancelBtn")); }, 3},
      {"escape", [](INVForm*, HWND) { Keys({VK_ESCAPE}); }, 3},
      {"close", [](INVForm*, HWND w) { PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }, 3},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ZRef<INVForm> f = Build(stream);
    ShowRun run([&] { return f->ShowModal(nullptr); });
    HWND w = run.Window();
    ASSERT_NE(w, nullptr) << "needs a display: run under Xvfb";
    // The keys go to whichever window is in front, so the form has to be that window before the
    // first one is sent.
    ASSERT_TRUE(testsupport::WaitInFront(w));
    way.act(f.get(), w);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.Result(), way.result);
    // The modal result stays readable on the form after the call has returned, with the same
    // value.
    EXPECT_EQ(f->GetModalResult(), way.result);
  }
  // Escape does nothing while Cancel is disabled; Next waits for the required edit; Return
  // moves on from a one-line edit and breaks the line in a multi-line one; Tab wraps.
  ZRef<INVForm> f = Build(stream);
  f->CancelButton()->SetEnabled(false);
  f->SetActiveControl("E");
  ShowRun run([&] { return f->ShowModal(nullptr); });
  HWND w = run.Window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(testsupport::WaitInFront(w));
  Keys({VK_ESCAPE});
  // With Cancel disabled, Escape must not close the form.
  EXPECT_TRUE(IsWindow(w));
  HWND next = Control(f.get(), "ContinueBtn"), edit = Control(f.get(), "E"), memo = Control(f.get(), "M");
  // E is still empty and not optional, so Continue cannot be used yet.
  EXPECT_FALSE(IsWindowEnabled(next));
  const RECT er = ClientRectOf(w, edit);
  RECT c;
  GetClientRect(w, &c);
  const RECT cr = ClientRectOf(w, Control(f.get(), "C"));
  // Covers only the check mark at the left of the check box, not its caption, whose text would
  // have the same colour.
  RECT box{cr.left, cr.top, cr.left + GetSystemMetrics(SM_CXMENUCHECK), cr.bottom};
  // The focused edit's sunken frame just outside its painted margin, the page mark of page
  // 1 of 1, and no check glyph while unchecked.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    // The edit's window lies 2 inside its painted frame, so the point 3 to the left of it falls on
    // the frame line.
    ZRef<TINVBitmap> shot = Capture(w);
    return Pixel(shot.get(), er.left - 3, (er.top + er.bottom) / 2) == GetSysColor(COLOR_BTNSHADOW) &&
           Pixel(shot.get(), c.right - 29 + 1, 3) == GetSysColor(COLOR_BTNSHADOW) &&
           Pixel(shot.get(), c.right - 29 + 3, 5) == GetSysColor(COLOR_WINDOW) &&
           !AnyPixel(shot.get(), box, GetSysColor(COLOR_WINDOWTEXT));
  }));
  Keys({'A'});
  EXPECT_TRUE(testsupport::WaitUntil([&] { return IsWindowEnabled(next) != FALSE; }));
  Keys({VK_RETURN});  // on to the memo
  // Sent without Shift, the keys give small letters, hence the "b" and "c" expected below.
  Keys({'B', VK_RETURN});
  Keys({'C'});
  std::string memoText;
  // The text is read from the window until it has the expected form, and the last one seen is
  // printed if it never does.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    char text[64] = {};
    GetWindowTextA(memo, text, sizeof text);
    memoText = text;
    return memoText == "b\r\nc";
  })) << memoText;
  // Set from the test thread while the form is shown; the mark has to appear without any further
  // input.
  f->FindCheckBox("C")->SetChecked(true);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    ZRef<TINVBitmap> shot = Capture(w);
    return AnyPixel(shot.get(), box, GetSysColor(COLOR_WINDOWTEXT));
  }));
  Keys({VK_TAB});  // memo -> check box
  Keys({VK_TAB});  // check box -> wraps to Continue
  // Continue has the focus: its dotted frame in its own colour.
  const RECT nr = ClientRectOf(w, next);
  // A strip one pixel high, 3 inside the button. The frame is dotted, so one matching pixel
  // anywhere along it is enough.
  RECT frameLine{nr.left + 3, nr.top + 3, nr.right - 3, nr.top + 4};
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    ZRef<TINVBitmap> shot = Capture(w);
    return AnyPixel(shot.get(), frameLine, RGB(0x80, 0xA0, 0x80));
  }));
  // Return on the focused Continue button presses it, so the form ends with 1.
  Keys({VK_RETURN});
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.Result(), 1);
  EXPECT_EQ(f->FindEdit("E")->GetText(), "a");
}

TEST_F(Assistant, SkipDuringShowingAndCancelledAssistants) {
  // Static, because a lambda can use such a variable without capturing it; set to 0 by hand so
  // that a repeated run counts from the start.
  static std::atomic<int> shown{0};
  shown = 0;
  RegisterAssistantAction("probe.SkipAtShow", [](INVForm* form, uint8_t action, INVItem*, IZEUnknown*) {
    if (action == kNVFormShowing) form->Skip();
  });
  RegisterAssistantAction("probe.Count", [](INVForm*, uint8_t action, INVItem*, IZEUnknown*) {
    if (action == kNVFormShowing) ++shown;
  });
  // Written with a capital P and registered without one: action names are found regardless of
  // case.
  ZRef<INVForm> skipped = Build(Form(Prop("OnAction", "\x07" + Name("Probe.SkipAtShow")), ""));
  EXPECT_TRUE(skipped->GetOnAction() != nullptr);
  // Can run on the test thread itself, since the handler ends the form during its own showing and
  // nobody has to close it.
  EXPECT_EQ(skipped->ShowModal(nullptr), kNVSkip);
  EXPECT_EQ(skipped->GetHandle(), nullptr);
  // An action name that nobody registered leaves the form without a handler and does not stop it
  // from being built.
  EXPECT_EQ(Build(Form(Prop("OnAction", "\x07" + Name("probe.Missing")), ""))->GetOnAction(), nullptr);

  ZRef<INVAssistant> a;
  const std::string page = Form(Prop("OnAction", "\x07" + Name("probe.Count")), "");
  CreateAssistant("Three pages", {page, page, page}, &a, ZRef<IZEUnknown>());
  ShowRun run([&] { return int(a->ShowModal(nullptr)); });
  HWND w = run.Window();
  ASSERT_NE(w, nullptr);
  // Presses Continue by the message its button would send; the standard Continue button has the
  // number 100.
  PostMessageA(w, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(Control(a->GetForm(0).get(), "ContinueBtn")));
  // The next page has a window of its own, so its handle differs from the first.
  testsupport::WaitUntil([&] { return run.Window(0) != w; });
  HWND second = run.Window();
  ASSERT_NE(second, nullptr);
  PostMessageA(second, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.Result(), kNVCancel);
  // Cancelling the second page ends the assistant. The third is never shown and keeps its modal
  // result of 0.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(a->GetForm(2)->GetModalResult(), 0);
  UnregisterAssistantAction("probe.SkipAtShow");
  UnregisterAssistantAction("probe.Count");
}

// ---------------------------------------------------------------------------------------

std::string RegText(const char* value) {
  char buf[256] = {};
  DWORD size = sizeof buf;
  if (RegGetValueA(HKEY_CURRENT_USER, kContactFormKey, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<none>";
  return buf;
}

ExceptInfoPtr Info(const std::string& message) {
  auto info = std::make_shared<ExceptInfo>();
  info->object = info.get();
  info->classChain = {"EAssistTest", "Exception"};
  info->message = message;
  return info;
}

ZRef<IZEException> MakeException() {
  ZRef<IZEException> e = NewException(0, Info("assistant test"), 0, true, GetCurrentThreadId(), 0, 0, nullptr,
                                      GetModuleSettings(GetModuleHandleA(nullptr)), 0, 0, 0, nullptr, false);
  // The report text is set by hand so that the object already has one when the pages and handlers
  // ask for it.
  e->SetBugReport("date/time : 2026-12-12\r\n");
  e->SetPlWaitBox(false);
  return e;
}

TEST_F(Assistant, ContactPage) {
  // Values remembered by an earlier run would fill in the page and upset the first checks.
  RegDeleteKeyA(HKEY_CURRENT_USER, kContactFormKey);
  struct Case {
    const char* name;
    std::string user, email;
    bool remember;
    std::string mailFrom;
  } cases[] = {
      {"remembered", "Ann", "ann@x.test", true, "Ann <ann@x.test>"},
      {"no name", "", "bob@x.test", false, "keep@x.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZRef<IZEException> e = MakeException();
    // A sender that must survive when the user gives no name; in the other case it is replaced by
    // name and address together.
    e->SetMailFrom("keep@x.test");
    ZRef<INVAssistant> a;
    // The page comes from the resources of the test program, and the exception is passed as the
    // context its handler works on.
    LoadAssistantForms(GetModuleHandleA(nullptr), "Contact", {"ContactForm"}, &a, ZRef<IZEUnknown>(e.get()));
    ZRef<INVForm> f = a->GetForm(0);
    ASSERT_EQ(f->GetName(), "ContactForm");
    ASSERT_TRUE(f->FindEdit("EmailEdit"));
    ShowRun run([&] { return int(a->ShowModal(nullptr)); });
    HWND w = run.Window();
    ASSERT_NE(w, nullptr);
    f->FindEdit("NameEdit")->SetText(c.user);
    f->FindEdit("EmailEdit")->SetText("not an address");
    // The form's thread has to work through the change before the state of its buttons means
    // anything.
    ASSERT_TRUE(testsupport::WaitSettled(w));
    EXPECT_FALSE(f->FindEdit("EmailEdit")->GetValid());
    // One invalid field is enough to block Continue, even an edit that is not the one in focus.
    EXPECT_FALSE(IsWindowEnabled(Control(f.get(), "ContinueBtn")));
    // The refused address is written in dark red.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      ZRef<TINVBitmap> shot = Capture(w);
      return AnyPixel(shot.get(), ClientRectOf(w, Control(f.get(), "EmailEdit")), RGB(0x80, 0, 0));
    }));
    f->FindEdit("EmailEdit")->SetText(c.email);
    f->FindCheckBox("MemCheck")->SetChecked(c.remember);
    ASSERT_TRUE(testsupport::WaitSettled(w));
    EXPECT_TRUE(IsWindowEnabled(Control(f.get(), "ContinueBtn")));
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(Control(f.get(), "ContinueBtn")));
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.Result(), 1);
    EXPECT_EQ(e->MailFrom(), c.mailFrom);
    EXPECT_EQ(RegText("RememberName"), c.remember ? c.user : "<none>");
    EXPECT_EQ(RegText("RememberEmail"), c.remember ? c.email : "<none>");
    if (c.remember) {
      // The next contact page starts with the remembered values.
      ZRef<INVAssistant> again;
      LoadAssistantForms(GetModuleHandleA(nullptr), "Contact", {"ContactForm"}, &again, ZRef<IZEUnknown>());
      EXPECT_EQ(again->GetForm(0)->FindEdit("NameEdit")->GetText(), c.user);
      EXPECT_EQ(again->GetForm(0)->FindEdit("EmailEdit")->GetText(), c.email);
      EXPECT_TRUE(again->GetForm(0)->FindCheckBox("MemCheck")->GetChecked());
      // With the fields already filled in, the page starts on the button instead of an edit.
      EXPECT_EQ(again->GetForm(0)->GetActiveControl(), "ContinueBtn");
    }
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, kContactFormKey);
}

TEST_F(Assistant, EmailCheckNeverPassesABadList) {
  // The list is split at semicolons, and one bad entry spoils all of it. An empty text counts as
  // valid; whether a field may stay empty is another question, decided by the edit.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"ann@x.test", true}, {"ann@x.test; bob@y.test", true}, {"ann@x.test;bad", false},
               {"ann x@x.test", false}, {"", true}};
  for (const Case& c : cases) EXPECT_EQ(EmailInputValid(c.text), c.valid) << c.text;
  // A checker that throws must count as a refusal, and the exception must not reach the caller.
  // TearDown removes this checker again.
  SetEmailListValidator([](const std::string&) -> bool { throw std::runtime_error("checker failed"); });
  EXPECT_FALSE(EmailInputValid("ann@x.test"));
}

// A key of HKEY_CLASSES_ROOT set for the test and put back after it.
class ClassesValue {
 public:
  ClassesValue(const std::string& key, const std::string& value) : key_(key) {
    char buf[512] = {};
    DWORD size = sizeof buf;
    // Remembers whether the key had a text value before, since a key that had none is deleted
    // afterwards and not set to an empty text.
    had_ = RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS;
    old_ = buf;
    Set(value);
  }
  ~ClassesValue() {
    // Runs also when the test stops at a failed ASSERT, so the machine gets its own file
    // association back.
    if (had_) Set(old_);
    else RegDeleteKeyA(HKEY_CLASSES_ROOT, key_.c_str());
  }
  void Set(const std::string& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) ==
        ERROR_SUCCESS) {
      // The size of a registry text includes its closing zero, hence the + 1.
      RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
      RegCloseKey(k);
    }
  }

 private:
  std::string key_, old_;
  bool had_ = false;
};

// Whether the file's last write is dated later than now.
bool DatedAhead(const std::string& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A file that is missing or cannot be read counts as not dated ahead, so a caller can simply ask
  // again.
  if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return CompareFileTime(&data.ftLastWriteTime, &now) > 0;
}

// How many processes of the program run now.
size_t Running(const char* exe) {
  size_t count = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 pe{};
  // Process32First fails unless the size of the structure has been filled in.
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe))
    if (lstrcmpiA(pe.szExeFile, exe) == 0) ++count;
  CloseHandle(snap);
  return count;
}

TEST_F(Assistant, ScreenshotPageEditsThePictureInTheRegisteredEditor) {
  // Leads the edit command for .bmp files to the recorder program. Both keys are put back when the
  // test ends, the command first and then the file type.
  ClassesValue ext(".bmp", "zelTestPicture");
  ClassesValue verb("zelTestPicture\\shell\\edit\\command",
                    "\"" + testsupport::ProgramFolder() + "bmp_recorder.exe\" \"%1\"");
  // A manual-reset event that starts unset. It is set only near the end, because the second click
  // below needs the editor to be still running.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "zelTestRecorderRelease");
  ZRef<IZEException> e = MakeException();
  ZRef<TINVBitmap> picture(TINVBitmap::Create(64, 48));
  // All white, so that the red expected later cannot have been there from the start.
  memset(picture->Bits(), 0xFF, 64 * 48 * 4);
  e->SetScreenShot(ZRef<INVBitmap>(picture.get()));
  e->SetAppendScreenShot(true);
  const std::string file = TempReportFolder() + "screenShot.bmp";
  // Start marks left by an earlier run would be counted as starts of this one.
  DeleteFileA((file + ".starts").c_str());
  ZRef<INVAssistant> a;
  LoadAssistantForms(GetModuleHandleA(nullptr), "Shot", {"ScrShotForm"}, &a, ZRef<IZEUnknown>(e.get()));
  ZRef<INVForm> f = a->GetForm(0);
  ZRef<INVImage> image = f->FindImage("ScrShotImg");
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->GetBitmap());
  // The box reflects the setting made on the exception above.
  EXPECT_TRUE(f->FindCheckBox("AttachCheck")->GetChecked());
  ShowRun run([&] { return int(a->ShowModal(nullptr)); });
  HWND w = run.Window();
  ASSERT_NE(w, nullptr);
  // The image is painted on the form and has no window of its own, so the click goes to the form
  // with the image's middle in client coordinates.
  auto clickImage = [&] {
    const RECT b = dynamic_cast<INVItemEx*>(image.get())->GetObject()->bounds_;
    const LPARAM at = MAKELPARAM((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(w, WM_LBUTTONUP, 0, at);
  };
  // The recorder's file grows with each start, so its size in bytes is the number of starts.
  auto starts = [&] { return testsupport::ReadFileBytes(file + ".starts").size(); };
  clickImage();
  testsupport::WaitUntil([&] { return starts() >= 1; });
  ASSERT_EQ(starts(), 1u) << "the editor did not start";
  // The editor has painted and dated the picture (ten seconds ahead) once it lets go of it.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return DatedAhead(file); }));
  clickImage();  // the editor still runs: no second copy
  // The click is taken once the form has settled; a second copy started by it would run by
  // then, and it notes its start before anything else.
  ASSERT_TRUE(testsupport::WaitSettled(w));
  // Counts the processes once, after the click has been handled. The wait that follows then gives
  // a second copy, if there were one, the time to note its start.
  const size_t running = Running("bmp_recorder.exe");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return starts() >= running; }));
  EXPECT_EQ(starts(), 1u);
  // Any other item's event takes the edited picture back.
  PostMessageA(w, WM_COMMAND, MAKEWPARAM(100 + 5, BN_CLICKED), LPARAM(Control(f.get(), "AttachCheck")));
  // The exception holds the original until the edited file has been read back, so a changed
  // pointer marks the moment.
  testsupport::WaitUntil([&] { return e->ScreenShot().get() != static_cast<INVBitmap*>(picture.get()); });
  auto* edited = dynamic_cast<TINVBitmap*>(e->ScreenShot().get());
  ASSERT_NE(edited, picture.get());
  ASSERT_NE(edited, nullptr);
  // The bytes lie in the order blue, green, red, so 0, 0, 255 is pure red where the picture had
  // been white.
  EXPECT_EQ(edited->Bits()[2], 255);
  EXPECT_EQ(edited->Bits()[1], 0);
  EXPECT_EQ(edited->Bits()[0], 0);
  SetEvent(release);
  PostMessageA(w, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(Control(f.get(), "ContinueBtn")));
  ASSERT_TRUE(run.Wait());
  // The temporary picture must be removed when the page is done.
  EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(e->AppendScreenShot());  // the check box was clicked off
  DeleteFileA((file + ".starts").c_str());
  CloseHandle(release);
}

std::atomic<int> g_actionCalls{0};
// Leaves the handled flag untouched, so the count alone shows how often the action came by.
void CountAction(IZEException*, bool&) { ++g_actionCalls; }

// The send action's assistant, as the exception box fires it.
TEST_F(Assistant, SendAssistantThroughTheHandlerRegistry) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"ok", true}, {"cancel", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZRef<IZEException> e = MakeException();
    // Matches the entry written as "tell" in the second assistant, so the name is compared without
    // regard to case.
    e->SetSendAssis("Tell");
    e->SetSettingText("Assistant1", "Other|Other|FreeTextForm");
    // The entry is split at the bars: the name to look it up by, the title of the windows, and
    // then one form name for each page.
    e->SetSettingText("Assistant2", "tell|Tell us|FreeTextForm|ContactForm");
    // A handler of the send action that leaves it unhandled: it runs for the action and,
    // after an OK, for its follow-up.
    g_actionCalls = 0;
    ASSERT_TRUE(RegisterExceptionHandler(kHandlerGroupAction, CountAction, 0, e->Phase()));
    bool handled = false;
    // The owner stands for the exception box, on the thread that shows it.
    ShowRun run([&] {
      // Made on the showing thread and topmost, like the box it stands for, so that the check
      // afterwards can tell whether it is still topmost.
      HWND owner = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
      FireExceptionHandlers(owner, kHandlerGroupAction, kActionSend, handled, e.get());
      const bool stillTopmost = (GetWindowLongA(owner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
      DestroyWindow(owner);
      return stillTopmost ? 1 : 0;
    });
    HWND w = run.Window();
    ASSERT_NE(w, nullptr);
    char title[64] = {};
    // All pages carry the assistant's title, so it proves that the second entry was chosen.
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "Tell us");
    // The free-text page first.
    HWND memo = FindWindowExA(w, nullptr, "Edit", nullptr);
    ASSERT_NE(memo, nullptr);
    SetWindowTextA(memo, "I clicked save");
    if (!c.ok) {
      PostMessageA(w, WM_CLOSE, 0, 0);
    } else {
      HWND next = GetDlgItem(w, 100);
      PostMessageA(w, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(next));
      HWND contact = nullptr;
      testsupport::WaitUntil([&] {
        // Asked for without waiting; between two pages there may be no window at all, so both
        // conditions are needed.
        contact = run.Window(0);
        return contact && contact != w;
      });
      ASSERT_NE(contact, nullptr);
      // Control numbers are 100 plus the item's index, with the three standard buttons first; 104
      // and 106 are the name and the address edits.
      HWND name = GetDlgItem(contact, 104);
      HWND email = GetDlgItem(contact, 106);
      ASSERT_NE(name, nullptr);
      ASSERT_NE(email, nullptr);
      SetWindowTextA(name, "Ann");
      SetWindowTextA(email, "ann@x.test");
      // The address is checked as it changes, and Continue is usable only once the form has worked
      // that through.
      ASSERT_TRUE(testsupport::WaitSettled(contact));
      PostMessageA(contact, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(GetDlgItem(contact, 100)));
    }
    ASSERT_TRUE(run.Wait());
    UnregisterExceptionHandler(kHandlerGroupAction, CountAction);
    EXPECT_EQ(run.Result(), 1);
    // A cancelled assistant marks the action as handled, so nothing further is done for it; after
    // an OK the flag stays false and the action goes on.
    EXPECT_EQ(handled, !c.ok);
    // Two calls after an OK, one for the action and one for its follow-up; after a cancel the
    // follow-up does not come.
    EXPECT_EQ(g_actionCalls, c.ok ? 2 : 1);
    ZRef<IZEFields> sections = e->BugReportSections();
    ZRef<IZEFields> header = e->BugReportHeader();
    if (c.ok) {
      EXPECT_EQ(sections->Value("user description"), "I clicked save");
      EXPECT_EQ(header->Value("NameEdit"), "Ann");
      EXPECT_EQ(header->Value("EmailEdit"), "ann@x.test");
      // The unticked box is reported as "no" and not left out.
      EXPECT_EQ(header->Value("MemCheck"), "no");
      EXPECT_EQ(e->MailFrom(), "Ann <ann@x.test>");
    } else {
      // Nothing typed before the cancel may reach the report, although the memo had text in it.
      EXPECT_EQ(sections->IndexOf("user description"), -1);
      EXPECT_EQ(header->IndexOf("NameEdit"), -1);
    }
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, kContactFormKey);
}

// Show setting 1: the exception's named assistant instead of the box.
TEST_F(Assistant, ShowSettingOneRunsTheNamedAssistant) {
  // The whole set of routines is copied and only one entry changed, so the others go on working;
  // both sets are put back at the end.
  ExceptionBoxRoutines saved = GetExceptionBoxRoutines();
  ExceptionBoxRoutines routines = saved;
  routines.beep = [](UINT) {};
  SetExceptionBoxRoutines(routines);
  const CentralRoutines savedCentral = GetCentralRoutines();
  CentralRoutines central = savedCentral;
  // The test program runs in a console, where the report might take another way than a window.
  central.isConsoleProgram = [] { return false; };
  SetCentralRoutines(central);
  ZRef<IZEException> e = MakeException();
  e->SetSettingText("Assistant1", "Desc|Describe it|FreeTextForm");
  e->SetShowSetting(1);
  e->SetAssistant("desc");
  ShowRun run([&] {
    ShowBugReport(e.get());
    return 0;
  });
  HWND w = run.Window();
  ASSERT_NE(w, nullptr);
  char title[64] = {};
  GetWindowTextA(w, title, sizeof title);
  // The title belongs to the assistant, which shows that it came up in place of the exception box.
  EXPECT_STREQ(title, "Describe it");
  HWND memo = FindWindowExA(w, nullptr, "Edit", nullptr);
  ASSERT_NE(memo, nullptr);
  SetWindowTextA(memo, "opened a file");
  PostMessageA(w, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(GetDlgItem(w, 100)));
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(e->BugReportSections()->Value("user description"), "opened a file");
  // The entries are kept with the settings for the next assistant.
  EXPECT_EQ(e->SavedAssistantValues()->Value("FreeTextEdit"), "opened a file");
  // A new assistant built from the same exception takes the saved answers into its fields before
  // it is shown.
  ZRef<INVAssistant> next = AssistantByName(e.get(), "Desc");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetForm(0)->FindEdit("FreeTextEdit")->GetText(), "opened a file");
  SetExceptionBoxRoutines(saved);
  SetCentralRoutines(savedCentral);
}

// A page answered once is not asked again: built anew from the saved answers, a page whose
// every edit and check box got its answer back is skipped, and one with an answer missing
// (or none at all) is shown and waits for the user.
TEST_F(Assistant, AnsweredPagesAreSkippedNextTime) {
  RegDeleteKeyA(HKEY_CURRENT_USER, kContactFormKey);
  // Declared outside the block so that the answers outlive the exception they were given to.
  ZRef<IZEFields> answers;
  {
    ZRef<IZEException> e = MakeException();
    e->SetSettingText("Assistant1", "Again|Tell us again|FreeTextForm|ContactForm");
    ZRef<INVAssistant> first = AssistantByName(e.get(), "again");
    ASSERT_TRUE(first);
    ShowRun run([&] {
      const uint8_t result = first->ShowModal(nullptr);
      // Saved on the showing thread before the callable returns, so the answers are complete once
      // Wait has succeeded.
      SaveAssistantValues(e.get(), first.get());
      return int(result);
    });
    HWND w = run.Window();
    ASSERT_NE(w, nullptr);
    ZRef<INVForm> freeText = first->GetForm(0), contact = first->GetForm(1);
    // An ASSERT, since the lines that follow type into the controls of this page.
    ASSERT_EQ(w, freeText->GetHandle());
    SetWindowTextA(Control(freeText.get(), "FreeTextEdit"), "clicked save");
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(Control(freeText.get(), "ContinueBtn")));
    HWND page = nullptr;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      page = run.Window(0);
      return page && page != w;
    }));
    ASSERT_EQ(page, contact->GetHandle());
    SetWindowTextA(Control(contact.get(), "NameEdit"), "Ann");
    SetWindowTextA(Control(contact.get(), "EmailEdit"), "ann@x.test");
    ASSERT_TRUE(testsupport::WaitSettled(page));
    ASSERT_TRUE(IsWindowEnabled(Control(contact.get(), "ContinueBtn")));
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), LPARAM(Control(contact.get(), "ContinueBtn")));
    ASSERT_TRUE(run.Wait());
    ASSERT_EQ(run.Result(), kNVContinue);
    // A copy, so that the list no longer depends on the exception.
    answers = e->SavedAssistantValues()->Copy();
  }
  ASSERT_EQ(answers->Value("FreeTextEdit"), "clicked save");
  ASSERT_EQ(answers->Value("NameEdit"), "Ann");
  // An unticked box is stored as "-". It has an answer that way, and can be told from a box whose
  // answer is missing.
  ASSERT_EQ(answers->Value("MemCheck"), "-");

  // Page 1 has the name, the address and the check box. Dropping any one answer of it brings that
  // page up, while page 0 with its single edit is still skipped.
  struct Case {
    const char* name;
    std::vector<std::string> dropped;  // answers taken out of the saved list
    int shownPage;                     // the page shown first; -1: none
  } cases[] = {
      {"every page answered", {}, -1},
      {"a check box not answered", {"MemCheck"}, 1},
      {"an edit not answered", {"EmailEdit"}, 1},
      {"no answer at all", {"FreeTextEdit", "NameEdit", "EmailEdit", "MemCheck"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZRef<IZEException> e = MakeException();
    e->SetSettingText("Assistant1", "Again|Tell us again|FreeTextForm|ContactForm");
    ZRef<IZEFields> saved = e->SavedAssistantValues();
    // Filled entry by entry into the list of a new exception, which stands for the next time the
    // same program fails.
    for (int i = 0; i < answers->Count(); ++i) saved->SetValue(answers->Name(i), answers->ValueAt(i));
    for (const std::string& name : c.dropped) saved->Delete(name);
    // An answer that fits no field of these pages must neither disturb them nor count as one of
    // theirs.
    saved->SetValue("OtherEdit", "of another assistant");
    ZRef<INVAssistant> a = AssistantByName(e.get(), "Again");
    ASSERT_TRUE(a);
    // What came back is filled in either way.
    const bool nameBack = saved->IndexOf("NameEdit") >= 0;
    // Checked before the form is shown: the fields are filled when the assistant is built, also on
    // a page that will be shown again.
    EXPECT_EQ(a->GetForm(1)->FindEdit("NameEdit")->GetText(), nameBack ? "Ann" : "");
    ShowRun run([&] { return int(a->ShowModal(nullptr)); });
    if (c.shownPage < 0) {
      // Nothing is shown: the assistant ends at once, as continued.
      ASSERT_TRUE(run.Wait()) << "a fully answered page waits for the user";
      EXPECT_EQ(run.Result(), kNVContinue);
      // The single pages end as skipped, though the assistant as a whole reports Continue.
      for (int f = 0; f < a->FormCount(); ++f) EXPECT_EQ(a->GetForm(f)->GetModalResult(), kNVSkip) << f;
      EXPECT_EQ(a->GetForm(0)->FindEdit("FreeTextEdit")->GetText(), "clicked save");
      EXPECT_EQ(a->GetForm(1)->FindEdit("EmailEdit")->GetText(), "ann@x.test");
      // The answers that came back reach the report as if given now: the fields, the sender.
      ApplyAssistantResults(a.get(), e.get());
      EXPECT_EQ(e->MailFrom(), "Ann <ann@x.test>");
      std::string fields;
      ZRef<IZEFields> header = e->BugReportHeader(), sections = e->BugReportSections();
      for (const ZRef<IZEFields>& list : {header, sections})
        for (int i = 0; list && i < list->Count(); ++i) fields += list->ValueAt(i) + "|";
      EXPECT_NE(std::string::npos, fields.find("clicked save|")) << fields;
      EXPECT_NE(std::string::npos, fields.find("Ann|")) << fields;
      continue;
    }
    HWND w = run.Window();
    ASSERT_NE(w, nullptr) << "no page shown";
    ZRef<INVForm> shown = a->GetForm(c.shownPage);
    EXPECT_EQ(w, shown->GetHandle());
    // The pages ahead of the one shown were fully answered and passed over without a window.
    for (int f = 0; f < c.shownPage; ++f) EXPECT_EQ(a->GetForm(f)->GetModalResult(), kNVSkip) << f;
    ASSERT_TRUE(testsupport::WaitSettled(w));
    EXPECT_TRUE(IsWindowVisible(w));
    // A wait of 0 just asks whether the form has ended; by now it has settled, so a page that
    // skips itself late would have been noticed.
    EXPECT_FALSE(run.Wait(0)) << "the page did not wait";
    PostMessageA(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.Result(), kNVCancel);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, kContactFormKey);
}

// A module that carries settings carries the reporter's pages: its "Assistant1" names them.
TEST_F(Assistant, ModulesWithSettingsCarryThePages) {
  HMODULE m = LoadLibraryA((testsupport::ProgramFolder() + "zelfix_passive.dll").c_str());
  ASSERT_NE(m, nullptr);
  {
    // The inner block drops the references to the settings, the pages and the forms before
    // FreeLibrary takes the module away.
    ZRef<IZEModuleSettings> settings = GetModuleSettings(m);
    ASSERT_TRUE(settings->Found());
    ZRef<INVAssistant> a = AssistantByName(settings.get(), "sendassistant");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetTitle(), "Send the report");
    // The page for the picture is part of the assistant only if the settings ask for a screenshot,
    // so the expected number of pages follows the module.
    const bool screenShot = settings->ScrShotDepth() > 0;
    ASSERT_EQ(a->FormCount(), screenShot ? 3 : 2);
    // "SendForm" is no resource of the module: the page has its three buttons only.
    EXPECT_EQ(a->GetForm(0)->ItemCount(), 3);
    EXPECT_EQ(a->GetForm(0)->GetName(), "");
    ZRef<INVForm> contact = a->FindForm("contactform");
    ASSERT_TRUE(contact);
    EXPECT_TRUE(contact->FindEdit("EmailEdit"));
    // The page's stream names its handler, and the name must have been resolved to this very
    // function.
    EXPECT_EQ(contact->GetOnAction(), &ContactFormHandler);
    if (screenShot) {
      EXPECT_EQ(a->FindForm("ScrShotForm")->GetOnAction(), &ScreenShotFormHandler);
    }
    // An unknown name gives an empty reference and no error.
    EXPECT_FALSE(AssistantByName(settings.get(), "NoSuchAssistant"));
  }
  FreeLibrary(m);
}

}  // namespace
