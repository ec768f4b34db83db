// The data-aware edit's keyboard, with keys sent by SendInput to real windows: typing against
// the picture (literal fill, caret, beeps), the space bar completing dates and times on a
// pinned clock, Enter in a multi-line edit reaching the form's default button, and the keys
// that an edit sitting in the data-aware grid hands to the grid.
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

template <class E = TkxDBEdit>
E* NewEdit(TWinControl* parent, int top = 10, int height = 22) {
  E* e = Create<E>(SharedForm());
  e->SetParent(parent);
  e->SetBounds(10, top, 220, height);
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
    bool alwaysShowEditor;
    int caret;
    WORD key;
    int gridCol;     // the grid's column afterwards (it starts at 2)
    bool editFocused;
    int caretAfter;  // when the edit keeps the focus
  } cases[] = {
      {true, 0, VK_LEFT, 1, false, 0},   // at the start: the grid moves a column
      {true, 1, VK_RIGHT, 2, true, 2},   // in mid-text: only the caret moves
      {true, 1, VK_LEFT, 2, true, 0},
      {true, 3, VK_RIGHT, 3, false, 0},  // at the end: the grid moves on
      {false, 0, VK_LEFT, 2, true, 0},   // the grid without dgAlwaysShowEditor keeps out
      {true, 1, VK_DOWN, 2, false, 0},   // up and down always go to the grid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " caret " + std::to_string(c.caret) +
                 (c.alwaysShowEditor ? " dgAlwaysShowEditor" : ""));
    TkxDBGrid* grid = Create<TkxDBGrid>(SharedForm());
    grid->SetParent(SharedForm());
    grid->SetBounds(10, 120, 420, 200);
    grid->SetDataSource(source);
    unsigned options = kxgrid::dgTitles | kxgrid::dgIndicator | kxgrid::dgColLines | kxgrid::dgRowLines;
    if (c.alwaysShowEditor) options |= kxgrid::dgAlwaysShowEditor;
    grid->SetOptions(options);
    grid->Handle();
    ui::Pump(30);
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
