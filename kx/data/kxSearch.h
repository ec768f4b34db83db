// The record search: the next (or the first) record whose field matches a text, by the
// table's index where it can, else by a scan of the engine's cursor into a buffer of its own
// that converts only the searched field, moving the dataset once, to the hit.
#pragma once
#include <cstdint>
#include <string>

#include "DB.h"

namespace kx {

// MatchKind: 0 the whole text, 1 the text starts with the value, 2 the value occurs in it.
// FromFirst: test from the first record; else from the one after the current record. True
// when found (the dataset is then on the hit, centred); else the dataset stays where it was.
// A missing field shows "Field <name> not found." and gives False.
bool kxLocateValue(bool FromFirst, vcl::TDataSet* DataSet, const std::string& FieldName,
                   const std::string& SearchValue, uint8_t MatchKind, bool CaseSensitive);

// The text match of the search: Text (upper-cased unless CaseSensitive) against Value (as
// the caller prepared it).
bool kxTextMatches(const std::string& Text, const std::string& Value, uint8_t MatchKind, bool CaseSensitive);

// The searched field's text from a record read into a buffer (TDBDataSet::ReadNextRecord):
// by its data type, empty for a blank value or a type without a text here.
std::string kxRawFieldText(vcl::TDataSet* DataSet, vcl::TField* Field, const char* Record, int Offset, int Size);

// The plain text of a rich-text memo's value, which the search matches instead of the RTF:
// set by the rich-text editor's units (which stand above this one); while none is set, the
// value is matched as it is.
using TkxRichTextToPlainTextHook = std::string (*)(const std::string& Rtf);
void kxSetRichTextToPlainTextHook(TkxRichTextToPlainTextHook Hook);

}  // namespace kx
