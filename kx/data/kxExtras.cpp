/*
 * Reads and writes the per-field text lists of datasets and controls, and reaches their properties
 * by published name, so that callers need no concrete class. A reader goes through Prop, which
 * finds the property's entry, and falls back to a neutral value when the entry, its accessor or
 * its kind does not fit. The list functions cut lines into tokens: ControlType, LookupFields and
 * LookupLinks lines split at ';', PictureMasks and Selected lines at tabs. LookupFields and
 * LookupLinks belong together by line number, so deletions must keep them in step.
 */
#include "kxExtras.h"

#include <cstring>
#include <memory>

#include "Streams.h"

#include "SysUtils.h"
#include "TypInfo.h"
#include "kxStrUtils.h"
#include "zelScoped.h"

namespace kx {

using vcl::TComponent;
using vcl::TDataSet;
using vcl::TStrings;
using vcl::TTypeKind;

namespace {

// Accepts a null object, so callers can test the result alone before they dereference the object
// through an accessor.
const vcl::TPropInfo* Prop(const vcl::TObject* obj, const char* name) {
  return obj ? vcl::GetPropInfo(obj, name) : nullptr;
}

// Null comes back for a null object, a missing or non-class property, one without a reader, or an
// object that is not a T; callers need a single test. The result still belongs to the component it
// was read from.
template <class T>
T* ObjectProp(const vcl::TObject* obj, const char* name) {
  const vcl::TPropInfo* p = Prop(obj, name);
  if (!p || p->Kind != TTypeKind::tkClass || !p->ReadObject) return nullptr;
  return dynamic_cast<T*>(p->ReadObject(*obj));
}

// Counts tokens from 1 by calling the tokenizer n times, with pos carrying the place from call to
// call. In "Phone\t###\tT\tF" token 1 is "Phone" and token 2 is "###".
std::string Token(const std::string& line, const char* delim, int n) {
  int pos = 1;
  std::string t;
  for (int i = 0; i < n; ++i) t = kxNextToken(line, delim, pos);
  return t;
}

}  // namespace

TStrings* kxGetPictureMasks(const TComponent* Component) { return ObjectProp<TStrings>(Component, "PictureMasks"); }
TStrings* kxGetControlType(const TComponent* Component) { return ObjectProp<TStrings>(Component, "ControlType"); }
TStrings* kxGetLookupFields(const TComponent* Component) { return ObjectProp<TStrings>(Component, "LookupFields"); }
TStrings* kxGetLookupLinks(const TComponent* Component) { return ObjectProp<TStrings>(Component, "LookupLinks"); }

// A control that does not publish the property counts as willing to use its dataset's masks, hence
// true here where kxGetWantReturns falls back to false.
bool kxGetPictureMaskFromDataSet(const TComponent* Control) {
  const vcl::TPropInfo* p = Prop(Control, "PictureMaskFromDataSet");
  if (!p || !p->Get) return true;
  return p->Get(*Control).AsBoolean();
}

// Gives back a copy of the handler, empty when none is found, so test it before calling.
TkxInvalidValueEvent kxGetOnInvalidValue(TDataSet* DataSet) {
  if (!DataSet) return nullptr;
  auto* ev = vcl::GetEventProp<TkxInvalidValueEvent>(DataSet, "OnInvalidValue", "TkxInvalidValueEvent");
  return ev ? *ev : TkxInvalidValueEvent();
}

std::string kxGetDatabaseName(const TDataSet* DataSet) {
  const vcl::TPropInfo* p = Prop(DataSet, "DatabaseName");
  // The kind is checked before the value is read, so a property of the same name but another type
  // yields an empty name, not a converted value.
  if (!p || !p->Get || p->Kind != TTypeKind::tkString) return std::string();
  return p->Get(*DataSet).AsString();
}

vcl::TDataSource* kxGetDataSource(const TComponent* Component) {
  return ObjectProp<vcl::TDataSource>(Component, "DataSource");
}

vcl::TDataSource* kxGetMasterSource(const TDataSet* DataSet) {
  return ObjectProp<vcl::TDataSource>(DataSet, "MasterSource");
}

// Only windowed controls are asked; for any other component the field name is empty even if it
// publishes a DataField.
std::string kxGetDataField(const TComponent* Control) {
  if (!dynamic_cast<const vcl::TWinControl*>(Control)) return std::string();
  const vcl::TPropInfo* p = Prop(Control, "DataField");
  if (!p || !p->Get || p->Kind != TTypeKind::tkString) return std::string();
  return p->Get(*Control).AsString();
}

bool kxGetWantReturns(const TComponent* Control) {
  const vcl::TPropInfo* p = Prop(Control, "WantReturns");
  return p && p->Get && p->Get(*Control).AsBoolean();
}

// True means that the property's writer was called, false that nothing was changed. A null
// DataSource is handed on to the writer like any other value.
bool kxSetDataSource(TComponent* Control, vcl::TDataSource* DataSource) {
  if (!dynamic_cast<vcl::TWinControl*>(Control)) return false;
  const vcl::TPropInfo* p = Prop(Control, "DataSource");
  if (!p || p->Kind != TTypeKind::tkClass || !p->WriteObject) return false;
  p->WriteObject(*Control, DataSource);
  return true;
}

bool kxSetDataField(TComponent* Control, const std::string& Name) {
  if (!dynamic_cast<vcl::TWinControl*>(Control)) return false;
  const vcl::TPropInfo* p = Prop(Control, "DataField");
  if (!p || p->Kind != TTypeKind::tkString || !p->Set) return false;
  p->Set(*Control, vcl::Variant(Name));
  return true;
}

bool kxSetBorderStyle(TComponent* Control, bool Bordered) {
  const vcl::TPropInfo* p = Prop(Control, "BorderStyle");
  if (!p || !p->Set) return false;
  p->Set(*Control, vcl::Variant(Bordered ? 1 : 0));  // bsSingle, bsNone
  return true;
}

TkxOnFilterOptions kxGetFilterOptions(const TDataSet* DataSet) {
  if (!DataSet) return 0;
  const vcl::TPropInfo* p = Prop(DataSet, "OnFilterOptions");
  // A dataset without the option set is judged by its plain Filtered flag, which maps to
  // ofoEnabled alone or to no option at all.
  if (!p || !p->Get) return DataSet->Filtered() ? static_cast<TkxOnFilterOptions>(ofoEnabled) : 0u;
  return static_cast<TkxOnFilterOptions>(p->Get(*DataSet).AsInteger());
}

void kxSetFilterEnabled(TDataSet* DataSet, bool Enabled) {
  const vcl::TPropInfo* p = Prop(DataSet, "OnFilterOptions");
  if (!p || !p->Get || !p->Set) return;
  // Read, change one bit, write back, so the other options survive: 3 (enabled and hourglass)
  // switched off gives 2, and switched on again gives 3. Writing through the property lets the
  // dataset's own setter react to the change.
  unsigned v = static_cast<unsigned>(p->Get(*DataSet).AsInteger());
  v = Enabled ? (v | ofoEnabled) : (v & ~static_cast<unsigned>(ofoEnabled));
  p->Set(*DataSet, vcl::Variant(static_cast<int>(v)));
}

void kxGetFieldControlType(const TComponent* Component, const std::string& FieldName, std::string& TypeWord,
                           std::string& Parameters) {
  TypeWord.clear();
  Parameters.clear();
  TStrings* list = kxGetControlType(Component);
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    std::string line = list->Get(i);
    int pos = 1;
    // The name must match exactly, case included, unlike the picture mask lookup. The loop runs on
    // after a match, which is what lets a later line for the same field win.
    // "Notes;CustomEdit;Ed1;F" gives the type word "CustomEdit" and the parameters "Ed1;F".
    if (kxNextToken(line, ";", pos) != FieldName) continue;
    TypeWord = kxNextToken(line, ";", pos);
    // An entry without parameters has none (the tokenizer's end position would give the
    // whole line).
    Parameters = pos > 0 ? line.substr(static_cast<size_t>(pos - 1), 255) : std::string();
  }
}

bool kxIsCustomControlType(const std::string& TypeWord) {
  return vcl::SameText(TypeWord, "CustomEdit") || vcl::SameText(TypeWord, "LookupCombo") ||
         vcl::SameText(TypeWord, "Combo");
}

namespace {

std::string TablePicture(TComponent* Component, const std::string& FieldName) {
  auto* table = dynamic_cast<IkxTablePictures*>(Component);
  return table ? table->kxGetParadoxPicture(FieldName) : std::string();
}

// Finds the first line whose name matches without regard to case, or -1. The list must not be
// null.
int FindEntry(const TStrings* list, const std::string& fieldName) {
  std::string lower = vcl::LowerCase(fieldName);
  for (int i = 0; i < list->Count(); ++i)
    if (vcl::LowerCase(Token(list->Get(i), "\t", 1)) == lower) return i;
  return -1;
}

}  // namespace

// The defaults are set first, so every early way out leaves the three results defined.
void kxGetFieldPictureMask(TComponent* Component, const std::string& FieldName, bool UseTablePicture,
                           bool& GridMask, bool& AutoFill, std::string& Mask) {
  Mask.clear();
  GridMask = true;
  AutoFill = true;
  TStrings* list = kxGetPictureMasks(Component);
  if (!list) return;
  int index = FindEntry(list, FieldName);
  if (index >= 0) {
    std::string line = list->Get(index);
    Mask = Token(line, "\t", 2);
    // Line order is name, mask, AutoFill, GridMask. Only an exact "T" counts as true.
    AutoFill = Token(line, "\t", 3) == "T";
    GridMask = Token(line, "\t", 4) == "T";
  }
  if (UseTablePicture) {
    std::string own = TablePicture(Component, FieldName);
    if (!own.empty()) {
      Mask = own;
      // An existing entry is rewritten with the table's picture and its own two flags. Without an
      // entry nothing is added, so a mere read never makes the list grow.
      if (index >= 0) kxSetFieldPictureMask(Component, FieldName, own, false, true, true, GridMask, AutoFill);
    }
  }
}

void kxSetFieldPictureMask(TComponent* Component, const std::string& FieldName, std::string Mask, bool KeepGridMask,
                           bool KeepAutoFill, bool KeepMask, bool GridMask, bool AutoFill) {
  TStrings* list = kxGetPictureMasks(Component);
  if (!list) return;
  std::string own = TablePicture(Component, FieldName);
  if (!own.empty()) Mask = own;
  int index = FindEntry(list, FieldName);
  if (index >= 0) {
    std::string line = list->Get(index);
    // The entry's stored mask replaces even the table's own picture here, because this test comes
    // after that one. For a field without an entry the Keep flags have no effect and the given
    // values are used.
    if (!KeepMask) Mask = Token(line, "\t", 2);
    if (!KeepAutoFill) AutoFill = Token(line, "\t", 3) == "T";
    if (!KeepGridMask) GridMask = Token(line, "\t", 4) == "T";
  }
  std::string entry = FieldName + "\t" + Mask + "\t" + kxBoolToTF(AutoFill) + "\t" + kxBoolToTF(GridMask);
  if (index >= 0) {
    if (Mask.empty())
      list->Delete(index);
    else
      list->Put(index, entry);
  } else if (!Mask.empty()) {
    list->Add(entry);
  }
}

// The dataset wins only if the control allows it and the dataset has a PictureMasks list;
// otherwise the control's own list applies. Without a given dataset the one behind the control's
// DataSource is tried.
TComponent* kxPictureMaskSource(TComponent* Control, TDataSet* DataSet) {
  if (!DataSet) {
    vcl::TDataSource* ds = kxGetDataSource(Control);
    DataSet = ds ? ds->DataSet() : nullptr;
  }
  if (DataSet && kxGetPictureMaskFromDataSet(Control) && kxGetPictureMasks(DataSet)) return DataSet;
  return Control;
}

bool kxFieldExists(const TComponent* DataSet, const std::string& Name) {
  auto* ds = dynamic_cast<const TDataSet*>(DataSet);
  if (!ds) return false;
  for (int i = 0; i < ds->FieldCount(); ++i)
    if (vcl::SameText(ds->Fields()[i]->FieldName(), Name)) return true;
  return false;
}

void kxPruneFieldLists(TDataSet* DataSet, TStrings* LookupFields, TStrings* LookupLinks, TStrings* ControlType) {
  if (LookupFields) {
    // Runs backwards so that a deletion does not shift lines still to be checked. Line i leaves
    // both lists, so LookupLinks must be passed along with LookupFields. A null DataSet has no
    // fields, and so every line goes.
    for (int i = LookupFields->Count() - 1; i >= 0; --i) {
      if (kxFieldExists(DataSet, Token(LookupFields->Get(i), ";", 1))) continue;
      LookupFields->Delete(i);
      if (!LookupLinks) vcl::Raise(vcl::EStringListError(vcl::Fmt(vcl::msg::kListIndexError, i)));
      LookupLinks->Delete(i);
    }
  }
  if (ControlType) {
    for (int i = ControlType->Count() - 1; i >= 0; --i)
      if (!kxFieldExists(DataSet, Token(ControlType->Get(i), ";", 1))) ControlType->Delete(i);
  }
}

bool kxFindListEntry(const TStrings* List, const std::string& Name, int& Index) {
  Index = -1;
  if (!List) return false;
  for (int i = 0; i < List->Count(); ++i) {
    if (vcl::SameText(Token(List->Get(i), "\t", 1), Name)) {
      Index = i;
      return true;
    }
  }
  return false;
}

void kxApplySelectedToFields(TDataSet* DataSet, const TStrings* Selected) {
  if (!DataSet) return;
  DataSet->DisableControls();
  // Controls are enabled again on every way out, including the exception StrToInt raises for a
  // width that is not a number.
  zel::ZScopeExit finally([&] { DataSet->EnableControls(); });
  for (int i = 0; i < DataSet->FieldCount(); ++i) DataSet->Fields()[i]->SetVisible(false);
  if (Selected) {
    for (int i = 0; i < Selected->Count(); ++i) {
      vcl::TStringList parts;
      kxSplitToList(Selected->Get(i), '\t', parts);
      vcl::TField* f = DataSet->FindField(parts.Get(0));
      if (!f) continue;
      f->SetDisplayWidth(vcl::StrToInt(parts.Get(1)));
      f->SetDisplayLabel(parts.Get(2));
      // Lines are handled in ascending order, so each field is placed behind those already set. A
      // line naming an unknown field is skipped, yet still uses up its number.
      f->SetIndex(i);
      f->SetVisible(true);
    }
  }
}

// Writes the line form that kxApplySelectedToFields reads: name, width and label, as in
// "Name\t20\tCustomer", in field order and for visible fields only.
void kxFieldsToSelectedList(const TDataSet* DataSet, TStrings& List) {
  List.Clear();
  if (!DataSet) return;
  for (int i = 0; i < DataSet->FieldCount(); ++i) {
    const vcl::TField* f = DataSet->Fields()[i];
    if (!f->Visible()) continue;
    List.Add(f->FieldName() + "\t" + vcl::IntToStr(f->DisplayWidth()) + "\t" + f->DisplayLabel());
  }
}

bool kxIsCompatibleDataSet(const TDataSet* DataSet) { return DataSet != nullptr; }

bool kxIsRichTextField(vcl::TField* Field, bool ReadData) {
  // This cast also turns away a null Field before it is used.
  if (!dynamic_cast<vcl::TBlobField*>(Field)) return false;
  TDataSet* ds = Field->DataSet();
  if (!ds) return false;
  if (TStrings* types = kxGetControlType(ds)) {
    // Only the start of the line is compared, so parameters may follow the word; case counts.
    std::string prefix = Field->FieldName() + ";RichEdit";
    for (int i = 0; i < types->Count(); ++i)
      if (types->Get(i).compare(0, prefix.size(), prefix) == 0) return true;
  }
  if (!ReadData) return false;
  std::unique_ptr<vcl::TStream> stream(ds->CreateBlobStream(Field, vcl::bmRead));
  char head[5] = {};
  // A blob shorter than five bytes fails the length test and is not rich text.
  return stream && stream->Read(head, 5) == 5 && memcmp(head, "{\\rtf", 5) == 0;
}

std::string kxBoolToTF(bool Value) { return Value ? "T" : "F"; }

}  // namespace kx
