// TkxDBPicture: the picture-mask settings of an edit (the mask, auto-fill of literals, and
// whether the user may leave while the text fails the picture). An edit bound to a dataset
// field may take them from the dataset's PictureMasks list instead of its own.
#pragma once
#include <string>

#include "Classes.h"
#include "Components.h"

namespace kx {

class TkxDBPicture : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxDBPicture, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  explicit TkxDBPicture(vcl::TComponent* OwnerEdit = nullptr) : owner_(OwnerEdit) {}

  bool PictureMaskFromDataSet() const { return fromDataSet_; }
  void SetPictureMaskFromDataSet(bool Value) { fromDataSet_ = Value; }
  // The dataset's entry for the owner's field while the mask comes from the dataset, else
  // the stored mask.
  std::string PictureMask() const;
  void SetPictureMask(const std::string& Value);
  bool AutoFill() const;
  void SetAutoFill(bool Value);
  // False while the mask comes from the dataset.
  bool AllowInvalidExit() const;
  void SetAllowInvalidExit(bool Value);
  vcl::TComponent* OwnerEdit() const { return owner_; }
  // From another picture: the mask and AutoFill as its getters give them.
  void Assign(const vcl::TPersistent* Source) override;

 private:
  bool fromDataSet_ = true;
  std::string mask_;
  bool autoFill_ = true;
  bool allowInvalidExit_ = false;
  vcl::TComponent* owner_;
};

// True when Picture's mask comes from its owner's dataset: PictureMaskFromDataSet is on, the
// owner is a data-aware edit (a TkxDBCustomEdit) linked through DataSource to a dataset,
// with a DataField, and the dataset has a PictureMasks list.
bool kxPictureUsesDataSetMask(const TkxDBPicture& Picture);

}  // namespace kx
