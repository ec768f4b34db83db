// Automatic cached updates of the application's query: which queries qualify, the main table
// of a SELECT, the table's columns and key from the data dictionary, and the texts the layer
// writes to its log about them. The generated statements and the apply protocol are the
// query's own steps (TDBQuery in DBVortaxa.h).
#pragma once
#include <string>

namespace vcl {
class TQuery;
}

namespace base {

class TDBQuery;

// The engine's error for a record changed by another user since it was read is recognised by
// this part of its text (case-sensitive).
extern const char* const kRecordChangedPart;  // "perform the edit because another user changed the record"
bool IsRecordChangedError(const std::string& message);

// Log texts of the set-up.
extern const char* const kNoPrimaryKeyMsg;   // "A tabela %s não possui chave primária"
extern const char* const kKeyNotInSelectMsg; // "Não foi possível colocar a query %s em cached updates. ..."

// The table that always takes every usable column as its key and is set up at every open.
extern const char* const kAllColumnsKeyTable;  // "TGMMET"

// The main table of a SELECT and its alias (the table itself when the text names none), read
// from the 50 characters after the first FROM of the upper-cased text.
void MainTableOfSelect(const std::string& sqlText, std::string& table, std::string& alias);
// The same on the query's SQL (read through the query, so the next open translates again).
void MainTableOfSelect(TDBQuery* query, std::string& table, std::string& alias);

// The owner's name + "." + the query's name, or the name alone for a query without owner.
std::string QueryQualifiedName(const TDBQuery* query);

// The one auxiliary query shared by all queries for dictionary look-ups (made on first use),
// closed and pointed at the query's database.
vcl::TQuery* DictionaryQuery(const TDBQuery* query);
// Releases it (unit shut-down).
void FreeDictionaryQuery() noexcept;

}  // namespace base
