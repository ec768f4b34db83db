/*
 * Fills a dataset's lookup fields from other tables and traces such a field back to its source.
 * kxSetupLookupTables splits each LookupFields line, finds or opens a matching table, positions it
 * by the LookupLinks line at the same index and copies the result into the target field. Tables
 * stay in the caller's vector between records, told apart by database, table name and link text.
 * Their LookupSearched and LookupFound flags let entries sharing a table share one search per
 * pass.
 */
#include "kxLookup.h"

#include "SysUtils.h"
#include "kxExtras.h"
#include "kxFamily.h"
#include "kxSearch.h"
#include "kxStrUtils.h"
#include "kxTable.h"
#include "zelScoped.h"

namespace kx {

using namespace vcl;

std::vector<std::string> kxSplitTokens(const std::string& Line) {
  std::vector<std::string> out;
  // Positions are 1-based, and the loop ends once kxNextToken leaves pos at zero or below. The
  // first test always passes, so even an empty line yields one token.
  int pos = 1;
  while (pos > 0) out.push_back(kxNextToken(Line, ";", pos));
  return out;
}

// Six is the minimum because in a five-token entry the last token is the index name, and an index
// called "N" must not count as the flag.
bool kxIsNoExtensionLookup(const std::vector<std::string>& Parts) { return Parts.size() >= 6 && Parts.back() == "N"; }

// Cuts at the first dot, so "a.b.c" gives "a"; a name without a dot is kept whole.
void kxNameBeforeDot(const std::string& Name, std::string& Base) { Base = Name.substr(0, Name.find('.')); }

bool kxLookupTableMatches(TkxTable* Table, const std::vector<std::string>& Parts) {
  if (Parts.size() < 3 || Table->DatabaseName() != Parts[1]) return false;
  if (Table->TableName() == Parts[2]) return true;
  std::string base;
  kxNameBeforeDot(Parts[2], base);
  return kxIsNoExtensionLookup(Parts) && Table->TableName() == base;
}

std::vector<TkxTable*>* kxGetLookupTableList(TDataSet* DataSet) {
  IkxFamily* family = dynamic_cast<IkxFamily*>(DataSet);
  return family ? &family->Extras().LookupTables : nullptr;
}

bool kxPositionLookupTable(TkxTable* Table, TDataSet* DataSet, const std::vector<std::string>& LinkParts) {
  size_t n = LinkParts.size();
  if (Table->IndexFieldCount() > 0) {
    // Tokens come in pairs with the master field first, at most six pairs. "A;B;C;D" gives the
    // values of A and C as keys, in that order; B and D are not read here.
    if (n < 2 || n > 12 || n % 2) return false;
    std::vector<Variant> keys;
    for (size_t k = 0; k < n; k += 2) keys.push_back(Variant(DataSet->FieldByName(LinkParts[k])->AsString()));
    return Table->kxTableFindKey(keys);
  }
  // Without index fields the first pair names the master and the lookup field.
  if (n < 2) return false;
  return Table->kxTableValueSearch(DataSet->FieldByName(LinkParts[0])->AsString(), LinkParts[1], 0, false);
}

void kxSetupLookupTables(TDataSet* DataSet, TStrings* LookupFields, TStrings* LookupLinks, std::vector<TkxTable*>& Tables) {
  if (!LookupFields || !LookupLinks) return;
  // The master values may have changed since the last pass, so an earlier search result must not
  // be reused.
  for (TkxTable* t : Tables) t->LookupSearched = false;
  for (int i = 0; i < LookupFields->Count(); ++i) {
    std::vector<std::string> parts = kxSplitTokens((*LookupFields)[i]);
    // An entry needs its five tokens and a link line.
    if (parts.size() < 5 || i >= LookupLinks->Count()) continue;
    const std::string link = (*LookupLinks)[i];
    TkxTable* table = nullptr;
    for (TkxTable* t : Tables)
      if (kxLookupTableMatches(t, parts) && SameText(t->LookupLinkText, link)) {
        table = t;
        break;
      }
    if (!table) {
      TkxTable* made = new TkxTable(DataSet);
      try {
        made->SetDatabaseName(parts[1]);
        std::string name = parts[2];
        if (kxIsNoExtensionLookup(parts)) kxNameBeforeDot(parts[2], name);
        made->SetTableName(name);
        if (parts.size() <= 5) {
          made->SetIndexName(parts[4]);
        } else {
          std::string fields;
          // Index fields run from the sixth token to the last but one: "F;DB;T;R;X;A;B;N" gives
          // "A;B". The last token is left out whatever it holds.
          for (size_t k = 5; k + 1 < parts.size(); ++k) fields += (fields.empty() ? "" : ";") + parts[k];
          std::string index;
          made->kxTableIndexNameForFields(fields, index);
          made->SetIndexName(index);
        }
        made->SetReadOnly(true);
        made->Open();
      } catch (...) {
        // A table that does not open is not kept: it would be made again for every record.
        delete made;
        continue;
      }
      table = made;
      // Added only after a successful Open, so the delete above cannot leave a dangling pointer in
      // the list.
      Tables.push_back(table);
      table->LookupSearched = false;
      table->LookupLinkText = link;
    } else if (!table->Active()) {
      try {
        table->Open();
      } catch (...) {
        continue;
      }
    }
    const std::string resultName = parts[3];
    std::vector<std::string> linkParts = kxSplitTokens(link);
    // Checked before the search, which reads these fields with FieldByName. A missing master field
    // hides the target and ends the whole pass, not just this entry.
    for (size_t k = 0; k < linkParts.size(); k += 2)
      if (!kxFieldExists(DataSet, linkParts[k])) {
        if (TField* f = DataSet->FindField(parts[0])) f->SetVisible(false);
        return;
      }
    bool found;
    if (!table->LookupSearched) {
      table->InLookupSearch = true;
      {
        zel::ZScopeExit finally([&] { table->InLookupSearch = false; });
        found = kxPositionLookupTable(table, DataSet, linkParts);
      }
      table->LookupFound = found;
    } else {
      // An earlier entry has already positioned this table in this pass.
      found = table->LookupFound;
    }
    TField* target = DataSet->FieldByName(parts[0]);
    if (found) {
      TField* result = table->FieldByName(resultName);
      // In the VCL the Text of a blob field is only a display marker, so the content is read
      // through AsString.
      target->SetText(dynamic_cast<TBlobField*>(result) ? result->AsString() : result->Text());
    } else {
      target->SetText("");
    }
    table->LookupSearched = true;
  }
}

void kxParseLookupField(TField* Field, std::string& DatabaseName, std::string& TableName, std::string& LinkText,
                        std::string& ResultField) {
  TDataSet* ds = Field ? Field->DataSet() : nullptr;
  if (!ds) return;
  TStrings* fields = kxGetLookupFields(ds);
  TStrings* links = kxGetLookupLinks(ds);
  if (fields)
    for (int i = 0; i < fields->Count(); ++i) {
      std::vector<std::string> parts = kxSplitTokens((*fields)[i]);
      if (parts.size() >= 5 && parts[0] == Field->FieldName()) {
        DatabaseName = parts[1];
        TableName = parts[2];
        ResultField = parts[3];
        // An entry without a link line still counts as found, with an empty link.
        LinkText = links && i < links->Count() ? (*links)[i] : std::string();
        return;
      }
    }
  // A field without an entry reports its own dataset's database and blanks for the rest.
  DatabaseName = kxGetDatabaseName(ds);
  TableName.clear();
  LinkText.clear();
  ResultField.clear();
}

bool kxFindLookupField(TField* Field, std::string& KeyText, TField*& ResultField) {
  // Callers get the field itself back unless a kept table matches.
  ResultField = Field;
  TDataSet* ds = Field ? Field->DataSet() : nullptr;
  std::vector<TkxTable*>* tables = ds ? kxGetLookupTableList(ds) : nullptr;
  if (!tables) return false;
  std::string database, table, link, result;
  kxParseLookupField(Field, database, table, link, result);
  for (TkxTable* t : *tables)
    if (t->DatabaseName() == database && t->TableName() == table && SameText(t->LookupLinkText, link)) {
      ResultField = t->FieldByName(result);
      std::vector<std::string> linkParts = kxSplitTokens(link);
      if (linkParts.empty()) return false;
      KeyText = ds->FieldByName(linkParts[0])->AsString();
      return t->kxTableFindKey({Variant(KeyText)});
    }
  return false;
}

bool kxFindRecordByValue(TDataSet* DataSet, const std::string& Value, const std::string& FieldName, bool CaseSensitive,
                         uint8_t MatchKind) {
  // The current record is tested first, so the dataset does not move when it already holds the
  // value.
  if (TField* f = DataSet->FindField(FieldName)) {
    std::string text = f->AsString();
    if (CaseSensitive ? text == Value : AnsiLowerCase(text) == AnsiLowerCase(Value)) return true;
  }
  return kxLocateValue(true, DataSet, FieldName, Value, MatchKind, CaseSensitive);
}

}  // namespace kx
