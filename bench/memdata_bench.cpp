// The in-memory dataset against SQLite's in-memory table, in the same run: appends of the same
// records (the dataset appended and posted field by field; SQLite one prepared INSERT per
// record inside one transaction) and a full scan reading every field of every record, then
// locates by an integer key. Warm-up, then alternating rounds; the median ratio and its range.
// Run: $WINE64 build/win64/bin/memdata_bench.exe [records] [locates] [rounds]
//
// The dataset has no index, so its Locate walks the records; SQLite is measured twice for
// the locates: on the bare table (the same walk) and with an index on the key (what a
// database would use).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "JnMemDS.h"
#include "benchClock.h"
#include "benchSqlite.h"

namespace {

// The same pseudo-random keys for both sides.
struct Keys {
  uint32_t state = 12345;
  int Next(int count) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(count));
  }
};

std::string Name(int i) { return "Cliente n\xFAmero " + std::to_string(i); }

using bench::Check;

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

long long g_checksum = 0;

// The dataset side: a new dataset per append round, kept for the scans and locates.
class Memory {
 public:
  void Append(int records) {
    ds_.reset(new base::TJnMemoryData(nullptr));
    ds_->FieldDefs().Add("ID", vcl::ftInteger);
    ds_->FieldDefs().Add("NOME", vcl::ftString, 40);
    ds_->FieldDefs().Add("VALOR", vcl::ftFloat);
    ds_->Open();
    vcl::TField* id = ds_->FieldByName("ID");
    vcl::TField* nome = ds_->FieldByName("NOME");
    vcl::TField* valor = ds_->FieldByName("VALOR");
    for (int i = 0; i < records; ++i) {
      ds_->Append();
      id->SetAsInteger(i);
      nome->SetAsString(Name(i));
      valor->SetAsFloat(i * 0.5);
      ds_->Post();
    }
  }
  void Scan() {
    vcl::TField* id = ds_->FieldByName("ID");
    vcl::TField* nome = ds_->FieldByName("NOME");
    vcl::TField* valor = ds_->FieldByName("VALOR");
    ds_->First();
    while (!ds_->Eof()) {
      g_checksum += id->AsInteger() + static_cast<long long>(valor->AsFloat()) + nome->AsString().size();
      ds_->Next();
    }
  }
  void Locate(int records, int count) {
    vcl::TField* id = ds_->FieldByName("ID");
    Keys keys;
    for (int i = 0; i < count; ++i) {
      if (!ds_->Locate("ID", keys.Next(records), 0)) std::exit(2);
      g_checksum += id->AsInteger();
    }
  }

 private:
  std::unique_ptr<base::TJnMemoryData> ds_;
};

// The SQLite side: a new table per append round on one in-memory database.
class Sqlite {
 public:
  Sqlite() { Check(sqlite3_open(":memory:", &db_), db_); }
  ~Sqlite() { sqlite3_close(db_); }
  void Append(int records) {
    Exec(db_, "DROP TABLE IF EXISTS T; CREATE TABLE T (ID INTEGER, NOME VARCHAR(40), VALOR FLOAT)");
    Exec(db_, "BEGIN");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db_, "INSERT INTO T VALUES (?, ?, ?)", -1, &st, nullptr), db_);
    for (int i = 0; i < records; ++i) {
      const std::string n = Name(i);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_text(st, 2, n.data(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, i * 0.5);
      Check(sqlite3_step(st), db_);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db_, "COMMIT");
  }
  void Scan() {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db_, "SELECT ID, NOME, VALOR FROM T", -1, &st, nullptr), db_);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string n(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      g_checksum += sqlite3_column_int(st, 0) + static_cast<long long>(sqlite3_column_double(st, 2)) + n.size();
    }
    sqlite3_finalize(st);
  }
  void Locate(int records, int count) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db_, "SELECT ID, NOME, VALOR FROM T WHERE ID = ? LIMIT 1", -1, &st, nullptr), db_);
    Keys keys;
    for (int i = 0; i < count; ++i) {
      sqlite3_bind_int(st, 1, keys.Next(records));
      if (sqlite3_step(st) != SQLITE_ROW) std::exit(3);
      g_checksum += sqlite3_column_int(st, 0);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  void Index() { Exec(db_, "CREATE INDEX T_ID ON T (ID)"); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int locates = argc > 2 ? std::atoi(argv[2]) : 500;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 21;
  Memory m;
  Sqlite s;
  std::printf("%d records (integer, 40-character string, float), %d locates by the integer key\n", records, locates);
  std::printf("A = the in-memory dataset, B = SQLite's in-memory table; the same records and reads on both\n");
  std::printf("differs: the dataset is filled field by field and posted, SQLite by one prepared INSERT per record\n"
              "in one transaction; each append round starts from an empty dataset / table\n");
  bench::Print("appends", "dataset", "sqlite",
               bench::Compare([&] { m.Append(records); }, [&] { s.Append(records); }, rounds));
  bench::Print("full scan", "dataset", "sqlite", bench::Compare([&] { m.Scan(); }, [&] { s.Scan(); }, rounds));
  std::printf("differs: the dataset walks its records for Locate, it keeps no index\n");
  bench::Print("locates, no index", "dataset", "sqlite",
               bench::Compare([&] { m.Locate(records, locates); }, [&] { s.Locate(records, locates); }, rounds));
  s.Index();
  bench::Print("locates, sqlite indexed", "dataset", "sqlite",
               bench::Compare([&] { m.Locate(records, locates); }, [&] { s.Locate(records, locates); }, rounds));
  std::printf("(checksum %lld)\n", g_checksum);
  return 0;
}
