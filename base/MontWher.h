// Clause helpers for SQL statements held as lists of lines: cutting off the statement's
// GROUP BY / ORDER BY tail so a condition can be appended, and finding its WHERE.
//
// Only the statement's own clauses count: keywords inside parentheses (sub-selects,
// function calls, window clauses), quoted texts and comments are passed over, keywords
// are whole words in any case, and the clause may start anywhere in a line.
#pragma once
#include <string>
#include <vector>

namespace vcl {
class TStrings;
}

namespace base {

// Position of the statement's top-level GROUP BY or ORDER BY after its last top-level
// FROM: line index and column. False when the statement has neither.
bool SqlFindTail(const std::vector<std::string>& lines, size_t* line, size_t* column);
// True when a top-level WHERE follows the statement's last top-level FROM.
bool SqlHasWhere(const std::vector<std::string>& lines);

// Moves the tail (from the top-level GROUP BY or ORDER BY to the end) from sql into tail,
// which is cleared first. A clause that starts inside a line splits that line: the text
// before it stays in sql.
void SqlTailSplit(vcl::TStrings& sql, vcl::TStrings& tail);
bool SqlHasWhere(vcl::TStrings& sql);

}  // namespace base
