// What the family datasets share over their different bases: the four per-field lists, the
// mask check on post, and the local record filter driven by the class's OnFilter event with
// the hourglass and the Escape poll.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DBTables.h"
#include "FormReader.h"
#include "TypInfo.h"
#include "kxExtras.h"

namespace kx {

class TkxFamilyExtras;
class TkxTable;

// A family dataset: its shared extras, and the C++ accessors of the properties every family
// class publishes over them (the same state as the published names).
class IkxFamily {
 public:
  virtual ~IkxFamily() = default;
  virtual TkxFamilyExtras& Extras() = 0;

  vcl::TStrings& ControlType();
  vcl::TStrings& LookupFields();
  vcl::TStrings& LookupLinks();
  vcl::TStrings& PictureMasks();
  // The list setters assign the given lines into the dataset's own list.
  void SetControlType(const vcl::TStrings& v);
  void SetLookupFields(const vcl::TStrings& v);
  void SetLookupLinks(const vcl::TStrings& v);
  void SetPictureMasks(const vcl::TStrings& v);
  TkxInvalidValueEvent& OnInvalidValue();
  vcl::TDataSetNotifyEvent& OnFilterEscape();
  TkxOnFilterOptions OnFilterOptions() const;
  void SetOnFilterOptions(TkxOnFilterOptions v);
};

class TkxFamilyExtras {
 public:
  // warning: the text shown when the cursor refuses the record filter; honourOptions false
  // makes the callback ignore OnFilterOptions (no ofoEnabled test, hourglass or Escape poll).
  TkxFamilyExtras(vcl::TDBDataSet* owner, const char* warning, bool honourOptions);

  vcl::TStringList LookupFields, LookupLinks, ControlType, PictureMasks;
  bool ValidateWithMask = true;
  TkxInvalidValueEvent OnInvalidValue;
  vcl::TDataSetNotifyEvent OnFilterEscape;
  // Calls the class's OnFilter with Accept; empty when OnFilter is not assigned.
  std::function<void(bool& accept)> CallFilter;

  TkxOnFilterOptions Options() const { return options_; }
  void SetOptions(TkxOnFilterOptions value);
  // The OnFilter setter's step after the event is stored.
  void FilterChanged();
  void AfterOpen();
  void CheckMasks();
  void CalcFields();
  void RestoreFilterCursor();
  bool IsSequenced(bool inherited) const { return inherited && !CallFilter; }
  bde::FilterHandle Handle() const { return handle_; }
  bde::FilterHandle& HandleRef() { return handle_; }
  // The lookup tables opened to fill the lookup fields (Free them with the dataset: they are
  // components of the dataset).
  std::vector<TkxTable*> LookupTables;
  int EscapeCounter() const { return escapes_; }

  // The cursor closed and its filters went with it: no handle is left to drop.
  void CursorClosed() { handle_ = 0; }
  // The record-filter callback of the family (client data: the dataset).
  static int RecordFilter(uintptr_t clientData, const bde::Record* record, int32_t recordNumber);

 private:
  int Filter(const bde::Record& record);
  vcl::TDBDataSet* owner_;
  const char* warning_;
  bool honour_;
  TkxOnFilterOptions options_ = ofoEnabled | ofoShowHourGlass;
  bde::FilterHandle handle_ = 0;
  bool inCallback_ = false;
  bool hourglass_ = false;
  int escapes_ = 0;
  bool escapePending_ = false;
};

inline vcl::TStrings& IkxFamily::ControlType() { return Extras().ControlType; }
inline vcl::TStrings& IkxFamily::LookupFields() { return Extras().LookupFields; }
inline vcl::TStrings& IkxFamily::LookupLinks() { return Extras().LookupLinks; }
inline vcl::TStrings& IkxFamily::PictureMasks() { return Extras().PictureMasks; }
inline void IkxFamily::SetControlType(const vcl::TStrings& v) { Extras().ControlType.Assign(&v); }
inline void IkxFamily::SetLookupFields(const vcl::TStrings& v) { Extras().LookupFields.Assign(&v); }
inline void IkxFamily::SetLookupLinks(const vcl::TStrings& v) { Extras().LookupLinks.Assign(&v); }
inline void IkxFamily::SetPictureMasks(const vcl::TStrings& v) { Extras().PictureMasks.Assign(&v); }
inline TkxInvalidValueEvent& IkxFamily::OnInvalidValue() { return Extras().OnInvalidValue; }
inline vcl::TDataSetNotifyEvent& IkxFamily::OnFilterEscape() { return Extras().OnFilterEscape; }
inline TkxOnFilterOptions IkxFamily::OnFilterOptions() const {
  return const_cast<IkxFamily*>(this)->Extras().Options();
}
inline void IkxFamily::SetOnFilterOptions(TkxOnFilterOptions v) { Extras().SetOptions(v); }

// Publishes the shared properties on a family class C (with Extras()).
template <class C>
void kxPublishFamily(vcl::TClassInfo& info, bool validate) {
  using namespace vcl;
  PublishObjectProperty<C>(info, "ControlType", "TStrings", [](const C& c) -> TObject* { return &const_cast<C&>(c).Extras().ControlType; });
  PublishObjectProperty<C>(info, "LookupFields", "TStrings", [](const C& c) -> TObject* { return &const_cast<C&>(c).Extras().LookupFields; });
  PublishObjectProperty<C>(info, "LookupLinks", "TStrings", [](const C& c) -> TObject* { return &const_cast<C&>(c).Extras().LookupLinks; });
  PublishObjectProperty<C>(info, "PictureMasks", "TStrings", [](const C& c) -> TObject* { return &const_cast<C&>(c).Extras().PictureMasks; });
  if (validate)
    PublishProperty<C>(
        info, "ValidateWithMask", TTypeKind::tkEnumeration, "Boolean",
        [](const C& c) { return Variant(const_cast<C&>(c).Extras().ValidateWithMask); },
        [](C& c, const Variant& v) { c.Extras().ValidateWithMask = v.AsBoolean(); });
  // The check's event, read by name by the edits that write into the dataset's fields.
  auto invalid = std::make_shared<TPropInfo>();
  invalid->Name = "OnInvalidValue";
  invalid->Kind = TTypeKind::tkMethod;
  invalid->TypeName = "TkxInvalidValueEvent";
  invalid->Address = [](TObject& o) -> void* { return &dynamic_cast<C&>(o).Extras().OnInvalidValue; };
  info.AddProperty(invalid);
  auto escape = std::make_shared<TPropInfo>();
  escape->Name = "OnFilterEscape";
  escape->Kind = TTypeKind::tkMethod;
  escape->TypeName = "TDataSetNotifyEvent";
  escape->Address = [](TObject& o) -> void* { return &dynamic_cast<C&>(o).Extras().OnFilterEscape; };
  info.AddProperty(escape);
  RegisterEnumNames("TkxOnFilterOptions", {"ofoEnabled", "ofoShowHourGlass", "ofoCancelOnEscape"});
  PublishProperty<C>(
      info, "OnFilterOptions", TTypeKind::tkSet, "TkxOnFilterOptions",
      [](const C& c) { return Variant(static_cast<int>(const_cast<C&>(c).Extras().Options())); },
      [](C& c, const Variant& v) { c.Extras().SetOptions(static_cast<TkxOnFilterOptions>(v.AsInteger())); });
}

}  // namespace kx
