// The form-stream reader: builds a tree of components from a binary form stream ("TPF0"),
// the format tools/zelres.py writes from a form's text. Components are made by class name
// (classes register a factory), published properties are set by name (dotted names reach
// sub-objects), string lists, sets and references to other components of the form are
// read, and Loaded runs over the tree at the end.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Components.h"
#include "zelStreamValues.h"

namespace vcl {

// One value of a form stream.
struct TFormValue {
  enum Kind : uint8_t {
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6,
    vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13,
    vaCollection = 14, vaSingle = 15, vaInt64Tool = 16, vaWString = 18, vaInt64 = 19
  };
  Kind kind = vaNull;
  int64_t integer = 0;
  double real = 0;                 // extended numbers (dates and times among them)
  std::string text;                // texts (CP-1252), identifiers, binary data
  std::vector<std::string> names;  // set elements
  std::vector<TFormValue> items;   // list elements
};

// Decodes the values of a form stream with the reporter's shared value decoder; every
// read checks the remaining size and raises EReadError naming the offset on a cut or
// unknown value.
class TFormValueDecoder {
 public:
  TFormValueDecoder(const void* data, size_t size, size_t pos = 0) : r_(data, size, pos) {}
  size_t Offset() const { return r_.Offset(); }
  bool AtEnd() const { return r_.AtEnd(); }
  void Seek(size_t pos) { r_.Seek(pos); }
  // A name with its length byte; an empty one (a 0 byte) ends a list of names.
  std::string ReadName();
  uint8_t PeekByte();
  TFormValue ReadValue();
  // Raises EReadError naming the offset and, when one is set, the component being read.
  [[noreturn]] void Fail(const std::string& what) const;
  const std::string& Context() const { return context_; }
  void SetContext(const std::string& context) { context_ = context; }

 private:
  [[noreturn]] void RaiseError() const;
  zel::StreamValueReader r_;
  std::string context_;
};

// Ten-byte extended numbers of the stream, to and from double.
double ExtendedToDouble(const uint8_t bytes[10]);
void DoubleToExtended(double value, uint8_t bytes[10]);

// What a component's own reading procedures (DefineProperties) read its values with; each
// raises EReadError naming the offset when the stream holds something else.
class TReader {
 public:
  // properties reads a component's values up to the end of its list (the form reader's own
  // step, given to TComponent::ReadState).
  explicit TReader(TFormValueDecoder& decoder, std::function<void(TComponent&)> properties = nullptr)
      : d_(decoder), properties_(std::move(properties)) {}
  // The component's values, as the form reader reads them (what TComponent::ReadState does).
  void ReadProperties(TComponent& component) {
    if (properties_) properties_(component);
  }
  size_t Offset() const { return d_.Offset(); }
  TFormValue ReadValue() { return d_.ReadValue(); }
  int64_t ReadInt64();
  int ReadInteger();
  bool ReadBoolean();
  std::string ReadString();
  std::string ReadIdent();
  double ReadFloat();

 private:
  TFormValue Expect(bool (*accepts)(TFormValue::Kind), const char* what);
  TFormValueDecoder& d_;
  std::function<void(TComponent&)> properties_;
};

// Makes a component of a registered class for the reader.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterComponentClass(const std::string& className, TComponentFactory factory);
// The factory registered for the class name (without case); empty when none is.
TComponentFactory FindComponentFactory(const std::string& className);
template <class T>
void RegisterComponentClass() {
  RegisterComponentClass(T::StaticClass().ClassName(), [](TComponent* owner) { return Create<T>(owner); });
}

// Names of an enumeration or set property's elements in ordinal order, for the reader.
void RegisterEnumNames(const std::string& typeName, std::vector<std::string> names);
// Identifiers that stand for integer values of a type (colours, character sets), for the
// reader; added to those already registered for the type.
void RegisterIdentValues(const std::string& typeName, std::vector<std::pair<std::string, int>> values);
// The names registered for that type (empty when none are).
std::vector<std::string> RegisteredEnumNames(const std::string& typeName);
// The identifier registered for a value of that type (the library's cursor names are
// registered from the start); false when none names it.
bool RegisteredIdentName(const std::string& typeName, int value, std::string* name);

// Reads a form stream; the root component is made with Owner as its owner and owns every
// component below it. On a corrupt stream the half-built tree is freed and EReadError
// raised with the offset.
TComponent* ReadComponentStream(const std::string& bytes, TComponent* Owner);
// Reads a form stream into Root itself (the stream's root object must name Root's class);
// the components below are made owned by Root, and handler names are bound with Root's
// BindMethod. Raises EReadError as above; what was read stays with Root.
void ReadComponentStreamInto(const std::string& bytes, TComponent* Root);
// The same from the RCDATA resource of that name in the module; false when it is missing.
bool ReadComponentResource(HINSTANCE Instance, const std::string& ResName, TComponent* Root);

}  // namespace vcl
