#include "kxgridUnits.h"

#include "FormReader.h"
#include "Kxdbgrid.h"
#include "Kxdbigrd.h"
#include "Kxmemo.h"
#include "kxdbedit.h"

namespace kxgrid {

namespace {

// An edit of the set that sits in the grid takes the grid's colours for its field.
void GridCellColors(vcl::TWinControl* Grid, vcl::TField* Field, bool Highlight, vcl::TFont* Font, vcl::TBrush* Brush) {
  if (auto* grid = vcl::ObjectAs<TkxCustomDBGrid>(Grid)) grid->DoCalcCellColors(Field, 0, Highlight, Font, Brush);
}

}  // namespace

void StartupUnits() {
  kx::kxSetGridCellColorsHook(GridCellColors);
  // The grid, its indicator button (a child of the grid in its form) and the memo dialog,
  // for the forms a host reads from streams.
  vcl::RegisterComponentClass<TkxDBGrid>();
  vcl::RegisterComponentClass<TkxIButton>();
  vcl::RegisterComponentClass<TkxMemoDialog>();
}
void ShutdownUnits() { kx::kxSetGridCellColorsHook(nullptr); }

}  // namespace kxgrid
