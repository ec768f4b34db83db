// The form-stream writer: writes a tree of components as a binary form stream ("TPF0") in
// the encodings the form reader reads. Each component goes with its class name, its name,
// its stored published properties by name (sub-objects by dotted names, string lists as
// lists of texts, enumerations and sets by their registered names, other components of the
// form by name), the values it defines itself, and then the components it holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Components.h"

namespace vcl {

// Encodes the values of a form stream; what a component's own writing procedures
// (DefineProperties) write with. Integers take the smallest encoding that holds them.
class TWriter {
 public:
  void WriteInteger(int64_t value);
  void WriteBoolean(bool value);
  void WriteString(const std::string& value);
  void WriteIdent(const std::string& ident);
  void WriteFloat(double value);
  void WriteSet(const std::vector<std::string>& names);
  void WriteBinary(const std::string& bytes);
  void WriteNil();
  void WriteListBegin();
  void WriteListEnd();
  // A name with its length byte (an empty one ends a list of names); longer than 255
  // raises EWriteError.
  void WriteName(const std::string& name);
  void WriteBytes(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }

  size_t Size() const { return out_.size(); }
  const std::string& Bytes() const { return out_; }

 private:
  std::string out_;
};

// Writes root and every component it owns (controls under their parents) as a form
// stream. A value the stream cannot carry (an enumeration without registered names, a name
// of more than 255 characters) raises EWriteError naming the property.
std::string WriteComponentStream(TComponent* root);

}  // namespace vcl
