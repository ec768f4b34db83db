// The find-field item of the published grid's popup menu.
#include "Kxdbgrid.h"

namespace kxgrid {

const char* const kxFindFieldCaption = "Locali&zar campo na grade";

void TkxDBGrid::InstallFindFieldItem() {}
void TkxDBGrid::kxGridFindFieldMenuPopup(vcl::TObject*) {}
void TkxDBGrid::kxGridFindField(vcl::TObject*) {}
void TkxDBGrid::UninstallFindFieldItem() {}

}  // namespace kxgrid
