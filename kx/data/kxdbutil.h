// Services of the datasets around the engine: answer tables, the folder of an alias, text
// lines as one buffer, stopping a record-filter scan with Esc, and the filter options of a
// dataset read by name.
#pragma once
#include <string>

#include "DBTables.h"
#include "kxExtras.h"

namespace kx {

// The cursor's records as the named answer table: ":alias:table" names a table in the
// alias's folder; a name on another drive than the session's private folder gets a copy that
// replaces an older table of that name once it is complete; any other name is made
// permanent in the dataset's database. Errors are shown, not raised: "Invalid Alias in QBE",
// the engine's text with the name in parentheses, or "Unable to create answer table " with
// the name. False for an empty name.
bool kxCreateAnswerTable(vcl::TDBDataSet* dataSet, bde::Cursor* cursor, const std::string& answerTable);
// The folder of an alias from the engine's configuration; empty for an unknown alias.
void kxGetAliasPath(const std::string& alias, std::string& path);
// The lines joined by CR (crOnly) or CR LF, none after the last, and a closing zero (which
// the returned bytes include).
std::string kxStringsToPChar(const vcl::TStrings& lines, bool crOnly);
// True when an Esc key-down waits in the thread's queue: it is taken out and the dataset's
// filtering is switched off (ofoEnabled cleared). Other keyboard messages stay queued in
// their order.
bool kxEscapePending(vcl::TDataSet* dataSet);
int kxCompareBookmarks(vcl::TDataSet* dataSet, const vcl::TBookmark& a, const vcl::TBookmark& b);
// A TkxTable whose Query list has at least one line.
bool kxTableUsesQuery(vcl::TDataSet* dataSet);
// For a TkxTable that has the field, the table's own picture for it; empty otherwise.
void kxTablePictureOf(vcl::TDataSet* dataSet, const std::string& fieldName, std::string& picture);
// The record search never uses a native search.
inline bool kxNoNativeSearch() { return false; }

}  // namespace kx
