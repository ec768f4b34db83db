// Parameters of SQL statements and stored procedures, and the ":name" parser.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "DBCommon.h"

namespace vcl {

class TField;
class TParams;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TPersistent {
  VCL_CLASS(TParam, TPersistent)
 public:
  explicit TParam(TParams* owner = nullptr, const std::string& name = std::string(), TParamType type = ptUnknown);

  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType t);
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType t) { paramType_ = t; }
  int Size() const { return size_; }
  void SetSize(int s) { size_ = s; }
  // Set once a value has been given (Clear keeps it).
  bool Bound() const { return bound_; }
  void SetBound(bool b) { bound_ = b; }

  bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
  void Clear();
  const Variant& Value() const { return value_; }
  // Takes the type from the value when the parameter has none.
  void SetValue(const Variant& v);

  std::string AsString() const { return VarToStr(value_); }
  void SetAsString(const std::string& v) { Put(Variant(v), ftString); }
  int AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
  void SetAsInteger(int v) { Put(Variant(v), ftInteger); }
  void SetAsSmallInt(int v) { Put(Variant(v), ftSmallint); }
  void SetAsWord(int v) { Put(Variant(v), ftWord); }
  int64_t AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
  void SetAsLargeInt(int64_t v) { Put(Variant(v), ftLargeint); }
  double AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
  void SetAsFloat(double v) { Put(Variant(v), ftFloat); }
  double AsCurrency() const { return AsFloat(); }
  void SetAsCurrency(double v) { Put(Variant::FromCurrency(v), ftCurrency); }
  void SetAsBCD(double v) { Put(Variant::FromCurrency(v), ftBCD); }
  bool AsBoolean() const { return !IsNull() && value_.AsBoolean(); }
  void SetAsBoolean(bool v) { Put(Variant(v), ftBoolean); }
  TDateTime AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }
  void SetAsDateTime(TDateTime v) { Put(Variant::FromDate(v), ftDateTime); }
  void SetAsDate(TDateTime v) { Put(Variant::FromDate(v), ftDate); }
  void SetAsTime(TDateTime v) { Put(Variant::FromDate(v), ftTime); }
  void SetAsMemo(const std::string& v) { Put(Variant(v), ftMemo); }
  void SetAsBlob(const std::string& v) { Put(Variant(v), ftBlob); }

  // Type and value of a field (null stays null).
  void AssignField(const TField* field);
  void AssignFieldValue(const TField* field, const Variant& value);
  void Assign(const TPersistent* source) override;
  TParams* Collection() const { return owner_; }

 private:
  void Put(const Variant& v, TFieldType type);
  TParams* owner_;
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_;
  int size_ = 0;
  bool bound_ = false;
  Variant value_ = Variant::Null();
};

class TParams : public TPersistent {
  VCL_CLASS(TParams, TPersistent)
 public:
  TParams() = default;
  TParams(const TParams& other) : TPersistent() { Assign(&other); }
  TParams& operator=(const TParams& other) {
    Assign(&other);
    return *this;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  TParam* Items(int index) const;
  TParam* operator[](int index) const { return Items(index); }
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType paramType);
  TParam* AddParam(std::unique_ptr<TParam> param);
  void RemoveParam(TParam* param);
  void Clear() { items_.clear(); }
  // Names without case.
  TParam* FindParam(const std::string& name) const;
  TParam* ParamByName(const std::string& name) const;  // raises "Parâmetro '%s' não encontrado"
  // Copies values (type, value, bound) of same-named parameters of source.
  void AssignValues(const TParams& source);
  bool IsEqual(const TParams& other) const;
  void Assign(const TPersistent* source) override;
  std::vector<std::string> Names() const;
  Variant ParamValues(const std::string& names) const;

  // Reads the ":name" references of sql: each becomes "?" in the result (in order, names
  // repeated as they occur in *order). Quoted text ('..', "..", `..`, [..]) and comments
  // (-- and /* */) are skipped; "::" stands for one ":"; a colon followed by something
  // other than a name character or a quote is left alone. ":"quoted name"" is a name.
  // With doCreate the parameters are made anew (one per distinct name, first order).
  std::string ParseSQL(const std::string& sql, bool doCreate, std::vector<std::string>* order = nullptr);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace vcl
