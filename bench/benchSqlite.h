// SQLite result check of the benches that fill or read a database directly: any result
// but OK, DONE or ROW ends the bench with SQLite's message.
#pragma once
#include <cstdio>
#include <cstdlib>

#include <sqlite3.h>

namespace bench {

inline void Check(int rc, sqlite3* db, const char* what = "sqlite") {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

}  // namespace bench
