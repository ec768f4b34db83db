// The grid's saved column layout: one entry per column in a section of an ini file or of the
// registry, read back into Selected; the file and section names by default; new fields
// appended; titles that hold the delimiter; warnings for bad settings (silent while the grid
// goes) and for stored values without the delimiter; garbage sections never fault.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DBFields.h"
#include "Dialogs.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxdbgrid.h"
#include "kxIntl.h"
#include "testSupport.h"

using namespace vcl;
using kxgrid::TkxDBGrid;
using kxgrid::TkxIniAttributes;

namespace {

// A grid that can be marked as going (as its destructor does) without going.
class TGoingGrid : public TkxDBGrid {
  VCL_CLASS(TGoingGrid, TkxDBGrid)
 public:
  using TkxDBGrid::TkxDBGrid;
  void MarkDestroying() { Destroying(); }
};

std::unique_ptr<base::TJnMemoryData> Payments() {
  auto ds = std::make_unique<base::TJnMemoryData>(nullptr);
  ds->FieldDefs().Add("Name", ftString, 20);
  ds->FieldDefs().Add("Amount", ftInteger);
  ds->FieldDefs().Add("City", ftString, 15);
  ds->Open();
  ds->FieldByName("Amount")->SetDisplayWidth(10);
  ds->Append();
  ds->FieldByName("Name")->SetAsString("Ana");
  ds->FieldByName("Amount")->SetAsInteger(7);
  ds->Post();
  return ds;
}

// Form1 with Grid1 over the payments, its layout kept in a file of a temporary folder; the
// boxes asked are recorded (answered OK).
struct LayoutForm {
  testsupport::TempFolder folder;
  std::unique_ptr<base::TJnMemoryData> ds = Payments();
  TForm* form = Create<TForm>();
  TDataSource* source = Create<TDataSource>(form);
  TGoingGrid* grid = Create<TGoingGrid>(form);
  std::vector<std::string> asked;
  ResponderScope responder{TResponder{[this](const TMessageRequest& m) {
                                         asked.push_back(m.text);
                                         return int(mrOk);
                                       },
                                       nullptr, nullptr}};

  LayoutForm() {
    form->SetName("Form1");
    grid->SetName("Grid1");
    grid->SetParent(form);
    grid->SetBounds(4, 4, 300, 120);
    source->SetDataSet(ds.get());
    grid->SetDataSource(source);
    grid->Handle();  // the columns are laid out with the grid's window
    Ini()->SetOwnerName("Form1");
    Ini()->SetFileName(File());
  }
  ~LayoutForm() { form->Free(); }
  TkxIniAttributes* Ini() const { return grid->IniAttributes(); }
  std::string File() const { return folder.path() + "layout.ini"; }
  std::string FileText() const { return testsupport::ReadFileBytes(File()); }
  void SetSelected(std::vector<std::string> lines) {
    grid->Selected().Clear();
    for (const auto& l : lines) grid->Selected().Add(l);
  }
  std::vector<std::string> Selected() const {
    std::vector<std::string> v;
    for (int i = 0; i < grid->Selected().Count(); ++i) v.push_back(grid->Selected().Get(i));
    return v;
  }
  void WriteSection(const std::string& body) {
    ASSERT_TRUE(testsupport::WriteFileBytes(File(), "[Form1Grid1]\r\n" + body));
  }
};

using Lines = std::vector<std::string>;

}  // namespace

// One entry per mapped field in the section named after form and grid: width, title and
// read-only flag; the fields' read-only state or the column's gives "T".
TEST(SavedLayout, SaveWritesOneEntryPerColumn) {
  LayoutForm f;
  ASSERT_GT(f.grid->kxGridFieldCount(), 1);
  f.ds->FieldByName("Name")->SetReadOnly(true);
  EXPECT_EQ(f.Ini()->SectionName(), "Form1Grid1");
  kxgrid::kxGridSaveLayout(f.grid);
  const std::string text = f.FileText();
  EXPECT_NE(text.find("[Form1Grid1]"), std::string::npos) << text;
  EXPECT_NE(text.find("Amount=10;;Amount;;F"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=20;;Name;;T"), std::string::npos) << text;
  EXPECT_TRUE(f.asked.empty());
}

// A new grid reads the widths, titles and flags back into Selected; the registry variant
// keeps the same entries under HKEY_CURRENT_USER\<FileName>\<SectionName>.
TEST(SavedLayout, ANewGridGetsTheLayoutBack) {
  for (bool registry : {false, true}) {
    SCOPED_TRACE(registry ? "registry" : "ini file");
    const std::string key = "Software\\ZelLayoutTest";
    {
      LayoutForm f;
      f.Ini()->SetSaveToRegistry(registry);
      if (registry) f.Ini()->SetFileName(key);
      f.ds->FieldByName("Amount")->SetDisplayWidth(25);
      f.ds->FieldByName("Amount")->SetDisplayLabel("Total~paid");
      kxgrid::kxGridSaveLayout(f.grid);
      if (registry) {
        char value[64] = {};
        DWORD size = sizeof value;
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (key + "\\Form1Grid1").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExA(k, "Amount", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
                  ERROR_SUCCESS);
        RegCloseKey(k);
        EXPECT_STREQ(value, "25;;Total~paid;;F");
      }
      LayoutForm g;
      if (!registry) {
        ASSERT_TRUE(CopyFileA(f.File().c_str(), g.File().c_str(), FALSE));
      }
      g.Ini()->SetSaveToRegistry(registry);
      if (registry) g.Ini()->SetFileName(key);
      g.grid->SetUseTFields(false);
      g.SetSelected({"Name\t5\tWho\tF"});
      kxgrid::kxGridLoadLayout(g.grid);
      // The registry gives its values back in an order of its own.
      Lines loaded = g.Selected();
      Lines expected{"Name\t20\tName\tF", "Amount\t25\tTotal~paid\tF", "City\t15\tCity\tF"};
      if (registry) {
        std::sort(loaded.begin(), loaded.end());
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(loaded, expected);
      EXPECT_TRUE(g.asked.empty());
    }
    if (registry) RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
  }
}

// The grid itself: it saves its layout once when it goes (the file then holds its section
// and entries) and a new grid reads it back with its first window; a grid that goes with an
// empty delimiter says nothing.
TEST(SavedLayout, TheGridSavesWhenItGoesAndLoadsWithItsWindow) {
  testsupport::TempFolder folder;
  const std::string file = folder.path() + "layout.ini";
  std::vector<std::string> asked;
  ResponderScope responder{TResponder{[&](const TMessageRequest& m) {
                                        asked.push_back(m.text);
                                        return int(mrOk);
                                      },
                                      nullptr, nullptr}};
  auto run = [&](const std::string& delimiter, const std::function<void(base::TJnMemoryData*)>& before,
                 const std::function<void(base::TJnMemoryData*, TkxDBGrid*)>& after) {
    auto ds = Payments();
    TForm* form = Create<TForm>();
    form->SetName("Form1");
    TDataSource* source = Create<TDataSource>(form);
    source->SetDataSet(ds.get());
    TkxDBGrid* grid = Create<TkxDBGrid>(form);
    grid->SetName("Grid1");
    grid->SetParent(form);
    grid->IniAttributes()->SetEnabled(true);
    grid->IniAttributes()->SetFileName(file);
    grid->IniAttributes()->SetDelimiter(delimiter);
    grid->BeginLoading();
    grid->Loaded();
    before(ds.get());
    grid->SetDataSource(source);
    grid->Handle();
    after(ds.get(), grid);
    form->Free();
  };
  run(";;", [](base::TJnMemoryData*) {}, [](base::TJnMemoryData* ds, TkxDBGrid*) {
    ds->FieldByName("Amount")->SetDisplayWidth(14);
    ds->FieldByName("Name")->SetDisplayLabel("Who");
  });
  const std::string text = testsupport::ReadFileBytes(file);
  EXPECT_NE(text.find("[Form1Grid1]"), std::string::npos) << text;
  EXPECT_NE(text.find("Amount=14;;Amount;;F"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=20;;Who;;F"), std::string::npos) << text;
  run(";;", [](base::TJnMemoryData*) {}, [](base::TJnMemoryData* ds, TkxDBGrid* grid) {
    EXPECT_EQ(ds->FieldByName("Amount")->DisplayWidth(), 14);
    EXPECT_EQ(ds->FieldByName("Name")->DisplayLabel(), "Who");
    EXPECT_EQ(grid->Selected().Count(), 3);
  });
  run("", [](base::TJnMemoryData*) {}, [](base::TJnMemoryData*, TkxDBGrid*) {});
  EXPECT_EQ(asked, (std::vector<std::string>{"Key delimiter required"})) << "the load warns, the going grid does not";
}

// Without UseTFields the Selected lines are saved as they are; a line of three tokens is
// stored writable.
TEST(SavedLayout, SelectedLinesAreSavedAsTheyAre) {
  LayoutForm f;
  f.grid->SetUseTFields(false);
  f.SetSelected({"Amount\t12\tPaid~so far\tT", "Name\t8\tWho"});
  kxgrid::kxGridSaveLayout(f.grid);
  const std::string text = f.FileText();
  EXPECT_NE(text.find("Amount=12;;Paid~so far;;T"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=8;;Who;;F"), std::string::npos) << text;
}

// CheckNewFields appends the previous columns that the stored section does not name
// (names without case); without it only the stored ones come back.
TEST(SavedLayout, CheckNewFieldsAppendsTheOthers) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check);
    LayoutForm f;
    f.grid->SetUseTFields(false);
    f.Ini()->SetCheckNewFields(check);
    f.WriteSection("Name=9;;Who;;F\r\namount=4;;Paid;;T\r\n");
    f.SetSelected({"Amount\t10\tAmount\tF", "Name\t20\tName\tF", "City\t15\tCity\tF"});
    kxgrid::kxGridLoadLayout(f.grid);
    Lines expected{"Name\t9\tWho\tF", "amount\t4\tPaid\tT"};
    if (check) expected.push_back("City\t15\tCity\tF");
    EXPECT_EQ(f.Selected(), expected);
  }
}

// A missing or empty section leaves Selected as it was, and saving no columns keeps the
// stored section.
TEST(SavedLayout, AnEmptySectionChangesNothing) {
  for (const char* body : {"", "[Other]\r\nName=1;;N;;F\r\n"}) {
    LayoutForm f;
    f.grid->SetUseTFields(false);
    if (*body) {
      ASSERT_TRUE(testsupport::WriteFileBytes(f.File(), body));
    }
    f.SetSelected({"Amount\t10\tAmount\tF"});
    kxgrid::kxGridLoadLayout(f.grid);
    EXPECT_EQ(f.Selected(), (Lines{"Amount\t10\tAmount\tF"}));
  }
  LayoutForm f;
  f.grid->SetUseTFields(false);
  f.WriteSection("Name=9;;Who;;F\r\n");
  f.SetSelected({});
  kxgrid::kxGridSaveLayout(f.grid);
  EXPECT_NE(f.FileText().find("Name=9;;Who;;F"), std::string::npos);
}

// A title that holds the delimiter comes back whole (width before the first delimiter, flag
// after the last); entries written before read as they always did; a one-character
// delimiter works the same way.
TEST(SavedLayout, TitlesWithTheDelimiterLoadWhole) {
  struct Case {
    const char* delimiter;
    const char* stored;
    const char* selected;
  } cases[] = {
      {";;", "Amount=10;;Paid;;so far;;T", "Amount\t10\tPaid;;so far\tT"},
      {";;", "Amount=10;;;;;;F", "Amount\t10\t;;\tF"},
      {";;", "Amount=10;;Amount;;F", "Amount\t10\tAmount\tF"},
      {";;", "Amount=10;;Amount", "Amount\t10\tAmount"},
      {"|", "Amount=7|A|B|C|T", "Amount\t7\tA|B|C\tT"},
      {"|", "Amount=7|Amount|F", "Amount\t7\tAmount\tF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    LayoutForm f;
    f.grid->SetUseTFields(false);
    f.Ini()->SetDelimiter(c.delimiter);
    f.WriteSection(std::string(c.stored) + "\r\n");
    kxgrid::kxGridLoadLayout(f.grid);
    EXPECT_EQ(f.Selected(), (Lines{c.selected}));
    EXPECT_TRUE(f.asked.empty());
  }
  // And such a title survives a save and a load.
  LayoutForm f;
  f.grid->SetUseTFields(false);
  f.SetSelected({"Amount\t10\tA;;B\tT"});
  kxgrid::kxGridSaveLayout(f.grid);
  f.SetSelected({});
  kxgrid::kxGridLoadLayout(f.grid);
  EXPECT_EQ(f.Selected(), (Lines{"Amount\t10\tA;;B\tT"}));
}

// Bad settings and bad values: each a warning, Selected kept (emptied with UseTFields when a
// value lacks the delimiter); while the grid goes every warning of the save is silent.
TEST(SavedLayout, WarningsAndSilenceWhileGoing) {
  struct Case {
    const char* name;
    std::function<void(LayoutForm&)> set;
    const char* warning;
  } cases[] = {
      {"registry without file", [](LayoutForm& f) {
         f.Ini()->SetSaveToRegistry(true);
         f.Ini()->SetFileName("");
       }, "FileName required when saving to registry"},
      {"missing directory", [](LayoutForm& f) { f.Ini()->SetFileName(f.folder.path() + "no\\layout.ini"); },
       "Directory does not exist"},
      {"empty delimiter", [](LayoutForm& f) { f.Ini()->SetDelimiter(""); }, "Key delimiter required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool going : {false, true}) {
      LayoutForm f;
      c.set(f);
      f.grid->SetUseTFields(false);
      f.SetSelected({"Amount\t10\tAmount\tF"});
      if (!going) {
        kxgrid::kxGridLoadLayout(f.grid);
        EXPECT_EQ(f.asked, (std::vector<std::string>{c.warning}));
        EXPECT_EQ(f.Selected(), (Lines{"Amount\t10\tAmount\tF"}));
        f.asked.clear();
      } else {
        f.grid->MarkDestroying();
      }
      kxgrid::kxGridSaveLayout(f.grid);
      EXPECT_EQ(f.asked, going ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
      EXPECT_EQ(f.FileText(), "");
    }
  }
  for (bool useFields : {false, true}) {
    SCOPED_TRACE(useFields ? "UseTFields" : "Selected");
    LayoutForm f;
    f.grid->SetUseTFields(useFields);
    f.SetSelected({"Amount\t10\tAmount\tF"});
    f.WriteSection("Name=9;;Who;;F\r\nAmount=12\r\n");
    kxgrid::kxGridLoadLayout(f.grid);
    EXPECT_EQ(f.asked, (std::vector<std::string>{"Key Delimiter Not Found"}));
    EXPECT_EQ(f.Selected(), useFields ? Lines{} : Lines{"Amount\t10\tAmount\tF"});
  }
}

// A stored width that is no integer is a warning (the conversion error's text) when the
// shown form's grid gets its window, never an exception: the fields keep their widths and titles, and the other
// stored columns are not applied either; a stored layout without such a value still applies.
TEST(SavedLayout, ABadWidthIsAWarningWhenTheFormShows) {
  struct Case {
    const char* width;
    const char* warning;
  } cases[] = {
      {"abc", "'abc' n\xE3o \xE9 um valor inteiro v\xE1lido"},
      {"99999999999", "'99999999999' n\xE3o \xE9 um valor inteiro v\xE1lido"},
      {"12", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    testsupport::TempFolder folder;
    const std::string file = folder.path() + "layout.ini";
    ASSERT_TRUE(testsupport::WriteFileBytes(
        file, std::string("[Form1Grid1]\r\nAmount=7;;Paid;;F\r\nName=") + c.width + ";;Nome;;F\r\n"));
    std::vector<std::string> asked;
    ResponderScope responder{TResponder{[&](const TMessageRequest& m) {
                                          asked.push_back(m.text);
                                          EXPECT_EQ(m.type, mtWarning);
                                          EXPECT_EQ(m.buttons, TMsgDlgButtons(mbOK));
                                          return int(mrOk);
                                        },
                                        nullptr, nullptr}};
    auto ds = Payments();
    TForm* form = Create<TForm>();
    form->SetName("Form1");
    form->SetBounds(20, 20, 360, 200);
    TDataSource* source = Create<TDataSource>(form);
    source->SetDataSet(ds.get());
    TkxDBGrid* grid = Create<TkxDBGrid>(form);
    grid->SetName("Grid1");
    grid->SetParent(form);
    grid->SetBounds(4, 4, 300, 120);
    grid->IniAttributes()->SetEnabled(true);
    grid->IniAttributes()->SetFileName(file);
    grid->BeginLoading();
    grid->Loaded();
    grid->SetDataSource(source);
    EXPECT_NO_THROW({
      form->Show();
      grid->Handle();  // the window that loads the layout
    });
    if (c.warning) {
      EXPECT_EQ(asked, std::vector<std::string>{c.warning});
      EXPECT_EQ(ds->FieldByName("Name")->DisplayWidth(), 20);
      EXPECT_EQ(ds->FieldByName("Name")->DisplayLabel(), "Name");
      EXPECT_EQ(ds->FieldByName("Amount")->DisplayWidth(), 10);
      EXPECT_EQ(ds->FieldByName("Amount")->DisplayLabel(), "Amount");
      EXPECT_EQ(grid->kxGridFieldCount(), 3);
      EXPECT_EQ(grid->Selected().Count(), 0);
    } else {
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(ds->FieldByName("Name")->DisplayWidth(), 12);
      EXPECT_EQ(ds->FieldByName("Name")->DisplayLabel(), "Nome");
      EXPECT_EQ(ds->FieldByName("Amount")->DisplayWidth(), 7);
      EXPECT_EQ(grid->kxGridFieldCount(), 2);
    }
    form->Free();
  }
}

// Stored names repeat without regard to case: each line takes the value of the first line of
// its name, as the section's reader has always given it.
TEST(SavedLayout, RepeatedNamesTakeTheFirstValue) {
  LayoutForm f;
  f.grid->SetUseTFields(false);
  f.WriteSection("Name=9;;Who;;F\r\nCity=3;;Town;;T\r\nNAME=4;;Again;;T\r\n");
  kxgrid::kxGridLoadLayout(f.grid);
  EXPECT_EQ(f.Selected(), (Lines{"Name\t9\tWho\tF", "City\t3\tTown\tT", "NAME\t9\tWho\tF"}));
  EXPECT_TRUE(f.asked.empty());
}

// Without a file name the texts object's IniFileName is used, else the program's name up to
// its first dot with ".ini": a copy of this program named "a.b.exe" uses "a.ini".
TEST(SavedLayout, TheDefaultFileName) {
  if (!testsupport::Env("ZEL_LAYOUT_CHILD").empty()) {
    TkxIniAttributes ini;
    std::printf("file=%s\n", ini.FileName().c_str());
    return;
  }
  {
    TkxIniAttributes ini;
    kx::kxIntl()->SetIniFileName("Layout.ini");
    EXPECT_EQ(ini.FileName(), "Layout.ini");
    kx::kxIntl()->SetIniFileName("");
    ini.SetSaveToRegistry(true);
    EXPECT_EQ(ini.FileName(), "");
  }
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string copy = testsupport::ProgramFolder() + "a.b.exe";
  ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
  SetEnvironmentVariableA("ZEL_LAYOUT_CHILD", "1");
  std::string out;
  int code = testsupport::RunProcess("\"" + copy + "\" --gtest_filter=SavedLayout.TheDefaultFileName", &out);
  SetEnvironmentVariableA("ZEL_LAYOUT_CHILD", nullptr);
  DeleteFileA(copy.c_str());
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("file=a.ini"), std::string::npos) << out;
}

// Sections of random names and values (delimiters, '=', brackets, control bytes) never
// fault a load: Selected ends as the previous list or as lines of the stored keys.
TEST(SavedLayout, GarbageSectionsNeverFault) {
  const uint32_t seed = testsupport::TestSeed();
  std::mt19937 rng(seed);
  const std::string alphabet = std::string("ab;;=[]~\t \\|\"'") + char(1) + char(0xE9);
  auto piece = [&](int maxLen) {
    std::string s;
    for (int n = int(rng() % maxLen); n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    LayoutForm f;
    f.grid->SetUseTFields(rng() % 2 == 0);
    f.Ini()->SetCheckNewFields(rng() % 2 == 0);
    f.Ini()->SetDelimiter(rng() % 3 ? ";;" : "|");
    f.SetSelected({"Amount\t10\tAmount\tF"});
    std::string body;
    for (int n = int(rng() % 6); n > 0; --n) body += piece(8) + "=" + piece(20) + "\r\n";
    f.WriteSection(body);
    kxgrid::kxGridLoadLayout(f.grid);
    for (const std::string& line : f.Selected()) EXPECT_FALSE(line.empty());
    EXPECT_LE(f.asked.size(), 1u);
  }
}

TEST(SavedLayout, ReplaceText) {
  struct Case {
    const char *s, *from, *to, *expected;
  } cases[] = {
      {"10;;Amount;;F", ";;", "\t", "10\tAmount\tF"},
      {"aaa", "aa", "b", "ba"},
      {";;;;", ";;", "-", "--"},
      {"abc", "", "x", "abc"},
      {"Abc", "a", "x", "Abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(kxgrid::kxReplaceText(c.s, c.from, c.to), c.expected) << c.s;
}
