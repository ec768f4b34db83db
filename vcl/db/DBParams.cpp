/*
 * Keeps the named parameters of a statement: each holds a value, its field type, direction and a
 * bound flag, and the list owns them. ParseSQL turns named markers into '?' and can rebuild the
 * list from them; values then arrive through SetValue, Put or the field-based assignments, all of
 * which set the bound flag. Lookup by name ignores case and returns the first match. Rebuilding,
 * assigning or removing destroys the parameters concerned, so pointers obtained earlier must not
 * be kept across those calls.
 */
#include "DBParams.h"

#include "DBFields.h"

namespace vcl {

// ----- TParam -----

TParam::TParam(TParams* owner, const std::string& name, TParamType type)
    : owner_(owner), name_(name), paramType_(type) {}

// The new type stays even when the value cannot be converted; the value then becomes null. With a
// string value, "12" turns into the integer 12 under ftInteger, while "abc" ends as null if the
// conversion raises EVariantError. The bound flag is left as it was.
void TParam::SetDataType(TFieldType t) {
  if (t == dataType_) return;
  dataType_ = t;
  if (!IsNull()) {
    // keep the value, converted where the type asks for it
    try {
      switch (t) {
        case ftString: case ftFixedChar: case ftMemo: case ftFmtMemo: value_ = Variant(value_.AsString()); break;
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: value_ = Variant(value_.AsInteger()); break;
        case ftLargeint: value_ = Variant(value_.AsInt64()); break;
        case ftFloat: value_ = Variant(value_.AsDouble()); break;
        case ftCurrency: case ftBCD: value_ = Variant(value_.AsCurrency()); break;
        case ftBoolean: value_ = Variant(value_.AsBoolean()); break;
        case ftDate: case ftTime: case ftDateTime: value_ = Variant::FromDate(value_.AsDateTime()); break;
        // Types without a conversion here, such as ftBytes, keep the value in its present form.
        default: break;
      }
    } catch (const EVariantError&) {
      value_ = Variant::Null();
    }
  }
}

void TParam::Clear() { value_ = Variant::Null(); }

// Sets type and value together without conversion, so the caller must pass a variant that already
// suits the type.
void TParam::Put(const Variant& v, TFieldType type) {
  dataType_ = type;
  value_ = v;
  bound_ = true;
}

// The type is inferred from the variant only while it is still ftUnknown. Once a type is set, a
// value of another kind is stored as given and the type does not follow it.
void TParam::SetValue(const Variant& v) {
  if (dataType_ == ftUnknown) {
    switch (v.VarType()) {
      case varString: dataType_ = ftString; break;
      case varSmallint: case varShortInt: case varByte: dataType_ = ftSmallint; break;
      case varWord: dataType_ = ftWord; break;
      case varInteger: case varLongWord: dataType_ = ftInteger; break;
      case varInt64: dataType_ = ftLargeint; break;
      case varSingle: case varDouble: dataType_ = ftFloat; break;
      case varCurrency: dataType_ = ftCurrency; break;
      case varDate: dataType_ = ftDateTime; break;
      case varBoolean: dataType_ = ftBoolean; break;
      default: break;
    }
  }
  // An empty variant is stored as null, so assigning one still counts as binding the parameter, to
  // null.
  value_ = v.IsEmpty() ? Variant::Null() : v;
  bound_ = true;
}

void TParam::AssignField(const TField* field) {
  if (!field) return;
  TFieldType t = field->DataType();
  // A parameter only carries the number, so an auto-increment field is described as a plain
  // integer.
  if (t == ftAutoInc) t = ftInteger;
  dataType_ = t;
  size_ = field->Size();
  value_ = field->IsNull() ? Variant::Null() : field->AsVariant();
  bound_ = true;
  // A name already given wins; only a nameless parameter takes the field's name.
  if (name_.empty()) name_ = field->FieldName();
}

// Takes type and size from the field but the value from the caller, for a value other than the
// field's present one. Unlike AssignField, it never touches the name.
void TParam::AssignFieldValue(const TField* field, const Variant& value) {
  if (!field) return;
  TFieldType t = field->DataType();
  if (t == ftAutoInc) t = ftInteger;
  dataType_ = t;
  size_ = field->Size();
  value_ = value.IsEmpty() ? Variant::Null() : value;
  bound_ = true;
}

// Copies everything from another parameter except the owner, so a copy stays with its own list.
void TParam::Assign(const TPersistent* source) {
  if (const auto* p = dynamic_cast<const TParam*>(source)) {
    name_ = p->name_;
    dataType_ = p->dataType_;
    paramType_ = p->paramType_;
    size_ = p->size_;
    bound_ = p->bound_;
    value_ = p->value_;
    return;
  }
  if (const auto* f = dynamic_cast<const TField*>(source)) {
    AssignField(f);
    return;
  }
  TPersistent::Assign(source);
}

// ----- TParams -----

TParam* TParams::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[index].get();
}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
  auto p = std::make_unique<TParam>(this, name, paramType);
  p->SetDataType(type);
  items_.push_back(std::move(p));
  return items_.back().get();
}

TParam* TParams::AddParam(std::unique_ptr<TParam> param) {
  items_.push_back(std::move(param));
  return items_.back().get();
}

void TParams::RemoveParam(TParam* param) {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (it->get() == param) {
      items_.erase(it);
      // The erase invalidates the iterator, so the loop must end here.
      return;
    }
}

TParam* TParams::FindParam(const std::string& name) const {
  for (const auto& p : items_)
    if (AnsiSameText(p->Name(), name)) return p.get();
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  if (!p) DatabaseErrorFmt(msg::kParamNotFound, name);
  return p;
}

// Matches by name: parameters absent from the source keep their values, and source names unknown
// here are skipped. Type, size and bound flag come along with the value.
void TParams::AssignValues(const TParams& source) {
  for (const auto& s : source.items_) {
    TParam* p = FindParam(s->Name());
    if (!p) continue;
    TParamType keep = p->ParamType();
    p->Assign(s.get());
    // Assign has just overwritten the direction; a source that does not know its own must not
    // erase the one set here.
    if (s->ParamType() == ptUnknown) p->SetParamType(keep);
  }
}

// Compares position by position, so the same parameters in another order are unequal. Names are
// case-sensitive here, unlike in FindParam, and size is not compared.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam* a = items_[i].get();
    const TParam* b = other.items_[i].get();
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->ParamType() != b->ParamType() ||
        a->Bound() != b->Bound() || a->Value() != b->Value())
      return false;
  }
  return true;
}

void TParams::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TParams*>(source)) {
    // Without this check, clearing the list would destroy the source before it is copied.
    if (src == this) return;
    items_.clear();
    for (const auto& p : src->items_) {
      auto copy = std::make_unique<TParam>(this);
      copy->Assign(p.get());
      items_.push_back(std::move(copy));
    }
    return;
  }
  TPersistent::Assign(source);
}

std::vector<std::string> TParams::Names() const {
  std::vector<std::string> v;
  for (const auto& p : items_) v.push_back(p->Name());
  return v;
}

// "A" gives the plain value of A, "A;B" an array of two values. Blank pieces are skipped, so "A;"
// also gives a plain value; an unknown name raises through ParamByName.
Variant TParams::ParamValues(const std::string& names) const {
  std::vector<Variant> values;
  size_t start = 0;
  while (start <= names.size()) {
    size_t semi = names.find(';', start);
    std::string n = Trim(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (!n.empty()) values.push_back(ParamByName(n)->Value());
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (values.size() == 1) return values[0];
  return Variant(values);
}

namespace {

// Bytes from 0x80 up count as name characters, which lets accented letters appear in names. The
// unsigned cast is needed because char may be signed.
bool NameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || u >= 0x80;
}

}  // namespace

// Names are collected once per '?', repeats included, so order maps each placeholder to its
// parameter. "a = :X or b = :x" becomes "a = ? or b = ?" with order X, x, but creates the single
// parameter X.
std::string TParams::ParseSQL(const std::string& sql, bool doCreate, std::vector<std::string>* order) {
  std::string out;
  std::vector<std::string> names;
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    char c = sql[i];
    // quoted text and comments pass unchanged
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n && sql[j] != close) ++j;
      // Steps past the closing quote; an unterminated one runs to the end of the text. A doubled
      // quote, as in 'it''s', simply reads as two adjacent literals.
      if (j < n) ++j;
      out.append(sql, i, j - i);
      i = j;
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t j = i;
      while (j < n && sql[j] != '\n' && sql[j] != '\r') ++j;
      out.append(sql, i, j - i);
      i = j;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == std::string::npos ? n : j + 2;
      out.append(sql, i, j - i);
      i = j;
      continue;
    }
    if (c == ':') {
      // A doubled colon is the escape for one literal colon and starts no parameter.
      if (i + 1 < n && sql[i + 1] == ':') {
        out += ':';
        i += 2;
        continue;
      }
      // A quoted name may hold characters NameChar refuses, such as spaces; the quotes are dropped
      // from the name.
      if (i + 1 < n && sql[i + 1] == '"') {
        size_t j = sql.find('"', i + 2);
        if (j != std::string::npos && j > i + 2) {
          names.push_back(sql.substr(i + 2, j - i - 2));
          out += '?';
          i = j + 1;
          continue;
        }
      }
      size_t j = i + 1;
      while (j < n && NameChar(sql[j])) ++j;
      // A colon with no name after it, as in ":=", falls through and is copied as ordinary text.
      if (j > i + 1) {
        names.push_back(sql.substr(i + 1, j - i - 1));
        out += '?';
        i = j;
        continue;
      }
    }
    out += c;
    ++i;
  }
  if (doCreate) {
    // Existing parameters go with their values; nothing is carried over to new ones of the same
    // name.
    items_.clear();
    for (const std::string& name : names)
      if (!FindParam(name)) CreateParam(ftUnknown, name, ptInput);
  }
  if (order) *order = names;
  return out;
}

}  // namespace vcl
