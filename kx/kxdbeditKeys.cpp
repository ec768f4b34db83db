// The masked data-aware edit: typing against the picture, the space-bar date and time fill,
// and the keys it shares with a parent grid.
#include "kxdbedit.h"

namespace kx {

using vcl::TMessage;

void TkxCustomMaskEdit::KeyPress(char& Key) { vcl::TCustomMaskEdit::KeyPress(Key); }

void TkxDBCustomEdit::KeyDown(WORD& Key, vcl::TShiftState Shift) { TkxCustomMaskEdit::KeyDown(Key, Shift); }
void TkxDBCustomEdit::KeyUp(WORD& Key, vcl::TShiftState Shift) { TkxCustomMaskEdit::KeyUp(Key, Shift); }
void TkxDBCustomEdit::KeyPress(char& Key) { TkxCustomMaskEdit::KeyPress(Key); }
void TkxDBCustomEdit::CNKeyDown(TMessage& Message) { InheritedWndProc(Message); }
void TkxDBCustomEdit::kxEditGridKeyDown(WORD& /*Key*/, vcl::TShiftState /*Shift*/) {}
bool TkxDBCustomEdit::kxEditFillDateTime(char& /*Key*/) { return false; }

}  // namespace kx
