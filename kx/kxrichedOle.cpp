// Embedded objects in the rich edit: Insert Object, the object's verbs on the popup menu,
// the advise sink, the data object and its format enumerator, and OLE's start and end.
#include "kxriched.h"
#include "kxricholecallback.h"

namespace kx {

bool TkxCustomRichEdit::InsertOleObject() { return false; }
void TkxCustomRichEdit::DoObjectVerb(int /*Index*/) {}
void TkxCustomRichEdit::LoadObjectVerbs() {}
vcl::TPopupMenu* TkxCustomRichEdit::GetPopupMenu() { return vcl::TCustomRichEdit::GetPopupMenu(); }

bool kxOleInsertObjectDialog(TkxCustomRichEdit* /*Control*/, REOBJECT& /*Object*/) { return false; }
void kxRichEnsureOle() {}
void kxRichShutdownOle() {}

}  // namespace kx
