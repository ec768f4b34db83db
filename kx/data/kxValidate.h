// The mask check of a record before it is posted, and the small field tests that the
// controls and the record search use.
#pragma once
#include <string>

#include "DB.h"
#include "kxExtras.h"

namespace kx {

// Raises EDatabaseError for the first field (in field order) whose value does not fit its
// picture, after moving the focus to its control and calling OnInvalidValue. Read-only
// fields pass.
void kxValidateFieldsWithMasks(vcl::TDataSet* DataSet, const TkxInvalidValueEvent& OnInvalidValue);
// An empty text matches; otherwise only a complete match does.
bool kxTextMatchesMask(const std::string& Mask, const std::string& Text);
bool kxIsCalcOrLookupField(const vcl::TField* Field);
// True when the field's values must be scanned rather than searched by the engine.
bool kxFieldNeedsScan(const vcl::TField* Field);

}  // namespace kx
