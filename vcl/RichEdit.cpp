/*
 * Drives the system's rich-edit window by messages: each getter asks the window and each setter
 * sends it a masked format record, so the formats have no copy on this side. Whole content travels
 * through StreamIn and StreamOut, whose callbacks work on a StreamBuffer on the caller's stack;
 * the line list loads and saves through the same pair. When a window is taken down to be made
 * again, DestroyWnd keeps its content as RTF and CreateWnd streams it into the next one. The
 * library slot has to be filled before a window is created, because the window class name is
 * chosen from it. Notifications come back through WndProc, which hands them to virtual steps that
 * run the event handlers.
 */
#include "RichEdit.h"

#include <richole.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "Forms.h"
#include "Streams.h"
#include "SysUtils.h"

#if defined(__i386__)
// The 32-bit layouts the rich-edit window and its OLE side exchange with us.
static_assert(sizeof(CHARFORMATA) == 60, "CHARFORMAT");
// The window tells the versions of a format record apart by cbSize, so a build with other packing
// has to stop here instead of handing over a record that would be misread.
static_assert(sizeof(CHARFORMAT2A) == 84, "CHARFORMAT2A");
static_assert(sizeof(PARAFORMAT) == 156, "PARAFORMAT");
static_assert(sizeof(PARAFORMAT2) == 188, "PARAFORMAT2");
static_assert(sizeof(REOBJECT) == 56, "REOBJECT");
#if __has_include(<oledlg.h>)
#include <oledlg.h>
static_assert(sizeof(OLEUIINSERTOBJECTA) == 112, "OLEUIINSERTOBJECT");
#endif
#endif

namespace vcl {

// The extern declaration in the header gives this const pointer external linkage; without it a
// namespace-scope const would be local to this unit.
const char* const kRichEditLoadFailed = "Failed to Load Stream";

namespace {

// Null until a load succeeds. WindowClassName reads this slot as well, without loading anything.
std::atomic<HMODULE> g_richEditLibrary{nullptr};
std::atomic<HMODULE> g_richEdit1Library{nullptr};

// Loads the library once for the process; a second load racing the first gives its extra
// reference back.
HMODULE KeepLibrary(std::atomic<HMODULE>& slot, const char* name) {
  // A failed load leaves the slot null, so the next call tries again.
  if (HMODULE lib = slot.load()) return lib;
  // The error mode belongs to the whole process, so it is put back right after the load, before
  // the result is looked at.
  UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE lib = LoadLibraryA(name);
  SetErrorMode(mode);
  if (!lib) return nullptr;
  HMODULE expected = nullptr;
  // When another thread stored its handle first, the exchange fails and writes that handle into
  // expected, which is then the one to return.
  if (!slot.compare_exchange_strong(expected, lib)) {
    FreeLibrary(lib);
    return expected;
  }
  return lib;
}


// Lone LF and lone CR become CR LF; CR LF stays.
std::string NormalizeLineBreaks(const std::string& text) {
  std::string out;
  // Room for some growth, since a lone break gains a byte; a text with more of them just
  // reallocates.
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // The LF of a pair is skipped so that the pair gives one break: "a\r\n\nb" becomes
      // "a\r\n\r\nb", two breaks and not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The signature must be at the very first byte, in lower case. A string shorter than five bytes
// compares unequal, so empty input is simply not RTF.
bool LooksLikeRtf(const std::string& bytes) { return bytes.compare(0, 5, "{\\rtf") == 0; }

// What the stream callbacks work on: bytes read by length (NUL bytes included), or bytes
// gathered. The callbacks touch nothing but this record and catch everything.
struct StreamBuffer {
  std::string bytes;
  size_t pos = 0;
};

// Hands out the next piece of the buffer per call. With 10,000 bytes and requests of 4,096 the
// answers are 4,096, 4,096, 1,808 and then 0, which tells the window that the stream has ended.
DWORD CALLBACK ReadCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read) {
  try {
    auto* b = reinterpret_cast<StreamBuffer*>(cookie);
    // pos never passes the size, so the unsigned subtraction cannot wrap; a size of zero or less
    // asks for nothing.
    size_t n = std::min(b->bytes.size() - b->pos, size_t(size > 0 ? size : 0));
    if (n) std::memcpy(buffer, b->bytes.data() + b->pos, n);
    b->pos += n;
    *read = LONG(n);
    return 0;
  } catch (...) {
    *read = 0;
    // A result other than zero stops the transfer and reaches the caller in EDITSTREAM's dwError.
    // An exception must not leave through the window's own code.
    return 1;
  }
}

// The window calls this repeatedly with pieces of its output. Appending can run out of memory,
// which ends the transfer with an error that StreamOut turns into EOutOfMemory.
DWORD CALLBACK WriteCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* written) {
  try {
    auto* b = reinterpret_cast<StreamBuffer*>(cookie);
    if (size > 0) b->bytes.append(reinterpret_cast<const char*>(buffer), size_t(size));
    *written = size > 0 ? size : 0;
    return 0;
  } catch (...) {
    *written = 0;
    return 1;
  }
}

}  // namespace

HMODULE RichEditLibrary() { return KeepLibrary(g_richEditLibrary, "RICHED20.DLL"); }

HMODULE RichEdit1Library() { return KeepLibrary(g_richEdit1Library, "RICHED32.DLL"); }

// ---- TTextAttributes ----

void TTextAttributes::Get(CHARFORMATA& f) const {
  // The record is cleared and sized before the message, because the window looks at cbSize to know
  // how much it may fill in.
  f = CHARFORMATA{};
  f.cbSize = sizeof f;
  SendMessageA(owner_->Handle(), EM_GETCHARFORMAT, type_ == atSelected ? SCF_SELECTION : SCF_DEFAULT,
               reinterpret_cast<LPARAM>(&f));
}

// The window changes just the attributes named in dwMask. The setters therefore mostly start from
// a zeroed record with their own bits in the mask, and everything else in the selection stays as
// it was.
void TTextAttributes::Set(CHARFORMATA& f) {
  f.cbSize = sizeof f;
  SendMessageA(owner_->Handle(), EM_SETCHARFORMAT, type_ == atSelected ? SCF_SELECTION : SCF_DEFAULT,
               reinterpret_cast<LPARAM>(&f));
}

std::string TTextAttributes::Name() const {
  CHARFORMATA f;
  Get(f);
  // The length is bounded by the array, so a face name that fills it without a closing zero is
  // still read correctly.
  return std::string(f.szFaceName, strnlen(f.szFaceName, sizeof f.szFaceName));
}

void TTextAttributes::SetName(const std::string& value) {
  CHARFORMATA f{};
  f.dwMask = CFM_FACE;
  // Cuts a longer name to 31 characters and closes it with a zero, as the 32-byte field requires.
  lstrcpynA(f.szFaceName, value.c_str(), int(sizeof f.szFaceName));
  Set(f);
}

int TTextAttributes::Size() const {
  CHARFORMATA f;
  Get(f);
  // yHeight is in twips, twenty to the point, and fractions are dropped: 165 twips (8.25 points)
  // read as 8.
  return int(f.yHeight / 20);
}

void TTextAttributes::SetSize(int value) {
  CHARFORMATA f{};
  f.dwMask = CFM_SIZE;
  f.yHeight = value * 20;
  Set(f);
}

// MulDiv rounds to the nearest: 10 points at 96 pixels per inch give 13 pixels.
int TTextAttributes::Height() const { return MulDiv(Size(), Screen()->PixelsPerInch(), 72); }

// Goes through whole points, so a height may read back changed: at 96 pixels per inch 14 pixels
// become 11 points, which read as 15 pixels.
void TTextAttributes::SetHeight(int value) { SetSize(MulDiv(value, 72, Screen()->PixelsPerInch())); }

TColor TTextAttributes::Color() const {
  CHARFORMATA f;
  Get(f);
  // With the automatic colour on, crTextColor does not count, so the flag is looked at first.
  return (f.dwEffects & CFE_AUTOCOLOR) ? clWindowText : TColor(f.crTextColor);
}

void TTextAttributes::SetColor(TColor value) {
  CHARFORMATA f{};
  f.dwMask = CFM_COLOR;
  // CFM_COLOR covers both the automatic flag and crTextColor. Leaving the flag clear in the other
  // branch is what makes the given colour take effect, and ColorToRGB resolves system colours that
  // the window would not understand.
  if (value == clWindowText)
    f.dwEffects = CFE_AUTOCOLOR;
  else
    f.crTextColor = ColorToRGB(value);
  Set(f);
}

TFontStyles TTextAttributes::Style() const {
  CHARFORMATA f;
  Get(f);
  TFontStyles s = 0;
  if (f.dwEffects & CFE_BOLD) s |= fsBold;
  if (f.dwEffects & CFE_ITALIC) s |= fsItalic;
  if (f.dwEffects & CFE_UNDERLINE) s |= fsUnderline;
  if (f.dwEffects & CFE_STRIKEOUT) s |= fsStrikeOut;
  return s;
}

void TTextAttributes::SetStyle(TFontStyles value) {
  CHARFORMATA f{};
  // All four bits are in the mask, so a style missing from value is switched off: setting fsBold
  // alone also removes italic, underline and strikeout.
  f.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  if (value & fsBold) f.dwEffects |= CFE_BOLD;
  if (value & fsItalic) f.dwEffects |= CFE_ITALIC;
  if (value & fsUnderline) f.dwEffects |= CFE_UNDERLINE;
  if (value & fsStrikeOut) f.dwEffects |= CFE_STRIKEOUT;
  Set(f);
}

int TTextAttributes::Charset() const {
  CHARFORMATA f;
  Get(f);
  return f.bCharSet;
}

void TTextAttributes::SetCharset(int value) {
  CHARFORMATA f{};
  f.dwMask = CFM_CHARSET;
  f.bCharSet = BYTE(value);
  Set(f);
}

TFontPitch TTextAttributes::Pitch() const {
  CHARFORMATA f;
  Get(f);
  // The low two bits hold the pitch; the bits above them are the font family.
  switch (f.bPitchAndFamily & 3) {
    case VARIABLE_PITCH:
      return fpVariable;
    case FIXED_PITCH:
      return fpFixed;
    default:
      return fpDefault;
  }
}

void TTextAttributes::SetPitch(TFontPitch value) {
  // The window takes the pitch with the face.
  CHARFORMATA f;
  // CFM_FACE makes the window take the face name too, so the present one is read first and sent
  // back; a zeroed record would send an empty name.
  Get(f);
  f.dwMask = CFM_FACE;
  f.bPitchAndFamily = BYTE((f.bPitchAndFamily & ~3) |
                           (value == fpVariable ? VARIABLE_PITCH : value == fpFixed ? FIXED_PITCH : DEFAULT_PITCH));
  Set(f);
}

bool TTextAttributes::Protected() const {
  CHARFORMATA f;
  Get(f);
  return (f.dwEffects & CFE_PROTECTED) != 0;
}

void TTextAttributes::SetProtected(bool value) {
  CHARFORMATA f{};
  f.dwMask = CFM_PROTECTED;
  f.dwEffects = value ? CFE_PROTECTED : 0;
  Set(f);
}

// ---- TParaAttributes ----

void TParaAttributes::Get(PARAFORMAT& f) const {
  f = PARAFORMAT{};
  f.cbSize = sizeof f;
  SendMessageA(owner_->Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
}

void TParaAttributes::Set(PARAFORMAT& f) {
  f.cbSize = sizeof f;
  SendMessageA(owner_->Handle(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
}

TAlignment TParaAttributes::Alignment() const {
  PARAFORMAT f;
  Get(f);
  // Whatever is neither right nor centred, other paragraph formats included, reads as left.
  return f.wAlignment == PFA_RIGHT ? taRightJustify : f.wAlignment == PFA_CENTER ? taCenter : taLeftJustify;
}

void TParaAttributes::SetAlignment(TAlignment value) {
  PARAFORMAT f{};
  f.dwMask = PFM_ALIGNMENT;
  f.wAlignment = value == taRightJustify ? PFA_RIGHT : value == taCenter ? PFA_CENTER : PFA_LEFT;
  Set(f);
}

// The member pointer picks the field, so the three indents share one conversion from twips.
// Division drops fractions: 30 twips read as 1 point.
int TParaAttributes::Points(LONG PARAFORMAT::*field) const {
  PARAFORMAT f;
  Get(f);
  return f.*field / 20;
}

// mask must be the PFM_ bit that belongs to field; otherwise the window ignores the value written
// there.
void TParaAttributes::SetPoints(DWORD mask, LONG PARAFORMAT::*field, int value) {
  PARAFORMAT f{};
  f.dwMask = mask;
  f.*field = value * 20;
  Set(f);
}

int TParaAttributes::FirstIndent() const { return Points(&PARAFORMAT::dxStartIndent); }
void TParaAttributes::SetFirstIndent(int value) { SetPoints(PFM_STARTINDENT, &PARAFORMAT::dxStartIndent, value); }
int TParaAttributes::LeftIndent() const { return Points(&PARAFORMAT::dxOffset); }
void TParaAttributes::SetLeftIndent(int value) { SetPoints(PFM_OFFSET, &PARAFORMAT::dxOffset, value); }
int TParaAttributes::RightIndent() const { return Points(&PARAFORMAT::dxRightIndent); }
void TParaAttributes::SetRightIndent(int value) { SetPoints(PFM_RIGHTINDENT, &PARAFORMAT::dxRightIndent, value); }

TNumberingStyle TParaAttributes::Numbering() const {
  PARAFORMAT f;
  Get(f);
  // Numbering kinds other than the bullet read as nsNone.
  return f.wNumbering == PFN_BULLET ? nsBullet : nsNone;
}

void TParaAttributes::SetNumbering(TNumberingStyle value) {
  PARAFORMAT f{};
  f.dwMask = PFM_NUMBERING;
  f.wNumbering = value == nsBullet ? PFN_BULLET : 0;
  Set(f);
}

int TParaAttributes::Tab(int index) const {
  PARAFORMAT f;
  Get(f);
  // An index outside the array answers 0, the same as a stop at position zero.
  if (index < 0 || index >= MAX_TAB_STOPS) return 0;
  // The high byte of a stop may carry its kind.
  return (f.rgxTabs[index] & 0x00FFFFFF) / 20;
}

void TParaAttributes::SetTab(int index, int value) {
  if (index < 0 || index >= MAX_TAB_STOPS) return;
  PARAFORMAT f;
  // PFM_TABSTOPS replaces the whole set of stops, so the present ones are read first and go back
  // along with the changed one.
  Get(f);
  f.dwMask = PFM_TABSTOPS;
  f.rgxTabs[index] = value * 20;
  // The count grows to take in the new stop: setting index 3 while there is one stop makes the
  // count 4. A stop inside the count leaves it alone.
  if (f.cTabCount <= index) f.cTabCount = SHORT(index + 1);
  Set(f);
}

int TParaAttributes::TabCount() const {
  PARAFORMAT f;
  Get(f);
  return f.cTabCount;
}

void TParaAttributes::SetTabCount(int value) {
  PARAFORMAT f;
  Get(f);
  f.dwMask = PFM_TABSTOPS;
  // Held to what rgxTabs can take: 40 becomes 32 and a negative value 0, which removes the stops.
  f.cTabCount = SHORT(std::clamp(value, 0, int(MAX_TAB_STOPS)));
  Set(f);
}

// ---- the control's lines ----

// The window's paragraphs as a string list; loading and saving stream the whole content.
class TRichEditStrings : public TStrings {
  VCL_CLASS(TRichEditStrings, TStrings)
 public:
  explicit TRichEditStrings(TCustomRichEdit* owner) : owner_(owner) {}

  // EM_LINELENGTH wants a character position and not a line number, hence the EM_LINEINDEX step.
  // "a" with a line break behind it has two window lines and counts as 1; an empty window has one
  // and counts as 0.
  int Count() const override {
    HWND h = owner_->Handle();
    int count = int(SendMessageA(h, EM_GETLINECOUNT, 0, 0));
    // The empty line after a last line break is no line of the list.
    if (count > 0) {
      LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(count - 1), 0);
      if (start >= 0 && SendMessageA(h, EM_LINELENGTH, WPARAM(start), 0) == 0) --count;
    }
    return count;
  }

  std::string Get(int index) const override {
    HWND h = owner_->Handle();
    LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
    // EM_LINEINDEX takes -1 as the caret's line and would answer with a valid position, so a
    // negative index is refused separately.
    if (index < 0 || start < 0) return std::string();
    size_t length = size_t(SendMessageA(h, EM_LINELENGTH, WPARAM(start), 0));
    // The first word of the buffer gives its size; the line's break may come with it.
    std::string line(std::max<size_t>(length + 2, sizeof(WORD)), '\0');
    *reinterpret_cast<WORD*>(&line[0]) = WORD(std::min<size_t>(line.size(), 0xFFFF));
    LRESULT n = SendMessageA(h, EM_GETLINE, WPARAM(index), reinterpret_cast<LPARAM>(&line[0]));
    line.resize(size_t(n > 0 ? n : 0));
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
    // Some windows end the line with a bare CR, which is no part of the text either.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // Selects the line without its break and replaces the selection, so the lines around it stay
  // separate. The caret ends up at the replaced text, and the change cannot be undone because
  // EM_REPLACESEL gets 0.
  void Put(int index, const std::string& s) override {
    HWND h = owner_->Handle();
    LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
    if (index < 0 || start < 0) return;
    LRESULT length = SendMessageA(h, EM_LINELENGTH, WPARAM(start), 0);
    CHARRANGE range{LONG(start), LONG(start + length)};
    SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    SendMessageA(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }

  void Insert(int index, const std::string& s) override {
    if (index < 0) return;
    HWND h = owner_->Handle();
    LRESULT pos = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
    std::string text = s + "\r\n";
    if (pos < 0) {
      // Past the last line: after its end, behind a new line break.
      LRESULT last = SendMessageA(h, EM_LINEINDEX, WPARAM(index - 1), 0);
      // There is no line before the position either, so the index lies more than one past the end
      // and nothing is inserted.
      if (last < 0) return;
      pos = last + SendMessageA(h, EM_LINELENGTH, WPARAM(last), 0);
      text = "\r\n" + s;
    }
    CHARRANGE range{LONG(pos), LONG(pos)};
    SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    SendMessageA(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }

  void Delete(int index) override {
    HWND h = owner_->Handle();
    LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
    if (index < 0 || start < 0) return;
    // The range runs to the start of the next line and so takes the break with it. The last line
    // has no next one; its range stops at its own end and the break before it stays.
    LRESULT end = SendMessageA(h, EM_LINEINDEX, WPARAM(index + 1), 0);
    if (end < 0) end = start + SendMessageA(h, EM_LINELENGTH, WPARAM(start), 0);
    CHARRANGE range{LONG(start), LONG(end)};
    SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    SendMessageA(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
  }

  void Clear() override { owner_->SetText(std::string()); }

  // The text as plain text, line ends made CR LF.
  void SetText(const std::string& text) override { owner_->StreamIn(SF_TEXT, NormalizeLineBreaks(text)); }

  void LoadFromStream(TStream& stream) override {
    // Reads from the stream's current position to its end, not from its beginning.
    int64_t size = stream.Size() - stream.Position();
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    if (!bytes.empty()) stream.ReadBuffer(&bytes[0], int64_t(bytes.size()));
    // What is not RTF is read as text; text the window refuses is an error of the stream.
    if (!owner_->PlainText() && LooksLikeRtf(bytes) && owner_->StreamIn(SF_RTF, bytes)) return;
    if (!owner_->StreamIn(SF_TEXT, NormalizeLineBreaks(bytes))) throw EOutOfResources(kRichEditLoadFailed);
  }

  void SaveToStream(TStream& stream) const override {
    std::string bytes = owner_->StreamOut(owner_->PlainText() ? SF_TEXT : SF_RTF);
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }

 protected:
  void SetUpdateState(bool updating) override {
    // Asking for Handle would create the window, and a window that does not exist has no drawing
    // to hold back.
    if (!owner_->HandleAllocated()) return;
    SendMessageA(owner_->Handle(), WM_SETREDRAW, !updating, 0);
    // Changes made while drawing was off have not been painted, so the control is repainted once
    // it is on again.
    if (!updating) owner_->Invalidate();
  }

 private:
  // Not owned; the control creates this list and deletes it in its destructor.
  TCustomRichEdit* owner_;
};

// ---- TCustomRichEdit ----

TCustomRichEdit::TCustomRichEdit(TComponent* owner) : TCustomEdit(owner) {
  width_ = 185;
  height_ = 89;
  SetAutoSelect(false);
  lines_ = new TRichEditStrings(this);
}

TCustomRichEdit::~TCustomRichEdit() {
  // The window goes before the lines that read it.
  ReleaseWindow();
  delete lines_;
}

TStrings& TCustomRichEdit::Lines() { return *lines_; }

void TCustomRichEdit::SetLines(const TStrings& source) { lines_->Assign(&source); }

// Answers from the slot as it stands, which is why CreateParams calls RichEditLibrary before it
// goes on to the inherited step.
const char* TCustomRichEdit::WindowClassName() const {
  return g_richEditLibrary.load() ? "RICHEDIT20A" : "RICHEDIT";
}

DWORD TCustomRichEdit::WindowStyle() const {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
  if (!wordWrap_) style |= ES_AUTOHSCROLL;
  if (wantReturns_) style |= ES_WANTRETURN;
  // The next two styles say the opposite of their properties: ES_NOHIDESEL keeps the selection
  // visible without the focus, and ES_DISABLENOSCROLL shows scroll bars disabled instead of
  // removing them.
  if (!hideSelection_) style |= ES_NOHIDESEL;
  if (!hideScrollBars_) style |= ES_DISABLENOSCROLL;
  return style;
}

void TCustomRichEdit::CreateParams(TCreateParams& params) {
  // The library comes with the first window of its class, never earlier.
  RichEditLibrary();
  TCustomEdit::CreateParams(params);
  if (alignment_ == taRightJustify) params.Style |= ES_RIGHT;
  if (alignment_ == taCenter) params.Style |= ES_CENTER;
}

void TCustomRichEdit::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  // Without a window the value just waits for CreateParams to turn it into a style.
  if (HandleAllocated()) RecreateWnd();
}

void TCustomRichEdit::CreateWnd() {
  TCustomEdit::CreateWnd();
  HWND h = Handle();
  // Without a maximum the window would stop at its own default of 32,767 characters.
  SendMessageA(h, EM_EXLIMITTEXT, 0, MaxLength() > 0 ? MaxLength() : 0x7FFFFFF0);
  // A rich edit sends these notifications only when asked for by this mask. EN_SAVECLIPBOARD has
  // no mask bit and comes regardless.
  SendMessageA(h, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_PROTECTED | ENM_REQUESTRESIZE);
  // With no device given, a line width of 0 wraps at the window's edge and 1 turns wrapping off.
  SendMessageA(h, EM_SETTARGETDEVICE, 0, wordWrap_ ? 0 : 1);
  if (contentKept_) {
    // The flag and the string are emptied before streaming, so the kept content is used once, even
    // if the transfer fails.
    contentKept_ = false;
    std::string content;
    content.swap(keptContent_);
    // Streaming replaces the content and can disturb the modified flag and the selection, so the
    // new window's own are noted first and put back afterwards.
    BOOL modified = BOOL(SendMessageA(h, EM_GETMODIFY, 0, 0));
    CHARRANGE sel{};
    SendMessageA(h, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    StreamIn(SF_RTF, content);
    SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    SendMessageA(h, EM_SETMODIFY, modified, 0);
  }
}

void TCustomRichEdit::DestroyWnd() {
  // Runs before the inherited step because the content can only be read while the window exists.
  // RTF is used even with PlainText set, so formats survive a rebuild; a component being destroyed
  // has no next window, and nothing is kept.
  if (HandleAllocated() && !(ComponentState() & csDestroying)) {
    keptContent_ = StreamOut(SF_RTF);
    contentKept_ = true;
  }
  TCustomEdit::DestroyWnd();
}

bool TCustomRichEdit::StreamIn(int format, const std::string& bytes) {
  // The window makes its callbacks before SendMessageA returns, so a buffer on the stack lives
  // long enough.
  StreamBuffer buffer{bytes, 0};
  EDITSTREAM es{};
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&buffer);
  es.pfnCallback = ReadCallback;
  SendMessageA(Handle(), EM_STREAMIN, WPARAM(format), reinterpret_cast<LPARAM>(&es));
  return es.dwError == 0;
}

std::string TCustomRichEdit::StreamOut(int format) {
  StreamBuffer buffer;
  EDITSTREAM es{};
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&buffer);
  es.pfnCallback = WriteCallback;
  SendMessageA(Handle(), EM_STREAMOUT, WPARAM(format), reinterpret_cast<LPARAM>(&es));
  if (es.dwError) throw EOutOfMemory("Out of memory");
  // The window may end what it writes with a zero, which is no part of the document.
  while (!buffer.bytes.empty() && buffer.bytes.back() == '\0') buffer.bytes.pop_back();
  // A member of a local is not moved by a plain return; std::move spares a copy of the whole
  // document.
  return std::move(buffer.bytes);
}

std::string TCustomRichEdit::Text() {
  if (!HandleAllocated()) return TCustomEdit::Text();
  HWND h = Handle();
  GETTEXTLENGTHEX length{GTL_USECRLF | GTL_PRECISE | GTL_NUMBYTES, CP_ACP};
  LRESULT n = SendMessageA(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
  if (n <= 0) return std::string();
  // One byte more for the closing zero. "a", a break and "b" measure 4 bytes with CR LF, so the
  // buffer has 5, and the resize below drops the zero again.
  std::string text(size_t(n) + 1, '\0');
  GETTEXTEX get{DWORD(text.size()), GT_USECRLF, CP_ACP, nullptr, nullptr};
  n = SendMessageA(h, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

std::string TCustomRichEdit::SelText() {
  if (!HandleAllocated()) return std::string();
  CHARRANGE sel{};
  SendMessageA(Handle(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  // A paragraph break may come out as two characters.
  std::string text(size_t(std::max<LONG>(sel.cpMax - sel.cpMin, 0)) * 2 + 1, '\0');
  // The message carries no buffer size, so the buffer must be large enough beforehand: 10 selected
  // positions get 21 bytes, two for each and one for the closing zero.
  LRESULT n = SendMessageA(Handle(), EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(&text[0]));
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

void TCustomRichEdit::SetSelText(const std::string& text) {
  SendMessageA(Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Changes the living window by a message, unlike the scroll bar and word wrap setters below, which
// make the window again.
void TCustomRichEdit::SetHideSelection(bool value) {
  if (value == hideSelection_) return;
  hideSelection_ = value;
  // The window changes its style with the state; a focused window keeps showing it.
  if (HandleAllocated())
    SendMessageA(Handle(), EM_HIDESELECTION, value && GetFocus() != Handle(), TRUE);
}

void TCustomRichEdit::SetHideScrollBars(bool value) {
  if (value == hideScrollBars_) return;
  hideScrollBars_ = value;
  // The style is read when a window is created, so a new one is needed; the content goes across as
  // kept RTF.
  RecreateWnd();
}

void TCustomRichEdit::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  RecreateWnd();
}

int TCustomRichEdit::FindText(const std::string& text, int start, int length, TSearchTypes options) {
  FINDTEXTEXA find{};
  find.chrg.cpMin = start;
  // start 10 and length 20 search positions 10 to 30; a negative length searches to the end of the
  // text.
  find.chrg.cpMax = length < 0 ? -1 : start + length;
  find.lpstrText = text.c_str();
  // Forwards: a version-2 window searches backwards without FR_DOWN.
  WPARAM flags = FR_DOWN;
  if (options & stWholeWord) flags |= FR_WHOLEWORD;
  if (options & stMatchCase) flags |= FR_MATCHCASE;
  return int(SendMessageA(Handle(), EM_FINDTEXTEX, flags, reinterpret_cast<LPARAM>(&find)));
}

void TCustomRichEdit::SelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

bool TCustomRichEdit::ProtectChange(int startPos, int endPos) {
  // Without a handler the answer stays false, so protected text cannot be changed.
  bool allow = false;
  if (OnProtectChange) OnProtectChange(this, startPos, endPos, allow);
  return allow;
}

bool TCustomRichEdit::SaveClipboard(int numObjects, int numChars) {
  // Without a handler the clipboard keeps the data.
  bool save = true;
  if (OnSaveClipboard) OnSaveClipboard(this, numObjects, numChars, save);
  return save;
}

void TCustomRichEdit::RequestSize(const RECT& rect) {
  if (OnResizeRequest) OnResizeRequest(this, rect);
}

void TCustomRichEdit::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CN_NOTIFY: {
      // The notification records each begin with an NMHDR, so the code is read through it first
      // and tells which full record the pointer may be cast to.
      const auto* hdr = reinterpret_cast<const NMHDR*>(m.LParam);
      if (hdr->code == EN_SELCHANGE) {
        SelectionChange();
        m.Result = 0;
        return;
      }
      if (hdr->code == EN_PROTECTED) {
        const auto* p = reinterpret_cast<const ENPROTECTED*>(m.LParam);
        // Not zero refuses the change.
        m.Result = ProtectChange(p->chrg.cpMin, p->chrg.cpMax) ? 0 : 1;
        return;
      }
      if (hdr->code == EN_SAVECLIPBOARD) {
        const auto* p = reinterpret_cast<const ENSAVECLIPBOARD*>(m.LParam);
        // Not zero keeps the data off the clipboard.
        m.Result = SaveClipboard(int(p->cObjectCount), int(p->cch)) ? 0 : 1;
        return;
      }
      if (hdr->code == EN_REQUESTRESIZE) {
        RequestSize(reinterpret_cast<const REQRESIZE*>(m.LParam)->rc);
        m.Result = 0;
        return;
      }
      break;
    }
    default:
      break;
  }
  // Other messages, and notifications not answered above, go on to the inherited handling.
  TCustomEdit::WndProc(m);
}

}  // namespace vcl
