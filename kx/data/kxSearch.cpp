#include "kxSearch.h"

#include <cstring>
#include <vector>

#include "DBTables.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "SysUtils.h"
#include "kxDateUtils.h"
#include "kxExtras.h"
#include "kxIntl.h"
#include "kxValidate.h"
#include "kxStrUtils.h"
#include "kxdbutil.h"

namespace kx {

using namespace vcl;

namespace {

bool IsMemo(const TField* f) { return f->DataType() == ftMemo || f->DataType() == ftFmtMemo; }

bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }

template <class T>
T Load(const char* at) {
  T x;
  std::memcpy(&x, at, sizeof x);
  return x;
}

TkxRichTextToPlainTextHook richTextToPlainTextHook = nullptr;

std::string MemoText(TField* f) {
  if (richTextToPlainTextHook && kxIsRichTextField(f, true)) return richTextToPlainTextHook(f->AsString());
  return f->AsString();
}

// The match of a text already prepared as kxTextMatches prepares it.
bool PreparedTextMatches(const std::string& t, const std::string& Value, uint8_t MatchKind) {
  switch (MatchKind) {
    case 0: return t.size() == Value.size() && t.compare(0, Value.size(), Value) == 0;
    case 1: return t.compare(0, Value.size(), Value) == 0;
    case 2: return t.find(Value) != std::string::npos;
    default: return false;
  }
}

// A string field's text from a record buffer (d is past the blank flag) into text, through
// the dataset's translation when the field asks for it; scratch is the translation's room.
// The scan keeps both from record to record, so a record costs no new memory.
void StringFieldTextInto(TDataSet* DataSet, TField* Field, const char* d, int Size, std::string& text,
                         std::vector<char>& scratch) {
  text.assign(d, strnlen(d, static_cast<size_t>(Size > 0 ? Size : 0)));
  if (Field->Transliterate() && !text.empty()) {
    scratch.assign(text.size() + 1, '\0');
    int n = DataSet->Translate(text.c_str(), scratch.data(), false);
    text.assign(scratch.data(), static_cast<size_t>(n));
  }
}

}  // namespace

bool kxTextMatches(const std::string& Text, const std::string& Value, uint8_t MatchKind, bool CaseSensitive) {
  return PreparedTextMatches(CaseSensitive ? Text : AnsiUpperCase(Text), Value, MatchKind);
}

std::string kxRawFieldText(TDataSet* DataSet, TField* Field, const char* Record, int Offset, int Size) {
  if (Offset < 0 || !Record[Offset]) return std::string();
  const char* d = Record + Offset + 1;
  switch (Field->DataType()) {
    case ftString: {
      std::string s;
      std::vector<char> scratch;
      StringFieldTextInto(DataSet, Field, d, Size, s, scratch);
      return s;
    }
    case ftSmallint: case ftWord: return IntToStr(Load<int16_t>(d));
    case ftInteger: case ftAutoInc: return IntToStr(Load<int32_t>(d));
    case ftLargeint: return IntToStr(Load<int64_t>(d));
    case ftBoolean: return Load<int16_t>(d) ? "True" : "False";
    case ftFloat: case ftCurrency: return FloatToStr(Load<double>(d));
    case ftBCD: {
      TBcd b;
      std::memcpy(&b, d, sizeof b);
      return FloatToStr(BcdToDouble(b));
    }
    case ftDate: return DateToStr(NativeDateToDateTime(Load<int32_t>(d)));
    case ftDateTime: return DateToStr(Load<double>(d));
    case ftTime: return TimeToStr(NativeTimeToDateTime(Load<int32_t>(d)));
    default: return std::string();
  }
}

bool kxLocateValue(bool FromFirst, TDataSet* DataSet, const std::string& FieldName, const std::string& SearchValue,
                   uint8_t MatchKind, bool CaseSensitive) {
  if (!DataSet) return false;
  DataSet->CheckBrowseMode();
  TField* field = DataSet->FindField(FieldName);
  if (!field) {
    MessageDlg("Field " + FieldName + " not found.", mtWarning, mbOK);
    return false;
  }
  DataSet->UpdateCursorPos();
  const std::string value = CaseSensitive ? SearchValue : AnsiUpperCase(SearchValue);
  auto prepared = [&](const std::string& s) { return CaseSensitive ? s : AnsiUpperCase(s); };

  // The index: the searched field leads the table's active index.
  TTable* table = dynamic_cast<TTable*>(DataSet);
  if (table && !kxTableUsesQuery(DataSet) && !IsMemo(field)) {
    table->UpdateIndexDefs();
    TField* first = table->IndexFieldCount() > 0 ? table->IndexFields(0) : nullptr;
    if (first && UpperCase(first->FieldName()) == UpperCase(field->FieldName())) {
      bool indexCaseSensitive = !table->IndexCaseInsensitive();
      bool isString = field->DataType() == ftString;
      if (MatchKind == 0) {
        if ((prepared(field->AsString()) != value || FromFirst) && field->DataType() != ftBoolean &&
            (!isString || indexCaseSensitive == CaseSensitive))
          return table->FindKey({Variant(value)});
      } else if (MatchKind == 1 && isString && indexCaseSensitive == CaseSensitive) {
        std::string current = prepared(field->AsString());
        if (!(current.compare(0, value.size(), value) == 0 && !FromFirst)) {
          if (!FromFirst && value < current) return false;
          // The nearest key that does not start with the value is no hit: the table goes back
          // to the record it was on.
          TBookmark was = table->GetBookmark();
          table->FindNearest({Variant(value)});
          if (prepared(table->IndexFields(0)->AsString()).compare(0, value.size(), value) == 0) return true;
          if (!was.empty() && table->BookmarkValid(was)) table->GotoBookmark(was);
          return false;
        }
      }
    }
  }

  auto test = [&](const std::string& text) {
    if (MatchKind == 0 && IsFloatType(field->DataType()) && !value.empty()) {
      double a = 0, b = 0;
      return !text.empty() && kxIsFloatText(text) && kxIsFloatText(value) && TryStrToFloat(Trim(text), a) &&
             TryStrToFloat(Trim(value), b) && a == b;
    }
    return kxTextMatches(text, value, MatchKind, CaseSensitive);
  };

  // Every record is tested on the text of the road that scans the rest: a memo's text, the
  // field's own text, or the raw text of the engine's record (a date-time shows its date only).
  TDBDataSet* engine = dynamic_cast<TDBDataSet*>(DataSet);
  const bool fastScan = !IsMemo(field) && !kxFieldNeedsScan(field) && engine;
  const int offset = fastScan ? engine->FieldDataOffset(field->FieldNo()) : -1;
  const int size = fastScan ? engine->FieldDataSize(field->FieldNo()) : 0;

  TBookmark bookmark = DataSet->GetBookmark();
  bool found = false;
  bool disabled = false;
  Screen()->SetCursor(crHourGlass);
  try {
    if (FromFirst) {
      DataSet->First();
      if (!DataSet->IsEmpty())
        found = test(IsMemo(field) ? MemoText(field)
                     : fastScan    ? kxRawFieldText(DataSet, field, DataSet->GetActiveRecBuf(), offset, size)
                                   : field->AsString());
      if (!found) DataSet->UpdateCursorPos();
    }
    if (!found) {
      if (IsMemo(field)) {
        DataSet->DisableControls();
        disabled = true;
        for (DataSet->Next(); !DataSet->Eof(); DataSet->Next())
          if (test(MemoText(field))) {
            found = true;
            break;
          }
      } else if (FromFirst && MatchKind <= 1 && kxIntl()->ADO()->UseLocateWhenFindingValue() &&
                 kxInheritsFromClassName(&DataSet->ClassType(), "TCustomADODataSet") && !kxIsCalcOrLookupField(field)) {
        TLocateOptions options = 0;
        if (!CaseSensitive) options |= loCaseInsensitive;
        if (MatchKind == 1) options |= loPartialKey;
        found = DataSet->Locate(FieldName, Variant(SearchValue), options);
      } else if (!fastScan) {
        DataSet->DisableControls();
        disabled = true;
        for (DataSet->Next(); !DataSet->Eof(); DataSet->Next())
          if (test(field->AsString())) {
            found = true;
            break;
          }
      } else {
        // The fast scan: records come from the cursor into our buffer, sized by the cursor's
        // record; the dataset moves only to the hit.
        // A string field's text is read, translated and upper-cased in room kept from record
        // to record, then matched as kxTextMatches matches it.
        std::vector<char> record(static_cast<size_t>(engine->RawRecordSize() + 1), '\0');
        const bool stringField = field->DataType() == ftString;
        std::string text;
        std::vector<char> scratch;
        while (engine->ReadNextRecord(record)) {
          bool hit;
          if (stringField) {
            if (offset < 0 || !record[static_cast<size_t>(offset)]) text.clear();
            else StringFieldTextInto(DataSet, field, record.data() + offset + 1, size, text, scratch);
            if (!CaseSensitive)
              for (char& c : text) c = AnsiUpperChar(c);
            hit = PreparedTextMatches(text, value, MatchKind);
          } else {
            hit = test(kxRawFieldText(DataSet, field, record.data(), offset, size));
          }
          if (hit) {
            found = true;
            break;
          }
        }
        if (found) engine->PositionOnCursor();
      }
    }
    if (found && disabled) {
      // Reading a field's data may have moved the cursor: it goes to the hit first.
      DataSet->CursorPosChanged();
      DataSet->UpdateCursorPos();
      DataSet->CursorPosChanged();
      DataSet->Resync(rmExact | rmCenter);
    }
  } catch (...) {
    if (disabled) DataSet->EnableControls();
    Screen()->SetCursor(crDefault);
    if (!bookmark.empty() && DataSet->BookmarkValid(bookmark)) DataSet->GotoBookmark(bookmark);
    throw;
  }
  if (disabled) DataSet->EnableControls();
  Screen()->SetCursor(crDefault);
  if (!found && !bookmark.empty()) DataSet->GotoBookmark(bookmark);
  return found;
}

void kxSetRichTextToPlainTextHook(TkxRichTextToPlainTextHook Hook) { richTextToPlainTextHook = Hook; }

}  // namespace kx
