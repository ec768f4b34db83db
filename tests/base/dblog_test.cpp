// The database layer's log: message object, file name and saving, stack rows, parameter
// expansion, the header block and object dumps on both server kinds (golden files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBVortaxa.h"
#include "DBVortaxaLog.h"
#include "StringTokenizer.h"
#include "SysUtils.h"
#include "testSupport.h"

namespace {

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
  std::string LogFile() const { return folder_.path() + "vtxLogSis.txt"; }
  testsupport::TempFolder folder_;
};

TEST_F(DbLog, MessageTextByKind) {
  base::TMsgInfo* m = base::MsgInfo();
  EXPECT_EQ(m, base::MsgInfo());
  EXPECT_EQ(m->Kind, 0);
  EXPECT_EQ(m->Msg, "");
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
  base::LogLines()->Add("linha 2\r\ncom quebra");
  base::SaveSystemLog();
  EXPECT_EQ(testsupport::ReadFileBytes(LogFile()), "linha 1\r\nlinha 2\r\ncom quebra\r\n");
  // Each save rewrites the whole file.
  base::LogLines()->Add("linha 3");
  base::SaveSystemLog();
  EXPECT_EQ(testsupport::ReadFileBytes(LogFile()), "linha 1\r\nlinha 2\r\ncom quebra\r\nlinha 3\r\n");
}

TEST_F(DbLog, UnloadNeverRaises) {
  // A folder that does not exist stands for one that cannot be written.
  base::SetSystemLogFolder(folder_.path() + "nao\\existe\\");
  base::LogLines()->Add("linha");
  EXPECT_ANY_THROW(base::SaveSystemLog());
  EXPECT_FALSE(base::TrySaveSystemLog());
  EXPECT_NO_THROW(base::DBLayerShutdown());
  // Start-up clears the list; shut-down with an empty list writes nothing.
  base::SetSystemLogFolder(folder_.path());
  base::DBLayerStartup();
  EXPECT_EQ(base::LogLines()->Count(), 0);
  base::DBLayerShutdown();
  EXPECT_FALSE(vcl::FileExists(LogFile()));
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

std::string g_stack;
std::string InjectedStack() {
  return g_stack;
}

const char kTitle[] = "\r\n  FONTE                         | LINHA   | M\xC9TODO \r\n";

std::string RowOf(const std::string& unit, const std::string& line, const std::string& method) {
  return "  " + unit + std::string(30 - unit.size(), ' ') + "| " + line + std::string(8 - line.size(), ' ') + "| " +
         method + std::string(80 - method.size(), ' ') + "\r\n";
}

TEST_F(DbLog, StackRows) {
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
  l[5] = "00406000 +060 vtxmod.dll DBTables 600 TQuery.InternalPost";
  l[6] = "00407000 +070 vtxmod.dll " + std::string(40, 'U') + " 123456789 " + std::string(90, 'M');
  g_stack = StackOf(l);
  EXPECT_EQ(base::getStackTrace(), kTitle + RowOf("uCadastro", "500", "TfrmCadastro.Gravar") +
                                       RowOf(std::string(30, 'U'), "12345678", std::string(80, 'M')));

  // Fewer than five lines after the caller's line, no such line, no stack at all.
  l = base_lines;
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
  l[4] = "00405000";
  l[5] = "";
  l[6] = "00407000 +070 vtxmod.dll";
  g_stack = StackOf(l);
  std::string got;
  EXPECT_NO_THROW(got = base::getStackTrace());
  EXPECT_EQ(got, kTitle + RowOf("vtxmod.dll", "", ""));
  // The crash reporter's own source answers an empty text until its tracer stands.
  base::SetStackTextSource(nullptr);
  EXPECT_EQ(base::getStackTrace(), "");
}

TEST_F(DbLog, FormatStackLineTakesSixTokens) {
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
    vcl::TStringList lines(c.sql);
    base::ExpandSqlParams(c.name, c.value, lines);
    EXPECT_EQ(lines.Text(), c.out);
  }
}

TEST_F(DbLog, ScriptAndWindowsVersions) {
  EXPECT_EQ(base::ScriptVersionText("4010203"), "4.01.02.03");
  EXPECT_EQ(base::ScriptVersionText("12345678"), "12.34.56.78");
  EXPECT_EQ(base::ScriptVersionText("203"), ".  . 2.03");
  const std::string w = base::WindowsVersionText();
  EXPECT_NE(w.find(" (version "), std::string::npos) << w;
  EXPECT_EQ(w.back(), ')');
  EXPECT_NE(w.find("Windows"), std::string::npos) << w;
}

}  // namespace
