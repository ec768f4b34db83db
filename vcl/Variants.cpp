/*
 * Converts, compares and indexes variants by switching on type_, which decides whether the value
 * is read from u_, s_ or array_. Integer types go through IntValue, because they are split between
 * two members of the union. AsInteger and AsCurrency narrow what AsInt64 and AsDouble return, and
 * failures leave through CastError or OverflowError with both type names in the text. operator==
 * settles null and arrays itself and leaves the rest to Compare, which brings mixed operands to a
 * common type with the same conversions. Null converts to no value type, so callers that may hold
 * it test VarIsClear or use VarToStr.
 */
#include "Variants.h"

#include <cmath>
#include <climits>

namespace vcl {

namespace msg {
const char* const kVarTypeCast = "N\xE3o foi poss\xEDvel converter variante do tipo (%s) para o tipo (%s)";
const char* const kVarOverflow = "Estouro ao converter variante do tipo (%s) para o tipo (%s)";
const char* const kVarBadIndex = "\xCDndice de array de variante fora dos limites";
}  // namespace msg

const Variant Null = Variant::Null();
const Variant Unassigned;

namespace {

// Being noreturn, this may close a branch of a non-void function with no return after it.
[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(Fmt(msg::kVarTypeCast, VarTypeAsText(from).c_str(), VarTypeAsText(to).c_str()));
}

[[noreturn]] void OverflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError(Fmt(msg::kVarOverflow, VarTypeAsText(from).c_str(), VarTypeAsText(to).c_str()));
}

// Boolean is left out: its value sits in u_.b, which IntValue does not read.
bool IsIntType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}


// Rounds half to even, as the library's Round does.
double BankersRound(double v) { return std::nearbyint(v); }

}  // namespace

Currency Currency::FromDouble(double v) {
  Currency c;
  // llround takes halves away from zero, unlike BankersRound: 1.23456 gives 12345.6 and is kept as
  // 12346. The range is not tested here; AsCurrency does so before it calls.
  c.scaled = static_cast<int64_t>(std::llround(v * 10000.0));
  return c;
}

// Copies items into a block that later copies of this variant share until the writable operator[]
// splits it.
Variant::Variant(const std::vector<Variant>& items)
    : type_(varArray), array_(std::make_shared<std::vector<Variant>>(items)) {}

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromDate(TDateTime dt) {
  Variant v;
  v.type_ = varDate;
  v.u_.d = dt;
  return v;
}

Variant Variant::FromVarType(TVarType type) {
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varString: return Variant(std::string());
    case varBoolean: return Variant(false);
    case varDouble: return Variant(0.0);
    case varSingle: return Variant(0.0f);
    case varCurrency: return Variant(Currency());
    case varDate: return FromDate(0);
    case varInt64: return Variant(static_cast<int64_t>(0));
    default: {
      Variant v(0);
      v.type_ = type;
      // The smaller integer types are read from u_.i, which Variant(0) has set; LongWord is read
      // from u_.i64.
      if (type == varLongWord) v.u_.i64 = 0;
      return v;
    }
  }
}

bool Variant::IsNumeric() const { return IsIntType(type_) || type_ == varSingle || type_ == varDouble || type_ == varCurrency; }

bool Variant::IsOrdinal() const { return IsIntType(type_) || type_ == varBoolean; }

namespace {
int64_t IntValue(TVarType t, int32_t i, int64_t i64) {
  // LongWord needs the wide member because its values go up to 4294967295.
  return (t == varLongWord || t == varInt64) ? i64 : i;
}
}  // namespace

int64_t Variant::AsInt64() const {
  if (IsIntType(type_)) return IntValue(type_, u_.i, u_.i64);
  switch (type_) {
    case varEmpty: return 0;
    case varBoolean: return u_.b ? -1 : 0;
    case varSingle: case varDouble: case varDate: {
      // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
      double r = BankersRound(u_.d);
      // The upper bound is exclusive because 2^63 itself does not fit in int64_t. Writing the test
      // negated makes NaN overflow too, as comparisons with it are false.
      if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) OverflowError(type_, varInt64);
      return static_cast<int64_t>(r);
    }
    case varCurrency: return static_cast<int64_t>(BankersRound(u_.i64 / 10000.0));
    case varString: {
      int64_t v;
      // Whole-number text is tried first to keep all its digits: 9007199254740993 would lose its
      // last one as a double.
      if (TryStrToInt64(s_, v)) return v;
      double d;
      if (TryStrToFloat(s_, d)) {
        double r = BankersRound(d);
        if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) return static_cast<int64_t>(r);
        OverflowError(varString, varInt64);
      }
      CastError(varString, varInt64);
    }
    default: CastError(type_, varInt64);
  }
}

int Variant::AsInteger() const {
  int64_t v;
  try {
    // The catches raise the error again with Integer as the target; AsInt64 would have named Int64
    // in the text.
    v = AsInt64();
  } catch (const EVariantOverflowError&) {
    OverflowError(type_, varInteger);
  } catch (const EVariantTypeCastError&) {
    CastError(type_, varInteger);
  }
  // 3000000000 passes AsInt64 and is stopped here.
  if (v < INT32_MIN || v > INT32_MAX) OverflowError(type_, varInteger);
  return static_cast<int>(v);
}

double Variant::AsDouble() const {
  if (IsIntType(type_)) return static_cast<double>(IntValue(type_, u_.i, u_.i64));
  switch (type_) {
    case varEmpty: return 0;
    case varBoolean: return u_.b ? -1 : 0;
    case varSingle: case varDouble: case varDate: return u_.d;
    case varCurrency: return u_.i64 / 10000.0;
    case varString: {
      double d;
      if (TryStrToFloat(s_, d)) return d;
      CastError(varString, varDouble);
    }
    default: CastError(type_, varDouble);
  }
}

Currency Variant::AsCurrency() const {
  // Copying the scaled integer keeps the value exact; by way of a double, large amounts could lose
  // decimals.
  if (type_ == varCurrency) return Currency::FromScaled(u_.i64);
  double d;
  try {
    d = AsDouble();
  } catch (const EVariantTypeCastError&) {
    CastError(type_, varCurrency);
  }
  // INT64_MAX / 10000 is about 922337203685477.58, so below this limit the scaling in FromDouble
  // stays in range.
  if (std::fabs(d) >= 922337203685477.0) OverflowError(type_, varCurrency);
  return Currency::FromDouble(d);
}

bool Variant::AsBoolean() const {
  if (IsIntType(type_)) return IntValue(type_, u_.i, u_.i64) != 0;
  switch (type_) {
    case varEmpty: return false;
    case varBoolean: return u_.b;
    // No rounding here: 0.3 is true although AsInteger makes it 0.
    case varSingle: case varDouble: case varDate: return u_.d != 0;
    case varCurrency: return u_.i64 != 0;
    case varString: {
      bool b;
      if (TryStrToBool(s_, b)) return b;
      CastError(varString, varBoolean);
    }
    default: CastError(type_, varBoolean);
  }
}

std::string Variant::AsString() const {
  if (IsIntType(type_)) return IntToStr(IntValue(type_, u_.i, u_.i64));
  switch (type_) {
    case varEmpty: return std::string();
    case varString: return s_;
    case varBoolean: return u_.b ? "True" : "False";
    case varSingle: case varDouble: return FloatToStr(u_.d);
    case varCurrency: return FloatToStr(u_.i64 / 10000.0);
    case varDate: return DateTimeToStr(u_.d);
    default: CastError(type_, varString);
  }
}

TDateTime Variant::AsDateTime() const {
  if (IsIntType(type_)) return static_cast<double>(IntValue(type_, u_.i, u_.i64));
  switch (type_) {
    case varEmpty: return 0;
    case varSingle: case varDouble: case varDate: return u_.d;
    case varCurrency: return u_.i64 / 10000.0;
    case varString: {
      TDateTime dt;
      if (TryStrToDateTime(s_, dt)) return dt;
      CastError(varString, varDate);
    }
    // Boolean lands here as well, though AsDouble accepts it.
    default: CastError(type_, varDate);
  }
}

const std::vector<Variant>& Variant::Items() const {
  // Static, so the reference returned for a variant without an array stays valid.
  static const std::vector<Variant> none;
  return array_ ? *array_ : none;
}

const Variant& Variant::operator[](int index) const {
  // A missing array_ covers variants of other types, so indexing them raises the index error too.
  if (!array_ || index < 0 || index >= static_cast<int>(array_->size())) throw EVariantError(msg::kVarBadIndex);
  return (*array_)[index];
}

Variant& Variant::operator[](int index) {
  if (!array_ || index < 0 || index >= static_cast<int>(array_->size())) throw EVariantError(msg::kVarBadIndex);
  // Copies of a variant share one block, so it is split before a writable reference goes out:
  // after b = a, b[0] = 5 leaves a alone. Do not keep such a reference across a copy, as the new
  // copy shares the block it points into.
  if (array_.use_count() > 1) array_ = std::make_shared<std::vector<Variant>>(*array_);
  return (*array_)[index];
}

bool Variant::operator==(const Variant& o) const {
  if (type_ == varNull || o.type_ == varNull) return type_ == o.type_;
  // Arrays are compared here, element by element, because Compare returns 0 for any two arrays.
  if (type_ == varArray || o.type_ == varArray) {
    if (type_ != o.type_ || array_->size() != o.array_->size()) return false;
    for (size_t i = 0; i < array_->size(); ++i)
      if ((*array_)[i] != (*o.array_)[i]) return false;
    return true;
  }
  return Compare(o) == 0;
}

int Variant::Compare(const Variant& o) const {
  // Only the sign of the result counts: null against 5 gives 0 - 2 = -2, null against empty gives
  // -1.
  auto rank = [](TVarType t) { return t == varNull ? 0 : (t == varEmpty ? 1 : 2); };
  if (type_ == varNull || o.type_ == varNull) return rank(type_) - rank(o.type_);
  if (type_ == varEmpty && o.type_ == varEmpty) return 0;
  if (type_ == varString && o.type_ == varString) {
    int c = s_.compare(o.s_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (type_ == varEmpty || o.type_ == varEmpty) {
    const Variant& other = type_ == varEmpty ? o : *this;
    int sign = type_ == varEmpty ? -1 : 1;
    if (other.type_ == varString) return other.s_.empty() ? 0 : sign;
    // Empty stands for zero: against 5 it gives -1, against -3 it gives 1. An array has no number
    // and counts as 1, so it sorts after empty.
    double d = other.IsNumeric() || other.type_ == varBoolean || other.type_ == varDate ? other.AsDouble() : 1;
    return d == 0 ? 0 : (d > 0 ? sign : -sign);
  }
  if (type_ == varArray || o.type_ == varArray) return type_ == o.type_ ? 0 : (type_ == varArray ? 1 : -1);
  if (type_ == varString || o.type_ == varString) {
    // a string against a number or date compares as that type when it converts
    const Variant& str = type_ == varString ? *this : o;
    // Below, c is worked out as string against other and negated when the string was on the right:
    // 5 against "7" gives c = 1 and returns -1.
    const Variant& other = type_ == varString ? o : *this;
    double sv;
    bool ok;
    if (other.type_ == varDate) {
      TDateTime dt;
      ok = TryStrToDateTime(str.s_, dt);
      sv = dt;
    } else if (other.type_ == varBoolean) {
      bool b = false;
      ok = TryStrToBool(str.s_, b);
      // Matches AsDouble, where True is -1.
      sv = b ? -1 : 0;
    } else {
      ok = TryStrToFloat(str.s_, sv);
    }
    if (!ok) {
      // Text that does not convert is compared with the other value's own text: "abc" against 5
      // compares "abc" with "5" and gives 1.
      int c = str.s_.compare(other.AsString());
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
      return type_ == varString ? c : -c;
    }
    double ov = other.AsDouble();
    int c = sv < ov ? -1 : (sv > ov ? 1 : 0);
    return type_ == varString ? c : -c;
  }
  // Kept in 64 bits because a double cannot tell 9007199254740993 from 9007199254740992.
  if (IsIntType(type_) && IsIntType(o.type_)) {
    int64_t a = AsInt64(), b = o.AsInt64();
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  // Boolean goes this way too, so True (-1) sorts before False (0).
  double a = AsDouble(), b = o.AsDouble();
  return a < b ? -1 : (a > b ? 1 : 0);
}

Variant VarArrayOf(std::initializer_list<Variant> items) { return Variant(std::vector<Variant>(items)); }

bool VarIsClear(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

// Null has to be caught first, as AsString raises a cast error for it.
std::string VarToStr(const Variant& v) { return VarIsClear(v) ? std::string() : v.AsString(); }

// A string of no length is neither null nor empty, so it comes back as "" and not as def.
std::string VarToStrDef(const Variant& v, const std::string& def) { return VarIsClear(v) ? def : v.AsString(); }

std::string VarTypeAsText(TVarType type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varBoolean: return "Boolean";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    case varArray: return "Array";
    default: return "Unknown";
  }
}

Variant VarAsType(const Variant& v, TVarType type) {
  // ShortInt, Byte, LongWord and Array have no case below, so they succeed only here, when v
  // already has that type.
  if (v.VarType() == type) return v;
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: {
      int i = v.AsInteger();
      // AsInteger has already rounded the value and held it to 32 bits; 70000 gets through that
      // and overflows here.
      if (i < -32768 || i > 32767) throw EVariantOverflowError(Fmt(msg::kVarOverflow, VarTypeAsText(v.VarType()).c_str(), "Smallint"));
      return Variant(static_cast<int16_t>(i));
    }
    case varInteger: return Variant(v.AsInteger());
    case varWord: {
      int i = v.AsInteger();
      if (i < 0 || i > 65535) throw EVariantOverflowError(Fmt(msg::kVarOverflow, VarTypeAsText(v.VarType()).c_str(), "Word"));
      return Variant(static_cast<uint16_t>(i));
    }
    case varInt64: return Variant(v.AsInt64());
    // The float is widened again into u_.d, so 0.1 comes back as about 0.100000001.
    case varSingle: return Variant(static_cast<float>(v.AsDouble()));
    case varDouble: return Variant(v.AsDouble());
    case varCurrency: return Variant(v.AsCurrency());
    case varDate: return Variant::FromDate(v.AsDateTime());
    case varBoolean: return Variant(v.AsBoolean());
    case varString: return Variant(v.AsString());
    default: CastError(v.VarType(), type);
  }
}

}  // namespace vcl
