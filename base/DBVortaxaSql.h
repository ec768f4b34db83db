// SQL dialect translation of the database layer: the application's SQL is written once and
// rewritten, as plain text, for the server a query's database points to (Oracle or SQL Server).
#pragma once
#include <cstdint>
#include <string>

namespace base {

// Server kinds as the layer keeps them (one byte).
enum : uint8_t {
  skOracle = 0,
  skSqlServer = 1,
  skUnknown = 2,
};

// The text of a query rewritten for a server kind: every replacement row of the kind, in
// order, on the whole text, every occurrence, letters compared without regard to case.
// owner is the SQL Server login that qualifies the maker's own database functions; with an
// empty owner those names are left unqualified (the login's default schema resolves them).
// sql2005 leaves the date-truncation calls as they are. Unknown kinds: the text unchanged.
std::string TranslateSqlText(const std::string& sql, uint8_t kind, const std::string& owner, bool sql2005);

// Every call VTX_TRUNC_DATE(x, 'DD' | 'MM' | 'YY') rewritten into built-in SQL Server
// expressions, with the owner prefix in front of the call removed. Nothing changes when
// sql2005 is set.
std::string TranslateTruncDate(const std::string& text, const std::string& owner, bool sql2005);
// The same with the layer's current owner name and SQL Server 2005 flag.
std::string TranslateTruncDate(const std::string& text);

}  // namespace base
