#include "DBUnits.h"

#include "DB.h"
#include "DBFields.h"
#include "DBTables.h"
#include "FormReader.h"

namespace vcl {

// The database components are known to the form-stream reader from the start: a host's data
// form holds its data sources, databases, datasets with their persistent fields and update
// objects. (Class records only: the engine is not touched.)
void StartupDBUnits() {
  RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  RegisterEnumNames("TUpdateMode", {"upWhereAll", "upWhereChanged", "upWhereKeyOnly"});
  RegisterEnumNames("TFieldKind", {"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"});
  RegisterEnumNames("TProviderFlags", {"pfInUpdate", "pfInWhere", "pfInKey", "pfHidden"});
  // A blob field's type by the field types' own names: the ordinal is the type's (the field
  // refuses a type that is not a BLOB one).
  std::vector<std::string> types;
  for (int t = ftUnknown; t <= ftFMTBcd; ++t) types.push_back(FieldTypeName(static_cast<TFieldType>(t)));
  RegisterEnumNames("TBlobType", std::move(types));
  RegisterComponentClass<TStringField>();
  RegisterComponentClass<TIntegerField>();
  RegisterComponentClass<TSmallintField>();
  RegisterComponentClass<TWordField>();
  RegisterComponentClass<TAutoIncField>();
  RegisterComponentClass<TLargeintField>();
  RegisterComponentClass<TFloatField>();
  RegisterComponentClass<TCurrencyField>();
  RegisterComponentClass<TBCDField>();
  RegisterComponentClass<TBooleanField>();
  RegisterComponentClass<TDateTimeField>();
  RegisterComponentClass<TDateField>();
  RegisterComponentClass<TTimeField>();
  RegisterComponentClass<TBytesField>();
  RegisterComponentClass<TVarBytesField>();
  RegisterComponentClass<TBlobField>();
  RegisterComponentClass<TMemoField>();
  RegisterComponentClass<TGraphicField>();
  RegisterComponentClass<TVariantField>();
  RegisterComponentClass<TDataSource>();
  RegisterComponentClass<TDatabase>();
  RegisterComponentClass<TQuery>();
  RegisterComponentClass<TTable>();
  RegisterComponentClass<TStoredProc>();
  RegisterComponentClass<TUpdateSQL>();
}
void ShutdownDBUnits() {}

}  // namespace vcl
