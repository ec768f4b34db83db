// ZEL_TEST_NEEDS_MAP: the build writes a linker map text beside this program, so that the
// crash reporter's stack lines name its functions.
//
// The database layer's log: message object, file name and saving, stack rows, parameter
// expansion, the header block and object dumps on both server kinds (golden files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "DBVortaxa.h"
#include "DBVortaxaLog.h"
#include "StringTokenizer.h"
#include "DateTime.h"
#include "SysUtils.h"
#include "VtxUtils.h"
#include "testSupport.h"

namespace {

// Tests a log that lives in process-wide state: one message object, one list of lines, a folder, a
// stack source and a header flag. A dump call takes a dataset and the message object, puts the
// header in front the first time a database can be reached, and appends lines to the list; saving
// then writes the whole list to disk. SetUp and TearDown both restart the layer and reset the
// folder and stack source, so no test inherits another's lines. Later fixtures add a real
// database, a fixed clock and a fixed stack, which makes the text repeatable enough to compare
// with golden files.
class DbLog : public ::testing::Test {
 protected:
  void SetUp() override {
    base::DBLayerStartup();
    base::SetSystemLogFolder(folder_.path());
    base::SetStackTextSource(nullptr);
  }
  void TearDown() override {
    base::DBLayerStartup();
    base::SetSystemLogFolder("");
    base::SetStackTextSource(nullptr);
  }
  // The name is appended with no separator, so the temporary folder's path has to end in a
  // backslash.
  std::string LogFile() const { return folder_.path() + "vtxLogSis.txt"; }
  testsupport::TempFolder folder_;
};

TEST_F(DbLog, MessageTextByKind) {
  base::TMsgInfo* m = base::MsgInfo();
  // Both calls must give the same object: callers fill in Kind and Msg through this pointer and
  // then hand it to a dump. The values stay there until somebody changes them, so a test sets both
  // before relying on them.
  EXPECT_EQ(m, base::MsgInfo());
  EXPECT_EQ(m->Kind, 0);
  EXPECT_EQ(m->Msg, "");
  // Only 1 and 2 have labels of their own. The other kinds tried, 0, 3 and the byte's upper limit
  // 255, share the information label, so an unknown kind still yields readable text.
  const struct {
    uint8_t kind;
    const char* text;
  } cases[] = {
      {0, "Info DB.......: falhou"}, {1, "Exec Error....: falhou"}, {2, "Command DB....: falhou"},
      {3, "Info DB.......: falhou"}, {255, "Info DB.......: falhou"},
  };
  m->SetMsg("falhou");
  for (const auto& c : cases) {
    m->Kind = c.kind;
    EXPECT_EQ(m->Text(), c.text);
  }
}

TEST_F(DbLog, FileNameAndSaving) {
  // With no folder set, the log goes beside the running program. ExtractFilePath keeps the
  // trailing backslash, so the file name can follow it directly.
  base::SetSystemLogFolder("");
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_EQ(base::SystemLogFileName(), vcl::ExtractFilePath(path) + "vtxLogSis.txt");

  base::SetSystemLogFolder(folder_.path());
  EXPECT_EQ(base::SystemLogFileName(), LogFile());
  // An empty list writes nothing.
  base::SaveSystemLog();
  EXPECT_FALSE(vcl::FileExists(LogFile()));
  base::LogLines()->Add("linha 1");
  // An entry may hold a line break of its own. It stays one item in the list and is written as it
  // is, so two items become three lines in the file.
  base::LogLines()->Add("linha 2\r\ncom quebra");
  base::SaveSystemLog();
  EXPECT_EQ(testsupport::ReadFileBytes(LogFile()), "linha 1\r\nlinha 2\r\ncom quebra\r\n");
  // Each save rewrites the whole file.
  base::LogLines()->Add("linha 3");
  base::SaveSystemLog();
  EXPECT_EQ(testsupport::ReadFileBytes(LogFile()), "linha 1\r\nlinha 2\r\ncom quebra\r\nlinha 3\r\n");
}

TEST_F(DbLog, UnloadNeverRaises) {
  // Places where the file cannot be written: a folder that does not exist, a folder that
  // stands where the file would. (A read-only file is no such place here: the tests run as
  // the machine's administrator, whom Wine lets write it.)
  const std::string dirAsFile = folder_.path() + "pasta\\";
  ASSERT_TRUE(CreateDirectoryA(dirAsFile.c_str(), nullptr));
  // A directory that already bears the log's name makes opening the file for writing fail even
  // though its parent folder exists. This is a different failure from the missing folder.
  ASSERT_TRUE(CreateDirectoryA((dirAsFile + "vtxLogSis.txt").c_str(), nullptr));
  for (const std::string& folder : {folder_.path() + "nao\\existe\\", dirAsFile}) {
    SCOPED_TRACE(folder);
    // Restarting drops the line left by the previous folder, so each round begins with an empty
    // list and adds exactly one entry. That entry matters, because an empty list is never written
    // and could not fail.
    base::DBLayerStartup();
    base::SetSystemLogFolder(folder);
    base::LogLines()->Add("linha");
    // The same failure is seen at three levels: the plain save throws, the Try form turns it into
    // false, and shutdown swallows it, since an exception there would escape while the layer is
    // unloading.
    EXPECT_ANY_THROW(base::SaveSystemLog());
    EXPECT_FALSE(base::TrySaveSystemLog());
    EXPECT_NO_THROW(base::DBLayerShutdown());
  }
  // Start-up clears the list; shut-down with an empty list writes nothing.
  base::SetSystemLogFolder(folder_.path());
  base::DBLayerStartup();
  EXPECT_EQ(base::LogLines()->Count(), 0);
  base::DBLayerShutdown();
  EXPECT_FALSE(vcl::FileExists(LogFile()));
  // The list still accepts lines after a shutdown, and the next shutdown writes them.
  base::LogLines()->Add("na descarga");
  base::DBLayerShutdown();
  EXPECT_EQ(testsupport::ReadFileBytes(LogFile()), "na descarga\r\n");
}

// A stack text as the tracer writes it: address, offset, module, unit, line, procedure.
std::string StackOf(std::vector<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// InjectedStack reads this when it is called, not when it is registered. A test can therefore set
// the source once and change the stack between calls by assigning here.
std::string g_stack;
std::string InjectedStack() {
  return g_stack;
}

// The column headings that precede the rows. Comparisons use sizeof kTitle - 1 to leave out the
// terminating zero.
const char kTitle[] = "\r\n  FONTE                         | LINHA   | M\xC9TODO \r\n";

// Builds the expected row with columns of 30, 8 and 80 characters: "uCadastro" has 9 letters and
// gets 21 spaces. The arguments must already fit, because the subtractions are unsigned and a
// longer text would wrap round to a huge count.
std::string RowOf(const std::string& unit, const std::string& line, const std::string& method) {
  return "  " + unit + std::string(30 - unit.size(), ' ') + "| " + line + std::string(8 - line.size(), ' ') + "| " +
         method + std::string(80 - method.size(), ' ') + "\r\n";
}

TEST_F(DbLog, StackRows) {
  // Rows are counted from the line naming base::getStackTrace, here the second. That line and the
  // two after it are skipped, and the next three, 500, 600 and 700, become rows.
  base::SetStackTextSource(InjectedStack);
  const std::vector<std::string> base_lines = {
      "00401000 +010 vtxmod.dll zelStackTrace 100 zel::CurrentThreadStackText",
      "00402000 +020 vtxmod.dll DBVortaxaLog 200 base::getStackTrace",
      "00403000 +030 vtxmod.dll DBVortaxaLog 300 base::DumpDataSetToLog",
      "00404000 +040 vtxmod.dll DBVortaxa 400 base::RaiseTableStructureError",
      "00405000 +050 vtxmod.dll uCadastro 500 TfrmCadastro.Gravar",
      "00406000 +060 vtxmod.dll uCadastro 600 TfrmCadastro.btnSalvarClick",
      "00407000 +070 vtxmod.dll Forms 700 TApplication.Run",
  };
  g_stack = StackOf(base_lines);
  EXPECT_EQ(base::getStackTrace(), kTitle + RowOf("uCadastro", "500", "TfrmCadastro.Gravar") +
                                       RowOf("uCadastro", "600", "TfrmCadastro.btnSalvarClick") +
                                       RowOf("Forms", "700", "TApplication.Run"));

  // Rows of the dataset machinery are left out; long texts are cut.
  std::vector<std::string> l = base_lines;
  // A dropped row is not replaced by a later one: of the three candidates this one vanishes and
  // two rows remain. The next line exceeds every column, with 40, 9 and 90 characters cut to 30, 8
  // and 80.
  l[5] = "00406000 +060 vtxmod.dll DBTables 600 TQuery.InternalPost";
  l[6] = "00407000 +070 vtxmod.dll " + std::string(40, 'U') + " 123456789 " + std::string(90, 'M');
  g_stack = StackOf(l);
  EXPECT_EQ(base::getStackTrace(), kTitle + RowOf("uCadastro", "500", "TfrmCadastro.Gravar") +
                                       RowOf(std::string(30, 'U'), "12345678", std::string(80, 'M')));

  // Fewer than five lines after the caller's line, no such line, no stack at all.
  l = base_lines;
  // Two lines fewer leave just the Gravar line as a candidate. The result is then empty as a
  // whole, with neither a title nor a partial table.
  l.pop_back();
  l.pop_back();
  g_stack = StackOf(l);
  EXPECT_EQ(base::getStackTrace(), "");
  g_stack = "00401000 +010 vtxmod.dll Forms 700 TApplication.Run\r\n";
  EXPECT_EQ(base::getStackTrace(), "");
  g_stack = "";
  EXPECT_EQ(base::getStackTrace(), "");

  // Short lines (a missing column) give short rows, never an error.
  l = base_lines;
  // The three lines now hold four tokens in all, and tokens are taken without regard to line ends:
  // 00405000, 00407000, +070 and vtxmod.dll. The fourth token of a row is its unit, so the module
  // name lands in that column and the other two stay blank.
  l[4] = "00405000";
  l[5] = "";
  l[6] = "00407000 +070 vtxmod.dll";
  g_stack = StackOf(l);
  std::string got;
  EXPECT_NO_THROW(got = base::getStackTrace());
  EXPECT_EQ(got, kTitle + RowOf("vtxmod.dll", "", ""));
}

// A chain of calls whose names the crash reporter's stack lines carry.
#define LOG_STACK_LEVEL(name, inner)                      \
  extern "C" __attribute__((noinline)) std::string name() { \
    std::string s = inner();                              \
    asm volatile("" ::: "memory");                        \
    return s;                                             \
  }
// The barrier after the inner call keeps it from becoming a tail call, and noinline keeps each
// level a frame of its own; without either, levels would disappear from the stack and the rows
// would shift. extern "C" leaves the names unmangled, so they can be compared as plain text.
LOG_STACK_LEVEL(LogStackLevel1, base::getStackTrace)
LOG_STACK_LEVEL(LogStackLevel2, LogStackLevel1)
LOG_STACK_LEVEL(LogStackLevel3, LogStackLevel2)
LOG_STACK_LEVEL(LogStackLevel4, LogStackLevel3)
LOG_STACK_LEVEL(LogStackLevel5, LogStackLevel4)
LOG_STACK_LEVEL(LogStackLevel6, LogStackLevel5)

TEST_F(DbLog, StackRowsFromTheCrashReporter) {
  // The real stack text: the rows are the calls three to five places above the caller of
  // getStackTrace, with this source's unit and line numbers.
  base::SetStackTextSource(nullptr);
  const std::string got = LogStackLevel6();
  ASSERT_EQ(got.compare(0, sizeof kTitle - 1, kTitle), 0) << got;
  // What follows the title is split into lines, which strips the line ends. Each row is then 2 +
  // 30 + 2 + 8 + 2 + 80 = 124 characters, with the line number at offset 34 and the method at 44.
  vcl::TStringList rows(got.substr(sizeof kTitle - 1));
  ASSERT_EQ(rows.Count(), 3) << got;
  const char* const names[] = {"LogStackLevel3", "LogStackLevel4", "LogStackLevel5"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(rows[k]);
    ASSERT_EQ(rows[k].size(), 2u + 30 + 2 + 8 + 2 + 80);
    EXPECT_EQ(vcl::Trim(rows[k].substr(44)), names[k]);
    EXPECT_NE(rows[k].substr(2, 30).find("dblog_test"), std::string::npos);
    const std::string line = vcl::Trim(rows[k].substr(34, 8));
    // The line number is checked only for being made of digits, so that edits to this source do
    // not break the test.
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos);
  }
}

TEST_F(DbLog, FormatStackLineTakesSixTokens) {
  // Each call consumes six tokens and shows the fourth to sixth. The second call meets a dataset
  // method and returns nothing, yet its six tokens are used up. The third finds only "g" and gives
  // a blank row; the fourth finds no token at all and gives an empty string.
  base::TStringTokenizer t("a b c UNIT 12 Proc d e f UNIT2 13 TkxQuery.Post g", " ");
  EXPECT_EQ(base::FormatStackLine(t), RowOf("UNIT", "12", "Proc"));
  EXPECT_EQ(base::FormatStackLine(t), "");
  EXPECT_EQ(base::FormatStackLine(t), RowOf("", "", ""));
  EXPECT_EQ(base::FormatStackLine(t), "");
}

struct ExpandCase {
  const char* name;
  const char* value;
  const char* sql;
  const char* out;
};

// A parameter is replaced when its name, with or without OLD_ in front, is followed by a blank,
// the end of the line or one of the signs tried here. A semicolon is not among them, so the last
// :ID in the row of signs stays. Neither :IDX nor :id matches, as the whole name and its case must
// agree.
TEST_F(DbLog, ExpandSqlParams) {
  const ExpandCase cases[] = {
      {"ID", "10", "WHERE A IN (:ID,2)", "WHERE A IN (10,2)\r\n"},
      {"ID", "10", "WHERE (A = :ID)", "WHERE (A = 10)\r\n"},
      {"ID", "10", "WHERE A = :OLD_ID AND B = 1", "WHERE A = 10 AND B = 1\r\n"},
      {"ID", "10", "WHERE A = :IDX AND B = 1", "WHERE A = :IDX AND B = 1\r\n"},
      {"ID", "10", "WHERE A = :ID", "WHERE A = 10\r\n"},
      {"ID", "10", "WHERE A = :ID\r\nAND B = :ID\nAND C = :ID", "WHERE A = 10\r\nAND B = 10\r\nAND C = 10\r\n"},
      {"ID", "10", ":ID/:ID*:ID-:ID+:ID]:ID}:ID;", "10/10*10-10+10]10}:ID;\r\n"},
      {"ID", "10", "WHERE A = :id ", "WHERE A = :id \r\n"},
      {"ID", "10", "WHERE A = ID ", "WHERE A = ID \r\n"},
      {"NOME", "'D''Avila'", "SET NOME = :NOME, X = :OLD_NOME)", "SET NOME = 'D''Avila', X = 'D''Avila')\r\n"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // The expansion works in place on the list. Reading it back as text ends every line with CR
    // LF, which is why each expected result has one more line end than its input.
    vcl::TStringList lines(c.sql);
    base::ExpandSqlParams(c.name, c.value, lines);
    EXPECT_EQ(lines.Text(), c.out);
  }
}

TEST_F(DbLog, ScriptAndWindowsVersions) {
  EXPECT_EQ(base::ScriptVersionText("4010203"), "4.01.02.03");
  EXPECT_EQ(base::ScriptVersionText("12345678"), "12.34.56.78");
  // The digits are right-aligned in eight places and cut into pairs, and the outer blanks are then
  // trimmed: 203 gives two blank pairs, " 2" and "03". The first example loses its leading blank
  // in the same way.
  EXPECT_EQ(base::ScriptVersionText("203"), ".  . 2.03");
  const std::string w = base::WindowsVersionText();
  EXPECT_NE(w.find(" (version "), std::string::npos) << w;
  EXPECT_EQ(w.back(), ')');
  EXPECT_NE(w.find("Windows"), std::string::npos) << w;
}


// ----- header and object blocks on fixture databases -----

class TfrmNotas : public vcl::TComponent {
  VCL_CLASS(TfrmNotas, vcl::TComponent)
 public:
  using vcl::TComponent::TComponent;
};

const std::vector<std::string> kStack = {
    "00401000 +010 vtxmod.dll zelStackTrace 100 zel::CurrentThreadStackText",
    "00402000 +020 vtxmod.dll DBVortaxaLog 200 base::getStackTrace",
    "00403000 +030 vtxmod.dll DBVortaxaLog 300 base::DumpDataSetToLog",
    "00404000 +040 vtxmod.dll DBVortaxa 400 base::RaiseTableStructureError",
    "00405000 +050 vtxmod.dll uNotas 500 TfrmNotas.Gravar",
    "00406000 +060 vtxmod.dll uNotas 600 TfrmNotas.btnSalvarClick",
    "00407000 +070 vtxmod.dll Forms 700 TApplication.Run",
};

// A connected main database of the kind on a fixture file, and a form with a query on it.
class LogFixture {
 public:
  LogFixture(bde::ServerKind kind, const std::string& changes = "") {
    // The changes run through the fixture's own connection before the database under test is
    // opened, so the header already finds the altered tables.
    if (!changes.empty()) fx_.Open(kind)->Execute(changes);
    vcl::TStringList params;
    params.Add("DATABASE FILE=" + fx_.File());
    params.Add(std::string("USER NAME=") + (kind == bde::ServerKind::Oracle ? "SANKHYA" : "APP$LOG"));
    // This is the user code the header looks up; the test of an unknown user deletes the row with
    // CODUSU = 7.
    params.Add("CODUSULOGADO=7");
    vcl::Session()->AddAlias("VTXLOG", kind == bde::ServerKind::Oracle ? "ORACLE" : "MSSQL", params);
    db_.reset(vcl::Create<base::TDBDataBase>(nullptr));
    db_->SetDatabaseName("ZADURORI");
    db_->SetAliasName("VTXLOG");
    db_->Open();
    form_.reset(vcl::Create<TfrmNotas>(nullptr));
    form_->SetName("frmNotas");
    update_ = vcl::Create<vcl::TUpdateSQL>(form_.get());
    update_->SetName("updNotas");
    query_ = vcl::Create<base::TDBQuery>(form_.get());
    query_->SetName("qryNotas");
    query_->SetDatabaseName("ZADURORI");
    query_->SetRequestLive(true);
    query_->SetUpdateObject(update_);
    // The text must be set before the parameters are touched, because they are created from the
    // names found in it. The four cover an integer, a string with an apostrophe, a float and a
    // date with time.
    query_->SQL().SetText(
        "SELECT NUNOTA, OBS, VLRNOTA\r\nFROM TGFCAB\r\nWHERE NUNOTA = :ID AND OBS <> :OBS AND VLRNOTA > :VLR\r\n"
        "AND DTNEG < :DT");
    query_->ParamByName("ID")->SetAsInteger(1);
    query_->ParamByName("OBS")->SetAsString("D'Avila");
    query_->ParamByName("VLR")->SetAsFloat(1.5);
    query_->ParamByName("DT")->SetAsDateTime(vcl::EncodeDateTime(2024, 3, 15, 10, 30, 0, 0));
  }
  // The form goes first because it owns the query and the update object, which use the database.
  // The alias can be deleted only once the database opened through it is gone; the fixture file
  // outlives them all as the first member declared.
  ~LogFixture() {
    form_.reset();
    db_.reset();
    vcl::Session()->DeleteAlias("VTXLOG");
  }
  base::TDBQuery* Query() { return query_; }
  base::TDBDataBase* Database() { return db_.get(); }

 private:
  bdefix::FixtureDb fx_;
  std::unique_ptr<base::TDBDataBase> db_;
  std::unique_ptr<TfrmNotas> form_;
  vcl::TUpdateSQL* update_ = nullptr;
  base::TDBQuery* query_ = nullptr;
};

// Lines whose value depends on the machine: the value is masked, after checking it.
std::string Masked(const std::string& text) {
  // Labels are kept and only the values are replaced, so the golden files still pin the order and
  // spelling of the lines. No label here is a prefix of another, so a line already masked is not
  // matched again by the rest of the table.
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const struct {
    std::string label;
    std::string value;  // empty: any value
  } masks[] = {
      {"  Nome................: ", exe},
      {"  Vers\xE3o..............: ", base::GetFileVersionText(exe)},
      {"  Data................: ", vcl::FormatDateTime("dd/mm/yyyy hh:nn:ss", vcl::FileDateTime(exe))},
      {"  Sistema Operacional.: ", base::WindowsVersionText()},
      {"  Banco de Dados......: ", ""},
      {"  Vers\xE3o BDE..........: ", std::to_string(bde::EngineVersion())},
      {"      DATABASE FILE=", ""},
  };
  vcl::TStringList lines(text);
  for (int k = 0; k < lines.Count(); ++k) {
    for (const auto& m : masks) {
      if (lines[k].compare(0, m.label.size(), m.label) != 0) continue;
      const std::string value = lines[k].substr(m.label.size());
      if (!m.value.empty()) {
        // Expectations rather than assertions, since an assertion returns without a value and
        // cannot be used in a function that returns a string.
        EXPECT_EQ(value, m.value) << m.label;
      }
      if (m.label == "  Banco de Dados......: ") {
        EXPECT_FALSE(value.empty());
      }
      lines.Put(k, m.label + "<...>");
    }
  }
  return lines.Text();
}

std::string GoldenPath(const std::string& name) {
  std::string dir = testsupport::Env("ZEL_SOURCE_DIR");
  for (char& c : dir)
    if (c == '/') c = '\\';
  // Turns a Unix path into one a Windows program can open: under Wine, drive Z: is the host's
  // root, so /src/zel becomes Z:\src\zel.
  return "Z:" + dir + "\\tests\\fixtures\\dblog\\" + name;
}

void ExpectGolden(const std::string& name, const std::string& text) {
  ASSERT_FALSE(testsupport::Env("ZEL_SOURCE_DIR").empty()) << "run under ctest: ZEL_SOURCE_DIR names the sources";
  const std::string path = GoldenPath(name);
  // In update mode the file is rewritten first and then compared with itself, so such a run
  // records the current output instead of checking it.
  if (!testsupport::Env("ZEL_UPDATE_GOLDEN").empty()) testsupport::WriteFileBytes(path, text);
  EXPECT_EQ(text, testsupport::ReadFileBytes(path)) << path;
}

class DbLogFile : public DbLog {
 protected:
  void SetUp() override {
    // The base SetUp must come first, as it clears the stack source that is installed here.
    DbLog::SetUp();
    g_stack = StackOf(kStack);
    base::SetStackTextSource(InjectedStack);
    vcl::SetClock([] { return vcl::EncodeDateTime(2026, 12, 12, 9, 5, 30, 250); });
  }
  void TearDown() override {
    vcl::SetClock(nullptr);
    DbLog::TearDown();
  }
  // An object block with an execution error, the closing part, then a plain information
  // entry of a query without owner or update object.
  void LogTwoEntries(LogFixture& fx) {
    base::TMsgInfo* msg = base::MsgInfo();
    msg->Kind = 1;
    msg->SetMsg("Key violation.");
    // Part 2 writes the object block and part 3 closes it; part 0 is a free-standing entry. The
    // counter stands at 1 after the first call and at 2 after the last, so the three calls in
    // between and at the end raise it by one together.
    base::DumpDataSetToLog(2, fx.Query(), msg);
    EXPECT_EQ(base::LogObjectCounter(), 1);
    base::DumpDataSetToLog(3, fx.Query(), nullptr);
    std::unique_ptr<base::TDBQuery> bare(vcl::Create<base::TDBQuery>(nullptr));
    bare->SetDatabaseName("ZADURORI");
    bare->SQL().SetText("SELECT A FROM TGFALT");
    // The message object still carries the execution error from above, so both fields are set
    // again before it is reused.
    msg->Kind = 0;
    msg->SetMsg("A tabela TGFALT n\xE3o possui chave prim\xE1ria");
    base::DumpDataSetToLog(0, bare.get(), msg);
    base::DumpDataSetToLog(2, bare.get(), nullptr);
    EXPECT_EQ(base::LogObjectCounter(), 2);
  }
};

TEST_F(DbLogFile, GoldenOracle) {
  LogFixture fx(bde::ServerKind::Oracle);
  LogTwoEntries(fx);
  EXPECT_TRUE(base::LogHeaderWritten());
  EXPECT_FALSE(base::LogSavesEachEntry());
  EXPECT_FALSE(vcl::FileExists(LogFile()));  // GRAVALOGCOMANDO off: nothing written yet
  base::SaveSystemLog();
  ExpectGolden("oracle.txt", Masked(testsupport::ReadFileBytes(LogFile())));
}

TEST_F(DbLogFile, GoldenSqlServer) {
  LogFixture fx(bde::ServerKind::SqlServer);
  LogTwoEntries(fx);
  base::SaveSystemLog();
  ExpectGolden("sqlserver.txt", Masked(testsupport::ReadFileBytes(LogFile())));
}

TEST_F(DbLogFile, SavedAfterEachClosingPartWhenSwitchedOn) {
  LogFixture fx(bde::ServerKind::SqlServer, "UPDATE TSIPAR SET LOGICO = 'S' WHERE CHAVE = 'GRAVALOGCOMANDO'");
  base::DumpDataSetToLog(2, fx.Query(), nullptr);
  // The switch is read from TSIPAR while the header is made, so it is already on after part 2. The
  // file appears only after part 3, and then holds the complete list, header included.
  EXPECT_TRUE(base::LogSavesEachEntry());
  EXPECT_FALSE(vcl::FileExists(LogFile()));
  base::DumpDataSetToLog(3, fx.Query(), nullptr);
  EXPECT_EQ(testsupport::ReadFileBytes(LogFile()), base::LogLines()->Text());
}

TEST_F(DbLogFile, MissingTablesLeaveEmptyHeaderValues) {
  LogFixture fx(bde::ServerKind::Oracle,
                "DROP TABLE TSIEMP; DROP TABLE TSIUSU; DELETE FROM TSIPAR WHERE CHAVE <> 'LIGACACHEDUPDAT'");
  base::MsgInfo()->Kind = 0;
  base::MsgInfo()->SetMsg("nota");
  EXPECT_NO_THROW(base::DumpDataSetToLog(0, fx.Query(), base::MsgInfo()));
  const std::string text = base::LogLines()->Text();
  // Failed lookups keep their labels and leave the values blank. The user heading is followed
  // directly by an empty line, unlike the case of a missing user row, where the label line
  // remains. A missing script version still prints the three dots between its blank pairs.
  EXPECT_NE(text.find("  CNPJ................: \r\n  Nome Fantasia.......: \r\n"), std::string::npos);
  EXPECT_NE(text.find("*** USU\xC1RIO *** \r\n\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Vers\xE3o Script BD....: .  .  .\r\n"), std::string::npos);
  EXPECT_NE(text.find("Info DB.......: nota\r\n"), std::string::npos);
  EXPECT_FALSE(base::LogSavesEachEntry());
}

TEST_F(DbLogFile, UserNotFoundLeavesTheLabelWithEmptyValues) {
  LogFixture fx(bde::ServerKind::SqlServer, "DELETE FROM TSIUSU WHERE CODUSU = 7");
  base::DumpDataSetToLog(0, fx.Query(), nullptr);
  // The literal is split after \xF3 because the d that follows is a hexadecimal digit and would be
  // taken into the escape.
  EXPECT_NE(base::LogLines()->Text().find("*** USU\xC1RIO *** \r\n  C\xF3" "digo/Usu\xE1rio......:  - \r\n"),
            std::string::npos)
      << base::LogLines()->Text();
}

TEST_F(DbLogFile, ExecutionPlanOnlyForOracleSelects) {
  {
    LogFixture fx(bde::ServerKind::Oracle);
    // An UPDATE gets no plan; a statement the server refuses writes the error line.
    fx.Query()->SQL().SetText("UPDATE TGFCAB SET OBS = :OBS WHERE NUNOTA = :ID");
    // The UPDATE adds nothing after the header. The first "Time Execution: " line therefore
    // belongs to the second statement and directly follows the header, which the checks on the
    // neighbouring lines prove. The lower-case select also shows that the keyword's case does not
    // matter.
    base::DumpDataSetToLog(3, fx.Query(), nullptr);
    fx.Query()->SQL().SetText("select * from NAO_EXISTE");
    base::DumpDataSetToLog(3, fx.Query(), nullptr);
    vcl::TStringList lines(base::LogLines()->Text());
    int at = -1;
    for (int k = 0; k < lines.Count() && at < 0; ++k)
      if (lines[k].compare(0, 16, "Time Execution: ") == 0) at = k;
    // Covers both a line not found, where the index is still -1, and a match in the first line,
    // which would have no line before it.
    ASSERT_GE(at, 1);
    EXPECT_EQ(lines[at - 1].substr(0, 6), "      ");  // the header's last alias line
    EXPECT_EQ(lines[at + 1].compare(0, 44, "Erro ao obter o plano de execu\xE7\xE3o da query: "), 0) << lines[at + 1];
    EXPECT_NE(lines[at + 1].find("NAO_EXISTE"), std::string::npos) << lines[at + 1];
  }
  // Clears the Oracle lines, so that the search below sees only what the SQL Server entry wrote.
  // The block above has to end first, since both fixtures use the same alias name.
  base::DBLayerStartup();
  LogFixture fx(bde::ServerKind::SqlServer);
  base::DumpDataSetToLog(3, fx.Query(), nullptr);
  EXPECT_EQ(base::LogLines()->Text().find("Object Name"), std::string::npos);
}

TEST_F(DbLogFile, ParameterValues) {
  LogFixture fx(bde::ServerKind::SqlServer);
  base::TDBQuery* q = fx.Query();
  // Names are filled with dots to 25 characters. Strings and dates are put in quotes, but an
  // apostrophe inside is not doubled, so this text is for reading and cannot always be run as SQL.
  EXPECT_EQ(base::QueryParamLines(q),
            "ID.......................: 1\r\n"
            "OBS......................: 'D'Avila'\r\n"
            "VLR......................: 1.5\r\n"
            "DT.......................: '15/03/2024 10:30:00'\r\n");
  EXPECT_EQ(base::QuerySqlWithValues(q),
            "SELECT NUNOTA, OBS, VLRNOTA\r\nFROM TGFCAB\r\n"
            "WHERE NUNOTA = 1 AND OBS <> 'D'Avila' AND VLRNOTA > 1.5\r\nAND DTNEG < '15/03/2024 10:30:00'\r\n");
  q->ParamByName("VLR")->SetAsCurrency(2.25);
  q->ParamByName("OBS")->Clear();
  const std::string lines = base::QueryParamLines(q);
  EXPECT_NE(lines.find("VLR......................: 2.25\r\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("OBS......................: ''\r\n"), std::string::npos) << lines;
  // A long name is cut to 25 characters.
  q->SQL().SetText("SELECT 1 FROM TGFCAB WHERE NUNOTA = :UM_NOME_DE_PARAMETRO_MUITO_LONGO");
  // Setting a new text replaced the parameters, so index 0 is now the single long-named one.
  q->Params()[0]->SetAsInteger(4);
  EXPECT_EQ(base::QueryParamLines(q), "UM_NOME_DE_PARAMETRO_MUIT: 4\r\n");
}

TEST_F(DbLogFile, StructureErrorsWinOverTheLog) {
  LogFixture fx(bde::ServerKind::SqlServer);
  try {
    // The last argument picks the message: false for an edit, true for a post. The call logs its
    // text and saves the file at once, even though the per-entry switch is off in this fixture.
    base::RaiseTableStructureError(fx.Query(), "Couldn't perform the edit because another user changed the record.",
                                   false);
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), base::kEditStructureError);
  }
  const std::string saved = testsupport::ReadFileBytes(LogFile());
  EXPECT_NE(saved.find("Info DB.......: Couldn't perform the edit because another user changed the record.\r\n"),
            std::string::npos);
  // A folder that cannot be written: the post's structure error all the same.
  base::SetSystemLogFolder(folder_.path() + "nao\\existe\\");
  try {
    base::RaiseTableStructureError(fx.Query(), "outra", true);
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), base::kPostStructureError);
  }
  EXPECT_EQ(std::string(base::kPostStructureError).substr(0, 49),
            "Erro na estrutura da tabela ao gravar altera\xE7\xE3o.\n");
}

TEST_F(DbLogFile, LogForgetsADatabaseThatGoesAway) {
  bdefix::FixtureDb file;
  vcl::TStringList params;
  params.Add("DATABASE FILE=" + file.File());
  vcl::Session()->AddAlias("VTXTEMP", "ORACLE", params);
  {
    // A connection component: its destruction clears the reference.
    std::unique_ptr<base::TDBDataBase> db(vcl::Create<base::TDBDataBase>(nullptr));
    db->SetDatabaseName("BASE1");
    db->SetAliasName("VTXTEMP");
    db->Open();
    std::unique_ptr<base::TDBQuery> q(vcl::Create<base::TDBQuery>(nullptr));
    q->SetDatabaseName("BASE1");
    q->SQL().SetText("SELECT NUNOTA FROM TGFCAB");
    base::DumpDataSetToLog(0, q.get(), nullptr);
    EXPECT_EQ(base::LogDatabase(), db.get());
    // The query is still alive and still names BASE1 here, so the log's reference must be cleared
    // by the database's own destruction, not by the query's.
    db.reset();
    EXPECT_EQ(base::LogDatabase(), nullptr);
  }
  {
    // The session's temporary database of an alias goes away when the header is done.
    base::DBLayerStartup();
    std::unique_ptr<base::TDBQuery> q(vcl::Create<base::TDBQuery>(nullptr));
    // The query names the alias itself, with no database component behind it. The session then
    // opens a temporary database, which is gone again after the dump, so the later closing part
    // has to work without a stored database.
    q->SetDatabaseName("VTXTEMP");
    q->SQL().SetText("SELECT NUNOTA FROM TGFCAB");
    base::DumpDataSetToLog(2, q.get(), nullptr);
    EXPECT_TRUE(base::LogHeaderWritten());
    EXPECT_EQ(vcl::Session()->FindDatabase("VTXTEMP"), nullptr);
    EXPECT_EQ(base::LogDatabase(), nullptr);
    EXPECT_NO_THROW(base::DumpDataSetToLog(3, q.get(), nullptr));
  }
  vcl::Session()->DeleteAlias("VTXTEMP");
}

TEST_F(DbLogFile, UnreachableDatabaseLeavesTheHeaderForLater) {
  std::unique_ptr<base::TDBQuery> q(vcl::Create<base::TDBQuery>(nullptr));
  q->SetDatabaseName("NAO_EXISTE");
  q->SQL().SetText("SELECT 1 FROM DUAL");
  base::MsgInfo()->Kind = 0;
  base::MsgInfo()->SetMsg("sem banco");
  EXPECT_NO_THROW(base::DumpDataSetToLog(0, q.get(), base::MsgInfo()));
  // The flag stays off because no header could be made; the message itself is still logged as the
  // only line. This is what lets a later entry try again.
  EXPECT_FALSE(base::LogHeaderWritten());
  EXPECT_EQ(base::LogLines()->Text(), "Info DB.......: sem banco\r\n");
  // Later entries of a reachable database still get the header, once.
  LogFixture fx(bde::ServerKind::SqlServer);
  base::DumpDataSetToLog(0, fx.Query(), base::MsgInfo());
  base::DumpDataSetToLog(0, fx.Query(), base::MsgInfo());
  EXPECT_TRUE(base::LogHeaderWritten());
  vcl::TStringList lines(base::LogLines()->Text());
  // The first line is the earlier message, so the header begins at the second. The last two lines
  // are the same message with nothing between them, which shows that the second dump added no
  // header.
  EXPECT_EQ(lines[1].substr(0, 21), std::string(21, ' '));
  EXPECT_EQ(lines[lines.Count() - 1], "Info DB.......: sem banco");
  EXPECT_EQ(lines[lines.Count() - 2], "Info DB.......: sem banco");
}

}  // namespace
