// Fields of a dataset and the field definitions they are made from.
//
// A field reads and writes its value through its dataset (GetFieldData / SetFieldData) in
// the native format of its type: String = zero-terminated bytes (Size + 1); Smallint,
// Word, Boolean = 16 bits; Integer, AutoInc = 32 bits; Date, Time = 32 bits (see
// DBCommon.h); Float, Currency, DateTime = double; Largeint = 64 bits; BCD = TBcd;
// Bytes = Size bytes; VarBytes = 16-bit length + Size bytes. BLOB fields go through the
// dataset's blob streams. Reading with a null buffer only asks whether the value is there.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon.h"
#include "Streams.h"

namespace vcl {

class TDataSet;
class TField;
class TFieldDefs;

using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const std::string& text)>;

class TField : public TComponent {
  VCL_CLASS_PROPS(TField, TComponent)
 public:
  explicit TField(TComponent* owner = nullptr);
  ~TField() override;
  static void DeclareProperties(TClassInfo& info);

  // ---- identity and structure ----
  TDataSet* DataSet() const { return dataSet_; }
  // Moves the field into dataset's field list (the dataset must be closed).
  void SetDataSet(TDataSet* dataSet);
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool Lookup() const { return fieldKind_ == fkLookup; }
  int FieldNo() const { return fieldNo_; }  // 1-based position in the field definitions; 0 for calculated
  int Index() const;                         // position in the dataset's field list
  // A change of position reaches the controls of the open dataset as a change of its layout.
  void SetIndex(int index);
  // A form stream's field goes under its dataset (raises for any other parent).
  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() const override;
  int Size() const { return size_; }
  virtual void SetSize(int size);
  // Bytes of the native value (see above); 0 for BLOB fields.
  virtual int DataSize() const;
  int Offset() const { return offset_; }  // calculated fields: offset in the calculated area
  virtual bool IsBlob() const { return false; }

  // ---- presentation ----
  // A change of DisplayLabel, DisplayWidth, Visible or Alignment reaches the controls of the
  // open dataset as a change of its layout (the grids lay their columns out again).
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& s);
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int w);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& m) { editMask_ = m; }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& o) { origin_ = o; }
  const std::string& DefaultExpression() const { return defaultExpression_; }
  void SetDefaultExpression(const std::string& e) { defaultExpression_ = e; }
  unsigned ProviderFlags() const { return providerFlags_; }
  void SetProviderFlags(unsigned f) { providerFlags_ = f; }

  // ---- rules ----
  bool ReadOnly() const { return readOnly_; }
  // String data passes the dataset's Translate between the engine's and the ANSI character set.
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool v) { transliterate_ = v; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  // Characters accepted when typing into the field.
  virtual bool IsValidChar(char c) const;
  bool CanModify() const;

  // ---- lookup ----
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* ds);
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& s) { keyFields_ = s; }
  const std::string& LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const std::string& s) { lookupKeyFields_ = s; }
  const std::string& LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const std::string& s) { lookupResultField_ = s; }

  // ---- value ----
  // Native access through the dataset; buffer may be null to ask for presence only.
  bool GetData(void* buffer) const;
  // Validates (OnValidate) and stores; null buffer makes the field null.
  void SetData(const void* buffer);
  bool IsNull() const;
  virtual void Clear() { SetData(nullptr); }

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int AsInteger() const;
  virtual void SetAsInteger(int value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual double AsCurrency() const { return AsFloat(); }
  virtual void SetAsCurrency(double value) { SetAsFloat(value); }
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null when the field is null.
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  // Old, current and new values as the dataset keeps them (cached and edited records).
  Variant OldValue() const;
  Variant CurValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);

  // Text shown (DisplayText) and edited (Text); OnGetText / OnSetText take over.
  std::string Text() const { return GetTextWithEvent(false); }
  void SetText(const std::string& text);
  std::string DisplayText() const { return GetTextWithEvent(true); }

  void FocusControl();
  // Raises EDatabaseError "Campo '%s' deve ter um valor" when required and null.
  void CheckRequired() const;

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Whether the field's OnValidate is running (reads then see the value being written).
  bool Validating() const { return validating_ != nullptr || validatingNull_; }

  // Called by the dataset.
  void Change();
  void Bind(bool binding);
  void SetFieldNo(int n) { fieldNo_ = n; }
  void SetOffset(int offset) { offset_ = offset; }
  void SetDataTypeInternal(TFieldType t) { dataType_ = t; }

 protected:
  void SetDataType(TFieldType t) { dataType_ = t; }
  virtual std::string GetText(bool displayText) const;
  // Raises the "cannot access as" error.
  [[noreturn]] void AccessError(const char* typeName) const;
  // Raises the range error for value outside [min, max].
  [[noreturn]] void RangeError(double value, double min, double max) const;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::string GetTextWithEvent(bool displayText) const;
  // Tells the controls of the open dataset that a property they lay themselves out by changed.
  void LayoutAffected();
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int fieldNo_ = 0;
  int size_ = 0;
  int offset_ = 0;
  std::string displayLabel_;
  int displayWidth_ = 0;
  bool visible_ = true;
  bool readOnly_ = false;
  bool transliterate_ = true;
  bool required_ = false;
  TAlignment alignment_ = taLeftJustify;
  std::string editMask_, origin_, defaultExpression_;
  unsigned providerFlags_ = pfInUpdate | pfInWhere;
  TDataSet* lookupDataSet_ = nullptr;
  std::string keyFields_, lookupKeyFields_, lookupResultField_;
  // While OnValidate runs, reads see the value being written.
  const void* validating_ = nullptr;
  bool validatingNull_ = false;
  // The position a form stream gave, taken by the dataset once the form is read.
  int streamedIndex_ = -1;
};

class TStringField : public TField {
  VCL_CLASS_PROPS(TStringField, TField)
 public:
  explicit TStringField(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  int DataSize() const override { return Size() + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsString(IntToStr(value)); }
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override { SetAsString(FloatToStr(value)); }
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override { SetAsString(value ? "T" : "F"); }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override { SetAsString(DateTimeToStr(value)); }
  Variant AsVariant() const override;
  bool FixedChar() const { return fixedChar_; }
  void SetFixedChar(bool v) { fixedChar_ = v; }

 private:
  bool fixedChar_ = false;
};

class TNumericField : public TField {
  VCL_CLASS_PROPS(TNumericField, TField)
 public:
  explicit TNumericField(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& f) { displayFormat_ = f; }
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(const std::string& f) { editFormat_ = f; }
  // The format of the shown text (DisplayFormat) or of the edited text (EditFormat when set).
  const std::string& FormatFor(bool displayText) const {
    return (displayText || editFormat_.empty()) ? displayFormat_ : editFormat_;
  }
  bool IsValidChar(char c) const override;

 private:
  std::string displayFormat_, editFormat_;
};

// Integer-valued fields (Smallint, Word, Integer, AutoInc).
class TIntegerField : public TNumericField {
  VCL_CLASS_PROPS(TIntegerField, TNumericField)
 public:
  explicit TIntegerField(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  int DataSize() const override;
  int AsInteger() const override;
  void SetAsInteger(int value) override;
  int64_t AsLargeInt() const override { return AsInteger(); }
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return AsInteger(); }
  void SetAsFloat(double value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  bool AsBoolean() const override { return AsInteger() != 0; }
  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  void SetMinValue(int v) { minValue_ = v; }
  void SetMaxValue(int v) { maxValue_ = v; }

 protected:
  std::string GetText(bool displayText) const override;
  void CheckRange(int64_t value) const;
  int minValue_ = 0, maxValue_ = 0;  // both 0: no limits beyond the type's
  int64_t typeMin_, typeMax_;
};

class TSmallintField : public TIntegerField {
  VCL_CLASS(TSmallintField, TIntegerField)
 public:
  explicit TSmallintField(TComponent* owner = nullptr);
};

class TWordField : public TIntegerField {
  VCL_CLASS(TWordField, TIntegerField)
 public:
  explicit TWordField(TComponent* owner = nullptr);
};

class TAutoIncField : public TIntegerField {
  VCL_CLASS(TAutoIncField, TIntegerField)
 public:
  explicit TAutoIncField(TComponent* owner = nullptr);
};

class TLargeintField : public TNumericField {
  VCL_CLASS(TLargeintField, TNumericField)
 public:
  explicit TLargeintField(TComponent* owner = nullptr);
  int DataSize() const override { return 8; }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsLargeInt(value); }
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;

 protected:
  std::string GetText(bool displayText) const override;
};

class TFloatField : public TNumericField {
  VCL_CLASS_PROPS(TFloatField, TNumericField)
 public:
  explicit TFloatField(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  int DataSize() const override { return 8; }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  bool Currency() const { return currency_; }
  void SetCurrency(bool v) { currency_ = v; }
  int Precision() const { return precision_; }
  void SetPrecision(int p) { precision_ = p; }
  double MinValue() const { return minValue_; }
  double MaxValue() const { return maxValue_; }
  void SetMinValue(double v) { minValue_ = v; }
  void SetMaxValue(double v) { maxValue_ = v; }

 protected:
  std::string GetText(bool displayText) const override;
  bool currency_ = false;
  int precision_ = 15;
  double minValue_ = 0, maxValue_ = 0;
};

class TCurrencyField : public TFloatField {
  VCL_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* owner = nullptr);
};

// Packed decimal; Size is the number of decimals.
class TBCDField : public TNumericField {
  VCL_CLASS_PROPS(TBCDField, TNumericField)
 public:
  explicit TBCDField(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  int DataSize() const override { return static_cast<int>(sizeof(TBcd)); }
  double AsCurrency() const override;
  void SetAsCurrency(double value) override;
  double AsFloat() const override { return AsCurrency(); }
  void SetAsFloat(double value) override { SetAsCurrency(value); }
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsCurrency(value); }
  int64_t AsLargeInt() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  int Precision() const { return precision_; }
  void SetPrecision(int p) { precision_ = p; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool v) { currency_ = v; }

 protected:
  std::string GetText(bool displayText) const override;
  int precision_ = 0;
  bool currency_ = false;
};

class TBooleanField : public TField {
  VCL_CLASS_PROPS(TBooleanField, TField)
 public:
  explicit TBooleanField(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  int DataSize() const override { return 2; }
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int value) override { SetAsBoolean(value != 0); }
  std::string AsString() const override;
  // Accepts the display values (prefixes, without case), "True"/"False", "S"/"N", "1"/"0".
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  // "True;False" style pair used for text.
  const std::string& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const std::string& v);

 protected:
  std::string GetText(bool displayText) const override;

 private:
  std::string displayValues_;
  std::string trueText_ = "True", falseText_ = "False";
};

class TDateTimeField : public TField {
  VCL_CLASS_PROPS(TDateTimeField, TField)
 public:
  explicit TDateTimeField(TComponent* owner = nullptr);
  static void DeclareProperties(TClassInfo& info);
  int DataSize() const override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& f) { displayFormat_ = f; }

 protected:
  std::string GetText(bool displayText) const override;
  std::string displayFormat_;
};

class TDateField : public TDateTimeField {
  VCL_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* owner = nullptr);
};

class TTimeField : public TDateTimeField {
  VCL_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* owner = nullptr);
};

// Fixed and variable byte strings; the value reads as the raw bytes.
class TBinaryField : public TField {
  VCL_CLASS(TBinaryField, TField)
 public:
  explicit TBinaryField(TComponent* owner = nullptr);
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
};

class TBytesField : public TBinaryField {
  VCL_CLASS(TBytesField, TBinaryField)
 public:
  explicit TBytesField(TComponent* owner = nullptr);
  int DataSize() const override { return Size(); }
};

class TVarBytesField : public TBinaryField {
  VCL_CLASS(TVarBytesField, TBinaryField)
 public:
  explicit TVarBytesField(TComponent* owner = nullptr);
  int DataSize() const override { return Size() + 2; }
};

class TBlobField : public TField {
  VCL_CLASS_PROPS(TBlobField, TField)
 public:
  // Publishes BlobType (ftBlob, ftMemo, ftGraphic, ftFmtMemo, ... by name in a form).
  static void DeclareProperties(TClassInfo& info);
  explicit TBlobField(TComponent* owner = nullptr);
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  // The field's type: ftBlob, ftMemo and ftGraphic for the three classes unless set.
  TFieldType BlobType() const { return DataType(); }
  // Takes a BLOB type only (IsBlobType), while the field's dataset is closed; anything
  // else raises EDatabaseError and keeps the type.
  void SetBlobType(TFieldType t);
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  void Clear() override { SetAsString(std::string()); }
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  int BlobSize() const;
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }

 protected:
  std::string GetText(bool displayText) const override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
  VCL_CLASS(TMemoField, TBlobField)
 public:
  explicit TMemoField(TComponent* owner = nullptr);

 protected:
  std::string GetText(bool displayText) const override;
};

class TGraphicField : public TBlobField {
  VCL_CLASS(TGraphicField, TBlobField)
 public:
  explicit TGraphicField(TComponent* owner = nullptr);
};

// A field that holds any variant; its native buffer is a Variant object (DataSize bytes),
// never copied as raw bytes.
class TVariantField : public TField {
  VCL_CLASS(TVariantField, TField)
 public:
  explicit TVariantField(TComponent* owner = nullptr);
  int DataSize() const override { return static_cast<int>(sizeof(Variant)); }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override { return AsVariant().IsNull() ? std::string() : AsVariant().AsString(); }
  void SetAsString(const std::string& value) override { SetAsVariant(Variant(value)); }
  int AsInteger() const override { return AsVariant().AsInteger(); }
  void SetAsInteger(int value) override { SetAsVariant(Variant(value)); }
  int64_t AsLargeInt() const override { return AsVariant().AsInt64(); }
  void SetAsLargeInt(int64_t value) override { SetAsVariant(Variant(value)); }
  double AsFloat() const override { return AsVariant().AsDouble(); }
  void SetAsFloat(double value) override { SetAsVariant(Variant(value)); }
  bool AsBoolean() const override { return AsVariant().AsBoolean(); }
  void SetAsBoolean(bool value) override { SetAsVariant(Variant(value)); }
  TDateTime AsDateTime() const override { return AsVariant().AsDateTime(); }
};

// The class made for a field type when a dataset builds its default fields (null: none).
using TFieldFactory = std::function<TField*(TComponent* owner)>;
TFieldFactory DefaultFieldFactory(TFieldType type);

// ----- field list of a dataset -----

class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  int Count() const { return static_cast<int>(list_.size()); }
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  TField* FindField(const std::string& name) const;
  TField* FieldByName(const std::string& name) const;
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* field) const;
  void Add(TField* field);
  void Remove(TField* field);
  void Clear();
  void SetFieldIndex(TField* field, int index);
  // Raises the duplicate-name error for a name already in the list.
  void CheckFieldName(const std::string& name) const;
  std::vector<std::string> FieldNames() const;
  const std::vector<TField*>& List() const { return list_; }
  TDataSet* DataSet() const { return dataSet_; }
  // Changes whenever the list changes (never to a value any list had before): the same
  // revision lists the same fields in the same order.
  uint64_t Revision() const { return revision_; }

 private:
  void Changed();
  TDataSet* dataSet_;
  std::vector<TField*> list_;
  uint64_t revision_ = 0;
};

// ----- field definitions -----

enum TFieldAttribute : unsigned { faHiddenCol = 1, faReadonly = 2, faRequired = 4, faLink = 8, faUnNamed = 16, faFixed = 32 };

class TFieldDef : public TPersistent {
  VCL_CLASS(TFieldDef, TPersistent)
 public:
  TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType type, int size, bool required, int fieldNo);
  ~TFieldDef() override;
  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType t) { dataType_ = t; }
  int Size() const { return size_; }
  void SetSize(int s) { size_ = s; }
  int Precision() const { return precision_; }
  void SetPrecision(int p) { precision_ = p; }
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool v);
  unsigned Attributes() const { return attributes_; }
  void SetAttributes(unsigned a) { attributes_ = a; }
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int n) { fieldNo_ = n; }
  int Index() const;
  bool InternalCalcField() const { return internalCalc_; }
  void SetInternalCalcField(bool v) { internalCalc_ = v; }
  // Nested definitions (object fields); rarely used.
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const;
  TFieldDefs* Collection() const { return owner_; }
  // Creates the field of the definition's type in dataset (owner: the given component).
  TField* CreateField(TComponent* owner);
  void Assign(const TPersistent* source) override;

 private:
  TFieldDefs* owner_;
  std::string name_;
  TFieldType dataType_;
  int size_;
  int precision_ = 0;
  unsigned attributes_ = 0;
  int fieldNo_;
  bool internalCalc_ = false;
  std::unique_ptr<TFieldDefs> childDefs_;
};

class TFieldDefs : public TPersistent {
  VCL_CLASS(TFieldDefs, TPersistent)
 public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}
  ~TFieldDefs() override;
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef* Items(int index) const;
  TFieldDef* operator[](int index) const { return Items(index); }
  TFieldDef* AddFieldDef();
  TFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void Delete(int index);
  void Clear();
  int IndexOf(const std::string& name) const;
  TFieldDef* Find(const std::string& name) const;  // raises "Campo '%s' não encontrado"
  // Asks the dataset for its definitions when they are not up to date.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }
  TDataSet* DataSet() const { return dataSet_; }
  void Assign(const TPersistent* source) override;
  std::vector<std::string> Names() const;

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
};

}  // namespace vcl
