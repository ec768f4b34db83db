/*
 * Tests field texts against their picture masks, with kxTextMatchesMask giving the verdict for the
 * loop in kxValidateFieldsWithMasks, and tells from a field's kind and its dataset's class whether
 * its values must be scanned.
 */
#include "kxValidate.h"

#include "DBCommon.h"
#include "kxIntl.h"
#include "kxPict.h"
#include "kxStrUtils.h"

namespace kx {

bool kxTextMatchesMask(const std::string& Mask, const std::string& Text) {
  if (Text.empty()) return true;
  TkxPictureValidator v(Mask, false);
  // The validator works on a copy, so the caller's text stays as it was.
  std::string copy = Text;
  return v.Picture(copy, false) == picComplete;
}

void kxValidateFieldsWithMasks(vcl::TDataSet* DataSet, const TkxInvalidValueEvent& OnInvalidValue) {
  if (!DataSet) return;
  for (int i = 0; i < DataSet->FieldCount(); ++i) {
    vcl::TField* field = DataSet->Fields()[i];
    bool gridMask, autoFill;
    std::string mask;
    kxGetFieldPictureMask(DataSet, field->FieldName(), true, gridMask, autoFill, mask);
    if (mask.empty()) continue;
    if (kxTextMatchesMask(mask, field->AsString()) || field->ReadOnly()) continue;
    field->FocusControl();
    if (OnInvalidValue) OnInvalidValue(DataSet, field);
    vcl::DatabaseError(kxIntl()->UserMessages()->Text("PictureValidateError") + field->DisplayName());
  }
}

bool kxIsCalcOrLookupField(const vcl::TField* Field) {
  return Field && (Field->FieldKind() == vcl::fkCalculated || Field->FieldKind() == vcl::fkLookup);
}

bool kxFieldNeedsScan(const vcl::TField* Field) {
  if (!Field) return false;
  if (kxIsCalcOrLookupField(Field)) return true;
  // A field without a dataset does not ask for a scan; past this test, only datasets descended
  // from TBDEDataSet escape it.
  if (!Field->DataSet()) return false;
  return !kxInheritsFromClassName(&Field->DataSet()->ClassType(), "TBDEDataSet");
}

}  // namespace kx
