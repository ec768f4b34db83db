/*
 * Implements the typed fields of a dataset, the list that orders them and the definitions they are
 * created from. A typed setter checks and converts its value into the native form, and
 * TField::SetData tests the dataset state, runs OnValidate and passes the bytes to the dataset;
 * getters come back through GetData, where a false result means null. Blob contents travel through
 * a dataset stream instead. TFieldDef::CreateField picks a class by data type, configures the
 * field and joins it to the dataset last. Fields join, leave or change their name, kind and size
 * while the dataset is inactive, and visual changes on an active one are announced as data events.
 */
#include "DBFields.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

#include "DB.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// A precision outside 1 to 14 means full precision through FloatToStr. Otherwise the value gets
// that many significant digits, so 1234.5 at 3 becomes 1.23E+03, with the point replaced by the
// configured separator.
std::string GeneralText(double v, int precision) {
  if (precision <= 0 || precision > 15) precision = 15;
  if (precision == 15) return FloatToStr(v);
  char buf[64];
  snprintf(buf, sizeof buf, "%.*G", precision, v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

// Formats the magnitude first and puts the minus in front of the finished text, so the sign stands
// before the currency symbol or number whatever the layout. Layouts other than 0, 1 and 3 put the
// symbol first, followed by a space.
std::string CurrencyText(double v) {
  const TFormatSettings& fs = FormatSettings();
  std::string num = FormatFloat(fs.CurrencyDecimals > 0 ? "#,##0." + std::string(fs.CurrencyDecimals, '0') : "#,##0",
                                std::fabs(v));
  std::string r;
  switch (fs.CurrencyFormat) {
    case 0: r = fs.CurrencyString + num; break;
    case 1: r = num + fs.CurrencyString; break;
    case 3: r = num + " " + fs.CurrencyString; break;
    default: r = fs.CurrencyString + " " + num; break;
  }
  // Looks for a nonzero digit in num and not in r, because the currency string is free text. A
  // negative amount that rounds to zero is shown without a minus.
  bool nonZero = num.find_first_of("123456789") != std::string::npos;
  return v < 0 && nonZero ? "-" + r : r;
}

// An explicit format wins over the currency flag, which wins over the precision. Currency text
// meant for editing leaves out the symbol, so that it can be parsed again as a plain number.
std::string FloatFieldText(double v, bool displayText, const std::string& format, bool currency, int precision) {
  if (!format.empty()) return FormatFloat(format, v);
  if (currency) return displayText ? CurrencyText(v) : FloatToStrF2(v, FormatSettings().CurrencyDecimals);
  return GeneralText(v, precision);
}

// Text typed into a numeric field: true when it was blank (the field is cleared).
bool ClearedWhenBlank(TField& f, const std::string& text) {
  // True tells the setter that the field is already cleared and there is nothing left to parse; on
  // false the field is untouched.
  if (!Trim(text).empty()) return false;
  f.Clear();
  return true;
}

// Only checks that the text is a 64-bit integer. The limits of the field are checked later by the
// setter that receives the result.
int64_t ParseIntegerText(const TField& f, const std::string& text) {
  int64_t v;
  if (!TryStrToInt64(text, v)) throw EConvertError(Fmt(msg::kInvalidIntegerValue, text.c_str(), f.DisplayName().c_str()));
  return v;
}

double ParseFloatText(const TField& f, const std::string& text) {
  double v;
  if (!TryStrToFloat(text, v)) throw EConvertError(Fmt(msg::kInvalidFloatValue, text.c_str(), f.DisplayName().c_str()));
  return v;
}

}  // namespace

// ----- TField -----

void TField::DeclareProperties(TClassInfo& info) {
  // Setters go through the public methods, so a value assigned by property name meets the same
  // checks and sends the same layout events as one assigned in code.
  PublishProperty<TField>(
      info, "FieldName", TTypeKind::tkString, "string", [](const TField& f) { return f.FieldName(); },
      [](TField& f, const Variant& v) { f.SetFieldName(v.AsString()); });
  PublishProperty<TField>(
      info, "DisplayLabel", TTypeKind::tkString, "string", [](const TField& f) { return f.DisplayLabel(); },
      [](TField& f, const Variant& v) { f.SetDisplayLabel(v.AsString()); });
  PublishProperty<TField>(
      info, "DisplayWidth", TTypeKind::tkInteger, "Integer", [](const TField& f) { return f.DisplayWidth(); },
      [](TField& f, const Variant& v) { f.SetDisplayWidth(v.AsInteger()); });
  PublishProperty<TField>(
      info, "Visible", TTypeKind::tkEnumeration, "Boolean", [](const TField& f) { return f.Visible(); },
      [](TField& f, const Variant& v) { f.SetVisible(v.AsBoolean()); });
  PublishProperty<TField>(
      info, "ReadOnly", TTypeKind::tkEnumeration, "Boolean", [](const TField& f) { return f.ReadOnly(); },
      [](TField& f, const Variant& v) { f.SetReadOnly(v.AsBoolean()); });
  PublishProperty<TField>(
      info, "Required", TTypeKind::tkEnumeration, "Boolean", [](const TField& f) { return f.Required(); },
      [](TField& f, const Variant& v) { f.SetRequired(v.AsBoolean()); });
  PublishProperty<TField>(
      info, "Size", TTypeKind::tkInteger, "Integer", [](const TField& f) { return f.Size(); },
      [](TField& f, const Variant& v) { f.SetSize(v.AsInteger()); });
  PublishProperty<TField>(
      info, "EditMask", TTypeKind::tkString, "string", [](const TField& f) { return f.EditMask(); },
      [](TField& f, const Variant& v) { f.SetEditMask(v.AsString()); });
  PublishProperty<TField>(
      info, "Origin", TTypeKind::tkString, "string", [](const TField& f) { return f.Origin(); },
      [](TField& f, const Variant& v) { f.SetOrigin(v.AsString()); });
  PublishProperty<TField>(
      info, "Alignment", TTypeKind::tkEnumeration, "TAlignment",
      [](const TField& f) { return static_cast<int>(f.Alignment()); },
      [](TField& f, const Variant& v) { f.SetAlignment(static_cast<TAlignment>(v.AsInteger())); });
  PublishProperty<TField>(
      info, "DefaultExpression", TTypeKind::tkString, "string", [](const TField& f) { return f.DefaultExpression(); },
      [](TField& f, const Variant& v) { f.SetDefaultExpression(v.AsString()); });
  PublishProperty<TField>(
      info, "ProviderFlags", TTypeKind::tkSet, "TProviderFlags",
      [](const TField& f) { return static_cast<int>(f.ProviderFlags()); },
      [](TField& f, const Variant& v) { f.SetProviderFlags(static_cast<unsigned>(v.AsInteger())); });
  // A field read from a form before it joins its dataset keeps its position for the dataset.
  PublishProperty<TField>(
      info, "Index", TTypeKind::tkInteger, "Integer", [](const TField& f) { return f.Index(); },
      [](TField& f, const Variant& v) {
        // During loading the sibling fields may not have joined yet, and SetFieldIndex would clamp
        // the position: index 3 in a list of one field would become 0.
        if (f.DataSet() && !f.HasState(csLoading)) f.SetIndex(v.AsInteger());
        else f.streamedIndex_ = v.AsInteger();
      });
  PublishProperty<TField>(
      info, "FieldKind", TTypeKind::tkEnumeration, "TFieldKind",
      [](const TField& f) { return static_cast<int>(f.FieldKind()); },
      [](TField& f, const Variant& v) { f.SetFieldKind(static_cast<TFieldKind>(v.AsInteger())); });
  // The older switches for the kind; only a kind that says so is stored.
  PublishProperty<TField>(
      info, "Calculated", TTypeKind::tkEnumeration, "Boolean", [](const TField& f) { return f.Calculated(); },
      [](TField& f, const Variant& v) {
        // False only undoes a calculated kind. Without that test, reading Calculated = False would
        // turn a lookup field into a data field.
        if (v.AsBoolean()) f.SetFieldKind(fkCalculated);
        else if (f.Calculated()) f.SetFieldKind(fkData);
      },
      std::function<bool(const TField&)>([](const TField&) { return false; }));
  PublishProperty<TField>(
      info, "Lookup", TTypeKind::tkEnumeration, "Boolean", [](const TField& f) { return f.Lookup(); },
      [](TField& f, const Variant& v) {
        // The same rule the other way round: False leaves a calculated field as it is.
        if (v.AsBoolean()) f.SetFieldKind(fkLookup);
        else if (f.Lookup()) f.SetFieldKind(fkData);
      },
      std::function<bool(const TField&)>([](const TField&) { return false; }));
  PublishProperty<TField>(
      info, "KeyFields", TTypeKind::tkString, "string", [](const TField& f) { return f.KeyFields(); },
      [](TField& f, const Variant& v) { f.SetKeyFields(v.AsString()); });
  PublishObjectProperty<TField>(
      info, "LookupDataSet", "TDataSet", [](const TField& f) -> TObject* { return f.LookupDataSet(); },
      std::function<void(TField&, TObject*)>([](TField& f, TObject* o) {
        // A null object is accepted and clears the reference; an object of another class is
        // refused by name instead of being taken for null.
        auto* ds = dynamic_cast<TDataSet*>(o);
        if (o && !ds) DatabaseError(std::string(o->ClassName()) + " n\xe3o \xe9 um conjunto de dados", &f);
        f.SetLookupDataSet(ds);
      }));
  PublishProperty<TField>(
      info, "LookupKeyFields", TTypeKind::tkString, "string", [](const TField& f) { return f.LookupKeyFields(); },
      [](TField& f, const Variant& v) { f.SetLookupKeyFields(v.AsString()); });
  PublishProperty<TField>(
      info, "LookupResultField", TTypeKind::tkString, "string",
      [](const TField& f) { return f.LookupResultField(); },
      [](TField& f, const Variant& v) { f.SetLookupResultField(v.AsString()); });
  PublishEvent<TField>(info, "OnChange", "TFieldNotifyEvent", &TField::OnChange);
  PublishEvent<TField>(info, "OnValidate", "TFieldNotifyEvent", &TField::OnValidate);
  PublishEvent<TField>(info, "OnGetText", "TFieldGetTextEvent", &TField::OnGetText);
  PublishEvent<TField>(info, "OnSetText", "TFieldSetTextEvent", &TField::OnSetText);
}

TField::TField(TComponent* owner) : TComponent(owner) {}

// Called with the parent from the component tree; a null parent or one that is not a dataset
// raises an error. Joining goes through SetDataSet, so the field needs a unique, non-empty
// FieldName by then and the dataset must be inactive.
void TField::SetParentComponent(TComponent* parent) {
  auto* ds = dynamic_cast<TDataSet*>(parent);
  if (!ds)
    vcl::Raise(EComponentError("campo " + Name() + " fora de um conjunto de dados" +
                               (parent ? " (em " + parent->Name() + ")" : std::string())));
  SetDataSet(ds);
}

TComponent* TField::GetParentComponent() const { return dataSet_; }

void TStringField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TStringField>(
      info, "FixedChar", TTypeKind::tkEnumeration, "Boolean", [](const TStringField& f) { return f.FixedChar(); },
      [](TStringField& f, const Variant& v) { f.SetFixedChar(v.AsBoolean()); });
  PublishProperty<TStringField>(
      info, "Transliterate", TTypeKind::tkEnumeration, "Boolean",
      [](const TStringField& f) { return f.Transliterate(); },
      [](TStringField& f, const Variant& v) { f.SetTransliterate(v.AsBoolean()); });
}

void TIntegerField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TIntegerField>(
      info, "MinValue", TTypeKind::tkInteger, "Integer", [](const TIntegerField& f) { return f.MinValue(); },
      [](TIntegerField& f, const Variant& v) { f.SetMinValue(v.AsInteger()); });
  PublishProperty<TIntegerField>(
      info, "MaxValue", TTypeKind::tkInteger, "Integer", [](const TIntegerField& f) { return f.MaxValue(); },
      [](TIntegerField& f, const Variant& v) { f.SetMaxValue(v.AsInteger()); });
}

void TFloatField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TFloatField>(
      info, "Currency", TTypeKind::tkEnumeration, "Boolean", [](const TFloatField& f) { return f.Currency(); },
      [](TFloatField& f, const Variant& v) { f.SetCurrency(v.AsBoolean()); });
  PublishProperty<TFloatField>(
      info, "Precision", TTypeKind::tkInteger, "Integer", [](const TFloatField& f) { return f.Precision(); },
      [](TFloatField& f, const Variant& v) { f.SetPrecision(v.AsInteger()); });
  PublishProperty<TFloatField>(
      info, "MinValue", TTypeKind::tkFloat, "Double", [](const TFloatField& f) { return f.MinValue(); },
      [](TFloatField& f, const Variant& v) { f.SetMinValue(v.AsDouble()); });
  PublishProperty<TFloatField>(
      info, "MaxValue", TTypeKind::tkFloat, "Double", [](const TFloatField& f) { return f.MaxValue(); },
      [](TFloatField& f, const Variant& v) { f.SetMaxValue(v.AsDouble()); });
}

void TBCDField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TBCDField>(
      info, "Currency", TTypeKind::tkEnumeration, "Boolean", [](const TBCDField& f) { return f.Currency(); },
      [](TBCDField& f, const Variant& v) { f.SetCurrency(v.AsBoolean()); });
  PublishProperty<TBCDField>(
      info, "Precision", TTypeKind::tkInteger, "Integer", [](const TBCDField& f) { return f.Precision(); },
      [](TBCDField& f, const Variant& v) { f.SetPrecision(v.AsInteger()); });
}

void TBooleanField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TBooleanField>(
      info, "DisplayValues", TTypeKind::tkString, "string", [](const TBooleanField& f) { return f.DisplayValues(); },
      [](TBooleanField& f, const Variant& v) { f.SetDisplayValues(v.AsString()); });
}

TField::~TField() {
  if (dataSet_) {
    // The field leaves the list and drops its own pointer before the event goes out, so controls
    // that search by name during the event cannot find a field that is being destroyed. The local
    // copy keeps the dataset reachable after dataSet_ is reset.
    TDataSet* ds = dataSet_;
    ds->fields_.Remove(this);
    dataSet_ = nullptr;
    // Controls bound by name look their field up again.
    if (ds->Active() && !ds->HasState(csDestroying)) ds->DataEvent(deLayoutChange, 0);
  }
}

// Tests both datasets and the name before anything changes, so an error leaves the field where it
// was. Moving between datasets needs both of them inactive.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->CheckInactive();
  if (dataSet) {
    dataSet->CheckInactive();
    dataSet->fields_.CheckFieldName(fieldName_);
  }
  if (dataSet_) dataSet_->fields_.Remove(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->fields_.Add(this);
}

void TField::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  if (dataSet_) {
    dataSet_->CheckInactive();
    // The name check is skipped when just the letter case changes, since the search ignores case
    // and would find this very field: "Total" may become "TOTAL".
    if (!AnsiSameText(name, fieldName_)) dataSet_->fields_.CheckFieldName(name);
  }
  fieldName_ = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (kind == fieldKind_) return;
  if (dataSet_) dataSet_->CheckInactive();
  fieldKind_ = kind;
}

// Searched in the list at each call, so it cannot go stale when other fields move; -1 means no
// dataset.
int TField::Index() const { return dataSet_ ? dataSet_->fields_.IndexOf(this) : -1; }

void TField::LayoutAffected() {
  // The grids and other controls that show the fields lay themselves out again; not while a
  // record's calculated fields are filled (the controls read that record).
  if (dataSet_ && dataSet_->Active() && !dataSet_->HasState(csDestroying) && dataSet_->State() != dsCalcFields)
    dataSet_->DataEvent(deLayoutChange, 0);
}

// As in the setters below, an equal value returns early and spares the controls a new layout.
void TField::SetDisplayLabel(const std::string& s) {
  if (s == displayLabel_) return;
  displayLabel_ = s;
  LayoutAffected();
}

void TField::SetDisplayWidth(int w) {
  if (w == displayWidth_) return;
  displayWidth_ = w;
  LayoutAffected();
}

void TField::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  LayoutAffected();
}

void TField::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  LayoutAffected();
}

// Unlike a change of size or kind, a move is allowed while the dataset is active. The index is
// read again afterwards because SetFieldIndex clamps it, and a clamped move may leave the field in
// place.
void TField::SetIndex(int index) {
  if (!dataSet_) return;
  int before = Index();
  dataSet_->fields_.SetFieldIndex(this, index);
  if (Index() != before) LayoutAffected();
}

// String and binary fields cut their values at this size, so it must not change under an active
// dataset.
void TField::SetSize(int size) {
  if (dataSet_) dataSet_->CheckInactive();
  size_ = size;
}

// GetData copies this many bytes during validation, so a class whose values pass through there
// must report the width of its own buffer.
int TField::DataSize() const { return 0; }

// A width set by hand is used as it is. Otherwise the width follows the data type but is never
// less than the label: a ftSmallint field labelled "Quantidade" gets 10, not 6.
int TField::DisplayWidth() const {
  if (displayWidth_ > 0) return displayWidth_;
  int w;
  switch (dataType_) {
    case ftString: case ftFixedChar: case ftWideString: w = size_; break;
    case ftSmallint: w = 6; break;
    case ftWord: w = 5; break;
    case ftBoolean: w = 5; break;
    case ftDate: case ftTime: w = 10; break;
    case ftDateTime: case ftTimeStamp: w = 18; break;
    default: w = 10; break;
  }
  int label = static_cast<int>(DisplayLabel().size());
  return w > label ? w : label;
}

bool TField::IsValidChar(char /*c*/) const { return true; }

// A data field needs a positive field number, while a lookup field passes without one. The dataset
// has the last word, and a field without a dataset cannot be modified.
bool TField::CanModify() const {
  return !readOnly_ && (fieldNo_ > 0 || fieldKind_ == fkLookup) && dataSet_ && dataSet_->CanModify();
}

// Registers for free notification, so that Notification can reset the pointer when the lookup
// dataset goes away. The old registration is removed before the pointer is replaced.
void TField::SetLookupDataSet(TDataSet* ds) {
  if (ds == lookupDataSet_) return;
  if (dataSet_) dataSet_->CheckInactive();
  if (lookupDataSet_) RemoveFreeNotification(lookupDataSet_);
  lookupDataSet_ = ds;
  if (ds) FreeNotification(ds);
}

// Without this reset lookupDataSet_ would point to a destroyed dataset.
void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == lookupDataSet_) lookupDataSet_ = nullptr;
}

// Returns false for null. A null buffer only asks whether there is a value, which is how IsNull
// works. While OnValidate runs the answer comes from the pending value and not from the record, so
// the handler reads what is about to be stored through the usual accessors.
bool TField::GetData(void* buffer) const {
  if (validating_ || validatingNull_) {
    if (validatingNull_) return false;
    // A Variant has to be assigned as an object; copying its bytes would bypass its copy
    // semantics.
    if (buffer && dataType_ == ftVariant) *static_cast<Variant*>(buffer) = *static_cast<const Variant*>(validating_);
    else if (buffer) std::memcpy(buffer, validating_, DataSize());
    return true;
  }
  if (!dataSet_) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

// The single way into the dataset for values held in a buffer, where a null buffer stands for
// null. The order is state check, read-only check, OnValidate, store. The buffer has to stay valid
// for the whole call because GetData reads it during validation.
void TField::SetData(const void* buffer) {
  if (!dataSet_) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  TDataSetState st = dataSet_->State();
  // Fields of any kind but fkData may be filled while the dataset calculates; such writes skip the
  // state and read-only checks and OnValidate.
  bool calcWrite = fieldKind_ != fkData && (st == dsCalcFields || st == dsInternalCalc);
  if (!calcWrite) {
    if (!IsWriteMode(st)) DatabaseError(msg::kNotEditing, dataSet_);
    // Of the states IsWriteMode lets through, this blocks dsEdit, dsInsert and dsNewValue. Search
    // keys and filter values may still be set on a read-only field.
    if (readOnly_ && st != dsSetKey && st != dsFilter && st != dsCalcFields && st != dsInternalCalc)
      DatabaseErrorFmt(msg::kFieldReadOnly, DisplayName(), dataSet_);
  }
  if (OnValidate && !calcWrite) {
    validating_ = buffer;
    validatingNull_ = buffer == nullptr;
    // Runs on an exception as well. If the pointer stayed set, later reads would go to a buffer of
    // a caller that has already returned.
    zel::ZScopeExit finally([&] {
      validating_ = nullptr;
      validatingNull_ = false;
    });
    // A handler refuses the value by throwing, which skips SetFieldData and leaves the stored
    // value alone.
    OnValidate(this);
  }
  dataSet_->SetFieldData(this, buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

// Always throws, which is why the accessors below that call it need no return value.
void TField::AccessError(const char* typeName) const {
  DatabaseError(Fmt(msg::kFieldAccessError, DisplayName().c_str(), typeName));
}

void TField::RangeError(double value, double min, double max) const {
  DatabaseError(Fmt(msg::kFieldRangeError, FloatToStr(value).c_str(), DisplayName().c_str(), FloatToStr(min).c_str(),
                    FloatToStr(max).c_str()));
}

// The base class refuses each of these conversions; a field class overrides the ones its data
// supports. The 64-bit pair falls back on the 32-bit one, so a class that overrides AsInteger also
// gets AsLargeInt.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(int64_t v) {
  // Checked before narrowing, so that 3000000000 raises an error instead of wrapping to a negative
  // number.
  if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<double>(v), INT32_MIN, INT32_MAX);
  SetAsInteger(static_cast<int>(v));
}
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

// Null is tested first because the text alone cannot tell a null field from one that holds an
// empty string.
Variant TField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

// Null and Empty both clear the field. Other values go to the setter that fits their own type, so
// the range checks and conversions of the field class still apply.
void TField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
    return;
  }
  switch (value.VarType()) {
    case varString: SetAsString(value.AsString()); break;
    case varBoolean: SetAsBoolean(value.AsBoolean()); break;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: SetAsInteger(value.AsInteger()); break;
    // An unsigned 32-bit value may exceed the range of int, so it takes the 64-bit route.
    case varLongWord: case varInt64: SetAsLargeInt(value.AsInt64()); break;
    case varSingle: case varDouble: SetAsFloat(value.AsDouble()); break;
    case varCurrency: SetAsCurrency(value.AsDouble()); break;
    case varDate: SetAsDateTime(value.AsDateTime()); break;
    default: AccessError(VarTypeAsText(value.VarType()).c_str());
  }
}

// The old, current and new values are read through the dataset, which is given the state whose
// value is wanted; the field keeps no copy of them.
Variant TField::OldValue() const {
  if (!dataSet_) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  return dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::CurValue() const {
  if (!dataSet_) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  return dataSet_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  if (!dataSet_) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  return dataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& value) {
  if (!dataSet_) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  dataSet_->SetStateFieldValue(dsNewValue, this, value);
}

std::string TField::GetText(bool /*displayText*/) const { return IsNull() ? std::string() : AsString(); }

// The handler replaces the standard text completely: it starts with an empty string, and if it
// assigns nothing the field shows as empty. It is also called for null fields.
std::string TField::GetTextWithEvent(bool displayText) const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  return GetText(displayText);
}

// OnSetText takes over the whole assignment; the text is stored only if the handler stores it.
void TField::SetText(const std::string& text) {
  if (OnSetText) OnSetText(this, text);
  else SetAsString(text);
}

// The event carries the address of a local pointer, so a receiver may use it only until DataEvent
// returns.
void TField::FocusControl() {
  if (!dataSet_) return;
  TField* ref = this;
  dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&ref));
}

void TField::CheckRequired() const {
  // A read-only field is exempt, since the user has no way to fill it. The focus moves before the
  // error is raised, because DatabaseErrorFmt does not return.
  if (required_ && !readOnly_ && fieldKind_ == fkData && IsNull()) {
    const_cast<TField*>(this)->FocusControl();
    DatabaseErrorFmt(msg::kFieldRequired, DisplayName());
  }
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::Bind(bool /*binding*/) {}

// ----- TStringField -----

TStringField::TStringField(TComponent* owner) : TField(owner) {
  // The size of 20 holds until SetSize gives another, as CreateField does from the definition.
  SetDataType(ftString);
  TField::SetSize(20);
}

// String fields of the usual sizes pass their data through a buffer on the stack: a field
// read or written once per record of a scan or a load should cost no heap block of its own.
std::string TStringField::AsString() const {
  // One byte more than the data, for the terminator. Data of up to 255 bytes fits the stack
  // buffer; longer data uses the string as its buffer.
  const size_t n = static_cast<size_t>(DataSize()) + 1;
  char local[256];
  std::string heap;
  char* buf = local;
  if (n > sizeof local) {
    heap.assign(n, '\0');
    buf = &heap[0];
  }
  // Zeroing the whole buffer guarantees a terminator even when the dataset fills every byte of
  // DataSize.
  std::memset(buf, 0, n);
  if (!GetData(buf)) return std::string();
  // Fixed-width columns come padded with blanks, which are not part of the value.
  if (fixedChar_) return TrimRight(buf);
  return std::string(buf);  // built once in place (a conditional expression would copy it)
}

// Text longer than Size is cut without an error: with Size 20, a text of 25 characters keeps its
// first 20. Empty text is stored as an empty string and does not clear the field.
void TStringField::SetAsString(const std::string& value) {
  const size_t n = static_cast<size_t>(DataSize());
  char local[256];
  std::string heap;
  char* buf = local;
  if (n + 1 > sizeof local) {
    heap.assign(n + 1, '\0');
    buf = &heap[0];
  }
  size_t used = value.size() < static_cast<size_t>(Size()) ? value.size() : static_cast<size_t>(Size());
  if (used > n) used = n;
  std::memcpy(buf, value.data(), used);
  // Clears the rest of the buffer, which gives the terminator and keeps stray stack bytes out of
  // the record.
  std::memset(buf + used, 0, n + 1 - used);
  SetData(buf);
}

int TStringField::AsInteger() const { return StrToInt(AsString()); }
int64_t TStringField::AsLargeInt() const { return StrToInt64(AsString()); }
double TStringField::AsFloat() const { return StrToFloat(AsString()); }

// The first letter alone decides: "Yes" and "true" are true, while "1", null and the empty string
// are false.
bool TStringField::AsBoolean() const {
  std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

TDateTime TStringField::AsDateTime() const { return StrToDateTime(AsString()); }

Variant TStringField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

// ----- numeric fields -----

void TNumericField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TNumericField>(
      info, "DisplayFormat", TTypeKind::tkString, "string", [](const TNumericField& f) { return f.DisplayFormat(); },
      [](TNumericField& f, const Variant& v) { f.SetDisplayFormat(v.AsString()); });
  PublishProperty<TNumericField>(
      info, "EditFormat", TTypeKind::tkString, "string", [](const TNumericField& f) { return f.EditFormat(); },
      [](TNumericField& f, const Variant& v) { f.SetEditFormat(v.AsString()); });
}

TNumericField::TNumericField(TComponent* owner) : TField(owner) { SetAlignment(taRightJustify); }

// Judges one typed character and not its position, so "1-2" passes here and is refused later when
// the text is parsed. Only the types with decimals accept the separator and an exponent.
bool TNumericField::IsValidChar(char c) const {
  if ((c >= '0' && c <= '9') || c == '+' || c == '-') return true;
  switch (DataType()) {
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
      return c == FormatSettings().DecimalSeparator || c == 'E' || c == 'e';
    default:
      return false;
  }
}

TIntegerField::TIntegerField(TComponent* owner)
    : TNumericField(owner), typeMin_(INT32_MIN), typeMax_(INT32_MAX) {
  SetDataType(ftInteger);
}

// Runs after the base constructor and narrows its limits to 16 bits; CheckRange relies on these
// limits before a value is cast.
TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  typeMin_ = -32768;
  typeMax_ = 32767;
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
  typeMin_ = 0;
  typeMax_ = 65535;
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

// Must agree with the variables used in AsInteger and SetAsInteger: GetData copies this many bytes
// into them, and a wider size would overrun the 16-bit ones.
int TIntegerField::DataSize() const { return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4; }

// Null reads as 0, so a caller that must tell them apart asks IsNull. The unsigned variable for
// ftWord keeps 40000 from reading as -25536.
int TIntegerField::AsInteger() const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    case ftWord: {
      uint16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    default: {
      int32_t v = 0;
      return GetData(&v) ? v : 0;
    }
  }
}

// MinValue and MaxValue are off while both are 0. Once either is set both apply, so a MaxValue of
// 100 alone also refuses negative numbers. The limits of the data type hold in each case.
void TIntegerField::CheckRange(int64_t value) const {
  if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_))
    RangeError(static_cast<double>(value), minValue_, maxValue_);
  if (value < typeMin_ || value > typeMax_)
    RangeError(static_cast<double>(value), static_cast<double>(typeMin_), static_cast<double>(typeMax_));
}

void TIntegerField::SetAsInteger(int value) {
  // Has to come before the casts below, which would silently wrap a number too large for 16 bits.
  CheckRange(value);
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = static_cast<int16_t>(value);
      SetData(&v);
      break;
    }
    case ftWord: {
      uint16_t v = static_cast<uint16_t>(value);
      SetData(&v);
      break;
    }
    default: {
      int32_t v = value;
      SetData(&v);
      break;
    }
  }
}

// Checks the full 64-bit number first; cast at once, 4294967297 would pass as 1. The type limits
// lie within int, so the cast loses nothing after the check.
void TIntegerField::SetAsLargeInt(int64_t value) {
  CheckRange(value);
  SetAsInteger(static_cast<int>(value));
}

void TIntegerField::SetAsFloat(double value) {
  // Rounds to nearest, and with the default rounding mode halves go to the even neighbour: 2.5
  // gives 2 and 3.5 gives 4. The range is compared as double because casting a double too large
  // for the integer is undefined.
  double r = std::nearbyint(value);
  if (r < static_cast<double>(typeMin_) || r > static_cast<double>(typeMax_))
    RangeError(value, static_cast<double>(typeMin_), static_cast<double>(typeMax_));
  SetAsLargeInt(static_cast<int64_t>(r));
}

std::string TIntegerField::AsString() const { return IsNull() ? std::string() : IntToStr(AsInteger()); }

void TIntegerField::SetAsString(const std::string& value) {
  if (!ClearedWhenBlank(*this, value)) SetAsLargeInt(ParseIntegerText(*this, value));
}

// Keeps the width of the column in the variant, so 16-bit fields do not come out as 32-bit
// integers.
Variant TIntegerField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  if (DataType() == ftSmallint) return Variant(static_cast<int16_t>(AsInteger()));
  if (DataType() == ftWord) return Variant(static_cast<uint16_t>(AsInteger()));
  return Variant(AsInteger());
}

// Null gives empty text even with a format set; it is not shown as a formatted zero.
std::string TIntegerField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  const std::string& f = FormatFor(displayText);
  return f.empty() ? IntToStr(AsInteger()) : FormatFloat(f, AsInteger());
}

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

int64_t TLargeintField::AsLargeInt() const {
  int64_t v = 0;
  return GetData(&v) ? v : 0;
}

void TLargeintField::SetAsLargeInt(int64_t value) { SetData(&value); }

// A number beyond 32 bits raises an error instead of losing its upper half.
int TLargeintField::AsInteger() const {
  int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<double>(v), INT32_MIN, INT32_MAX);
  return static_cast<int>(v);
}

void TLargeintField::SetAsFloat(double value) { SetAsLargeInt(static_cast<int64_t>(std::nearbyint(value))); }

std::string TLargeintField::AsString() const { return IsNull() ? std::string() : IntToStr(AsLargeInt()); }

void TLargeintField::SetAsString(const std::string& value) {
  if (!ClearedWhenBlank(*this, value)) SetAsLargeInt(ParseIntegerText(*this, value));
}

Variant TLargeintField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsLargeInt()); }

std::string TLargeintField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  const std::string& f = FormatFor(displayText);
  return f.empty() ? IntToStr(AsLargeInt()) : FormatFloat(f, static_cast<double>(AsLargeInt()));
}

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

// The currency flag makes GetText use the currency layout, and the data type makes AsVariant
// return a currency variant; the value itself is kept and read like that of any float field.
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  currency_ = true;
}

double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) {
  // The same rule as for integer fields: both limits at 0 means no limits, and setting one puts
  // both in force.
  if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_))
    RangeError(value, minValue_, maxValue_);
  SetData(&value);
}

int TFloatField::AsInteger() const {
  // Rounds before the range test, so the test sees the very number that is returned.
  double r = std::nearbyint(AsFloat());
  if (r < INT32_MIN || r > INT32_MAX) RangeError(r, INT32_MIN, INT32_MAX);
  return static_cast<int>(r);
}

int64_t TFloatField::AsLargeInt() const { return static_cast<int64_t>(std::nearbyint(AsFloat())); }

// Ignores the format, currency and precision settings, which affect GetText only.
std::string TFloatField::AsString() const { return IsNull() ? std::string() : FloatToStr(AsFloat()); }

void TFloatField::SetAsString(const std::string& value) {
  if (!ClearedWhenBlank(*this, value)) SetAsFloat(ParseFloatText(*this, value));
}

Variant TFloatField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return DataType() == ftCurrency ? Variant::FromCurrency(AsFloat()) : Variant(AsFloat());
}

std::string TFloatField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  return FloatFieldText(AsFloat(), displayText, FormatFor(displayText), currency_, precision_);
}


// For this class Size is the number of decimal places, 4 unless the definition gives another.
TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  TField::SetSize(4);
}

// Unpacks to decimal text and parses it as double; null reads as 0.
double TBCDField::AsCurrency() const {
  TBcd b;
  if (!GetData(&b)) return 0;
  return BcdToDouble(b);
}

void TBCDField::SetAsCurrency(double value) {
  // Size sets the decimals, with 4 as the most: with Size 2 the value 12.5 is packed as the digits
  // 1250 and 2 places.
  TBcd b = DoubleToBcd(value, precision_ > 0 ? precision_ : 32, Size() > 4 ? 4 : Size());
  SetData(&b);
}

int TBCDField::AsInteger() const { return static_cast<int>(std::nearbyint(AsCurrency())); }
int64_t TBCDField::AsLargeInt() const { return static_cast<int64_t>(std::nearbyint(AsCurrency())); }

std::string TBCDField::AsString() const { return IsNull() ? std::string() : FloatToStr(AsCurrency()); }

void TBCDField::SetAsString(const std::string& value) {
  if (!ClearedWhenBlank(*this, value)) SetAsCurrency(ParseFloatText(*this, value));
}

Variant TBCDField::AsVariant() const { return IsNull() ? Variant::Null() : Variant::FromCurrency(AsCurrency()); }

std::string TBCDField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  // The 0 for precision makes GeneralText use full precision when there is neither a format nor
  // the currency flag.
  return FloatFieldText(AsCurrency(), displayText, FormatFor(displayText), currency_, 0);
}

// ----- Boolean -----

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// Any nonzero 16-bit value reads as true, and null reads as false.
bool TBooleanField::AsBoolean() const {
  int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  // True is stored as -1, that is with all bits set. Compare stored values with 0 and not with 1.
  int16_t v = value ? -1 : 0;
  SetData(&v);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return std::string();
  return AsBoolean() ? trueText_ : falseText_;
}

// Blank text clears the field. Then any prefix of the display texts counts, so with "Sim;Nao" the
// letter "n" is false. The true text is tried first and wins when both begin alike. The fixed
// words and digits come last and work whatever DisplayValues says.
void TBooleanField::SetAsString(const std::string& value) {
  std::string t = Trim(value);
  if (t.empty()) {
    Clear();
    return;
  }
  auto prefixOf = [&](const std::string& full) {
    // An empty display text matches nothing. The length test is needed because substr would return
    // just the shorter text, which could never equal t.
    return !full.empty() && t.size() <= full.size() && AnsiSameText(full.substr(0, t.size()), t);
  };
  if (prefixOf(trueText_)) SetAsBoolean(true);
  else if (prefixOf(falseText_)) SetAsBoolean(false);
  else if (AnsiSameText(t, "True") || AnsiSameText(t, "S") || t == "1") SetAsBoolean(true);
  else if (AnsiSameText(t, "False") || AnsiSameText(t, "N") || t == "0") SetAsBoolean(false);
  else throw EConvertError(Fmt(msg::kInvalidBoolValue, value.c_str(), DisplayName().c_str()));
}

Variant TBooleanField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsBoolean()); }

// "Sim;Nao" is split at the first semicolon. Without one, the whole text stands for true and false
// is shown as an empty text, just like null. An empty setting restores True and False.
void TBooleanField::SetDisplayValues(const std::string& v) {
  displayValues_ = v;
  size_t p = v.find(';');
  if (v.empty()) {
    trueText_ = "True";
    falseText_ = "False";
  } else if (p == std::string::npos) {
    trueText_ = v;
    falseText_.clear();
  } else {
    trueText_ = v.substr(0, p);
    falseText_ = v.substr(p + 1);
  }
}

std::string TBooleanField::GetText(bool) const { return AsString(); }

// ----- date and time -----

void TDateTimeField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TDateTimeField>(
      info, "DisplayFormat", TTypeKind::tkString, "string", [](const TDateTimeField& f) { return f.DisplayFormat(); },
      [](TDateTimeField& f, const Variant& v) { f.SetDisplayFormat(v.AsString()); });
}

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }
// The base constructor has set ftDateTime by now; the later call wins. The shared methods below
// branch on this data type and not on the class.
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

// Dates and times are 32-bit integers and the rest a double; the size must match the variable that
// AsDateTime and SetAsDateTime pass.
int TDateTimeField::DataSize() const { return DataType() == ftDate || DataType() == ftTime ? 4 : 8; }

// Null reads as 0, so only IsNull tells it from a real zero. A stored time of 43200000 ms gives
// 0.5, which is noon.
TDateTime TDateTimeField::AsDateTime() const {
  if (DataType() == ftDate || DataType() == ftTime) {
    int32_t v = 0;
    if (!GetData(&v)) return 0;
    return DataType() == ftDate ? NativeDateToDateTime(v) : NativeTimeToDateTime(v);
  }
  double d = 0;
  return GetData(&d) ? d : 0;
}

// A date field drops the time of day and a time field drops the day: of 45000.75 the first keeps
// day 45000 and the second 64800000 ms, 18:00.
void TDateTimeField::SetAsDateTime(TDateTime value) {
  if (DataType() == ftDate) {
    int32_t v = DateTimeToNativeDate(value);
    SetData(&v);
  } else if (DataType() == ftTime) {
    int32_t v = DateTimeToNativeTime(value);
    SetData(&v);
  } else {
    SetData(&value);
  }
}

std::string TDateTimeField::AsString() const { return GetText(false); }

void TDateTimeField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  // Each type parses its own kind of text, matching the formats that GetText(false) picks for
  // dates and times.
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value)); break;
  }
}

Variant TDateTimeField::AsVariant() const { return IsNull() ? Variant::Null() : Variant::FromDate(AsDateTime()); }

std::string TDateTimeField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  std::string f;
  // The display format is used for shown text only. Edit text and AsString keep the configured
  // formats, so that SetAsString can read them back.
  if (displayText && !displayFormat_.empty()) f = displayFormat_;
  else if (DataType() == ftDate) f = FormatSettings().ShortDateFormat;
  else if (DataType() == ftTime) f = FormatSettings().LongTimeFormat;
  return FormatDateTime(f, AsDateTime());
}

// ----- binary -----

TBinaryField::TBinaryField(TComponent* owner) : TField(owner) {}

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftBytes);
  TField::SetSize(16);
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftVarBytes);
  TField::SetSize(16);
}

// Fixed bytes come back at full width, zeros included. Variable ones start with a 16-bit length,
// and only that many bytes after it are returned.
std::string TBinaryField::AsString() const {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (buf.empty() || !GetData(&buf[0])) return std::string();
  if (DataType() == ftVarBytes) {
    uint16_t len;
    std::memcpy(&len, buf.data(), 2);
    // The length comes from the record, so it is held to the declared size before it is used.
    if (len > Size()) len = static_cast<uint16_t>(Size());
    return buf.substr(2, len);
  }
  return buf;
}

// Longer values are cut and the rest of the buffer stays zero. In a variable field of size 16,
// "abc" is stored as length 3, the three bytes and zeros.
void TBinaryField::SetAsString(const std::string& value) {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (DataType() == ftVarBytes) {
    uint16_t len = static_cast<uint16_t>(value.size() < static_cast<size_t>(Size()) ? value.size() : Size());
    std::memcpy(&buf[0], &len, 2);
    std::memcpy(&buf[2], value.data(), len);
  } else {
    std::memcpy(&buf[0], value.data(), value.size() < buf.size() ? value.size() : buf.size());
  }
  SetData(buf.data());
}

Variant TBinaryField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsString()); }

// ----- BLOB -----

void TBlobField::DeclareProperties(TClassInfo& info) {
  PublishProperty<TBlobField>(
      info, "BlobType", TTypeKind::tkEnumeration, "TBlobType",
      [](const TBlobField& f) { return static_cast<int>(f.BlobType()); },
      [](TBlobField& f, const Variant& v) { f.SetBlobType(static_cast<TFieldType>(v.AsInteger())); });
}

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }

// Only blob types are accepted, and only while the dataset is closed. Setting the current type
// again returns before these checks, so it is harmless on an open dataset.
void TBlobField::SetBlobType(TFieldType t) {
  if (t == DataType()) return;
  if (!IsBlobType(t))
    DatabaseErrorFmt(msg::kNotBlobType, FieldTypeName(t), this);
  if (DataSet() && DataSet()->Active()) DatabaseError(msg::kDataSetOpen, DataSet());
  SetDataType(t);
}
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) { SetDataType(ftGraphic); }

TVariantField::TVariantField(TComponent* owner) : TField(owner) { SetDataType(ftVariant); }

// Here the data buffer is a Variant object and not raw bytes; GetData and the dataset have to
// assign it as such.
Variant TVariantField::AsVariant() const {
  Variant v;
  return GetData(&v) ? v : Variant::Null();
}

void TVariantField::SetAsVariant(const Variant& value) {
  // Null and Empty are both stored as null, through the null buffer.
  if (value.IsNull() || value.IsEmpty()) SetData(nullptr);
  else SetData(&value);
}

// Reads through a stream from the dataset, owned here and released on return. A dataset that gives
// no stream yields an empty string.
std::string TBlobField::AsString() const {
  if (!DataSet()) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  std::unique_ptr<TStream> s(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
  if (!s) return std::string();
  return s->ReadString(s->Size());
}

void TBlobField::SetAsString(const std::string& value) {
  if (!DataSet()) DatabaseErrorFmt(msg::kNoDataSet, DisplayName(), this);
  std::unique_ptr<TStream> s(DataSet()->CreateBlobStream(this, bmWrite));
  if (!s) return;
  s->WriteString(value);
  // Flushed while the stream is still alive, so a write error can surface here and not in its
  // destructor.
  s->Flush();
}

Variant TBlobField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsString()); }

void TBlobField::LoadFromStream(TStream& stream) {
  // The stream is loaded from its beginning wherever the caller left it. SaveToStream, in
  // contrast, writes at the current position.
  stream.SetPosition(0);
  SetAsString(stream.ReadString(stream.Size()));
}

void TBlobField::SaveToStream(TStream& stream) const { stream.WriteString(AsString()); }

void TBlobField::LoadFromFile(const std::string& fileName) {
  // Other programs may read the file during the load but not write to it.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TBlobField::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// Reads the whole blob to measure it, so avoid calling it repeatedly for large contents.
int TBlobField::BlobSize() const { return static_cast<int>(AsString().size()); }

// Shown text is only a placeholder, whose letter case tells whether there is data: "(Graphic)" for
// null and "(GRAPHIC)" otherwise. Edit text is the content itself.
std::string TBlobField::GetText(bool displayText) const {
  if (!displayText) return AsString();
  std::string name = DataType() == ftGraphic ? "Graphic" : (DataType() == ftMemo || DataType() == ftFmtMemo ? "Memo" : "Blob");
  return "(" + (IsNull() ? name : UpperCase(name)) + ")";
}

// Shows the memo placeholder for each type this class serves, including ftOraClob, which the base
// method would call a blob.
std::string TMemoField::GetText(bool displayText) const {
  if (!displayText) return AsString();
  return IsNull() ? "(Memo)" : "(MEMO)";
}

// ----- factories -----

namespace {

// Built on first use and never deleted, so it can be used while other static objects are being
// created or destroyed. Several types share a class, and a type without an entry, such as
// ftCursor, has no field class.
std::map<TFieldType, TFieldFactory>& Factories() {
  static auto* m = new std::map<TFieldType, TFieldFactory>{
      {ftString, [](TComponent* o) -> TField* { return new TStringField(o); }},
      {ftFixedChar, [](TComponent* o) -> TField* { return new TStringField(o); }},
      {ftWideString, [](TComponent* o) -> TField* { return new TStringField(o); }},
      {ftGuid, [](TComponent* o) -> TField* { return new TStringField(o); }},
      {ftSmallint, [](TComponent* o) -> TField* { return new TSmallintField(o); }},
      {ftInteger, [](TComponent* o) -> TField* { return new TIntegerField(o); }},
      {ftWord, [](TComponent* o) -> TField* { return new TWordField(o); }},
      {ftAutoInc, [](TComponent* o) -> TField* { return new TAutoIncField(o); }},
      {ftLargeint, [](TComponent* o) -> TField* { return new TLargeintField(o); }},
      {ftBoolean, [](TComponent* o) -> TField* { return new TBooleanField(o); }},
      {ftFloat, [](TComponent* o) -> TField* { return new TFloatField(o); }},
      {ftCurrency, [](TComponent* o) -> TField* { return new TCurrencyField(o); }},
      {ftBCD, [](TComponent* o) -> TField* { return new TBCDField(o); }},
      {ftFMTBcd, [](TComponent* o) -> TField* { return new TBCDField(o); }},
      {ftDate, [](TComponent* o) -> TField* { return new TDateField(o); }},
      {ftTime, [](TComponent* o) -> TField* { return new TTimeField(o); }},
      {ftDateTime, [](TComponent* o) -> TField* { return new TDateTimeField(o); }},
      {ftTimeStamp, [](TComponent* o) -> TField* { return new TDateTimeField(o); }},
      {ftBytes, [](TComponent* o) -> TField* { return new TBytesField(o); }},
      {ftVarBytes, [](TComponent* o) -> TField* { return new TVarBytesField(o); }},
      {ftBlob, [](TComponent* o) -> TField* { return new TBlobField(o); }},
      {ftTypedBinary, [](TComponent* o) -> TField* { return new TBlobField(o); }},
      {ftOraBlob, [](TComponent* o) -> TField* { return new TBlobField(o); }},
      {ftParadoxOle, [](TComponent* o) -> TField* { return new TBlobField(o); }},
      {ftDBaseOle, [](TComponent* o) -> TField* { return new TBlobField(o); }},
      {ftMemo, [](TComponent* o) -> TField* { return new TMemoField(o); }},
      {ftFmtMemo, [](TComponent* o) -> TField* { return new TMemoField(o); }},
      {ftOraClob, [](TComponent* o) -> TField* { return new TMemoField(o); }},
      {ftGraphic, [](TComponent* o) -> TField* { return new TGraphicField(o); }},
      {ftVariant, [](TComponent* o) -> TField* { return new TVariantField(o); }},
  };
  return *m;
}

}  // namespace

// An empty factory means that the type has no field class; CreateField turns that into an error.
TFieldFactory DefaultFieldFactory(TFieldType type) {
  auto it = Factories().find(type);
  return it == Factories().end() ? TFieldFactory() : it->second;
}

// ----- TFields -----

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError, dataSet_);
  return list_[index];
}

// Compares without regard to case and returns null if nothing matches. FieldByName is the variant
// that raises an error.
TField* TFields::FindField(const std::string& name) const {
  for (TField* f : list_)
    if (AnsiSameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(msg::kFieldNotFound, name, dataSet_);
  return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* f : list_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i] == field) return static_cast<int>(i);
  return -1;
}

// One counter serves all lists, so a revision number is never given out twice, not even to
// different lists. It is atomic because lists may change on several threads.
void TFields::Changed() {
  static std::atomic<uint64_t> revisions{0};
  revision_ = ++revisions;
}

// Adds without any check; SetDataSet has tested the name and the dataset state before it calls
// this.
void TFields::Add(TField* field) {
  list_.push_back(field);
  Changed();
}

// The list does not own its fields: removing one only drops the pointer, and a field that is not
// listed is ignored.
void TFields::Remove(TField* field) {
  int i = IndexOf(field);
  if (i < 0) return;
  list_.erase(list_.begin() + i);
  Changed();
}

void TFields::Clear() {
  list_.clear();
  Changed();
}

// Clamps the position and moves the field so that index is its place in the finished list: moving
// A to 2 in A, B, C, D gives B, C, A, D. Moving to the same place sends no event.
void TFields::SetFieldIndex(TField* field, int index) {
  int cur = IndexOf(field);
  if (cur < 0) return;
  if (index < 0) index = 0;
  if (index >= Count()) index = Count() - 1;
  if (index == cur) return;
  list_.erase(list_.begin() + cur);
  list_.insert(list_.begin() + index, field);
  Changed();
  if (dataSet_) dataSet_->DataEvent(deFieldListChange, 0);
}

// Also refuses an empty name, so a field cannot join a dataset unnamed.
void TFields::CheckFieldName(const std::string& name) const {
  if (name.empty()) DatabaseError(Fmt(msg::kDuplicateFieldName, ""), dataSet_);
  if (FindField(name)) DatabaseErrorFmt(msg::kDuplicateFieldName, name, dataSet_);
}

std::vector<std::string> TFields::FieldNames() const {
  std::vector<std::string> v;
  for (TField* f : list_) v.push_back(f->FieldName());
  return v;
}

// ----- field definitions -----

TFieldDef::TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType type, int size, bool required,
                     int fieldNo)
    : owner_(owner), name_(name), dataType_(type), size_(size), fieldNo_(fieldNo) {
  if (required) attributes_ |= faRequired;
}

TFieldDef::~TFieldDef() = default;

void TFieldDef::SetRequired(bool v) {
  if (v) attributes_ |= faRequired;
  else attributes_ &= ~static_cast<unsigned>(faRequired);
}

int TFieldDef::Index() const {
  if (!owner_) return -1;
  for (int i = 0; i < owner_->Count(); ++i)
    if (owner_->Items(i) == this) return i;
  return -1;
}

// Created on first use and tied to the same dataset. HasChildDefs answers without creating the
// list, so use it for a mere test.
TFieldDefs& TFieldDef::ChildDefs() {
  if (!childDefs_) childDefs_ = std::make_unique<TFieldDefs>(owner_ ? owner_->DataSet() : nullptr);
  return *childDefs_;
}

bool TFieldDef::HasChildDefs() const { return childDefs_ && childDefs_->Count() > 0; }

// Creates the field with the given owner and joins it to the dataset of the definition list, if
// there is one. Any error on the way frees the half-built field and is passed on.
TField* TFieldDef::CreateField(TComponent* owner) {
  TFieldFactory factory = DefaultFieldFactory(dataType_);
  if (!factory) DatabaseErrorFmt(msg::kUnknownFieldType, name_);
  TField* f = factory(owner);
  try {
    f->AfterConstruction();
    switch (dataType_) {
      case ftString: case ftFixedChar: case ftWideString: case ftGuid:
        // Several string types share one class, whose constructor sets ftString; the exact type
        // has to be put back here.
        f->SetDataTypeInternal(dataType_);
        if (auto* sf = dynamic_cast<TStringField*>(f)) sf->SetFixedChar(dataType_ == ftFixedChar);
        break;
      // These keep the type set by the constructor, ftDateTime and ftBCD, on which the reading and
      // writing code branches.
      case ftTimeStamp: case ftFMTBcd:
        break;
      default:
        if (f->IsBlob()) f->SetDataTypeInternal(dataType_);
        break;
    }
    // The listed types have a fixed width and get no size. The others do, and for packed decimals
    // it is the number of decimal places.
    if (dataType_ != ftSmallint && dataType_ != ftInteger && dataType_ != ftWord && dataType_ != ftAutoInc &&
        dataType_ != ftLargeint && dataType_ != ftBoolean && dataType_ != ftFloat && dataType_ != ftCurrency &&
        dataType_ != ftDate && dataType_ != ftTime && dataType_ != ftDateTime && dataType_ != ftTimeStamp)
      f->SetSize(size_);
    if (auto* bf = dynamic_cast<TBCDField*>(f)) bf->SetPrecision(precision_);
    if (auto* ff = dynamic_cast<TFloatField*>(f)) {
      // A precision of 0 means that none was given, so the default of the float field stays.
      if (precision_ > 0) ff->SetPrecision(precision_);
    }
    f->SetFieldName(name_);
    f->SetRequired(Required());
    f->SetReadOnly((attributes_ & faReadonly) != 0);
    f->SetVisible((attributes_ & faHiddenCol) == 0);
    if (internalCalc_) f->SetFieldKind(fkInternalCalc);
    TDataSet* ds = owner_ ? owner_->DataSet() : nullptr;
    // Joining comes last: it needs the field name, which CheckFieldName tests for duplicates, and
    // the dataset then receives a field that is fully set up.
    if (ds) f->SetDataSet(ds);
  } catch (...) {
    f->Free();
    throw;
  }
  return f;
}

// Copies the description but neither the owner nor the field number, which belong to the place in
// the target list.
void TFieldDef::Assign(const TPersistent* source) {
  if (const auto* d = dynamic_cast<const TFieldDef*>(source)) {
    name_ = d->name_;
    dataType_ = d->dataType_;
    size_ = d->size_;
    precision_ = d->precision_;
    attributes_ = d->attributes_;
    internalCalc_ = d->internalCalc_;
    // Child definitions are copied in depth. If the source has none, those already here are
    // emptied so that they do not survive the copy.
    if (d->HasChildDefs()) ChildDefs().Assign(d->childDefs_.get());
    else if (childDefs_) childDefs_->Clear();
    return;
  }
  TPersistent::Assign(source);
}

TFieldDefs::~TFieldDefs() = default;

TFieldDef* TFieldDefs::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[index].get();
}

// Adds an unnamed definition of unknown type for the caller to fill in. Numbers start at 1, since
// Count() is read before the new item is added.
TFieldDef* TFieldDefs::AddFieldDef() {
  items_.push_back(std::make_unique<TFieldDef>(this, std::string(), ftUnknown, 0, false, Count() + 1));
  updated_ = true;
  return items_.back().get();
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError(Fmt(msg::kDuplicateFieldName, ""), dataSet_);
  if (IndexOf(name) >= 0) DatabaseErrorFmt(msg::kDuplicateFieldName, name, dataSet_);
  items_.push_back(std::make_unique<TFieldDef>(this, name, type, size, required, Count() + 1));
  // Marks the list as filled, so that Update does not ask the dataset for its own definitions.
  updated_ = true;
  return items_.back().get();
}

void TFieldDefs::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  items_.erase(items_.begin() + index);
  // Closes the gap, so the numbers run from 1 without holes and again follow the order of the
  // list.
  for (int i = 0; i < Count(); ++i) items_[i]->SetFieldNo(i + 1);
}

void TFieldDefs::Clear() {
  items_.clear();
  // Lets the next Update ask the dataset again.
  updated_ = false;
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(items_[i]->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(msg::kFieldNotFound, name, dataSet_);
  return items_[i].get();
}

// Asks the dataset only while the list is not marked as filled; call Clear first to force a new
// reading.
void TFieldDefs::Update() {
  if (!updated_ && dataSet_) dataSet_->InitFieldDefs();
}

void TFieldDefs::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TFieldDefs*>(source)) {
    // Without this test, assigning a list to itself would clear the source before it is copied.
    if (src == this) return;
    items_.clear();
    for (const auto& d : src->items_) {
      // The copy is numbered by its place here, and Assign leaves that number alone, so gaps in
      // the source numbers are not carried over.
      auto copy = std::make_unique<TFieldDef>(this, std::string(), ftUnknown, 0, false, Count() + 1);
      copy->Assign(d.get());
      items_.push_back(std::move(copy));
    }
    updated_ = true;
    return;
  }
  TPersistent::Assign(source);
}

std::vector<std::string> TFieldDefs::Names() const {
  std::vector<std::string> v;
  for (const auto& d : items_) v.push_back(d->Name());
  return v;
}

}  // namespace vcl
