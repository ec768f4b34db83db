// A connected main database ("ZADURORI") on a fixture file of either server kind, a form that
// owns the queries, a second connection for what another user does meanwhile, and the
// layer's log in a temporary folder.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "DBVortaxa.h"
#include "DBVortaxaLog.h"
#include "SysUtils.h"

namespace queryfix {

using bde::ServerKind;

class TfrmNotas : public vcl::TComponent {
  VCL_CLASS(TfrmNotas, vcl::TComponent)
 public:
  using vcl::TComponent::TComponent;
};

// Tables beside the common schema: an extension table joined to TGFCAB, a table without any
// key, and a trigger log of the statements that reached TGFCAB.
inline std::string ExtraSchema(ServerKind kind) {
  std::string s =
      "ALTER TABLE TGFCAB ADD COLUMN AD_OBSINT VARCHAR(30);"
      "CREATE TABLE TGFEXT (NUNOTA INTEGER NOT NULL, CODEMP SMALLINT, AD_OBSINT VARCHAR(30),"
      " CONSTRAINT PK_TGFEXT PRIMARY KEY (NUNOTA));"
      "INSERT INTO TGFEXT VALUES (1, 9, 'de fora');"
      "CREATE TABLE TGMMET (CODMET INTEGER, DESCR VARCHAR(20), VALOR FLOAT, ATIVO CHAR(1));"
      "INSERT INTO TGMMET VALUES (1, 'um', 1.5, 'S');"
      "INSERT INTO TGMMET VALUES (2, 'dois', 2, 'N');"
      "CREATE TABLE STMTLOG (OP VARCHAR(1), NUNOTA INTEGER);"
      "CREATE TRIGGER TGFCAB_I AFTER INSERT ON TGFCAB BEGIN INSERT INTO STMTLOG VALUES ('I', NEW.NUNOTA); END;"
      "CREATE TRIGGER TGFCAB_U AFTER UPDATE ON TGFCAB BEGIN INSERT INTO STMTLOG VALUES ('U', NEW.NUNOTA); END;"
      "CREATE TRIGGER TGFCAB_D AFTER DELETE ON TGFCAB BEGIN INSERT INTO STMTLOG VALUES ('D', OLD.NUNOTA); END;"
      "CREATE TABLE CIDADES (CODCID INTEGER NOT NULL, CIDADE VARCHAR(30), CONSTRAINT PK_CIDADES PRIMARY KEY (CODCID));"
      "INSERT INTO CIDADES VALUES (10, 'Olinda');"
      "CREATE TABLE CLIENTE (ID INTEGER NOT NULL, NOME VARCHAR(30), CIDADE VARCHAR(30), CODCID INTEGER,"
      " CONSTRAINT PK_CLIENTE PRIMARY KEY (ID));"
      "INSERT INTO CLIENTE VALUES (1, 'Ana', 'Recife', 10);"
      "CREATE TABLE TGFAGE (CODUSU INTEGER NOT NULL, DIA DATE NOT NULL, OBS VARCHAR(30),"
      " CONSTRAINT PK_TGFAGE PRIMARY KEY (CODUSU, DIA));"
      "INSERT INTO TGFAGE VALUES (7, '2024-01-31 00:00:00', 'plant\xE3o');";
  // Oracle: the tables named in TSIPAR; SQL Server: every table.
  if (kind == ServerKind::Oracle)
    s += "UPDATE TSIPAR SET TEXTO = 'TGFCAB, TGFITE, TGMMET, TGFALT, TGFEXT, CLIENTE, TGFAGE' WHERE CHAVE = 'LISTABCACHEDAUT';";
  else
    s += "UPDATE TSIPAR SET LOGICO = 'S' WHERE CHAVE = 'LIGACACHEDUPDAT';";
  return s;
}

// The caller's stack as the log reads it, fixed: tracing the real stack of a test program
// under Wine takes seconds per log entry, and the log's own tests cover the real one.
inline std::string FixedStackText() {
  return "00401000 +010 vtxmod.dll zelStackTrace 100 zel::CurrentThreadStackText\r\n"
         "00402000 +020 vtxmod.dll DBVortaxaLog 200 base::getStackTrace\r\n"
         "00403000 +030 vtxmod.dll DBVortaxaLog 300 base::DumpDataSetToLog\r\n"
         "00404000 +040 vtxmod.dll DBVortaxaLog 400 base::RaiseTableStructureError\r\n"
         "00405000 +050 vtxmod.dll uNotas 500 TfrmNotas.Gravar\r\n"
         "00406000 +060 vtxmod.dll uNotas 600 TfrmNotas.btnSalvarClick\r\n"
         "00407000 +070 vtxmod.dll Forms 700 TApplication.Run\r\n";
}

class Fixture {
 public:
  explicit Fixture(ServerKind kind, const std::string& alias = "VTXQUERY") : kind_(kind), alias_(alias) {
    base::SetStackTextSource(FixedStackText);
    base::DBLayerStartup();
    base::SetSystemLogFolder(logs_.path());
    other_ = fx_.Open(kind);
    other_->Execute(ExtraSchema(kind));
    vcl::TStringList params;
    params.Add("DATABASE FILE=" + fx_.File());
    params.Add(std::string("USER NAME=") + (kind == ServerKind::Oracle ? "SANKHYA" : "APP"));
    vcl::Session()->AddAlias(alias_, kind == ServerKind::Oracle ? "ORACLE" : "MSSQL", params);
    form_ = vcl::Create<TfrmNotas>(nullptr);
    form_->SetName("frmNotas");
    db_ = vcl::Create<base::TDBDataBase>(form_);
    db_->SetDatabaseName("ZADURORI");
    db_->SetAliasName(alias_);
    db_->Open();
  }
  ~Fixture() {
    form_->Free();
    vcl::Session()->DeleteAlias(alias_);
    base::DBLayerStartup();
    base::SetSystemLogFolder("");
    base::SetStackTextSource(nullptr);
  }

  // A live query of the form on the main database.
  template <class Q = base::TDBQuery>
  Q* Query(const std::string& name, const std::string& sql, bool live = true) {
    Q* q = vcl::Create<Q>(form_);
    q->SetName(name);
    q->SetDatabaseName("ZADURORI");
    q->SetRequestLive(live);
    q->SQL().SetText(sql);
    return q;
  }

  // What another user sees and does.
  bde::Database& Other() { return *other_; }
  std::string Text(const std::string& sql) { return other_->QueryText(sql); }
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    std::unique_ptr<bde::Cursor> c = other_->OpenCursor(sql);
    bde::Record r;
    while (c->GetRecord(bde::GetMode::Next, r) == bde::GetResult::Ok) out.push_back(r[0].IsNull() ? "<null>" : r[0].AsString());
    return out;
  }
  // The statements that reached TGFCAB, "U1 I10 D2" style.
  std::string Statements() {
    std::string s;
    std::unique_ptr<bde::Cursor> c = other_->OpenCursor("SELECT OP, NUNOTA FROM STMTLOG ORDER BY ROWID");
    bde::Record r;
    while (c->GetRecord(bde::GetMode::Next, r) == bde::GetResult::Ok)
      s += (s.empty() ? "" : " ") + r[0].AsString() + r[1].AsString();
    return s;
  }
  void ClearStatements() { other_->Execute("DELETE FROM STMTLOG"); }

  ServerKind Kind() const { return kind_; }
  TfrmNotas* Form() const { return form_; }
  base::TDBDataBase* Db() const { return db_; }
  const std::string& Alias() const { return alias_; }
  std::string LogFile() const { return logs_.path() + "vtxLogSis.txt"; }
  const std::string& File() const { return fx_.File(); }

 private:
  ServerKind kind_;
  std::string alias_;
  testsupport::TempFolder logs_;
  bdefix::FixtureDb fx_;
  std::unique_ptr<bde::Database> other_;
  TfrmNotas* form_ = nullptr;
  base::TDBDataBase* db_ = nullptr;
};

inline std::string KindName(const ::testing::TestParamInfo<ServerKind>& info) {
  return info.param == ServerKind::Oracle ? "Oracle" : "SqlServer";
}

// Occurrences of needle in text.
inline int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace queryfix
