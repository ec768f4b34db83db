/*
 * Answers an edit's mask settings either from the picture's own fields or from the PictureMasks
 * list of the dataset its owner is bound to. kxPictureUsesDataSetMask makes that choice, and the
 * mask, auto-fill and invalid-exit accessors ask it again on each call, so relinking the edit
 * changes the source without any notification. While the list is in use, setting the mask or
 * auto-fill writes to both the list and the own field, which stays as the fallback.
 */
#include "kxDBPicture.h"

#include "DB.h"
#include "Dialogs.h"
#include "TypInfo.h"
#include "kxExtras.h"

namespace kx {

namespace {

// The owner is matched by class name; a missing owner, one of another class, or a missing data
// source or dataset gives null.
vcl::TDataSet* OwnerDataSet(const TkxDBPicture& p) {
  vcl::TComponent* owner = p.OwnerEdit();
  if (!owner || !owner->InheritsFrom(std::string("TkxDBCustomEdit"))) return nullptr;
  vcl::TDataSource* source = kxGetDataSource(owner);
  return source ? source->DataSet() : nullptr;
}

}  // namespace

void TkxDBPicture::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxDBPicture;
  using vcl::TTypeKind;
  using vcl::Variant;
  vcl::PublishProperty<C>(
      info, "PictureMaskFromDataSet", TTypeKind::tkEnumeration, "Boolean",
      +[](const C& c) { return c.PictureMaskFromDataSet(); },
      +[](C& c, const Variant& v) { c.SetPictureMaskFromDataSet(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "PictureMask", TTypeKind::tkString, "string", +[](const C& c) { return c.PictureMask(); },
      +[](C& c, const Variant& v) { c.SetPictureMask(v.AsString()); });
  vcl::PublishProperty<C>(
      info, "AutoFill", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.AutoFill(); },
      +[](C& c, const Variant& v) { c.SetAutoFill(v.AsBoolean()); });
  vcl::PublishProperty<C>(
      info, "AllowInvalidExit", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.AllowInvalidExit(); },
      +[](C& c, const Variant& v) { c.SetAllowInvalidExit(v.AsBoolean()); });
}

// A true result is what lets the members below use OwnerDataSet and the field name without
// checking them again.
bool kxPictureUsesDataSetMask(const TkxDBPicture& Picture) {
  if (!Picture.PictureMaskFromDataSet()) return false;
  vcl::TDataSet* ds = OwnerDataSet(Picture);
  if (!ds || kxGetDataField(Picture.OwnerEdit()).empty()) return false;
  return kxGetPictureMasks(ds) != nullptr;
}

std::string TkxDBPicture::PictureMask() const {
  if (!kxPictureUsesDataSetMask(*this)) return mask_;
  bool grid = false, fill = false;
  std::string mask;
  kxGetFieldPictureMask(OwnerDataSet(*this), kxGetDataField(owner_), true, grid, fill, mask);
  return mask;
}

bool TkxDBPicture::AutoFill() const {
  if (!kxPictureUsesDataSetMask(*this)) return autoFill_;
  vcl::TDataSet* ds = OwnerDataSet(*this);
  int index = -1;
  // A field without an entry falls back to the own setting; fill alone could not tell a missing
  // entry from auto-fill being off.
  if (!kxFindListEntry(kxGetPictureMasks(ds), kxGetDataField(owner_), index)) return autoFill_;
  bool grid = false, fill = false;
  std::string mask;
  kxGetFieldPictureMask(ds, kxGetDataField(owner_), true, grid, fill, mask);
  return fill;
}

bool TkxDBPicture::AllowInvalidExit() const {
  return kxPictureUsesDataSetMask(*this) ? false : allowInvalidExit_;
}

void TkxDBPicture::SetAllowInvalidExit(bool Value) {
  // The value is dropped, not kept for later; the one stored earlier shows again once the dataset
  // mask no longer applies.
  if (kxPictureUsesDataSetMask(*this)) return;
  allowInvalidExit_ = Value;
}

void TkxDBPicture::SetPictureMask(const std::string& Value) {
  if (kxPictureUsesDataSetMask(*this)) {
    vcl::TDataSet* ds = OwnerDataSet(*this);
    auto* table = dynamic_cast<IkxTablePictures*>(ds);
    // A picture held by the table itself wins: the user is told, and neither mask_ nor the list
    // changes.
    if (table && !table->kxGetParadoxPicture(kxGetDataField(owner_)).empty()) {
      vcl::MessageDlg("Picture mask already defined in Paradox table. ", vcl::mtWarning, vcl::mbOK);
      return;
    }
    // SetAutoFill passes mask_ on to the list, so it must follow the mask written here.
    mask_ = Value;
    kxSetFieldPictureMask(ds, kxGetDataField(owner_), Value, false, true, true, false, autoFill_);
    return;
  }
  mask_ = Value;
}

void TkxDBPicture::SetAutoFill(bool Value) {
  autoFill_ = Value;
  if (kxPictureUsesDataSetMask(*this))
    kxSetFieldPictureMask(OwnerDataSet(*this), kxGetDataField(owner_), mask_, false, true, false, false, Value);
}

void TkxDBPicture::Assign(const vcl::TPersistent* Source) {
  if (auto* other = dynamic_cast<const TkxDBPicture*>(Source)) {
    // Going through the getters turns the other picture's dataset mask into a plain stored value.
    // The fields are written directly, so this owner's dataset list is not touched.
    mask_ = other->PictureMask();
    autoFill_ = other->AutoFill();
    return;
  }
  vcl::TPersistent::Assign(Source);
}

}  // namespace kx
