// The data-aware edit's keyboard, with keys sent by SendInput to real windows: typing against
// the picture (literal fill, caret, beeps), the space bar completing dates and times on a
// pinned clock, Enter in a multi-line edit reaching the form's default button, the keys
// that an edit sitting in the data-aware grid hands to the grid, and a click of the mouse.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Buttons.h"
#include "DBFields.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxdbigrd.h"
#include "TypInfo.h"
#include "editFixture.h"
#include "kxdbedit.h"
#include "../vcl/uiInput.h"

using namespace vcl;
using kx::TkxDBEdit;

namespace {

TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(40, 40, 620, 360);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

// Counts the beeps while it lives.
struct BeepCounter {
  int beeps = 0;
  ResponderScope scope{TResponder{nullptr, nullptr, [this](unsigned) { ++beeps; }}};
};

// The clock stands at the given moment while it lives.
struct PinnedClock {
  PinnedClock(int y, int mo, int d, int h, int mi, int s) {
    TDateTime at = EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
    SetClock([at] { return at; });
  }
  ~PinnedClock() { SetClock(nullptr); }
};

TkxDBEdit* NewEdit(TWinControl* parent, int top = 10, int height = 22) {
  TkxDBEdit* e = Create<TkxDBEdit>(SharedForm());
  e->SetParent(parent);
  e->SetBounds(10, top, 220, height);
  // Loaded as from a form: an unbound edit takes keys from the start.
  e->BeginLoading();
  e->Loaded();
  return e;
}

// Focuses the edit and waits until it has the focus.
bool FocusOn(TWinControl* c) {
  return testsupport::WaitUntil([c] {
    if (GetFocus() != c->Handle()) c->SetFocus();
    ui::Pump(10);
    return GetFocus() == c->Handle();
  });
}

struct PictureCase {
  const char* mask;
  const char* start;  // text before typing
  bool selectAll;     // the whole text selected before typing; else the caret at the start
  const char* keys;
  const char* text;
  int caret;
  int beeps;
};

const PictureCase kPictureCases[] = {
    // Three digit places: the fourth digit is refused at the end with a beep.
    {"###", "", false, "1234", "123", 3, 1},
    {"###", "", false, "12a", "12", 2, 1},
    // Date picture: the literals come in while typing and the caret goes past them.
    {"##/##/####", "", false, "12", "12/", 3, 0},
    {"##/##/####", "", false, "1225", "12/25/", 6, 0},
    {"##/##/####", "", false, "12252026", "12/25/2026", 10, 0},
    // Typing over the whole text replaces it and leaves the caret at the end, past the
    // literals that the picture put in front.
    {"{Mon,Tue,Wed}", "", false, "w", "Wed", 3, 0},
    {"{Mon,Tue,Wed}", "Mon", true, "w", "Wed", 3, 0},
    {"##/##/####", "12/25/2026", true, "0", "0", 1, 0},
    // A wrong character typed in mid-text goes through: the check on exit catches it.
    {"###", "12", false, "a", "a12", 1, 0},
};

TEST(DbEditKeys, TypingAgainstThePicture) {
  for (const PictureCase& c : kPictureCases) {
    SCOPED_TRACE(std::string(c.mask) + " [" + c.start + "] <- " + c.keys);
    TkxDBEdit* e = NewEdit(SharedForm());
    e->Picture()->SetPictureMask(c.mask);
    e->SetText(c.start);
    ASSERT_TRUE(FocusOn(e));
    if (c.selectAll) e->SelectAll();
    else e->SetSelStart(0);
    BeepCounter counter;
    ui::Type(c.keys);
    testsupport::WaitUntil([&] { return e->Text() == c.text; }, 1000);
    EXPECT_EQ(e->Text(), c.text);
    EXPECT_EQ(e->SelStart(), c.caret);
    EXPECT_EQ(e->SelLength(), 0);
    EXPECT_EQ(counter.beeps, c.beeps);
    EXPECT_TRUE(e->Modified());
    e->Free();
  }
}

TEST(DbEditKeys, MaxLengthComesBeforeThePicture) {
  // Under a picture that takes any number of digits, the picture refuses the letter with a
  // beep, and the window's limit refuses the digits past it without one.
  TkxDBEdit* e = NewEdit(SharedForm());
  e->Picture()->SetPictureMask("*#");
  e->SetMaxLength(3);
  ASSERT_TRUE(FocusOn(e));
  BeepCounter counter;
  ui::Type("12a345");
  testsupport::WaitUntil([&] { return e->Text() == "123"; }, 1000);
  EXPECT_EQ(e->Text(), "123");
  EXPECT_EQ(counter.beeps, 1);
  e->Free();
}

struct FillCase {
  kx::TkxEditDataType type;
  const char* shortDateFormat;
  const char* amString;  // empty: a 24-hour locale
  const char* start;
  std::vector<const char*> afterEachSpace;
};

const FillCase kFillCases[] = {
    // An empty date: the day first, then the month.
    {kx::kxEdtDate, "dd/mm/yyyy", "", "", {"07/", "07/03/"}},
    {kx::kxEdtDate, "d/m/yyyy", "", "", {"7/", "7/3/"}},
    // Month-first and year-first formats start with their first part.
    {kx::kxEdtDate, "mm/dd/yyyy", "", "", {"03/", "03/07/"}},
    {kx::kxEdtDate, "yyyy/mm/dd", "", "", {"2026/", "2026/03/"}},
    {kx::kxEdtDate, "yy/mm/dd", "", "", {"26/"}},
    // A typed part gets its separator.
    {kx::kxEdtDate, "dd/mm/yyyy", "", "25", {"25/", "25/03/"}},
    // A complete date and time: blank, hour, minutes, seconds, then nothing more.
    {kx::kxEdtDateTime, "dd/mm/yyyy", "", "07/03/2026", {"07/03/2026 ", "07/03/2026 21:", "07/03/2026 21:05:",
                                                         "07/03/2026 21:05:30", "07/03/2026 21:05:30"}},
    {kx::kxEdtDateTime, "dd/mm/yyyy", "AM", "07/03/2026", {"07/03/2026 ", "07/03/2026 9:"}},
    // A time alone starts with the hour.
    {kx::kxEdtTime, "dd/mm/yyyy", "", "", {"21:", "21:05:", "21:05:30"}},
};

TEST(DbEditKeys, SpaceBarCompletesDatesAndTimes) {
  PinnedClock clock(2026, 3, 7, 21, 5, 30);
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(std::string(c.shortDateFormat) + " [" + c.start + "] type " + std::to_string(int(c.type)) +
                 " am " + c.amString);
    TFormatSettings fs = TFormatSettings::Brazilian();
    fs.ShortDateFormat = c.shortDateFormat;
    fs.TimeAMString = c.amString;
    fs.TimePMString = *c.amString ? "PM" : "";
    FormatSettingsScope pinned(fs);
    TkxDBEdit* e = NewEdit(SharedForm());
    e->SetUnboundDataType(c.type);
    e->SetText(c.start);
    ASSERT_TRUE(FocusOn(e));
    e->SetSelStart(int(std::string(c.start).size()));
    e->SetModified(false);
    for (const char* expected : c.afterEachSpace) {
      ui::Type(" ");
      testsupport::WaitUntil([&] { return e->Text() == expected; }, 1000);
      EXPECT_EQ(e->Text(), expected);
      EXPECT_EQ(e->SelStart(), int(std::string(expected).size()));
    }
    EXPECT_TRUE(e->Modified());
    e->Free();
  }
}

TEST(DbEditKeys, SpaceBarLeavesPlainTextAndMidTextAlone) {
  PinnedClock clock(2026, 3, 7, 21, 5, 30);
  FormatSettingsScope pinned(TFormatSettings::Brazilian());
  struct Case {
    kx::TkxEditDataType type;
    const char* start;
    int caret;
    const char* text;
  } cases[] = {
      {kx::kxDefault, "ab", 2, "ab "},          // not a date: a plain blank
      {kx::kxEdtDate, "07/03", 1, "0 7/03"},    // the caret in mid-text: a plain blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    TkxDBEdit* e = NewEdit(SharedForm());
    e->SetUnboundDataType(c.type);
    e->SetText(c.start);
    ASSERT_TRUE(FocusOn(e));
    e->SetSelStart(c.caret);
    ui::Type(" ");
    testsupport::WaitUntil([&] { return e->Text() == c.text; }, 1000);
    EXPECT_EQ(e->Text(), c.text);
    e->Free();
  }
}

TEST(DbEditKeys, EnterAndEscapeInAMultiLineEdit) {
  struct Case {
    bool wantReturns;
    bool keepKeys;  // ExtraOptions[3]: Enter and Escape are not handed to the form
    WORD key;
    const char* text;
    int defaultClicks;
    int cancelClicks;
  } cases[] = {
      // Without WantReturns, Enter reaches the form: its default button clicks, no line break.
      {false, false, VK_RETURN, "ab", 1, 0},
      // With it, Enter stays in the edit and breaks the line.
      {true, false, VK_RETURN, "ab\r\n", 0, 0},
      // Escape on an unmodified text reaches the cancel button.
      {false, false, VK_ESCAPE, "ab", 0, 1},
      {false, true, VK_RETURN, "ab", 0, 0},
      {false, true, VK_ESCAPE, "ab", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + (c.wantReturns ? " WantReturns" : "") + (c.keepKeys ? " kept" : ""));
    TButton* ok = Create<TButton>(SharedForm());
    ok->SetParent(SharedForm());
    ok->SetBounds(300, 10, 80, 26);
    ok->SetDefault(true);
    TButton* cancel = Create<TButton>(SharedForm());
    cancel->SetParent(SharedForm());
    cancel->SetBounds(300, 40, 80, 26);
    cancel->SetCancel(true);
    int defaultClicks = 0, cancelClicks = 0;
    ok->OnClick = [&](TObject*) { ++defaultClicks; };
    cancel->OnClick = [&](TObject*) { ++cancelClicks; };
    // A borderless edit is multi-line; without AutoSize it keeps room for a second line.
    TkxDBEdit* e = NewEdit(SharedForm(), 10, 80);
    e->SetAutoSize(false);
    e->SetBorderStyle(bsNone);
    e->SetWantReturns(c.wantReturns);
    e->ExtraOptions()[3] = Variant(c.keepKeys);
    e->SetText("ab");
    ASSERT_NE(GetWindowLongA(e->Handle(), GWL_STYLE) & ES_MULTILINE, 0);
    ASSERT_TRUE(FocusOn(e));
    e->SetSelStart(2);
    e->SetModified(false);
    ui::Press(c.key);
    testsupport::WaitUntil([&] { return e->Text() == c.text && defaultClicks == c.defaultClicks; }, 1000);
    EXPECT_EQ(e->Text(), c.text);
    EXPECT_EQ(defaultClicks, c.defaultClicks);
    EXPECT_EQ(cancelClicks, c.cancelClicks);
    e->Free();
    ok->Free();
    cancel->Free();
  }
}

TEST(DbEditKeys, OnKeyDownFiresOnceAndF2DropsTheSelection) {
  struct Case {
    WORD key;
    int selStart, selLength;  // afterwards
  } cases[] = {
      {VK_F2, 3, 0},  // the selection goes, the caret stays at its end
      {VK_F5, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TkxDBEdit* e = NewEdit(SharedForm());
    e->SetText("abc");
    int fired = 0;
    e->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { fired += key == c.key; };
    ASSERT_TRUE(FocusOn(e));
    e->SelectAll();
    ui::Press(c.key);
    testsupport::WaitUntil([&] { return fired > 0; }, 1000);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(e->SelStart(), c.selStart);
    EXPECT_EQ(e->SelLength(), c.selLength);
    e->Free();
  }
}

// A click of the mouse on the edit runs its OnClick once, with the edit as the sender.
TEST(DbEditKeys, AClickOfTheMouseRunsOnClickOnce) {
  ASSERT_TRUE(ui::ShowInFront(SharedForm()));
  TkxDBEdit* e = NewEdit(SharedForm());
  e->SetText("abc");
  int clicks = 0;
  e->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, e);
    ++clicks;
  };
  ui::ClickAt(e->Handle(), 12, 8);
  EXPECT_EQ(clicks, 1);
  e->Free();
}

// ---- an edit bound to a field ----

TEST(DbEditKeys, TypingIntoABoundEditEditsTheRecord) {
  struct Case {
    const char* field;
    bool autoEdit;
    const char* keys;
    const char* text;
    int beeps;
    TDataSetState state;
    const char* stored;  // the field's text after leaving
  } cases[] = {
      {"NOME", true, "ana", "ana", 0, dsEdit, "ana"},
      {"ID", true, "1a2", "12", 1, dsEdit, "12"},  // the field refuses the letter with a beep
      {"NOME", false, "ana", "Maria", 0, dsBrowse, "Maria"},  // no AutoEdit: the keys are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.keys);
    editfix::EditForm<> f;
    f.Bind(c.field);
    f.source->SetAutoEdit(c.autoEdit);
    ASSERT_TRUE(f.Show());
    f.Enter();
    f.edit->SelectAll();
    f.Type(c.keys);
    EXPECT_EQ(f.edit->Text(), c.text);
    EXPECT_EQ(f.beeps, c.beeps);
    EXPECT_EQ(f.query->State(), c.state);
    EXPECT_EQ(f.edit->Modified(), c.state == dsEdit);
    f.Leave();
    EXPECT_EQ(f.Field(c.field)->Text(), c.stored);
  }
}

TEST(DbEditKeys, EscapePutsTheFieldsTextBack) {
  editfix::EditForm<> f;
  f.Bind("NOME");
  ASSERT_TRUE(f.Show());
  f.Enter();
  f.edit->SelectAll();
  f.Type("xy");
  ASSERT_EQ(f.edit->Text(), "xy");
  ui::Press(VK_ESCAPE);
  testsupport::WaitUntil([&] { return f.edit->Text() == "Maria"; }, 1000);
  EXPECT_EQ(f.edit->Text(), "Maria");
  EXPECT_FALSE(f.edit->Modified());
}

TEST(DbEditKeys, SpaceBarCompletesABoundDateTimeField) {
  PinnedClock clock(2026, 3, 7, 21, 5, 30);
  editfix::EditForm<> f;
  FormatSettings().TimeAMString.clear();  // a 24-hour clock (the fixture puts the settings back)
  FormatSettings().TimePMString.clear();
  f.Bind("DATA");
  ASSERT_TRUE(f.Show());
  f.Enter();
  ASSERT_EQ(f.edit->Text(), "15/03/2024");
  f.edit->SetSelStart(10);
  f.Type("    ");
  EXPECT_EQ(f.edit->Text(), "15/03/2024 21:05:30");
  EXPECT_EQ(f.query->State(), dsEdit);
  f.Leave();
  EXPECT_EQ(f.Field("DATA")->AsDateTime(), EncodeDate(2024, 3, 15) + EncodeTime(21, 5, 30, 0));
}

// The data-aware grid with its Options published by name, as the published grid has them.
class TkxDBGrid : public kxgrid::TkxCustomDBGrid {
  VCL_CLASS_PROPS(TkxDBGrid, kxgrid::TkxCustomDBGrid)
 public:
  using kxgrid::TkxCustomDBGrid::TkxCustomDBGrid;
  static void DeclareProperties(TClassInfo& info) {
    PublishProperty<TkxDBGrid>(
        info, "Options", TTypeKind::tkSet, "TkxDBGridOptions", [](const TkxDBGrid& g) { return int(g.Options()); },
        [](TkxDBGrid& g, const Variant& v) { g.SetOptions(kxgrid::TkxDBGridOptions(v.AsInteger())); });
  }
};

TEST(DbEditKeys, ArrowsAtTheEdgesReachTheGrid) {
  auto ds = std::make_unique<base::TJnMemoryData>(nullptr);
  ds->FieldDefs().Add("A", ftString, 10);
  ds->FieldDefs().Add("B", ftString, 10);
  ds->FieldDefs().Add("C", ftString, 10);
  ds->Open();
  for (int i = 0; i < 3; ++i) {
    ds->Append();
    ds->FieldByName("A")->SetAsString("a" + std::to_string(i));
    ds->Post();
  }
  ds->First();
  TDataSource* source = Create<TDataSource>(SharedForm());
  source->SetDataSet(ds.get());

  struct Case {
    unsigned options;  // besides titles, indicator and lines
    int caret;
    WORD key;
    int gridCol;     // the grid's column afterwards (it starts at 2)
    bool editFocused;
    int caretAfter;  // when the edit keeps the focus
  } cases[] = {
      {kxgrid::dgAlwaysShowEditor, 0, VK_LEFT, 1, false, 0},   // at the start: the grid moves a column
      {kxgrid::dgAlwaysShowEditor, 1, VK_RIGHT, 2, true, 2},   // in mid-text: only the caret moves
      {kxgrid::dgAlwaysShowEditor, 1, VK_LEFT, 2, true, 0},
      {kxgrid::dgAlwaysShowEditor, 3, VK_RIGHT, 3, false, 0},  // at the end: the grid moves on
      {0, 0, VK_LEFT, 2, true, 0},                             // without dgAlwaysShowEditor the grid keeps out
      {kxgrid::dgAlwaysShowEditor, 1, VK_DOWN, 2, false, 0},   // up and down always go to the grid
      {kxgrid::dgTabs, 1, VK_TAB, 3, false, 0},                // Tab goes to a grid that takes tabs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " caret " + std::to_string(c.caret) + " options " +
                 std::to_string(c.options));
    TkxDBGrid* grid = Create<TkxDBGrid>(SharedForm());
    grid->SetParent(SharedForm());
    grid->SetBounds(10, 120, 420, 200);
    grid->SetDataSource(source);
    grid->SetOptions(c.options | kxgrid::dgTitles | kxgrid::dgIndicator | kxgrid::dgColLines | kxgrid::dgRowLines);
    ASSERT_TRUE(testsupport::WaitSettled(grid->Handle()));
    ASSERT_EQ(grid->ColCount(), 4);
    grid->SetCol(2);
    TkxDBEdit* e = NewEdit(grid, 40);
    e->SetText("abc");
    ASSERT_TRUE(FocusOn(e));
    e->SetSelStart(c.caret);
    ui::Press(c.key);
    testsupport::WaitUntil([&] { return (GetFocus() == e->Handle()) == c.editFocused; }, 1000);
    EXPECT_EQ(grid->Col(), c.gridCol);
    EXPECT_EQ(GetFocus() == e->Handle(), c.editFocused);
    if (c.editFocused) {
      EXPECT_EQ(e->SelStart(), c.caretAfter);
    }
    EXPECT_EQ(e->Text(), "abc");
    e->Free();
    grid->Free();
  }
  source->Free();
}

}  // namespace
