// The rich edit's commands: its popup menu, find and replace, the font dialog, character and
// paragraph formatting, measurement conversions and the editor form.
#include "kxriched.h"

namespace kx {

void TkxCustomRichEdit::ClearHighlight() {}
void TkxCustomRichEdit::BuildPopupMenu() {}
void TkxCustomRichEdit::CreateFindReplaceDialogs() {}
int TkxCustomRichEdit::FindTextPos(const std::string& /*Text*/, int /*Start*/, vcl::TSearchTypes /*Options*/,
                                   int /*Length*/) {
  return -1;
}
bool TkxCustomRichEdit::kxRichEditOpenEditor() { return false; }
bool TkxCustomRichEdit::ExecuteFindDialog() { return false; }
bool TkxCustomRichEdit::ExecuteReplaceDialog() { return false; }
bool TkxCustomRichEdit::ExecuteFontDialog() { return false; }
bool TkxCustomRichEdit::ExecuteParagraphDialog() { return false; }
bool TkxCustomRichEdit::ExecuteTabDialog() { return false; }
void TkxCustomRichEdit::FindNext() {}
void TkxCustomRichEdit::ReplaceNext() {}
bool TkxCustomRichEdit::SearchText(const std::string& /*FindStr*/, const std::string& /*ReplaceStr*/,
                                   vcl::TSearchTypes /*Options*/) {
  return false;
}

void TkxCustomRichEdit::HighlightSelection(vcl::TColor /*Color*/) {}
// A color value holds one byte each for blue, green and red, so all three at FF mean white.
vcl::TColor TkxCustomRichEdit::GetSelectionHighlight() { return 0xFFFFFF; }
void TkxCustomRichEdit::SetSelFont(const std::string& /*Name*/, int /*Size*/, vcl::TColor /*Color*/,
                                   vcl::TFontStyles /*Style*/) {}
// DEFAULT_CHARSET names no particular character set; Windows then picks one from the system
// locale.
int TkxCustomRichEdit::FontCharsetOf(const std::string& /*Name*/) { return DEFAULT_CHARSET; }
void TkxCustomRichEdit::SetSelEffect(int /*Which*/, bool /*On*/) {}
void TkxCustomRichEdit::SetSelBold(bool /*On*/) {}
void TkxCustomRichEdit::SetSelItalic(bool /*On*/) {}
void TkxCustomRichEdit::SetSelUnderline(bool /*On*/) {}
void TkxCustomRichEdit::SetBullet(bool /*On*/) {}
void TkxCustomRichEdit::GetParaIndents(int& Offset, int& RightIndent, int& StartIndent) {
  // All three results are written, so callers need not initialize their variables first.
  Offset = RightIndent = StartIndent = 0;
}
void TkxCustomRichEdit::GetParaFormat(PARAFORMAT2& /*PF*/) {}
void TkxCustomRichEdit::SetParaFormat(uint16_t, const std::string&, int, int, int, int, const LONG*, int, int, int, int,
                                      bool) {}
bool TkxCustomRichEdit::CanPaste() { return false; }
bool TkxCustomRichEdit::CanUndo() { return false; }
bool TkxCustomRichEdit::CanRedo() { return false; }
bool TkxCustomRichEdit::HasSelection() { return false; }
std::string TkxCustomRichEdit::FormatMeasurement(double /*V*/) const { return std::string(); }
std::string TkxCustomRichEdit::FormatRoundedMeasurement(double /*V*/, int /*Divisions*/) const { return std::string(); }
int TkxCustomRichEdit::MeasurementToTwips(const std::string& /*S*/) const { return 0; }
double TkxCustomRichEdit::TwipsToMeasurement(int /*T*/) const { return 0; }
// A twip is 1/1440 inch, so at 96 pixels per inch 720 twips give 720 * 96 / 1440 = 48 pixels. The
// product is formed in 64 bits because in 32 bits it would overflow above 22369621 twips at that
// resolution. Division cuts toward zero: 14 twips give 0 pixels, 15 give 1.
int TkxCustomRichEdit::TwipsToScreenPixels(int T) const { return int(int64_t(T) * screenPixelsPerInch_ / 1440); }
// The reverse conversion: 48 pixels at 96 per inch give 720 twips. The resolution must not be 0,
// and the product is formed in 32 bits, which holds up to 1491308 pixels. Both directions cut off
// fractions, so a round trip may lose a pixel: at 168 per inch, 1 pixel gives 8 twips, and 8 twips
// give 0 pixels.
int TkxCustomRichEdit::ScreenPixelsToTwips(int P) const { return P * 1440 / screenPixelsPerInch_; }

void TkxCustomRichEdit::PopupMenuPopup(vcl::TObject* /*Sender*/) {}
void TkxCustomRichEdit::DoFindReplace(vcl::TFindDialog* /*Dialog*/, bool /*Replace*/, const std::string& /*ReplaceStr*/) {}
void TkxCustomRichEdit::FindDialogFind(vcl::TObject* /*Sender*/) {}
void TkxCustomRichEdit::ReplaceDialogReplace(vcl::TObject* /*Sender*/) {}
void TkxCustomRichEdit::FindDialogClose(vcl::TObject* /*Sender*/) {}

}  // namespace kx
