// The variant value of the library: empty, null, integers, floats, currency, Boolean,
// string, date/time and arrays of variants. Conversions follow the library's rules and
// raise EVariantTypeCastError / EVariantOverflowError with Portuguese texts that name the
// types ("Não foi possível converter variante do tipo (Null) para o tipo (Integer)").
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "SysUtils.h"

namespace vcl {

enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varBoolean = 0x000B,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varArray = 0x2000,
};

// Currency: a fixed-point number with four decimals (value * 10000 as a 64-bit integer).
struct Currency {
  int64_t scaled = 0;
  Currency() = default;
  static Currency FromDouble(double v);
  static Currency FromScaled(int64_t s) {
    Currency c;
    c.scaled = s;
    return c;
  }
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  bool operator==(const Currency& o) const { return scaled == o.scaled; }
};

class Variant {
 public:
  Variant() = default;  // empty (unassigned)
  Variant(int v) : type_(varInteger) { u_.i = v; }
  Variant(int16_t v) : type_(varSmallint) { u_.i = v; }
  Variant(uint16_t v) : type_(varWord) { u_.i = v; }
  Variant(unsigned v) : type_(varLongWord) { u_.i64 = v; }
  Variant(int64_t v) : type_(varInt64) { u_.i64 = v; }
  Variant(long v) : type_(varInteger) { u_.i = static_cast<int32_t>(v); }
  Variant(double v) : type_(varDouble) { u_.d = v; }
  Variant(float v) : type_(varSingle) { u_.d = v; }
  Variant(Currency v) : type_(varCurrency) { u_.i64 = v.scaled; }
  Variant(bool v) : type_(varBoolean) { u_.b = v; }
  Variant(const char* s) : type_(varString), s_(s ? s : "") {}
  Variant(std::string s) : type_(varString), s_(std::move(s)) {}
  Variant(const std::vector<Variant>& items);

  static Variant Null();
  static Variant Empty() { return Variant(); }
  static Variant FromDate(TDateTime dt);
  static Variant FromCurrency(double v) { return Variant(Currency::FromDouble(v)); }
  static Variant FromVarType(TVarType type);  // a zero value of that type

  TVarType VarType() const { return type_; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsArray() const { return type_ == varArray; }
  bool IsNumeric() const;   // integers, floats, currency (not Boolean)
  bool IsOrdinal() const;   // integer types and Boolean

  // Conversions; each raises the library's variant errors where the library does.
  int AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  std::string AsString() const;
  TDateTime AsDateTime() const;

  // Array access.
  int ArrayHighBound() const { return array_ ? static_cast<int>(array_->size()) - 1 : -1; }
  const Variant& operator[](int index) const;
  Variant& operator[](int index);
  const std::vector<Variant>& Items() const;

  // Comparison: null equals null only, empty equals empty and zero/"" loosely, numbers by
  // value, strings case-sensitively, mixed string/number by converting the string.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }
  // < 0, 0, > 0; null and empty sort first.
  int Compare(const Variant& other) const;

 private:
  TVarType type_ = varEmpty;
  union {
    int32_t i;
    int64_t i64;
    double d;
    bool b;
  } u_{};
  std::string s_;
  std::shared_ptr<std::vector<Variant>> array_;
};

extern const Variant Null;
extern const Variant Unassigned;

Variant VarArrayOf(std::initializer_list<Variant> items);
// Null or empty.
bool VarIsClear(const Variant& v);
// "" for null and empty, else AsString.
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, const std::string& def);
// Names of the types in messages: "Empty", "Null", "Integer", "Double", "String", ...
std::string VarTypeAsText(TVarType type);
// Converts to the type (raising the library's errors).
Variant VarAsType(const Variant& v, TVarType type);

namespace msg {
extern const char* const kVarTypeCast;  // "Não foi possível converter variante do tipo (%s) para o tipo (%s)"
extern const char* const kVarOverflow;  // "Estouro ao converter variante do tipo (%s) para o tipo (%s)"
extern const char* const kVarBadIndex;  // "Índice de array de variante fora dos limites"
}  // namespace msg

}  // namespace vcl
