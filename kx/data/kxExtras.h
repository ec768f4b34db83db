// The dataset extras lists: ControlType, PictureMasks, LookupFields, LookupLinks and the
// grid's Selected list, their line formats, readers and writers, and the by-name access to
// the published properties that the set's controls and datasets read from each other. A
// component without a property of the name counts as having its neutral default.
#pragma once
#include <functional>
#include <string>

#include "Classes.h"
#include "Controls.h"
#include "DB.h"

namespace kx {

// (DataSet, Field): the datasets' event for a value refused by its picture.
using TkxInvalidValueEvent = std::function<void(vcl::TDataSet* DataSet, vcl::TField* Field)>;

// Filter options of the datasets, a set of these bits.
enum TkxOnFilterOption : unsigned { ofoEnabled = 1, ofoShowHourGlass = 2, ofoCancelOnEscape = 4 };
using TkxOnFilterOptions = unsigned;

// A table that keeps pictures of its own for its fields (a Paradox table's validity checks);
// they take precedence over the PictureMasks list.
class IkxTablePictures {
 public:
  virtual ~IkxTablePictures() = default;
  virtual std::string kxGetParadoxPicture(const std::string& FieldName) const = 0;
};

// ----- property access by name -----
vcl::TStrings* kxGetPictureMasks(const vcl::TComponent* Component);
vcl::TStrings* kxGetControlType(const vcl::TComponent* Component);
vcl::TStrings* kxGetLookupFields(const vcl::TComponent* Component);
vcl::TStrings* kxGetLookupLinks(const vcl::TComponent* Component);
bool kxGetPictureMaskFromDataSet(const vcl::TComponent* Control);
TkxInvalidValueEvent kxGetOnInvalidValue(vcl::TDataSet* DataSet);
std::string kxGetDatabaseName(const vcl::TDataSet* DataSet);
vcl::TDataSource* kxGetDataSource(const vcl::TComponent* Component);
vcl::TDataSource* kxGetMasterSource(const vcl::TDataSet* DataSet);
std::string kxGetDataField(const vcl::TComponent* Control);
bool kxGetWantReturns(const vcl::TComponent* Control);
bool kxSetDataSource(vcl::TComponent* Control, vcl::TDataSource* DataSource);
bool kxSetDataField(vcl::TComponent* Control, const std::string& Name);
// BorderStyle := bsSingle when Bordered, else bsNone; false when the control has none.
bool kxSetBorderStyle(vcl::TComponent* Control, bool Bordered);
TkxOnFilterOptions kxGetFilterOptions(const vcl::TDataSet* DataSet);
void kxSetFilterEnabled(vcl::TDataSet* DataSet, bool Enabled);

// ----- entries -----
// The last ControlType line of the field gives its type word and the text after its second
// ';' (at most 255 characters; empty when the line has no second ';').
void kxGetFieldControlType(const vcl::TComponent* Component, const std::string& FieldName, std::string& TypeWord,
                           std::string& Parameters);
// "CustomEdit", "LookupCombo" or "Combo", without case: a control embedded in grid cells.
bool kxIsCustomControlType(const std::string& TypeWord);
// The field's picture (empty, both flags true when it has none); with UseTablePicture a
// table's own picture takes precedence and brings the list's entry in line.
void kxGetFieldPictureMask(vcl::TComponent* Component, const std::string& FieldName, bool UseTablePicture,
                           bool& GridMask, bool& AutoFill, std::string& Mask);
// Updates, adds or (for an empty mask) deletes the field's PictureMasks entry. A Keep flag
// keeps the given value; without it the entry's own value stays.
void kxSetFieldPictureMask(vcl::TComponent* Component, const std::string& FieldName, std::string Mask,
                           bool KeepGridMask, bool KeepAutoFill, bool KeepMask, bool GridMask, bool AutoFill);
// The component whose PictureMasks apply to a control.
vcl::TComponent* kxPictureMaskSource(vcl::TComponent* Control, vcl::TDataSet* DataSet);
void kxPruneFieldLists(vcl::TDataSet* DataSet, vcl::TStrings* LookupFields, vcl::TStrings* LookupLinks,
                       vcl::TStrings* ControlType);
bool kxFieldExists(const vcl::TComponent* DataSet, const std::string& Name);
bool kxFindListEntry(const vcl::TStrings* List, const std::string& Name, int& Index);
void kxApplySelectedToFields(vcl::TDataSet* DataSet, const vcl::TStrings* Selected);
void kxFieldsToSelectedList(const vcl::TDataSet* DataSet, vcl::TStrings& List);
bool kxIsCompatibleDataSet(const vcl::TDataSet* DataSet);
// A blob field that its dataset's ControlType marks "RichEdit", or (with ReadData) whose
// data starts with "{\rtf".
bool kxIsRichTextField(vcl::TField* Field, bool ReadData);
std::string kxBoolToTF(bool Value);

}  // namespace kx
