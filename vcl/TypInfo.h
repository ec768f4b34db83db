// Published properties by name: each class lists its own on its class record
// (VCL_CLASS_PROPS + DeclareProperties); readers look them up through the ancestors.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "SysUtils.h"
#include "System.h"
#include "Variants.h"

namespace vcl {

enum class TTypeKind { tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkVariant, tkInt64 };

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = TTypeKind::tkUnknown;
  std::string TypeName;  // e.g. "string", "Boolean", "TStrings", "TkxInvalidValueEvent"
  // Value properties.
  std::function<Variant(const TObject&)> Get;
  std::function<void(TObject&, const Variant&)> Set;  // empty: read-only
  // Object properties (tkClass).
  std::function<TObject*(const TObject&)> ReadObject;
  std::function<void(TObject&, TObject*)> WriteObject;  // empty: read-only
  // Any property: the address of the value inside the object (events are reached this
  // way: the caller checks TypeName and casts to the event's std::function type).
  std::function<void*(TObject&)> Address;
  // An event with a setter: run once a handler was written at Address (as a form stream's
  // is), so that the setter does with it what it does with any new handler.
  std::function<void(TObject&)> AfterBind;
  // Whether the value goes with the form when it is written (empty: always).
  std::function<bool(const TObject&)> Stored;
  bool ReadOnly() const { return !Set && !WriteObject; }
};

// A value property of class C (the declaring class) read with get and written with set.
template <class C, class G, class S>
std::shared_ptr<TPropInfo> ValueProperty(const char* name, TTypeKind kind, const char* typeName, G get, S set) {
  auto p = std::make_shared<TPropInfo>();
  p->Name = name;
  p->Kind = kind;
  p->TypeName = typeName;
  p->Get = [get](const TObject& o) { return Variant(get(dynamic_cast<const C&>(o))); };
  p->Set = [set](TObject& o, const Variant& v) { set(dynamic_cast<C&>(o), v); };
  return p;
}

// Adds a value property to a class record; C is the declaring class.
template <class C, class G, class S>
void PublishProperty(TClassInfo& info, const char* name, TTypeKind kind, const char* typeName, G get, S set) {
  info.AddProperty(ValueProperty<C>(name, kind, typeName, get, set));
}

// A value property that goes with the form only when stored says so.
template <class C, class G, class S>
void PublishProperty(TClassInfo& info, const char* name, TTypeKind kind, const char* typeName, G get, S set,
                     std::function<bool(const C&)> stored) {
  auto p = ValueProperty<C>(name, kind, typeName, get, set);
  p->Stored = [stored](const TObject& o) { return stored(dynamic_cast<const C&>(o)); };
  info.AddProperty(p);
}

// Read from form streams and never written into them: the stored test of such properties.
template <class C>
std::function<bool(const C&)> NotWritten() {
  return [](const C&) { return false; };
}

// A value property read from form streams and never written into them.
template <class C, class G, class S>
void PublishRead(TClassInfo& info, const char* name, TTypeKind kind, const char* typeName, G get, S set) {
  PublishProperty<C>(info, name, kind, typeName, get, set, NotWritten<C>());
}

template <class C, class G>
void PublishReadOnlyProperty(TClassInfo& info, const char* name, TTypeKind kind, const char* typeName, G get) {
  auto p = std::make_shared<TPropInfo>();
  p->Name = name;
  p->Kind = kind;
  p->TypeName = typeName;
  p->Get = [get](const TObject& o) { return Variant(get(dynamic_cast<const C&>(o))); };
  info.AddProperty(p);
}

// An object property (string lists, sub-objects, linked components); set may be nullptr, and
// stored, when given, says whether the value goes with the form.
template <class C, class G>
void PublishObjectProperty(TClassInfo& info, const char* name, const char* typeName, G get,
                           std::function<void(C&, TObject*)> set = nullptr,
                           std::function<bool(const C&)> stored = nullptr) {
  auto p = std::make_shared<TPropInfo>();
  p->Name = name;
  p->Kind = TTypeKind::tkClass;
  p->TypeName = typeName;
  p->ReadObject = [get](const TObject& o) -> TObject* { return get(dynamic_cast<const C&>(o)); };
  if (set) p->WriteObject = [set](TObject& o, TObject* v) { set(dynamic_cast<C&>(o), v); };
  if (stored) p->Stored = [stored](const TObject& o) { return stored(dynamic_cast<const C&>(o)); };
  info.AddProperty(p);
}

// An event (or any field reached by address): member is the pointer to the data member.
template <class C, class M>
void PublishEvent(TClassInfo& info, const char* name, const char* typeName, M C::*member) {
  auto p = std::make_shared<TPropInfo>();
  p->Name = name;
  p->Kind = TTypeKind::tkMethod;
  p->TypeName = typeName;
  p->Address = [member](TObject& o) -> void* { return &(dynamic_cast<C&>(o).*member); };
  info.AddProperty(p);
}

// An event with a setter: a handler written at the member's address is then handed to set.
template <class C, class M>
void PublishEvent(TClassInfo& info, const char* name, const char* typeName, M C::*member, void (C::*set)(M)) {
  auto p = std::make_shared<TPropInfo>();
  p->Name = name;
  p->Kind = TTypeKind::tkMethod;
  p->TypeName = typeName;
  p->Address = [member](TObject& o) -> void* { return &(dynamic_cast<C&>(o).*member); };
  p->AfterBind = [member, set](TObject& o) {
    C& c = dynamic_cast<C&>(o);
    M handler = c.*member;
    (c.*set)(std::move(handler));
  };
  info.AddProperty(p);
}

// Look-ups (names without case). Absent properties: GetPropInfo returns null; the value
// accessors raise EPropertyError ("Propriedade %s não existe").
const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name);
bool IsPublishedProp(const TObject* obj, const std::string& name);
// The property is published and its value goes with the form.
bool IsStoredProp(const TObject* obj, const std::string& name);
Variant GetPropValue(const TObject* obj, const std::string& name);
void SetPropValue(TObject* obj, const std::string& name, const Variant& value);
TObject* GetObjectProp(const TObject* obj, const std::string& name);
void SetObjectProp(TObject* obj, const std::string& name, TObject* value);
std::string GetStrProp(const TObject* obj, const std::string& name);
int GetOrdProp(const TObject* obj, const std::string& name);
// The event of that name as F, or null when absent or of another type name.
template <class F>
F* GetEventProp(TObject* obj, const std::string& name, const std::string& typeName) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p || !p->Address || !SameText(p->TypeName, typeName)) return nullptr;
  return static_cast<F*>(p->Address(*obj));
}

}  // namespace vcl
