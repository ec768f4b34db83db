// The rich edit's commands: measurement conversions, character and paragraph formats, its
// own popup menu, find and replace driven by the dialogs' notifications, the font dialog and
// the editor form opened on a copy of the text.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Dialogs.h"
#include "FindDialogs.h"
#include "Forms.h"
#include "editFixture.h"
#include "kxIntl.h"
#include "kxriched.h"
#include "kxrich.h"

using namespace vcl;
using namespace kx;

// A class the popup recognises by name for its spell-check item.
class TkxDBRichEditMSWord : public TkxDBRichEdit {
  // The class adds nothing but its name. The spell-check test gives it and TkxDBRichEdit the same
  // popup options and expects the item here alone, so renaming it breaks that test.
  VCL_CLASS(TkxDBRichEditMSWord, TkxDBRichEdit)
 public:
  using TkxDBRichEdit::TkxDBRichEdit;
};

namespace {

// A shown form with a rich edit of class E, boxes recorded and the find, replace and font
// dialogs scripted (they open and wait for the test's notifications).
template <class E = TkxCustomRichEdit>
struct RichForm {
  // The responder is in place before the form is shown, so a message box, beep or scripted dialog
  // is answered by these lambdas rather than waiting for a user. They capture this, which ties
  // them to this one object.
  RichForm() {
    form = Create<TForm>();
    form->SetBounds(60, 60, 520, 320);
    edit = Create<E>(form);
    static_cast<TControl*>(edit)->SetParent(form);
    edit->SetBounds(10, 10, 480, 240);
    TResponder r;
    // Each box is answered with OK at once and its text kept, so a test can check both what was
    // reported and how many times.
    r.Message = [this](const TMessageRequest& m) {
      boxes.push_back(m.text);
      return int(mrOk);
    };
    r.Beep = [](unsigned) {};
    // Returning true counts as the dialog having opened. Nothing is searched at this point; the
    // test drives the search afterwards through Notify and Press on the dialog object.
    r.FindReplace = [](TFindDialog*) { return true; };
    // The face name is read before the script runs, since the script may change the dialog's font.
    // With no script set the dialog counts as cancelled.
    r.Font = [this](TFontDialog* d) {
      fontShown = d->Font().Name();
      return fontScript ? fontScript(d) : false;
    };
    responder_ = std::make_unique<ResponderScope>(r);
    form->Show();
  }
  // The destructor's body runs before the members are destroyed, so the form is freed while the
  // responder and the English format settings still apply.
  ~RichForm() { form->Free(); }
  // A copy would free the same form twice, and its responder would still write into the first
  // object through the captured this.
  RichForm(const RichForm&) = delete;
  RichForm& operator=(const RichForm&) = delete;

  // The start has to come first: setting it collapses the selection, so a length set earlier would
  // be lost.
  void Select(int start, int length) {
    edit->SetSelStart(start);
    edit->SetSelLength(length);
  }
  // The text and a selection, and the find dialog opened on them.
  bool OpenFind(const std::string& text, int start, int length) {
    // The text goes in before the selection because replacing the text would drop a selection
    // already made. The dialog is opened last, as it takes its search text from what is selected.
    edit->SetText(text);
    Select(start, length);
    return edit->ExecuteFindDialog();
  }
  // The window's text without the CR LF line ends' LF (positions as the window counts them).
  std::string Plain() {
    // The window counts a line end as one character, while Text() returns two. "ab\r\ncd" becomes
    // "ab\rcd", so the second line begins at 3 as it does in the window. An LF without a CR before
    // it is kept, and the test on i keeps the first character from looking at an index before the
    // string.
    std::string t = edit->Text(), out;
    for (size_t i = 0; i < t.size(); ++i)
      if (!(t[i] == '\n' && i > 0 && t[i - 1] == '\r')) out += t[i];
    return out;
  }

  TForm* form = nullptr;
  E* edit = nullptr;
  std::vector<std::string> boxes;
  std::string fontShown;
  std::function<bool(TFontDialog*)> fontScript;

 private:
  // Member initialisers run before the constructor's body, so the decimal point of the English
  // settings is in force before the form and the edit exist. Texts such as "2.537 cm" and "0.5''"
  // depend on it. Being declared before responder_, it is also destroyed after it.
  FormatSettingsScope settings_{TFormatSettings::English()};
  std::unique_ptr<ResponderScope> responder_;
};

// Reads the format from the window itself rather than from the control's properties, so a test
// sees what was really applied. cbSize must be filled in first, because the window tells the
// structure's version by it. On return dwMask marks the attributes that are the same over the
// whole selection.
CHARFORMAT2A SelFormat(TCustomRichEdit* e) {
  CHARFORMAT2A f{};
  f.cbSize = sizeof f;
  SendMessageA(e->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  return f;
}

// The paragraph counterpart of SelFormat: it reports on the paragraphs the selection touches, so a
// caret inside a paragraph is enough and no text need be selected.
PARAFORMAT2 ParaFormat(TCustomRichEdit* e) {
  PARAFORMAT2 f{};
  f.cbSize = sizeof f;
  SendMessageA(e->Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
  return f;
}

// ---- measurements

TEST(KxRichCommands, MeasurementsConvertWithTheSetsCentimetreFactor) {
  // An inch is 1440 twips, and the centimetre factor here is 2.537 rather than 2.54, so "2.537 cm"
  // gives exactly 1440 and "5.074CM" 2880. The unit's suffix may be left out, written in capitals
  // or set off by a blank, and a sign is kept: -0.25 inch is -360.
  RichForm<> f;
  struct Case {
    TkxMeasurementUnits units;
    const char* text;
    int twips;
  } toTwips[] = {
      {muCentimeters, "2.537 cm", 1440}, {muCentimeters, "2.537", 1440}, {muCentimeters, "5.074CM", 2880},
      {muInches, "1''", 1440},           {muInches, "0.5 ''", 720},     {muInches, "-0.25", -360},
  };
  // The units are set before each conversion because a bare number is read in the control's
  // current units.
  for (const Case& c : toTwips) {
    f.edit->SetMeasurementUnits(c.units);
    EXPECT_EQ(f.edit->MeasurementToTwips(c.text), c.twips) << c.text;
  }
  // The second argument of FormatRoundedMeasurement is the number of steps per unit, with 0
  // choosing the unit's own step. With 100, 0.126 is 12.6 hundredths, which goes up to 13 and
  // gives 0.13''. With 0 in inches, 0.49 is 3.92 eighths and goes up to 4, which is 0.5''.
  f.edit->SetMeasurementUnits(muInches);
  EXPECT_EQ(f.edit->FormatMeasurement(1), "1''");
  EXPECT_EQ(f.edit->TwipsToMeasurement(720), 0.5);
  EXPECT_EQ(f.edit->FormatRoundedMeasurement(1.0, 0), "1''");     // eighths
  EXPECT_EQ(f.edit->FormatRoundedMeasurement(0.49, 0), "0.5''");   // pushed up to the next eighth
  EXPECT_EQ(f.edit->FormatRoundedMeasurement(-0.49, 0), "-0.5''");  // away from zero
  EXPECT_EQ(f.edit->FormatRoundedMeasurement(0.126, 100), "0.13''");
  f.edit->SetMeasurementUnits(muCentimeters);
  EXPECT_EQ(f.edit->FormatMeasurement(2.5), "2.5 cm");
  EXPECT_EQ(f.edit->TwipsToMeasurement(1440), 2.54);  // 2.537 to two decimals
  EXPECT_EQ(f.edit->FormatRoundedMeasurement(1.0, 0), "1 cm");  // twentieths
  // Text that holds no number raises an exception instead of counting as zero, so callers have to
  // be ready for it.
  EXPECT_THROW(f.edit->MeasurementToTwips("abc"), EConvertError);
}

// ---- character formats

TEST(KxRichCommands, HighlightIsSetOnTheSelection) {
  RichForm<> f;
  f.edit->SetText("marked text");
  f.Select(0, 6);
  f.edit->HighlightSelection(clYellow);
  EXPECT_EQ(f.edit->SelLength(), 0);  // the selection collapses
  // Highlighting has collapsed the selection, so the same six characters are selected again before
  // their format is read.
  f.Select(0, 6);
  CHARFORMAT2A cf = SelFormat(f.edit);
  // The mask bit says all six characters share one background; the cleared automatic effect says
  // that crBackColor is the colour in use and not the default background.
  EXPECT_TRUE(cf.dwMask & CFM_BACKCOLOR);
  EXPECT_FALSE(cf.dwEffects & CFE_AUTOBACKCOLOR);
  EXPECT_EQ(cf.crBackColor, COLORREF(clYellow));
  EXPECT_EQ(f.edit->GetSelectionHighlight(), clYellow);
}

// All thirteen characters are highlighted, then only "two" (4 to 6) is cleared by passing -1.
// "one" is read at the end to show that the clearing stopped at the selection's edge, and bold is
// set on "two" beforehand to show that only the background is touched.
TEST(KxRichCommands, HighlightIsClearedFromTheSelectionOnly) {
  RichForm<> f;
  f.edit->SetText("one two three");
  f.Select(0, 13);
  f.edit->HighlightSelection(clYellow);
  f.Select(4, 3);
  f.edit->SetSelBold(true);
  f.edit->HighlightSelection(-1);
  f.Select(4, 3);
  CHARFORMAT2A cf = SelFormat(f.edit);
  EXPECT_TRUE(cf.dwEffects & CFE_AUTOBACKCOLOR);
  EXPECT_TRUE(cf.dwEffects & CFE_BOLD);  // other formats stay
  EXPECT_EQ(f.Plain(), "one two three");
  f.Select(0, 3);
  cf = SelFormat(f.edit);
  EXPECT_FALSE(cf.dwEffects & CFE_AUTOBACKCOLOR);
  EXPECT_EQ(cf.crBackColor, COLORREF(clYellow));
}

// A control word goes together with its number and the one blank that ends it: "{\highlight7 a}"
// becomes "{a}", and \highlight12 loses both digits. The blank is part of the control word, so
// leaving it would add a space to the text.
TEST(KxRichCommands, HighlightControlWordsAreRemovedFromRtf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{\\rtf1 {\\highlight7 a}\\highlight0 b}", "{\\rtf1 {a}b}"},
      {"\\highlight12\\b x", "\\b x"},                     // no blank to take
      {"a\\\\highlight1 b", "a\\\\highlight1 b"},            // an escaped backslash: text
      {"\\highlighted1 x", "\\highlighted1 x"},              // another word
      {"\\highlight", ""},
  };
  // In these literals each pair of backslashes is one character. The third case therefore holds
  // two backslashes in the RTF, which stand for a backslash in the text, so the word after them is
  // plain text and must survive. The fourth shows that the name has to match in full, not just at
  // its beginning.
  for (const Case& c : cases) EXPECT_EQ(kxRemoveHighlight(c.in), c.out) << c.in;
}

// The four effects have the bit values 1, 2, 4 and 8, and none is cleared inside the loop, so they
// add up to 0xF by its end. Clearing italic (2) then has to leave 0xD, which shows that each call
// touches its own bit alone.
TEST(KxRichCommands, EffectsAreSetAndClearedOneAtATime) {
  RichForm<> f;
  f.edit->SetText("styled");
  struct Case {
    int which;
    DWORD effect;
  } cases[] = {{0, CFE_BOLD}, {1, CFE_ITALIC}, {2, CFE_UNDERLINE}, {3, CFE_STRIKEOUT}};
  for (const Case& c : cases) {
    f.Select(0, 6);
    f.edit->SetSelEffect(c.which, true);
    EXPECT_TRUE(SelFormat(f.edit).dwEffects & c.effect) << c.which;
    f.edit->SetSelEffect(c.which, true);  // again: stays on
    EXPECT_TRUE(SelFormat(f.edit).dwEffects & c.effect) << c.which;
  }
  // An index outside 0 to 3 is ignored: it raises nothing and leaves the four effects on.
  f.edit->SetSelEffect(4, false);  // no such effect
  EXPECT_EQ(SelFormat(f.edit).dwEffects & 0xF, DWORD(0xF));
  f.edit->SetSelEffect(1, false);
  EXPECT_EQ(SelFormat(f.edit).dwEffects & 0xF, DWORD(CFE_BOLD | CFE_UNDERLINE | CFE_STRIKEOUT));
  // Bold on an already bold selection leaves it bold.
  f.edit->SetSelBold(true);
  EXPECT_TRUE(SelFormat(f.edit).dwEffects & CFE_BOLD);
}

// The height is held in twips, twenty to a point, so size 14 reads back as 280. A system colour
// has to be turned into its actual RGB value before it goes into the format, and the automatic
// colour effect must be off or crTextColor would not be used.
TEST(KxRichCommands, SelFontSetsFaceSizeStyleAndTheColourASystemColourStandsFor) {
  RichForm<> f;
  f.edit->SetText("font");
  f.Select(0, 4);
  f.edit->SetSelFont("Arial", 14, clHighlight, fsItalic | fsUnderline);
  CHARFORMAT2A cf = SelFormat(f.edit);
  EXPECT_STREQ(cf.szFaceName, "Arial");
  EXPECT_EQ(cf.yHeight, 280);
  EXPECT_EQ(cf.dwEffects & 0xF, DWORD(CFE_ITALIC | CFE_UNDERLINE));
  EXPECT_FALSE(cf.dwEffects & CFE_AUTOCOLOR);
  EXPECT_EQ(cf.crTextColor, GetSysColor(COLOR_HIGHLIGHT));
}

// The first expectation needs the face DejaVu Sans installed on the machine, since a face the
// system does not know gives DEFAULT_CHARSET. That is also the answer for the known face once the
// option is on, which shows that the lookup was skipped.
TEST(KxRichCommands, AFacesCharsetIsItsFirstFamilysUnlessSwitchedOff) {
  RichForm<TkxDBRichEdit> f;
  EXPECT_EQ(f.edit->FontCharsetOf("DejaVu Sans"), ANSI_CHARSET);
  EXPECT_EQ(f.edit->FontCharsetOf("No Such Face At All"), DEFAULT_CHARSET);
  f.edit->ExtraOptions()[4] = true;  // the control font's, without asking the system
  EXPECT_EQ(f.edit->FontCharsetOf("DejaVu Sans"), DEFAULT_CHARSET);
}

// ---- paragraphs

TEST(KxRichCommands, ParagraphFormatsFollowTheAlignmentTextsAndSpacingRules) {
  RichForm<> f;
  f.edit->SetText("paragraph");
  // The alignment is passed as the dialog's own caption, so the expected texts come from the same
  // text object and the test holds in whatever wording that object supplies. A text that matches
  // none of them is taken as centred.
  const TkxRichEditParagraphDlg* texts = kxIntl()->RichEdit()->ParagraphDialog();
  struct Case {
    std::string text;
    WORD alignment;
  } alignments[] = {
      {texts->Text("AlignLeft"), PFA_LEFT},    {texts->Text("AlignRight"), PFA_RIGHT},
      {texts->Text("AlignCenter"), PFA_CENTER}, {"anything", PFA_CENTER},
      {kxRichAlignJustifyText, PFA_JUSTIFY},  // a justified paragraph stays justified
  };
  for (const Case& c : alignments) {
    // The first argument is a mask of what the call applies: 0x0001 goes with the alignment,
    // 0x0100 with the line spacing and 0x00FC with the paragraph spaces, tab stops and indents.
    // The remaining arguments can be left at zero.
    f.edit->SetParaFormat(0x0001, c.text, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, false);
    EXPECT_EQ(ParaFormat(f.edit).wAlignment, c.alignment) << c.text;
  }
  struct Spacing {
    int rule, spacing;
    BYTE rule2;
    LONG spacing2;
  } spacings[] = {{1, 0, 5, 30}, {2, 0, 5, 40}, {4, 300, 4, 300}, {5, 60, 5, 60}};
  for (const Spacing& s : spacings) {
    // Window rule 5 counts in twentieths of a line, so rule 1 is stored as 30 (30 / 20 = 1.5
    // lines) and rule 2 as 40 (2 lines); neither takes a spacing from the caller. Rule 4 is an
    // exact height, here 300 twips or 15 points. Rule 5 passes its 60 on unchanged, which is 3
    // lines.
    f.edit->SetParaFormat(0x0100, "", s.rule, s.spacing, 0, 0, nullptr, 0, 0, 0, 0, false);
    PARAFORMAT2 pf = ParaFormat(f.edit);
    EXPECT_EQ(pf.bLineSpacingRule, s.rule2) << s.rule;
    EXPECT_EQ(pf.dyLineSpacing, s.spacing2) << s.rule;
  }
  std::vector<LONG> tabs;
  // A paragraph holds at most 32 tab stops, so forty are offered to check that the list is cut off
  // instead of running past the array in the structure.
  for (int i = 1; i <= 40; ++i) tabs.push_back(i * 360);
  // The space after the paragraph (120) comes before the space before it (240), and the indents
  // follow as start, right and offset. GetParaIndents hands those three back in the reverse order,
  // so neither call can be written by analogy with the other.
  f.edit->SetParaFormat(0x00FC, "", 0, 0, 120, 240, tabs.data(), 40, 1440, 360, -720, false);
  PARAFORMAT2 pf = ParaFormat(f.edit);
  EXPECT_EQ(pf.cTabCount, 32);
  // The top byte of a tab entry holds its alignment and leader, so it is masked off to compare the
  // position alone: 32 * 360 = 11520.
  EXPECT_EQ(pf.rgxTabs[31] & 0xFFFFFF, 32 * 360);
  EXPECT_EQ(pf.dySpaceBefore, 240);
  EXPECT_EQ(pf.dySpaceAfter, 120);
  int offset, right, start;
  f.edit->GetParaIndents(offset, right, start);
  EXPECT_EQ(offset, -720);
  EXPECT_EQ(right, 360);
  EXPECT_EQ(start, 1440);
}

// The offset of 720 twips puts the lines after the first half an inch further in, so wrapped text
// lines up beside the bullet.
TEST(KxRichCommands, BulletsComeWithAHangingIndentAndGo) {
  RichForm<> f;
  f.edit->SetText("item");
  f.edit->SetBullet(true);
  PARAFORMAT2 pf = ParaFormat(f.edit);
  EXPECT_EQ(pf.wNumbering, PFN_BULLET);
  EXPECT_EQ(pf.dxOffset, 720);
  f.edit->SetBullet(false);
  EXPECT_EQ(f.edit->Paragraph().Numbering(), nsNone);
}

// ---- clipboard and undo

// Puts the formats on the clipboard (text, a bitmap, an enhanced metafile), nothing else.
bool PutOnClipboard(HWND owner, bool text, bool bitmap, bool metafile) {
  // The clipboard can be held by another process for a moment, so opening it is tried again until
  // it succeeds or the wait runs out. False comes back in that one case, with nothing changed.
  if (!testsupport::WaitUntil([&] { return OpenClipboard(owner) != FALSE; })) return false;
  EmptyClipboard();
  if (text) {
    // Five bytes are the four letters and the terminating zero that CF_TEXT requires. The memory
    // has to be movable, and once SetClipboardData succeeds it belongs to the system and must not
    // be freed here; the same goes for the bitmap and metafile handles.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
    memcpy(GlobalLock(h), "text", 5);
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
  }
  if (bitmap) SetClipboardData(CF_BITMAP, CreateBitmap(4, 4, 1, 32, nullptr));
  if (metafile) {
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    Rectangle(dc, 0, 0, 10, 10);
    SetClipboardData(CF_ENHMETAFILE, CloseEnhMetaFile(dc));
  }
  CloseClipboard();
  return true;
}

// The rows give the order of precedence: a metafile allows pasting whatever else is there,
// otherwise a bitmap forbids it even beside text, and otherwise text decides. An empty clipboard
// offers nothing.
TEST(KxRichCommands, PastingIsOfferedByTheClipboardsFormatsEvenWhenReadOnly) {
  RichForm<> f;
  struct Case {
    bool text, bitmap, metafile, readOnly, canPaste;
  } cases[] = {
      {true, false, false, false, true},  {true, false, false, true, true},   // asked as if writable
      {false, true, false, false, false}, {true, true, false, false, false},  // a bitmap is refused
      {false, false, true, false, true},  {true, true, true, false, true},    // a picture is taken
      {false, false, false, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PutOnClipboard(f.form->Handle(), c.text, c.bitmap, c.metafile));
    f.edit->SetReadOnly(c.readOnly);
    EXPECT_EQ(f.edit->CanPaste(), c.canPaste) << c.text << c.bitmap << c.metafile << c.readOnly;
    // CanPaste must leave the window's read-only state as it found it, even though it answers as
    // if the control were writable.
    EXPECT_EQ(f.edit->WindowReadOnly(), c.readOnly);
  }
  PutOnClipboard(f.form->Handle(), false, false, false);
  f.edit->SetReadOnly(false);
  f.edit->SetText("undo");
  EXPECT_FALSE(f.edit->CanRedo());
  // The caret goes to the end of the four letters so that " me" is inserted as an edit of its own.
  // Undoing that edit is what makes a redo available, where there was none just after SetText.
  f.Select(4, 0);
  f.edit->SetSelText(" me");
  EXPECT_TRUE(f.edit->CanUndo());
  f.edit->Undo();
  EXPECT_TRUE(f.edit->CanRedo());
}

// ---- the popup menu

std::vector<std::string> Shown(TPopupMenu* menu) {
  // Captions are collected in menu order and separators show up as "-", so comparing the lists
  // checks the order and the placing of separators as well as which items are visible.
  std::vector<std::string> out;
  for (int i = 0; i < menu->Items()->Count(); ++i)
    if (menu->Items()->Items(i)->Visible()) out.push_back(menu->Items()->Items(i)->Caption());
  return out;
}

// Hidden items are found too, and nullptr means that no item has the caption. Callers that use the
// result directly rely on the item being there.
TMenuItem* ItemCaptioned(TPopupMenu* menu, const std::string& caption) {
  for (int i = 0; i < menu->Items()->Count(); ++i)
    if (menu->Items()->Items(i)->Caption() == caption) return menu->Items()->Items(i);
  return nullptr;
}

template <class E>
std::vector<std::string> PopupFor(RichForm<E>& f, unsigned options, bool readOnly, bool oleDisabled) {
  // The options, the read-only state and the OLE options are set before OnPopup is called, because
  // that handler works out the items from them. Calling it directly updates the menu without
  // opening it, so nothing waits for a click.
  f.edit->SetPopupOptions(TkxRichEditPopupOptions(options));
  f.edit->SetReadOnly(readOnly);
  f.edit->SetOleOptions(TkxRichEditOleOptions(oleDisabled ? kxBit(reoDisableOLE) : 0));
  f.edit->OwnPopup()->OnPopup(f.edit->OwnPopup());
  return Shown(f.edit->OwnPopup());
}

using Captions = std::vector<std::string>;

TEST(KxRichCommands, ThePopupShowsItsItemsByOptionsWithSeparatorsBetweenGroups) {
  RichForm<> f;
  ASSERT_NE(f.edit->OwnPopup(), nullptr);
  EXPECT_EQ(f.edit->PopupMenu(), f.edit->OwnPopup());
  EXPECT_EQ(f.edit->OwnPopup()->Items()->Count(), 20);
  // Each mask bit stands for an item: 0x0091 is bits 0, 4 and 7, which give Edit, Bold and Font. A
  // separator appears only between two groups that both show something, so Find alone, left when
  // OLE is disabled, has none. One control runs all the rows, so items hidden by one row must come
  // back in the next.
  struct Case {
    unsigned options;
    bool oleDisabled;
    Captions shown;
  } cases[] = {
      {kxDefaultPopupOptions, false,  // spell check needs the Word-linked class
       {"&Edit", "-", "Cu&t", "&Copy", "&Paste", "-", "&Font", "&Bullet Style", "P&aragraph", "&Tabs", "-", "Fin&d",
        "&Replace", "-", "Insert &Object..."}},
      {0x0070, false, {"B&old", "&Italic", "&Underline"}},
      {0x0091, false, {"&Edit", "-", "B&old", "-", "&Font"}},
      {0x2800, false, {"Fin&d", "-", "Insert &Object..."}},
      {0x2800, true, {"Fin&d"}},
      {0x2080, false, {"&Font", "-", "Insert &Object..."}},
      {0x0000, false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PopupFor(f, c.options, false, c.oleDisabled), c.shown) << std::hex << c.options;
}

// 0x7FFF asks for every item, so whatever is missing from the list was withheld because of the
// read-only state. Cut and Paste stay visible but disabled, and the first item changes its caption
// from Edit to View. Copy needs only a selection, and selecting nothing later disables it together
// with Cut.
TEST(KxRichCommands, AReadOnlyControlsPopupOffersViewCopyAndFindOnly) {
  RichForm<> f;
  f.edit->SetText("read only");
  f.Select(0, 4);
  EXPECT_EQ(PopupFor(f, 0x7FFF, true, false), (Captions{"&View", "-", "Cu&t", "&Copy", "&Paste", "-", "Fin&d"}));
  TPopupMenu* menu = f.edit->OwnPopup();
  EXPECT_FALSE(ItemCaptioned(menu, "Cu&t")->Enabled());
  EXPECT_FALSE(ItemCaptioned(menu, "&Paste")->Enabled());
  EXPECT_TRUE(ItemCaptioned(menu, "&Copy")->Enabled());
  // Writable again: Edit, and Cut with the selection.
  PopupFor(f, 0x7FFF, false, false);
  EXPECT_NE(ItemCaptioned(menu, "&Edit"), nullptr);
  EXPECT_TRUE(ItemCaptioned(menu, "Cu&t")->Enabled());
  f.Select(0, 0);
  PopupFor(f, 0x7FFF, false, false);
  EXPECT_FALSE(ItemCaptioned(menu, "Cu&t")->Enabled());
  EXPECT_FALSE(ItemCaptioned(menu, "&Copy")->Enabled());
}

// 0x4080 asks for Font (bit 7) and the spell check (bit 14). Both controls get the same mask, so
// the class is the only difference; without the item its separator goes as well.
TEST(KxRichCommands, SpellCheckShowsOnlyForTheWordLinkedClass) {
  RichForm<TkxDBRichEditMSWord> word;
  EXPECT_EQ(PopupFor(word, 0x4080, false, false), (Captions{"&Font", "-", "Check &Spelling"}));
  RichForm<TkxDBRichEdit> plain;
  EXPECT_EQ(PopupFor(plain, 0x4080, false, false), (Captions{"&Font"}));
}

// Clicking an item changes the selection's format and its own check mark at once, without a new
// OnPopup in between. The bullet belongs to the paragraph, so its mark follows the paragraph that
// holds the selection.
TEST(KxRichCommands, CheckMarksFollowTheSelectionAndItemsToggleThem) {
  RichForm<> f;
  f.edit->SetText("bold text");
  f.Select(0, 4);
  f.edit->SetSelBold(true);
  f.edit->SetBullet(true);
  f.Select(0, 4);
  PopupFor(f, 0x7FFF, false, false);
  TPopupMenu* menu = f.edit->OwnPopup();
  EXPECT_TRUE(ItemCaptioned(menu, "B&old")->Checked());
  EXPECT_FALSE(ItemCaptioned(menu, "&Italic")->Checked());
  EXPECT_TRUE(ItemCaptioned(menu, "&Bullet Style")->Checked());
  ItemCaptioned(menu, "B&old")->Click();  // bold off
  EXPECT_FALSE(SelFormat(f.edit).dwEffects & CFE_BOLD);
  EXPECT_FALSE(ItemCaptioned(menu, "B&old")->Checked());
  ItemCaptioned(menu, "&Italic")->Click();
  EXPECT_TRUE(SelFormat(f.edit).dwEffects & CFE_ITALIC);
  ItemCaptioned(menu, "&Bullet Style")->Click();  // bullet off
  EXPECT_EQ(f.edit->Paragraph().Numbering(), nsNone);
}

// ---- find and replace

TEST(KxRichCommands, FindRunsThroughMatchesAndWrapsToWhereItBegan) {
  RichForm<> f;
  // "two" stands at 4 and 12 and the caret at 5, inside the first one. The search finds 12, wraps
  // round to 4, and the third press reaches its starting point and reports the end, leaving the
  // selection where it was.
  ASSERT_TRUE(f.OpenFind("one two one two", 5, 0));
  // The selection must stay visible while the dialog has the focus, or a found match could not be
  // seen. Closing the dialog puts the setting back.
  EXPECT_FALSE(f.edit->HideSelection());
  TFindDialog* d = f.edit->FindDialog();
  // Notify plays a button press with new texts and options, while Press repeats the button with
  // those the dialog already holds.
  d->Notify(frFindNext, "two", "");
  EXPECT_EQ(f.edit->LastSearchText(), "two");
  EXPECT_EQ(f.edit->SelStart(), 12);
  EXPECT_EQ(f.edit->SelLength(), 3);
  d->Press(frFindNext);  // wraps to the top, up to the caret it began at
  EXPECT_EQ(f.edit->SelStart(), 4);
  EXPECT_TRUE(f.boxes.empty());
  d->Press(frFindNext);
  EXPECT_EQ(f.boxes, (std::vector<std::string>{"No more matches found"}));
  EXPECT_EQ(f.edit->SelStart(), 4);
  d->NotifyClosed();
  EXPECT_TRUE(f.edit->HideSelection());
}

// The matches stand at 0, 8 and 16 and the first is selected. The search has to go on from the end
// of the selection, or FindNext would stop on the text that is already selected.
TEST(KxRichCommands, FindNextBeforeTheDialogReportsFindsOneMatch) {
  RichForm<> f;
  ASSERT_TRUE(f.OpenFind("two one two one two", 0, 3));
  EXPECT_EQ(f.edit->FindDialog()->FindText(), "two");
  f.edit->FindNext();  // F3: the dialog still holds the options it was made with
  EXPECT_EQ(f.edit->SelStart(), 8);
  EXPECT_TRUE(f.boxes.empty());
}

// The match lies exactly at the starting point, so it has to be counted on the way out but not
// again after the wrap. The second press therefore finds nothing new and gives the one box.
TEST(KxRichCommands, AMatchAtTheCaretAtTheStartIsFound) {
  RichForm<> f;
  ASSERT_TRUE(f.OpenFind("abc def", 0, 0));
  f.edit->FindDialog()->Notify(frFindNext, "abc", "");
  EXPECT_EQ(f.edit->SelStart(), 0);
  EXPECT_EQ(f.edit->SelLength(), 3);
  EXPECT_TRUE(f.boxes.empty());
  f.edit->FindDialog()->Press(frFindNext);
  EXPECT_EQ(f.boxes.size(), 1u);
}

// A selection within one line becomes the search text. The second selection runs from 6 across the
// line end, so it cannot be used, and the replace dialog falls back to "sec", the last text
// searched for through the find dialog.
TEST(KxRichCommands, TheFindTextIsTheSelectionUnlessItSpansALineBreak) {
  RichForm<> f;
  ASSERT_TRUE(f.OpenFind("first line\r\nsecond", 0, 5));
  EXPECT_EQ(f.edit->FindDialog()->FindText(), "first");
  f.edit->FindDialog()->Notify(frFindNext, "sec", "");
  f.edit->FindDialog()->NotifyClosed();
  f.Select(6, 8);  // "line" and the break
  ASSERT_TRUE(f.edit->ExecuteReplaceDialog());
  EXPECT_EQ(f.edit->ReplaceDialog()->FindText(), "sec");
}

// Replacing before the starting point moves that point: in the first row the caret at 3 becomes 4
// once the leading "ab" has turned into "xyz". Inserted text must not be searched again. "aXa"
// becomes "XaXa" and then "XaXXa", and "a" with "aa" ends after one replacement instead of growing
// for ever.
TEST(KxRichCommands, ReplaceAllAcrossTheWrapPointStopsWhereItBegan) {
  struct Case {
    const char* text;
    int caret;
    const char* find;
    const char* replace;
    const char* result;
  } cases[] = {
      {"ab ab ab", 3, "ab", "xyz", "xyz xyz xyz"},
      {"ab ab ab", 3, "ab", "a", "a a a"},
      {"aaaa", 0, "a", "b", "bbbb"},  // matches side by side
      {"aXa", 0, "a", "Xa", "XaXXa"},  // a replacement that holds the text searched for
      {"a", 0, "a", "aa", "aa"},
  };
  for (const Case& c : cases) {
    RichForm<> f;
    f.edit->SetText(c.text);
    f.Select(c.caret, 0);
    ASSERT_TRUE(f.edit->ExecuteReplaceDialog());
    f.edit->ReplaceDialog()->Notify(frReplaceAll, c.find, c.replace);
    EXPECT_EQ(f.Plain(), c.result) << c.text;
    EXPECT_EQ(f.boxes.size(), 1u) << c.text;  // the end of the matches, once
  }
}

// Replace acts only on a selected match, so the first press just selects the one at 8. The second
// press replaces it and wraps to 0, and the third replaces that one, finds nothing further and
// gives the one box.
TEST(KxRichCommands, ReplaceReplacesTheSelectedMatchAndSelectsTheNext) {
  RichForm<> f;
  f.edit->SetText("cat dog cat");
  f.Select(0, 0);
  ASSERT_TRUE(f.edit->ExecuteReplaceDialog());
  TReplaceDialog* d = f.edit->ReplaceDialog();
  d->Notify(frReplace, "cat", "cow");  // nothing selected yet: finds the next match
  EXPECT_EQ(f.Plain(), "cat dog cat");
  EXPECT_EQ(f.edit->SelStart(), 8);
  d->Press(frReplace);
  EXPECT_EQ(f.Plain(), "cat dog cow");
  EXPECT_EQ(f.edit->SelStart(), 0);  // wrapped
  EXPECT_EQ(f.edit->SelLength(), 3);
  d->Press(frReplace);
  EXPECT_EQ(f.Plain(), "cow dog cow");
  EXPECT_EQ(f.boxes.size(), 1u);
  // SearchText: one replacement from the caret, the caret after it.
  f.Select(0, 0);
  // "dog" starts at 4 and "horse" has five letters, so the caret ends at 9. The second call finds
  // no "dog" left and returns false.
  EXPECT_TRUE(f.edit->SearchText("dog", "horse", 0));
  EXPECT_EQ(f.Plain(), "cow horse cow");
  EXPECT_EQ(f.edit->SelStart(), 9);
  EXPECT_FALSE(f.edit->SearchText("dog", "x", 0));
}

// Match case rules out "Word" at 0 and whole word rules out the "word" inside "sword" at 6, which
// leaves 11. FindTextPos with match case alone stops at 6. Over a range of three characters the
// four letters cannot fit, so the answer is -1 even though "Word" begins there.
TEST(KxRichCommands, MatchCaseAndWholeWordComeFromTheDialog) {
  RichForm<> f;
  ASSERT_TRUE(f.OpenFind("Word sword word", 0, 0));
  f.edit->FindDialog()->Notify(frFindNext | frMatchCase | frWholeWord, "word", "");
  EXPECT_EQ(f.edit->SelStart(), 11);
  EXPECT_EQ(f.edit->FindTextPos("word", 0, stMatchCase, 15), 6);
  EXPECT_EQ(f.edit->FindTextPos("word", 0, 0, 3), -1);
}

// Find Next pressed in the replace dialog searches with that dialog's own Match case and
// Whole word, whatever the find dialog holds.
TEST(KxRichCommands, TheReplaceDialogsFindNextUsesItsOwnOptions) {
  // Each text holds a match the options must skip before the one expected. In the third row "Abc"
  // at 1 and 10 fails on case and "abcd" at 5 is not a whole word, so 14 is left. With no options
  // the first row's text matches at 1 instead of 5.
  const struct {
    const char* text;
    TFindOptions options;
    int found;
  } cases[] = {
      {"xAbc abc", frMatchCase, 5},
      {"x abcd abc", frWholeWord, 7},
      {"xAbc abcd Abc abc", frMatchCase | frWholeWord, 14},
      {"xAbc abc", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RichForm<> f;
    f.edit->SetText(c.text);
    f.Select(0, 0);
    ASSERT_TRUE(f.edit->ExecuteReplaceDialog());
    f.edit->ReplaceDialog()->Notify(frFindNext | c.options, "abc", "xyz");
    EXPECT_EQ(f.edit->SelStart(), c.found);
    EXPECT_EQ(f.edit->SelLength(), 3);
    EXPECT_EQ(f.Plain(), c.text);  // found, not replaced
    EXPECT_EQ(f.edit->LastSearchText(), "abc");
    EXPECT_TRUE(f.boxes.empty());
  }
}

// ---- the font dialog

TEST(KxRichCommands, TheFontDialogStartsFromTheSelectionAndFormatsIt) {
  RichForm<> f;
  f.edit->SetText("font change");
  f.Select(0, 4);
  // The selection gets a face of its own first, so that seeing it in the dialog proves the dialog
  // was filled from the selection.
  f.edit->SelAttributes().SetName("Courier New");
  f.fontScript = [](TFontDialog* d) {
    EXPECT_FALSE(d->Options() & fdWysiwyg);
    d->Font().SetName("Arial");
    d->Font().SetStyle(fsBold);
    // A negative height is in pixels. At 96 pixels an inch, 16 points become 21 pixels, which is
    // 15.75 points on the way back, so the size has to be rounded to whole points to arrive at 320
    // twips.
    d->Font().SetHeight(-MulDiv(16, Screen()->PixelsPerInch(), 72));
    d->Font().SetColor(clRed);
    return true;
  };
  EXPECT_TRUE(f.edit->ExecuteFontDialog());
  EXPECT_EQ(f.fontShown, "Courier New");
  CHARFORMAT2A cf = SelFormat(f.edit);
  EXPECT_STREQ(cf.szFaceName, "Arial");
  EXPECT_EQ(cf.yHeight, 320);
  EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
  EXPECT_EQ(cf.crTextColor, COLORREF(clRed));
  // A cancelled dialog must format nothing: the second word is selected, and its face must still
  // differ from the Arial given to the first.
  f.fontScript = [](TFontDialog*) { return false; };
  f.Select(5, 6);
  EXPECT_FALSE(f.edit->ExecuteFontDialog());
  EXPECT_STRNE(SelFormat(f.edit).szFaceName, "Arial");
}

// ---- the editor form

// Plays the user on the editor form: the text typed over the editor's content, then a button.
TResponder EditorScript(const std::string& text, int result, std::string* seen = nullptr) {
  TResponder r;
  r.Message = [](const TMessageRequest&) { return int(mrOk); };
  // The text and the result are captured by value because the script runs after this function has
  // returned. seen is only a pointer, so the string behind it has to outlive the responder.
  r.ModalForm = [text, result, seen](TCustomForm* form) {
    auto* editor = dynamic_cast<TkxRichEditForm*>(form);
    // A form that is not the expected editor is ended with mrAbort, so the modal loop finishes and
    // the test fails instead of hanging.
    if (!editor || !editor->RichEdit1()) {
      form->SetModalResult(mrAbort);
      return;
    }
    TkxCustomRichEdit* re = editor->RichEdit1();
    // The content is noted before it is overwritten, so seen holds what the editor was opened
    // with.
    if (seen) *seen = re->Text();
    re->SelectAll();
    re->SetSelText(text);
    re->SetModified(true);
    editor->SetModalResult(result);
  };
  return r;
}

// The modified flag is cleared before the editor opens, so finding it still clear shows that
// cancelling copied nothing back. OnCloseDialog fires on a cancel too, and the control no longer
// points at the form afterwards.
TEST(KxRichCommands, TheEditorCancelledLeavesTheControlAsItWas) {
  RichForm<> f;
  f.edit->SetText("kept");
  f.edit->SetModified(false);
  ResponderScope script(EditorScript("changed", mrCancel));
  int closed = 0;
  f.edit->OnCloseDialog = [&](TCustomForm*) { ++closed; };
  EXPECT_FALSE(f.edit->kxRichEditOpenEditor());
  EXPECT_EQ(f.Plain(), "kept");
  EXPECT_FALSE(f.edit->Modified());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(f.edit->EditorForm(), nullptr);
}

// OK alone is not enough to copy back: the first script changes the text and marks it modified,
// while the second just closes with OK. The call returns true both times, so its result says how
// the editor was closed and not whether the text changed.
TEST(KxRichCommands, TheEditorEditsACopyAndOKCopiesAChangeBack) {
  RichForm<> f;
  f.edit->SetText("before");
  f.edit->SetModified(false);
  std::string seen;
  {
    ResponderScope script(EditorScript("after", mrOk, &seen));
    EXPECT_TRUE(f.edit->kxRichEditOpenEditor());
  }
  EXPECT_EQ(seen, "before");
  EXPECT_EQ(f.Plain(), "after");
  EXPECT_TRUE(f.edit->Modified());
  // OK without a change leaves the text and the modified flag.
  f.edit->SetModified(false);
  TResponder unchanged;
  unchanged.ModalForm = [](TCustomForm* form) { form->SetModalResult(mrOk); };
  ResponderScope script(unchanged);
  EXPECT_TRUE(f.edit->kxRichEditOpenEditor());
  EXPECT_EQ(f.Plain(), "after");
  EXPECT_FALSE(f.edit->Modified());
}

// The script copies what it needs while the editor exists, because the form is gone when the call
// returns. The variables start with values other than the expected ones, so a script that never
// ran would fail the checks.
TEST(KxRichCommands, TheEditorIsMadeLikeTheControlAndFreedAfter) {
  RichForm<TkxDBRichEdit> f;
  f.edit->SetEditorCaption("Notes");
  f.edit->SetMeasurementUnits(muCentimeters);
  f.edit->SetReadOnly(true);
  TResponder r;
  std::string className, caption, name;
  unsigned popup = 0;
  bool readOnly = false, hideSelection = true, wantTabs = false;
  TkxMeasurementUnits units = muInches;
  r.ModalForm = [&](TCustomForm* form) {
    auto* editor = dynamic_cast<TkxRichEditForm*>(form);
    ASSERT_NE(editor, nullptr);
    className = editor->RichEdit1()->ClassName();
    caption = editor->Caption();
    name = editor->RichEdit1()->Name();
    popup = editor->RichEdit1()->PopupOptions();
    readOnly = editor->RichEdit1()->ReadOnly();
    hideSelection = editor->RichEdit1()->HideSelection();
    wantTabs = editor->RichEdit1()->WantTabs();
    units = editor->RichEdit1()->MeasurementUnits();
    form->SetModalResult(mrOk);
  };
  ResponderScope scope(r);
  int created = 0;
  f.edit->OnCreateDialog = [&](TCustomForm*) { ++created; };
  EXPECT_TRUE(f.edit->kxRichEditOpenEditor());
  EXPECT_EQ(className, "TkxDBRichEdit");
  EXPECT_EQ(caption, "Notes");
  EXPECT_EQ(name, "RichEdit1");
  // 0x038E has bit 0 clear, the one that shows the Edit item, so the editor's popup does not offer
  // to open another editor. Bits 4 to 6, for bold, italic and underline, are clear as well.
  EXPECT_EQ(popup, 0x038Eu);
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(hideSelection);
  EXPECT_TRUE(wantTabs);
  EXPECT_EQ(units, muCentimeters);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(f.edit->EditorForm(), nullptr);
  EXPECT_EQ(f.edit->EditingControl(), nullptr);
}

// A data-aware rich edit that the edit fixture can place on its form.
class TkxDBRichEditOnForm : public TkxDBRichEdit {
  VCL_CLASS(TkxDBRichEditOnForm, TkxDBRichEdit)
 public:
  using TkxDBRichEdit::TkxDBRichEdit;
  using TkxDBRichEdit::SetParent;
};
using DBForm = editfix::EditForm<TkxDBRichEditOnForm>;

// The kind of field decides what is written: the string field has to receive the words without any
// RTF, the blob the whole RTF with the typed words inside it. The dataset is put into edit mode
// first, and the field is read back without posting.
TEST(KxRichCommands, TheEditorWritesAChangedTextIntoTheField) {
  struct Case {
    const char* field;
    const char* typed;
    bool rtf;
  } cases[] = {
      {"NOME", "Ana", false},      // a string field takes the plain text
      {"NOTA", "nova nota", true},  // a blob the RTF
  };
  for (const Case& c : cases) {
    DBForm f;
    f.Bind(c.field);
    f.query->Edit();
    ResponderScope script(EditorScript(c.typed, mrOk));
    EXPECT_TRUE(f.edit->kxRichEditOpenEditor());
    const std::string value = f.Field(c.field)->AsString();
    if (c.rtf) {
      EXPECT_EQ(value.compare(0, 5, "{\\rtf"), 0) << value;
      EXPECT_NE(value.find(c.typed), std::string::npos) << value;
    } else {
      EXPECT_EQ(value, c.typed);
    }
    EXPECT_TRUE(f.edit->Modified()) << c.field;
  }
}

}  // namespace
