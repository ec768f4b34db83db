/*
 * Finds a published property by name on an object's class record and reads or writes it through
 * the callbacks kept there. Searches start at the object's own class and climb to its ancestors.
 * The accessors take the record from Need, which raises EPropertyError when there is none, and
 * then test that the callback they are about to call is set.
 */
#include "TypInfo.h"

namespace vcl {

namespace {
const char* const kUnknownProperty = "Propriedade %s n\xE3o existe";
const char* const kReadOnlyProperty = "A propriedade %s \xE9 somente leitura";

// A null obj ends here as well, since GetPropInfo gives null for it; callers can therefore
// dereference obj after this call.
const TPropInfo& Need(const TObject* obj, const std::string& name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) throw EPropertyError(Fmt(kUnknownProperty, name.c_str()));
  return *p;
}
}  // namespace

void TClassInfo::AddProperty(std::shared_ptr<const TPropInfo> prop) { props_.push_back(std::move(prop)); }

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
  // The nearest class wins, so a property declared again in a descendant hides the ancestor's.
  for (const TClassInfo* c = this; c; c = c->ClassParent())
    for (const auto& p : c->props_)
      if (SameText(p->Name, name)) return p.get();
  return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::Properties() const {
  std::vector<const TClassInfo*> chain;
  // Inserting at the front puts the root class first. A name declared at two levels is listed
  // twice, unlike in FindProperty.
  for (const TClassInfo* c = this; c; c = c->ClassParent()) chain.insert(chain.begin(), c);
  std::vector<const TPropInfo*> all;
  for (const TClassInfo* c : chain)
    for (const auto& p : c->props_) all.push_back(p.get());
  return all;
}

const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name) {
  return obj ? obj->ClassType().FindProperty(name) : nullptr;
}

bool IsPublishedProp(const TObject* obj, const std::string& name) { return GetPropInfo(obj, name) != nullptr; }

bool IsStoredProp(const TObject* obj, const std::string& name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  return p && (!p->Stored || p->Stored(*obj));
}

Variant GetPropValue(const TObject* obj, const std::string& name) {
  const TPropInfo& p = Need(obj, name);
  if (!p.Get) throw EPropertyError(Fmt(kUnknownProperty, name.c_str()));
  return p.Get(*obj);
}

void SetPropValue(TObject* obj, const std::string& name, const Variant& value) {
  const TPropInfo& p = Need(obj, name);
  // Object properties carry WriteObject instead of Set, so they raise this error here too.
  if (!p.Set) throw EPropertyError(Fmt(kReadOnlyProperty, name.c_str()));
  p.Set(*obj, value);
}

TObject* GetObjectProp(const TObject* obj, const std::string& name) {
  const TPropInfo& p = Need(obj, name);
  if (!p.ReadObject) throw EPropertyError(Fmt(kUnknownProperty, name.c_str()));
  return p.ReadObject(*obj);
}

void SetObjectProp(TObject* obj, const std::string& name, TObject* value) {
  const TPropInfo& p = Need(obj, name);
  if (!p.WriteObject) throw EPropertyError(Fmt(kReadOnlyProperty, name.c_str()));
  p.WriteObject(*obj, value);
}

std::string GetStrProp(const TObject* obj, const std::string& name) { return GetPropValue(obj, name).AsString(); }

int GetOrdProp(const TObject* obj, const std::string& name) { return GetPropValue(obj, name).AsInteger(); }

}  // namespace vcl
