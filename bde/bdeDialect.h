// The server kinds' dialects over SQLite: the token-level rewrite of statements, the SQL
// functions of each kind and the data-dictionary views. Internal to the engine.
#pragma once
#include <string>
#include <vector>

#include "bdeEngine.h"

namespace bde {
namespace dialect {

struct Token {
  enum Kind { Space, Comment, Word, Number, String, Quoted, Param, Punct };
  Kind kind;
  std::string text;
};

std::vector<Token> Tokenize(const std::string& sql);
std::string Join(const std::vector<Token>& tokens);

// The statement as SQLite can run it for the given server kind (UTF-8 or CP-1252 alike: the
// rewrite touches ASCII only).
std::string Rewrite(const std::string& sql, ServerKind kind);

// "EXPLAIN PLAN FOR <statement>" (Oracle kind): returns true and the statement.
bool IsExplainPlan(const std::string& sql, std::string& statement);

// The registry behind bde::RegisterFunction.
void RegisterFunctionForAll(const std::string& name, int args, SqlFunction fn);
void UnregisterFunctionForAll(const std::string& name, int args);

// Registers the functions of the database's kind and creates its dictionary views.
void Install(Database& db);

// Fills the plan output table that "TABLE(DBMS_XPLAN.DISPLAY(...))" reads from the plan of a
// statement already rewritten for SQLite.
void StorePlan(Database& db, const std::string& rewrittenStatement);

}  // namespace dialect
}  // namespace bde
