// Controls embedded in the published grid's data cells, and the routing of keys, characters
// and clicks between the grid, those controls, check-box and memo cells.
#include "Kxdbgrid.h"

namespace kxgrid {

vcl::TCustomEdit* TkxDBGrid::FindCustomControl(const std::string&) { return nullptr; }
bool TkxDBGrid::GetCustomControl(int, int, vcl::TWinControl*& Control) {
  Control = nullptr;
  return false;
}
bool TkxDBGrid::GetRichEditControl(int, int, vcl::TWinControl*& Control) {
  Control = nullptr;
  return false;
}
bool TkxDBGrid::CellHasControl(int ACol, int ARow) { return TkxCustomDBGrid::CellHasControl(ACol, ARow); }
void TkxDBGrid::GetControlInfo(const std::string& FieldName, std::string& ControlTypeWord, std::string& Params) {
  TkxCustomDBGrid::GetControlInfo(FieldName, ControlTypeWord, Params);
}
void TkxDBGrid::HideCustomControl() {}
void TkxDBGrid::CommitCellEdit() { TkxCustomDBGrid::CommitCellEdit(); }
void TkxDBGrid::PrepareCustomControls() {}
void TkxDBGrid::ResetCustomControls() {}
kx::TkxDBDateTimePicker* TkxDBGrid::CreateDateTimePicker() { return nullptr; }
void TkxDBGrid::DoCreateDateTimePicker() {}
void TkxDBGrid::UpdateDateTimePicker() {}
void TkxDBGrid::DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) {
  TkxCustomDBGrid::DrawCell(ACol, ARow, ARect, AState);
}
void TkxDBGrid::Scroll(int Distance) { TkxCustomDBGrid::Scroll(Distance); }
void TkxDBGrid::KeyDown(WORD& Key, vcl::TShiftState Shift) { TkxCustomDBGrid::KeyDown(Key, Shift); }
void TkxDBGrid::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  TkxCustomDBGrid::MouseDown(Button, Shift, X, Y);
}
void TkxDBGrid::DoExit() { TkxCustomDBGrid::DoExit(); }
void TkxDBGrid::ColumnMoved(int FromIndex, int ToIndex) { TkxCustomDBGrid::ColumnMoved(FromIndex, ToIndex); }
void TkxDBGrid::TopLeftChanged() { TkxCustomDBGrid::TopLeftChanged(); }
void TkxDBGrid::ColEnter() { TkxCustomDBGrid::ColEnter(); }
void TkxDBGrid::ColExit() { TkxCustomDBGrid::ColExit(); }
void TkxDBGrid::WMChar(vcl::TMessage&) {}
void TkxDBGrid::WMLButtonDblClk(vcl::TMessage&) {}
vcl::TGridCoord TkxDBGrid::CellAtMouse(int X, int Y) { return MouseCoord(X, Y); }
bool TkxDBGrid::CanGridAcceptKey(WORD, vcl::TShiftState) { return true; }
void TkxDBGrid::BindControl(vcl::TWinControl*) {}
RECT TkxDBGrid::ControlRect(const RECT& ARect) { return ARect; }
void TkxDBGrid::ReleaseCustomControls() {}
void TkxDBGrid::kxSendKeyWithState(HWND, WORD, WORD) {}

}  // namespace kxgrid
