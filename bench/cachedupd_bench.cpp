// Posted edits through the query's automatic cached updates (statement generated and applied
// at each post, cache committed) against plain prepared SQLite UPDATE statements doing the same
// writes (the same rows, columns and values), in the same run on the same file and connection.
// Both sides run in the same transaction mode, measured three times: every edit its own
// transaction (as a posted edit is), every edit of a round inside one transaction, and the
// same rounds rolled back instead of committed (the edits alone). The database runs
// with PRAGMA synchronous = OFF and the rollback journal in memory on both sides.
// Then the layer's own cost: the same posted edits against the same edits of a query of the
// same class with the automatic mode off, in plain cached mode (no statement generated or
// applied, the cache not committed), with the plain prepared UPDATE beside each post, so that
// both sides pay the query's edit cycle and the same writes. Last, that edit cycle's own cost:
// the same edits in plain cached mode with the plain UPDATE beside each post, against the plain
// UPDATEs alone.
// Warm-up, then alternating rounds; the median ratio and its range. A round of the lines in one
// transaction takes milliseconds, one of every edit its own transaction seconds: the former
// may run more rounds (a steadier median on a busy machine).
// Run: $WINE64 build/win64/bin/cachedupd_bench.exe [edits] [rounds] [rounds in one transaction]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sqlite3.h>

#include "DBTables.h"
#include "DBVortaxa.h"
#include "benchClock.h"
#include "benchSqlite.h"

namespace {

const char kSchema[] =
    "CREATE TABLE TSIPAR (CHAVE VARCHAR(15) NOT NULL, LOGICO CHAR(1), TEXTO VARCHAR(4000), INTEIRO INTEGER,"
    " CONSTRAINT PK_TSIPAR PRIMARY KEY (CHAVE));"
    "INSERT INTO TSIPAR VALUES ('LIGACACHEDUPDAT', 'S', NULL, NULL);"
    "CREATE TABLE TGFCAB (NUNOTA INTEGER NOT NULL, CODEMP SMALLINT, VLRNOTA NUMBER(15,2), OBS VARCHAR(100),"
    " CONSTRAINT PK_TGFCAB PRIMARY KEY (NUNOTA));";

using bench::Check;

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

// The same updates as plain prepared statements: the UPDATE the layer generates for these
// edits, prepared once, bound and stepped per edit.
class Plain {
 public:
  explicit Plain(sqlite3* db) : db_(db) {
    Check(sqlite3_prepare_v2(db, "UPDATE TGFCAB SET VLRNOTA = ?, OBS = ? WHERE NUNOTA = ?", -1, &up_, nullptr), db,
          "prepare");
  }
  ~Plain() { sqlite3_finalize(up_); }
  void Edits(int edits, int round) {
    for (int k = 1; k <= edits; ++k) Write(k, round, Obs(k, round));
  }
  // The k-th edit's UPDATE.
  void Write(int k, int round, const std::string& obs) {
    sqlite3_bind_double(up_, 1, double(k + round));
    sqlite3_bind_text(up_, 2, obs.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(up_, 3, k);
    Check(sqlite3_step(up_), db_, "update");
    sqlite3_reset(up_);
  }
  static std::string Obs(int k, int round) { return "round " + std::to_string(round) + "/" + std::to_string(k); }

 private:
  sqlite3* db_;
  sqlite3_stmt* up_ = nullptr;
};

// Edit, change the same two fields, post, next, through an open query of the database layer:
// in automatic cached-update mode, or, for the edits without the layer, with that mode off and
// in plain cached mode (nothing generated or applied at the post), each post followed by the
// plain prepared UPDATE of the same values. That cache keeps the edits: committing it after
// each post is the layer's work.
class DatasetEdits {
 public:
  DatasetEdits(base::TDBQuery* q, Plain* after) : q_(q), after_(after) {
    q_->SetpodeCachedUpdateDinamico(after_ == nullptr);
    q_->SetDatabaseName("ZADURORI");
    q_->SetRequestLive(true);
    q_->SQL().SetText("SELECT NUNOTA, CODEMP, VLRNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
    q_->SetCachedUpdates(after_ != nullptr);
    q_->Open();
    if (q_->AutoCachedUpdates() != (after_ == nullptr)) {
      std::fprintf(stderr, "automatic mode %s\n", after_ ? "on" : "not on");
      std::exit(1);
    }
    vlr_ = q_->FieldByName("VLRNOTA");
    obs_ = q_->FieldByName("OBS");
  }
  ~DatasetEdits() { q_->Free(); }
  void Edits(int edits, int round) {
    q_->First();
    for (int k = 1; k <= edits && !q_->Eof(); ++k) {
      q_->Edit();
      vlr_->SetValue(double(k + round));
      const std::string obs = Plain::Obs(k, round);
      obs_->SetValue(obs);
      q_->Post();
      if (after_) after_->Write(k, round, obs);
      q_->Next();
    }
  }

 private:
  base::TDBQuery* q_;
  Plain* after_;
  vcl::TField* vlr_;
  vcl::TField* obs_;
};

}  // namespace

int main(int argc, char** argv) {
  const int edits = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  const int inOne = argc > 3 ? std::atoi(argv[3]) : rounds;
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

  sqlite3* handle = db->Handle()->Handle();
  int round = 0;
  {
    DatasetEdits layer(vcl::Create<base::TDBQuery>(nullptr), nullptr);
    Plain plain(handle);
    Plain besideEdits(handle);
    DatasetEdits editsAndPlain(vcl::Create<base::TDBQuery>(nullptr), &besideEdits);
    std::printf("%d posted edits of two columns by the key, on a file of %d rows\n", edits, edits);
    std::printf("A = automatic cached updates (edit, set, post: UPDATE generated and applied, cache committed)\n");
    std::printf("B = plain prepared SQLite UPDATE statements, the same rows and values\n");
    std::printf("differs: A goes through the dataset (edit, fields, post), works out the changed columns and\n"
                "runs its generated UPDATE (held prepared, the record's values bound) at each post; B binds and\n"
                "steps one statement prepared beforehand. Same connection, file, pragmas and transaction mode\n"
                "on both sides\n");
    bench::Print("each edit a transaction", "cached", "plain",
                 bench::Compare([&] { layer.Edits(edits, ++round); }, [&] { plain.Edits(edits, ++round); }, rounds));
    const auto inTransaction = [&](const std::function<void()>& run, const char* end) {
      Check(sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr), handle, "begin");
      run();
      Check(sqlite3_exec(handle, end, nullptr, nullptr, nullptr), handle, end);
    };
    bench::Print("one transaction per round", "cached", "plain",
                 bench::Compare([&] { inTransaction([&] { layer.Edits(edits, ++round); }, "COMMIT"); },
                                [&] { inTransaction([&] { plain.Edits(edits, ++round); }, "COMMIT"); }, inOne));
    // The same rounds rolled back: the edits without the commit's writing of the file.
    bench::Print("the same, rolled back", "cached", "plain",
                 bench::Compare([&] { inTransaction([&] { layer.Edits(edits, ++round); }, "ROLLBACK"); },
                                [&] { inTransaction([&] { plain.Edits(edits, ++round); }, "ROLLBACK"); }, inOne));
    std::printf("The layer's own cost: A against B' = the same edits of a query of the same class with the\n"
                "automatic mode off, in plain cached mode (nothing generated or applied at the post, the cache\n"
                "not committed), each post followed by B's prepared UPDATE\n");
    bench::Print("one transaction per round", "cached", "edits+plain",
                 bench::Compare([&] { inTransaction([&] { layer.Edits(edits, ++round); }, "COMMIT"); },
                                [&] { inTransaction([&] { editsAndPlain.Edits(edits, ++round); }, "COMMIT"); },
                                inOne));
    bench::Print("the same, rolled back", "cached", "edits+plain",
                 bench::Compare([&] { inTransaction([&] { layer.Edits(edits, ++round); }, "ROLLBACK"); },
                                [&] { inTransaction([&] { editsAndPlain.Edits(edits, ++round); }, "ROLLBACK"); },
                                inOne));
    std::printf("What the dataset's edit cycle costs without the layer: B' against B = the same writes with\n"
                "and without the query's edit, field setters, post and move to the next record (a floor of\n"
                "A against B that no work of the layer's can lower)\n");
    bench::Print("one transaction per round", "edits+plain", "plain",
                 bench::Compare([&] { inTransaction([&] { editsAndPlain.Edits(edits, ++round); }, "COMMIT"); },
                                [&] { inTransaction([&] { plain.Edits(edits, ++round); }, "COMMIT"); }, inOne));
  }

  db->Free();
  vcl::Session()->DeleteAlias("BENCH");
  base::DBLayerShutdown();
  DeleteFileA(file.c_str());
  return 0;
}
