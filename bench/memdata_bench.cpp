// The in-memory dataset against plain SQLite statements on an in-memory database, in the
// same run: appends, a full scan and locates by an integer key.
// Run: $WINE64 build/win64/bin/memdata_bench.exe [records] [locates]
//
// The dataset has no index, so its Locate walks the records; SQLite is measured twice for
// the locates: on the bare table (the same walk; a sample of the locates, scaled) and with
// an index on the key (what a database would use).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "JnMemDS.h"
#include "benchClock.h"

namespace {

double Time(const std::function<void()>& run) { return bench::Best(1, run); }

// The same pseudo-random keys for both sides.
struct Keys {
  uint32_t state = 12345;
  int Next(int count) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(count));
  }
};

std::string Name(int i) { return "Cliente n\xFAmero " + std::to_string(i); }

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

struct Result {
  double append = 0, scan = 0, locate = 0;
  double locateIndexed = 0;
  long long checksum = 0;
};

Result RunMemory(int records, int locates) {
  Result r;
  base::TJnMemoryData ds(nullptr);
  ds.FieldDefs().Add("ID", vcl::ftInteger);
  ds.FieldDefs().Add("NOME", vcl::ftString, 40);
  ds.FieldDefs().Add("VALOR", vcl::ftFloat);
  ds.Open();
  vcl::TField* id = ds.FieldByName("ID");
  vcl::TField* nome = ds.FieldByName("NOME");
  vcl::TField* valor = ds.FieldByName("VALOR");
  r.append = Time([&] {
    for (int i = 0; i < records; ++i) {
      ds.Append();
      id->SetAsInteger(i);
      nome->SetAsString(Name(i));
      valor->SetAsFloat(i * 0.5);
      ds.Post();
    }
  });
  r.scan = Time([&] {
    ds.First();
    while (!ds.Eof()) {
      r.checksum += id->AsInteger() + static_cast<long long>(valor->AsFloat()) + nome->AsString().size();
      ds.Next();
    }
  });
  Keys keys;
  r.locate = Time([&] {
    for (int i = 0; i < locates; ++i) {
      int k = keys.Next(records);
      if (!ds.Locate("ID", k, 0)) std::exit(2);
      r.checksum += id->AsInteger();
    }
  });
  return r;
}

Result RunSqlite(int records, int locates, int bareSample) {
  Result r;
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db);
  Exec(db, "CREATE TABLE T (ID INTEGER, NOME VARCHAR(40), VALOR FLOAT)");
  sqlite3_stmt* st = nullptr;
  r.append = Time([&] {
    Exec(db, "BEGIN");
    Check(sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?)", -1, &st, nullptr), db);
    for (int i = 0; i < records; ++i) {
      std::string n = Name(i);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_text(st, 2, n.data(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, i * 0.5);
      Check(sqlite3_step(st), db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
  });
  r.scan = Time([&] {
    Check(sqlite3_prepare_v2(db, "SELECT ID, NOME, VALOR FROM T", -1, &st, nullptr), db);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string n(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      r.checksum += sqlite3_column_int(st, 0) + static_cast<long long>(sqlite3_column_double(st, 2)) + n.size();
    }
    sqlite3_finalize(st);
  });
  auto locate = [&](int count) {
    Keys keys;
    Check(sqlite3_prepare_v2(db, "SELECT ID, NOME, VALOR FROM T WHERE ID = ? LIMIT 1", -1, &st, nullptr), db);
    for (int i = 0; i < count; ++i) {
      sqlite3_bind_int(st, 1, keys.Next(records));
      if (sqlite3_step(st) != SQLITE_ROW) std::exit(3);
      r.checksum += sqlite3_column_int(st, 0);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  };
  r.locate = Time([&] { locate(bareSample); }) * locates / bareSample;
  Exec(db, "CREATE INDEX T_ID ON T (ID)");
  r.locateIndexed = Time([&] { locate(locates); });
  sqlite3_close(db);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int locates = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int bareSample = locates < 500 ? locates : 500;
  Result m = RunMemory(records, locates);
  Result s = RunSqlite(records, locates, bareSample);
  std::printf("%d records, %d locates by an integer key\n", records, locates);
  std::printf("%-34s %12s %12s %10s\n", "work", "memory (s)", "sqlite (s)", "mem/sqlite");
  auto line = [](const char* what, double a, double b) { std::printf("%-34s %12.4f %12.4f %10.2f\n", what, a, b, a / b); };
  line("appends", m.append, s.append);
  line("full scan", m.scan, s.scan);
  line("locates, no index (sqlite scaled)", m.locate, s.locate);
  line("locates, sqlite with an index", m.locate, s.locateIndexed);
  std::printf("(checksum %lld)\n", m.checksum + s.checksum);
  return 0;
}
