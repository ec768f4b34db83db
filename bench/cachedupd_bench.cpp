// Posted edits through the query's automatic cached updates (statement generated and applied
// at each post, cache committed) against the same updates as plain SQLite statements, and
// against a live query that the engine writes itself, in the same run on the same file.
// The plain statements run on the database component's own SQLite connection, which runs
// with PRAGMA synchronous = OFF and the rollback journal in memory: every edit is its own
// transaction on both sides, and with the disk's flush and a journal file made and removed
// in each the comparison would time the file system only.
// Run: $WINE64 build/win64/bin/cachedupd_bench.exe [edits] [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sqlite3.h>

#include "DBTables.h"
#include "DBVortaxa.h"
#include "benchClock.h"

namespace {

using bench::Best;

const char kSchema[] =
    "CREATE TABLE TSIPAR (CHAVE VARCHAR(15) NOT NULL, LOGICO CHAR(1), TEXTO VARCHAR(4000), INTEIRO INTEGER,"
    " CONSTRAINT PK_TSIPAR PRIMARY KEY (CHAVE));"
    "INSERT INTO TSIPAR VALUES ('LIGACACHEDUPDAT', 'S', NULL, NULL);"
    "CREATE TABLE TGFCAB (NUNOTA INTEGER NOT NULL, CODEMP SMALLINT, VLRNOTA NUMBER(15,2), OBS VARCHAR(100),"
    " CONSTRAINT PK_TGFCAB PRIMARY KEY (NUNOTA));";

void Check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

void Fill(const std::string& file, int rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, "DROP TABLE IF EXISTS TGFCAB; DROP TABLE IF EXISTS TSIPAR;", nullptr, nullptr, nullptr), db, "drop");
  Check(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr), db, "schema");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO TGFCAB VALUES (?, 1, ?, 'inicial')", -1, &ins, nullptr), db, "prepare");
  for (int k = 1; k <= rows; ++k) {
    sqlite3_bind_int(ins, 1, k);
    sqlite3_bind_double(ins, 2, k * 1.5);
    Check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// The same updates, one autocommitted statement each, as the generated UPDATE does.
void PlainStatements(sqlite3* db, int edits, int round) {
  sqlite3_stmt* up = nullptr;
  Check(sqlite3_prepare_v2(db, "UPDATE TGFCAB SET VLRNOTA = ?, OBS = ? WHERE NUNOTA = ?", -1, &up, nullptr), db, "prepare");
  for (int k = 1; k <= edits; ++k) {
    const std::string obs = "plain " + std::to_string(round) + "/" + std::to_string(k);
    sqlite3_bind_double(up, 1, k + round);
    sqlite3_bind_text(up, 2, obs.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(up, 3, k);
    Check(sqlite3_step(up), db, "update");
    sqlite3_reset(up);
  }
  sqlite3_finalize(up);
}

// Edit, change two fields, post, next: through a query of the database layer.
void QueryEdits(int edits, int round, bool automatic) {
  base::TDBQuery* q = vcl::Create<base::TDBQuery>(nullptr);
  q->SetDatabaseName("ZADURORI");
  q->SetRequestLive(true);
  q->SetpodeCachedUpdateDinamico(automatic);
  q->SQL().SetText("SELECT NUNOTA, CODEMP, VLRNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
  q->Open();
  if (q->AutoCachedUpdates() != automatic) {
    std::fprintf(stderr, "automatic mode not as asked\n");
    std::exit(1);
  }
  for (int k = 1; k <= edits && !q->Eof(); ++k) {
    q->Edit();
    q->FieldByName("VLRNOTA")->SetValue(double(k + round));
    q->FieldByName("OBS")->SetValue((automatic ? "auto " : "live ") + std::to_string(round) + "/" + std::to_string(k));
    q->Post();
    q->Next();
  }
  q->Free();
}

}  // namespace

int main(int argc, char** argv) {
  const int edits = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string file = std::string(tmp) + "cachedupd_bench.db";
  Fill(file, edits);

  base::DBLayerStartup();
  vcl::TStringList params;
  params.Add("DATABASE FILE=" + file);
  params.Add("USER NAME=APP");
  vcl::Session()->AddAlias("BENCH", "MSSQL", params);
  base::TDBDataBase* db = vcl::Create<base::TDBDataBase>(nullptr);
  db->SetDatabaseName("ZADURORI");
  db->SetAliasName("BENCH");
  db->Open();
  db->Execute("PRAGMA synchronous = OFF");
  db->Execute("PRAGMA journal_mode = MEMORY");

  int round = 0;
  const double plain = Best(rounds, [&] { PlainStatements(db->Handle()->Handle(), edits, ++round); });
  const double automatic = Best(rounds, [&] { QueryEdits(edits, ++round, true); });
  const double live = Best(rounds, [&] { QueryEdits(edits, ++round, false); });

  std::printf("%d posted edits, best of %d rounds\n", edits, rounds);
  std::printf("  plain SQLite UPDATE statements : %8.3f s  (%9.0f edits/s)\n", plain, edits / plain);
  std::printf("  automatic cached updates       : %8.3f s  (%9.0f edits/s)  %.1fx plain\n", automatic,
              edits / automatic, automatic / plain);
  std::printf("  live query written by engine   : %8.3f s  (%9.0f edits/s)  %.1fx plain\n", live, edits / live,
              live / plain);

  db->Free();
  vcl::Session()->DeleteAlias("BENCH");
  base::DBLayerShutdown();
  DeleteFileA(file.c_str());
  return 0;
}
