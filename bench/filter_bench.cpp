// 100,000 rows read through a table with a filter: a compiled filter expression (the block the
// engine evaluates on each record read) and an OnFilterRecord event of the same condition,
// each against SQLite stepping SELECT ... WHERE with that condition over the same rows, in the
// same run. Warm-up, then alternating rounds; the median ratio and its range.
// Run: $WINE64 build/win64/bin/filter_bench.exe [rows] [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sqlite3.h>

#include "DBTables.h"
#include "benchClock.h"
#include "benchSqlite.h"
#include "kxfilter.h"

namespace {

using bench::Check;

// Picked by index modulo 5, so the list's length and the modulus in Fill must change together.
const char* const kNames[] = {"Smith", "Jones", "Brown", "Lee", "Silva"};

// Rebuilds table P from scratch, so a file left by an earlier run is harmless. The BEGIN at the
// end of the schema text and the COMMIT below put all inserts in one transaction, which spares a
// disk sync per row.
void Fill(const std::string& file, int rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  Check(sqlite3_exec(db,
                     "DROP TABLE IF EXISTS P; CREATE TABLE P (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), QTY INTEGER,"
                     " PRICE FLOAT); BEGIN",
                     nullptr, nullptr, nullptr),
        db, "schema");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO P VALUES (?, ?, ?, ?)", -1, &ins, nullptr), db, "prepare");
  // A fixed seed with wrapping unsigned arithmetic gives the same rows on each run. The first step
  // makes x 3554416254: x >> 16 is 54236, modulo 5 is 1, "Jones"; x >> 8 is 13884438, modulo 100
  // is 38, so row 1 is (1, Jones, 38, 0.25).
  unsigned x = 12345;
  for (int k = 1; k <= rows; ++k) {
    x = x * 1103515245u + 12345u;
    sqlite3_bind_int(ins, 1, k);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because the names
    // are string literals.
    sqlite3_bind_text(ins, 2, kNames[(x >> 16) % 5], -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 3, static_cast<int>((x >> 8) % 100));
    sqlite3_bind_double(ins, 4, k * 0.25);
    Check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  // An unfinalized statement would make sqlite3_close refuse with SQLITE_BUSY.
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// Reads every record the table shows, touching the same three columns as the SQL side.
long long Scan(vcl::TTable& t, vcl::TField* id, vcl::TField* name, vcl::TField* qty) {
  // The sum doubles as a checksum against the SQL side: a shown row with ID 7, Smith and QTY 60
  // adds 7 + 60 + 5 = 72. With no row shown it stays 0.
  long long sum = 0;
  for (t.First(); !t.Eof(); t.Next()) sum += id->AsInteger() + qty->AsInteger() + static_cast<long long>(name->AsString().size());
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string file = std::string(tmp) + "filter_bench.db";
  Fill(file, rows);

  vcl::TStringList params;
  params.Add("DATABASE FILE=" + file);
  vcl::Session()->AddAlias("FBENCH", "MSSQL", params);
  long long checkA = 0, checkB = 0;
  {
    // Declared before the tables, so it is destroyed after them, and the block ends before the
    // alias and the file are deleted.
    vcl::TDatabase db(nullptr);
    db.SetDatabaseName("FBENCHDB");
    db.SetAliasName("FBENCH");
    db.Open();
    sqlite3* handle = db.Handle()->Handle();
    sqlite3_stmt* sel = nullptr;
    Check(sqlite3_prepare_v2(handle, "SELECT ID, NAME, QTY FROM P WHERE NAME = 'Smith' AND QTY > 50 ORDER BY ID", -1,
                             &sel, nullptr),
          handle, "prepare");
    // Resetting the statement instead of preparing it again keeps SQL compilation out of the timed
    // rounds.
    auto sqlite = [&] {
      long long sum = 0;
      while (sqlite3_step(sel) == SQLITE_ROW)
        sum += sqlite3_column_int(sel, 0) + sqlite3_column_int(sel, 2) + sqlite3_column_bytes(sel, 1);
      sqlite3_reset(sel);
      checkB = sum;
    };

    vcl::TTable expr(nullptr), event(nullptr);
    for (vcl::TTable* t : {&expr, &event}) {
      t->SetDatabaseName("FBENCHDB");
      t->SetTableName("P");
      t->Open();
    }
    bde::FilterHandle h = 0;
    if (!kx::kxSetFilterExpression("Name = \"Smith\" AND Qty > 50", &expr, h, false)) {
      std::fprintf(stderr, "the expression did not compile\n");
      return 1;
    }
    // Looked up once here, so the handler does no search by name for each record. It captures both
    // pointers by reference, so they must stay in scope while the table is scanned.
    vcl::TField* eName = event.FieldByName("NAME");
    vcl::TField* eQty = event.FieldByName("QTY");
    event.SetOnFilterRecord([&](vcl::TDataSet*, bool& accept) { accept = eName->AsString() == "Smith" && eQty->AsInteger() > 50; });
    event.SetFiltered(true);

    // One name in five, times the 49 quantities from 51 to 99 out of 100, is 9.8% of the rows.
    std::printf("%d rows; condition Name = \"Smith\" AND Qty > 50 (about 1 row in 10 shown)\n", rows);
    std::printf("A = a table read from first to last with the filter, B = SQLite stepping SELECT ... WHERE with the\n"
                "same condition; both sides read ID, NAME and QTY of each row shown. Differs: the table's rows\n"
                "are in its cursor (read when it opened), B reads them from the database file's pages\n");
    bench::Print("compiled expression", "expr", "sqlite",
                 bench::Compare([&] { checkA = Scan(expr, expr.FieldByName("ID"), expr.FieldByName("NAME"), expr.FieldByName("QTY")); },
                                sqlite, rounds));
    // Compared before the next run overwrites checkA; a mismatch means the two sides read
    // different rows, so their times don't compare. It is printed but leaves the exit code at 0.
    if (checkA != checkB) std::printf("MISMATCH expr %lld sqlite %lld\n", checkA, checkB);
    bench::Print("OnFilterRecord event", "event", "sqlite",
                 bench::Compare([&] { checkA = Scan(event, event.FieldByName("ID"), eName, eQty); }, sqlite, rounds));
    if (checkA != checkB) std::printf("MISMATCH event %lld sqlite %lld\n", checkA, checkB);
    // Must come before the block ends, while the connection it was prepared on is still open.
    sqlite3_finalize(sel);
  }
  vcl::Session()->DeleteAlias("FBENCH");
  DeleteFileA(file.c_str());
  return 0;
}
