// Lookup fields at run time: a dataset's calculated field filled from another table, named
// by its LookupFields entry and positioned by the master fields of its LookupLinks entry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "DB.h"

namespace kx {

class TkxTable;

// Fills every lookup field of the dataset's current record, opening (and keeping) a lookup
// table per table and link text. A table that cannot be set up or opened is freed and its
// line skipped.
void kxSetupLookupTables(vcl::TDataSet* DataSet, vcl::TStrings* LookupFields, vcl::TStrings* LookupLinks,
                         std::vector<TkxTable*>& Tables);
// Positions the table on the record the link's master values name.
bool kxPositionLookupTable(TkxTable* Table, vcl::TDataSet* DataSet, const std::vector<std::string>& LinkParts);
bool kxLookupTableMatches(TkxTable* Table, const std::vector<std::string>& Parts);
// At least six tokens and the last one "N".
bool kxIsNoExtensionLookup(const std::vector<std::string>& Parts);
void kxNameBeforeDot(const std::string& Name, std::string& Base);
void kxParseLookupField(vcl::TField* Field, std::string& DatabaseName, std::string& TableName, std::string& LinkText,
                        std::string& ResultField);
bool kxFindLookupField(vcl::TField* Field, std::string& KeyText, vcl::TField*& ResultField);
bool kxFindRecordByValue(vcl::TDataSet* DataSet, const std::string& Value, const std::string& FieldName,
                         bool CaseSensitive, uint8_t MatchKind);
// The open lookup tables of a family dataset; null for any other dataset.
std::vector<TkxTable*>* kxGetLookupTableList(vcl::TDataSet* DataSet);
// A ';'-separated line split into its tokens.
std::vector<std::string> kxSplitTokens(const std::string& Line);

}  // namespace kx
