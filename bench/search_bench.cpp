// The record search over 100,000 rows: kxLocateValue's fast scan (anywhere in the field,
// without case, the only hit in the last row) against SQLite finding the same first matching
// row with INSTR over the same table, in the same run. Warm-up, then alternating rounds; the
// median ratio and its range.
// Run: $WINE64 build/win64/bin/search_bench.exe [rows] [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sqlite3.h>

#include "DBTables.h"
#include "benchClock.h"
#include "benchSqlite.h"
#include "kxSearch.h"

namespace {

using bench::Check;

// Rebuilds table S from nothing. The BEGIN at the end of the schema string and the COMMIT after
// the loop put all inserts into one transaction, so SQLite doesn't commit row by row. IDs run from
// 1 to rows, so a hit's ID is also its row number, which main relies on for its final check.
void Fill(const std::string& file, int rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, "DROP TABLE IF EXISTS S; CREATE TABLE S (ID INTEGER PRIMARY KEY, NAME VARCHAR(30), QTY INTEGER); BEGIN",
                     nullptr, nullptr, nullptr),
        db, "schema");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO S VALUES (?, ?, ?)", -1, &ins, nullptr), db, "prepare");
  unsigned x = 4242;
  // There is no q, x or z here in either case, so random text can't form "zqx" and a search can't
  // stop before the last row. The modulus below uses sizeof - 1 to leave out the terminating NUL.
  static const char letters[] = "abcdefghijklmnoprstuvwABCDEFGHIJ ";
  for (int k = 1; k <= rows; ++k) {
    std::string name;
    // Lengths cycle from 8 (k = 17) to 24 (k = 16); with the four characters added to the last row
    // a name has at most 28.
    int len = 8 + static_cast<int>(k % 17);
    for (int c = 0; c < len; ++c) {
      x = x * 1103515245u + 12345u;
      name += letters[(x >> 16) % (sizeof letters - 1)];
    }
    if (k == rows) name += " zqX";  // the only row that holds the searched text
    sqlite3_bind_int(ins, 1, k);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, k % 100);
    Check(sqlite3_step(ins), db, "insert");
    // A stepped statement must be reset before it takes new bindings for the next row.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string file = std::string(tmp) + "search_bench.db";
  Fill(file, rows);

  vcl::TStringList params;
  params.Add("DATABASE FILE=" + file);
  vcl::Session()->AddAlias("SBENCH", "MSSQL", params);
  int foundA = 0, foundB = 0;
  {
    // This inner block destroys the table and the database before the alias and the file are
    // deleted below.
    vcl::TDatabase db(nullptr);
    db.SetDatabaseName("SBENCHDB");
    db.SetAliasName("SBENCH");
    db.Open();
    sqlite3* handle = db.Handle()->Handle();
    sqlite3_stmt* sel = nullptr;
    // UPPER folds only the column, so the bound text must already be in upper case. LIMIT 1 stops
    // at the first hit, which here means after walking every row.
    Check(sqlite3_prepare_v2(handle, "SELECT ID FROM S WHERE INSTR(UPPER(NAME), ?) > 0 ORDER BY ID LIMIT 1", -1, &sel,
                             nullptr),
          handle, "prepare");
    auto sqlite = [&] {
      sqlite3_bind_text(sel, 1, "ZQX", -1, SQLITE_STATIC);
      foundB = sqlite3_step(sel) == SQLITE_ROW ? sqlite3_column_int(sel, 0) : 0;
      // Without the reset the next round would not start again from the first row.
      sqlite3_reset(sel);
    };

    vcl::TTable table(nullptr);
    table.SetDatabaseName("SBENCHDB");
    table.SetTableName("S");
    table.Open();
    vcl::TField* id = table.FieldByName("ID");
    auto search = [&] {
      // The field object is fetched once and reads the current record, so the ID is right only
      // after the search has moved the dataset to the hit. 0 stands for no hit, as IDs start at 1.
      foundA = kx::kxLocateValue(true, &table, "NAME", "zqx", 2, false) ? id->AsInteger() : 0;
    };

    std::printf("%d rows; the searched text \"zqx\" occurs (as \"zqX\") in the last row only\n", rows);
    std::printf("A = kxLocateValue from the first record, anywhere in NAME, without case: the fast scan reads each\n"
                "record from the table's cursor into its buffer, upper-cases NAME and looks for the text, then\n"
                "moves the dataset to the hit; B = SQLite stepping SELECT ID ... WHERE INSTR(UPPER(NAME), 'ZQX') > 0\n"
                "ORDER BY ID LIMIT 1 over the same table. Differs: A's rows are in its cursor (read when the\n"
                "table opened), B reads them from the database file's pages; A also repositions the dataset\n");
    bench::Print("kxLocateValue anywhere", "search", "sqlite", bench::Compare(search, sqlite, rounds));
    if (foundA != foundB || foundA != rows) std::printf("MISMATCH search %d sqlite %d\n", foundA, foundB);
    sqlite3_finalize(sel);
  }
  vcl::Session()->DeleteAlias("SBENCH");
  DeleteFileA(file.c_str());
  return 0;
}
