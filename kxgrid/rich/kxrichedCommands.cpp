// The rich edit's commands: its popup menu, find and replace, the font dialog, character and
// paragraph formatting, measurement conversions and the editor form.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "DateTime.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "kxIntl.h"
#include "kxStrUtils.h"
#include "kxriched.h"
#include "kxrchdlg.h"
#include "kxrich.h"
#include "kxrichtb.h"
#include "kxruler.h"
#include "zelScoped.h"

namespace kx {

// Formatting commands turn menu choices and dialog answers into character or paragraph format
// messages for the native rich edit window. The popup menu mirrors the selection's state each time
// it opens, and its toggles act on that mirrored state. Find and Replace share one search routine,
// which keeps its starting point and a wrapped flag between calls, so both dialogs and Find Next
// continue the same search. The editor command builds a modal form around a second rich edit,
// copies the settings across and brings the text back on OK. The dialogs must be created before
// the find, replace and font commands can do anything.
const char* const kxRichAlignJustifyText = "Justify";

namespace {

// The own popup's items, by their place in the item table.
enum PopupItem {
  // The order is a contract: the captions table, the actions in BuildPopupMenu and the option bits
  // tested in PopupMenuPopup are all indexed by these values. A new command has to go before
  // piSep1 and into all three, because everything from piSep1 on is treated as a separator.
  piEdit, piCut, piCopy, piPaste, piBold, piItalic, piUnderline, piFont, piBullet, piParagraph, piTabs, piFind,
  piReplace, piInsertObject, piSpellCheck, piSep1, piSep2, piSep3, piSep4, piSep5
};

// Captions of the items 0-14 in the texts object's popup labels.
const char* const kPopupCaptions[] = {
    "EditCaption",   "CutCaption",     "CopyCaption",     "PasteCaption",      "BoldCaption",
    "ItalicCaption", "UnderlineCaption", "FontCaption",   "BulletStyleCaption", "ParagraphCaption",
    "TabsCaption",   "FindCaption",    "ReplaceCaption",  "InsertObjectCaption", "SpellCheckCaption"};

// The items in menu order.
const PopupItem kPopupOrder[] = {piEdit, piSep1, piCut, piCopy, piPaste, piSep2, piBold, piItalic, piUnderline, piSep3,
                                 piFont, piBullet, piParagraph, piTabs, piSep4, piFind, piReplace, piSep5,
                                 piInsertObject, piSpellCheck};

// The text is fetched on each call, so UpdatePopupCaptions can relabel a menu that already exists.
std::string PopupLabel(const char* property) {
  return kxIntl()->RichEdit()->PopupMenuLabels()->Text(property);
}

// Any of the option bits first..last.
bool AnyBit(unsigned options, int first, int last) {
  // Both ends are included, so first 4 and last 6 test three bits.
  for (int b = first; b <= last; ++b)
    if (options & kxBit(b)) return true;
  return false;
}

// The point size of a font, and the height for one.
int FontPointSize(const vcl::TFont& Font) {
  // A negative height gives the character size and a positive one the cell size; both are read by
  // magnitude. At 96 pixels per inch a height of -16 gives 16 * 72 / 96 = 12 points.
  return MulDiv(Font.Height() < 0 ? -Font.Height() : Font.Height(), 72, vcl::Screen()->PixelsPerInch());
}
// The result is negative so that the font is chosen by character height: 12 points at 96 pixels
// per inch become -16, which FontPointSize reads back as 12.
void SetFontPointSize(vcl::TFont& Font, int Size) { Font.SetHeight(-MulDiv(Size, vcl::Screen()->PixelsPerInch(), 72)); }

// Data must be the address of an int, which stays untouched when no family matches; FontCharsetOf
// relies on that to tell "not found" from a real character set.
int CALLBACK FirstFamilyCharset(const LOGFONTA* Font, const TEXTMETRICA*, DWORD, LPARAM Data) {
  *reinterpret_cast<int*>(Data) = Font->lfCharSet;
  return 0;  // the first family is enough
}

const char kHighlightWord[] = "highlight";

}  // namespace

// Copies the RTF while leaving out each highlight control word with its number and one delimiting
// space, so "{\highlight3 abc}" becomes "{abc}". The text is scanned from left to right, because
// only then is it known whether a backslash starts a control word or belongs to an escaped pair.
std::string kxRemoveHighlight(const std::string& Rtf) {
  const size_t wordLength = sizeof kHighlightWord - 1;
  std::string out;
  out.reserve(Rtf.size());
  size_t i = 0;
  while (i < Rtf.size()) {
    if (Rtf[i] != '\\') {
      out += Rtf[i++];
      continue;
    }
    // Both characters are taken together. Otherwise the second backslash of the text "\\highlight"
    // would be seen as the start of a control word and the user's text would be cut.
    if (i + 1 < Rtf.size() && Rtf[i + 1] == '\\') {  // an escaped backslash is text
      out.append(Rtf, i, 2);
      i += 2;
      continue;
    }
    if (Rtf.compare(i + 1, wordLength, kHighlightWord) == 0) {
      size_t j = i + 1 + wordLength;
      // Only the word itself: a longer control word keeps its place.
      if (j >= Rtf.size() || !std::isalpha(static_cast<unsigned char>(Rtf[j]))) {
        while (j < Rtf.size() && std::isdigit(static_cast<unsigned char>(Rtf[j]))) ++j;
        if (j < Rtf.size() && Rtf[j] == ' ') ++j;
        i = j;
        continue;
      }
    }
    // Any other backslash goes out alone, and the rest of its control word follows as ordinary
    // characters on the next passes.
    out += Rtf[i++];
  }
  return out;
}

// ---- highlight, font and effects

void TkxCustomRichEdit::ClearHighlight() {
  // The selection makes a round trip through RTF: it is saved, stripped by kxRemoveHighlight and
  // streamed back in. Saving has to come before the background is reset, since the stream carries
  // all the other formatting that must return.
  vcl::TMemoryStream selection;
  SaveSelectionRTF(selection);
  vcl::TStringStream cleared(kxRemoveHighlight(selection.Bytes()));
  // Text streamed in over a selection may take the replaced text's formats where the RTF
  // names none: the selection loses its highlight first.
  CHARFORMAT2A format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_BACKCOLOR;
  format.dwEffects = CFE_AUTOBACKCOLOR;
  SendMessageA(Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  LoadSelectionRTF(cleared);
}

void TkxCustomRichEdit::HighlightSelection(vcl::TColor Color) {
  // A colour of -1 means "no highlight" and takes the RTF route of ClearHighlight instead of
  // setting a background.
  if (Color == -1) {
    ClearHighlight();
    return;
  }
  if (richEditVersion_ < 2) return;
  CHARFORMAT2A format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_BACKCOLOR;
  format.crBackColor = static_cast<COLORREF>(Color);
  SendMessageA(Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  // Collapsing the selection lets the new background show, which the selection colours would
  // otherwise cover.
  SetSelLength(0);
}

vcl::TColor TkxCustomRichEdit::GetSelectionHighlight() {
  // Windows before version 2 have no character background to ask for, so white is the answer.
  if (richEditVersion_ < 2) return 0xFFFFFF;
  CHARFORMAT2A format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_BACKCOLOR;
  SendMessageA(Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  return static_cast<vcl::TColor>(format.crBackColor);
}

void TkxCustomRichEdit::SetSelFont(const std::string& Name, int Size, vcl::TColor Color, vcl::TFontStyles Style) {
  CHARFORMAT2A format{};
  format.cbSize = sizeof format;
  // All four style bits are in the mask, so a style missing from Style is switched off in the
  // selection and not left as it was.
  format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_CHARSET | CFM_FACE | CFM_COLOR | CFM_SIZE;
  // A longer name is cut to leave room for the terminator, which is already there because the
  // structure starts zeroed.
  const size_t n = std::min(Name.size(), sizeof format.szFaceName - 1);
  std::memcpy(format.szFaceName, Name.data(), n);
  format.bCharSet = static_cast<BYTE>(FontCharsetOf(Name));
  // A system colour is the colour it stands for now.
  format.crTextColor = vcl::ColorToRGB(Color);
  if (Style & vcl::fsBold) format.dwEffects |= CFE_BOLD;
  if (Style & vcl::fsItalic) format.dwEffects |= CFE_ITALIC;
  if (Style & vcl::fsUnderline) format.dwEffects |= CFE_UNDERLINE;
  if (Style & vcl::fsStrikeOut) format.dwEffects |= CFE_STRIKEOUT;
  // Character heights are in twips, twenty to a point: 12 points give 240.
  format.yHeight = Size * 20;
  SendMessageA(Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

int TkxCustomRichEdit::FontCharsetOf(const std::string& Name) {
  int charset = DEFAULT_CHARSET;  // the control font's (its TFont keeps no other)
  // With this option set the lookup is skipped and the default character set is used for every
  // font name.
  if (ExtraOption(4)) return charset;
  // A character set fits in a byte, so 0x8000 can never be mistaken for one reported by the
  // enumeration.
  int found = 0x8000;  // none yet
  if (const zel::ZWindowDC dc{nullptr})
    EnumFontFamiliesA(dc.get(), Name.c_str(), FirstFamilyCharset, reinterpret_cast<LPARAM>(&found));
  return found == 0x8000 ? charset : found;
}

// Which is 0 bold, 1 italic, 2 underline or 3 strikeout; other values are ignored. This method
// does not call EnsureEditing itself, so the setters that use it do so first.
void TkxCustomRichEdit::SetSelEffect(int Which, bool On) {
  static const DWORD effects[] = {CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE, CFE_STRIKEOUT};
  if (Which < 0 || Which > 3) return;
  const DWORD effect = effects[Which];
  CHARFORMAT2A format{};
  format.cbSize = sizeof format;
  SendMessageA(Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  // Narrowing the mask to one effect keeps the write from touching the other attributes just read,
  // which matters when the selection mixes fonts or sizes.
  format.dwMask = effect;  // CFM_ and CFE_ values of the four effects are equal
  if (On)
    format.dwEffects |= effect;
  else
    format.dwEffects &= ~effect;
  SendMessageA(Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void TkxCustomRichEdit::SetSelBold(bool On) {
  EnsureEditing();
  SetSelEffect(0, On);
}
void TkxCustomRichEdit::SetSelItalic(bool On) {
  EnsureEditing();
  SetSelEffect(1, On);
}
void TkxCustomRichEdit::SetSelUnderline(bool On) {
  EnsureEditing();
  SetSelEffect(2, On);
}

// ---- paragraphs

void TkxCustomRichEdit::SetBullet(bool On) {
  EnsureEditing();
  if (On) {
    // Flags 0x0006 are bits 1 and 2, numbering and offset, so just the bullet and a hanging indent
    // of 720 twips, half an inch, are applied. The zeros and the empty alignment text have no
    // effect because their mask bits stay clear.
    SetParaFormat(0x0006, std::string(), 0, 0, 0, 0, nullptr, 0, 0, 0, 720, true);
  } else {
    Paragraph().SetNumbering(vcl::nsNone);
    // The window keeps its modified flag for characters only.
    SetModified(true);
  }
}

void TkxCustomRichEdit::GetParaIndents(int& Offset, int& RightIndent, int& StartIndent) {
  // The outputs are cleared first, so a control without a window reports zero indents. With a
  // window the values are in twips.
  Offset = RightIndent = StartIndent = 0;
  if (!HandleAllocated()) return;
  PARAFORMAT format{};
  format.cbSize = sizeof format;
  SendMessageA(Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  Offset = format.dxOffset;
  RightIndent = format.dxRightIndent;
  StartIndent = format.dxStartIndent;
}

void TkxCustomRichEdit::GetParaFormat(PARAFORMAT2& PF) {
  // The size tells the window which structure it is being given; before version 2 it knows the
  // shorter one only. Without a window the caller's fields stay as they were, apart from the size.
  PF.cbSize = richEditVersion_ < 2 ? sizeof(PARAFORMAT) : sizeof(PARAFORMAT2);
  if (HandleAllocated()) SendMessageA(Handle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&PF));
}

void TkxCustomRichEdit::SetParaFormat(uint16_t Flags, const std::string& AlignmentText, int LineSpacingRule,
                                      int LineSpacing, int SpaceAfter, int SpaceBefore, const LONG* Tabs, int TabCount,
                                      int StartIndent, int RightIndent, int Offset, bool Bullet) {
  // Bit n of Flags selects entry n here, so the order of this table is the meaning of Flags for
  // every caller. A parameter whose bit is clear is still stored in the structure, but the window
  // ignores it.
  static const DWORD masks[] = {PFM_ALIGNMENT,  PFM_NUMBERING,   PFM_OFFSET,     PFM_RIGHTINDENT, PFM_STARTINDENT,
                                PFM_TABSTOPS,   PFM_SPACEBEFORE, PFM_SPACEAFTER, PFM_LINESPACING};
  EnsureEditing();
  PARAFORMAT2 format{};
  format.cbSize = richEditVersion_ < 2 ? sizeof(PARAFORMAT) : sizeof(PARAFORMAT2);
  for (int bit = 0; bit < 9; ++bit)
    if (Flags & (1u << bit)) format.dwMask |= masks[bit];
  format.wNumbering = Bullet ? PFN_BULLET : 0;
  format.dxStartIndent = StartIndent;
  format.dxRightIndent = RightIndent;
  format.dxOffset = Offset;
  format.dySpaceBefore = SpaceBefore;
  format.dySpaceAfter = SpaceAfter;
  // Under rule 5 the spacing is counted in twentieths of a line, so 30 is 1.5 lines and 40 is 2.
  // The caller's LineSpacing is not used for these two rules.
  if (LineSpacingRule == 1 || LineSpacingRule == 2) {  // 1.5 and double lines, as multiples
    format.bLineSpacingRule = 5;
    format.dyLineSpacing = LineSpacingRule == 1 ? 30 : 40;
  } else {
    format.bLineSpacingRule = static_cast<BYTE>(LineSpacingRule);
    format.dyLineSpacing = LineSpacing;
  }
  const TkxRichEditParagraphDlg* texts = kxIntl()->RichEdit()->ParagraphDialog();
  // The alignment arrives as the caption shown to the user and is compared with the current texts,
  // except for Justify, which is a fixed string. Text that matches none of the three becomes
  // centred, so a caller that sets bit 0 must pass one of these captions or mean centre.
  if (AlignmentText == texts->Text("AlignLeft"))
    format.wAlignment = PFA_LEFT;
  else if (AlignmentText == texts->Text("AlignRight"))
    format.wAlignment = PFA_RIGHT;
  else if (AlignmentText == kxRichAlignJustifyText)
    format.wAlignment = PFA_JUSTIFY;
  else
    format.wAlignment = PFA_CENTER;
  if (Flags & (1u << 5)) {
    // The count is held between 0 and the size of the tab array, so a long list is cut and does
    // not run past the structure.
    format.cTabCount = static_cast<SHORT>(std::max(0, std::min(TabCount, MAX_TAB_STOPS)));
    for (int i = 0; i < format.cTabCount && Tabs; ++i) format.rgxTabs[i] = Tabs[i];
  }
  // The window sets its modified flag for a character format only: a paragraph's change is
  // marked here, so that whoever copies the text back on a change takes it.
  if (SendMessageA(Handle(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format))) SetModified(true);
}

// ---- clipboard, undo and selection

bool TkxCustomRichEdit::CanPaste() {
  // A read-only window refuses every paste; the question is whether it could take one.
  const bool windowReadOnly = WindowReadOnly();
  if (windowReadOnly) SetWindowReadOnly(false);
  bool result = SendMessageA(Handle(), EM_CANPASTE, 0, 0) != 0;
  if (windowReadOnly) SetWindowReadOnly(true);
  // The formats are walked in clipboard order. A metafile settles the answer as yes and ends the
  // walk; a bitmap turns it to no, yet a metafile listed later still wins. If the clipboard cannot
  // be opened, the window's own answer stands.
  if (OpenClipboard(Handle())) {
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
      if (format == CF_METAFILEPICT || format == CF_ENHMETAFILE) {
        result = true;
        break;
      }
      if (format == CF_BITMAP) result = false;
    }
    CloseClipboard();
  }
  return result;
}

bool TkxCustomRichEdit::CanUndo() { return SendMessageA(Handle(), EM_CANUNDO, 0, 0) != 0; }
bool TkxCustomRichEdit::CanRedo() { return SendMessageA(Handle(), EM_CANREDO, 0, 0) != 0; }
// This fetches the selected text, so its cost grows with the size of the selection.
bool TkxCustomRichEdit::HasSelection() { return !SelText().empty(); }

// ---- measurements (centimetres convert with 2.537 per inch)

namespace {
constexpr double kCentimetresPerInch = 2.537;
}

std::string TkxCustomRichEdit::FormatMeasurement(double V) const {
  // The suffixes are made of characters that MeasurementToTwips strips, so text formatted here can
  // be read back by it.
  return vcl::FloatToStr(V) + (measurementUnits_ == muInches ? "''" : " cm");
}

std::string TkxCustomRichEdit::FormatRoundedMeasurement(double V, int Divisions) const {
  // Zero asks for the default grid: eighths of an inch, or twentieths of a centimetre.
  if (Divisions == 0) Divisions = measurementUnits_ == muInches ? 8 : 20;
  // The value is pushed away from zero by two thirds of a division and then cut back to the grid.
  // In eighths, 1.27 becomes 1.353 and is cut to 1.25, while 1.3 becomes 1.383 and is cut to
  // 1.375; the step up therefore comes after about a third of a division.
  const double push = 1.0 / (Divisions * 1.5);
  V = V < 0 ? V - push : V + push;
  int64_t thousandths = static_cast<int64_t>(std::trunc(V * 1000));
  const int step = 1000 / Divisions;  // a grid finer than a thousandth keeps the thousandths
  // The remainder takes the sign of the value, so negative measurements are cut towards zero just
  // as positive ones are. The test also avoids a division by zero when there are more than 1000
  // divisions.
  if (step > 0) thousandths -= thousandths % step;
  return FormatMeasurement(static_cast<double>(thousandths) / 1000);
}

int TkxCustomRichEdit::MeasurementToTwips(const std::string& S) const {
  std::string text = S;
  // The unit has to go before the number is converted. The suffix does not choose the unit: the
  // number is read in the control's current measurement units whatever was typed after it.
  kxTrimTrailingSet(text, kxMakeCharSet(" 'cmCM"));
  double twips = vcl::StrToFloat(text) * 1440;
  if (measurementUnits_ == muCentimeters) twips /= kCentimetresPerInch;
  // Fractions of a twip are dropped: 1.5 inches give 2160, and 1 cm gives 1440 / 2.537 = 567.6,
  // kept as 567.
  return static_cast<int>(std::trunc(twips));
}

double TkxCustomRichEdit::TwipsToMeasurement(int T) const {
  double v = T / 1440.0;
  if (measurementUnits_ == muCentimeters) v *= kCentimetresPerInch;
  // Rounding to two decimals hides the twip fraction lost in MeasurementToTwips: 567 twips are
  // 0.9989 cm and come back as 1.
  return std::nearbyint(v * 100) / 100;
}

// The product is formed in 64 bits so that large twip values do not overflow. At 96 pixels per
// inch 720 twips are 48 pixels, and a remainder of less than a pixel is dropped.
int TkxCustomRichEdit::TwipsToScreenPixels(int T) const { return int(int64_t(T) * screenPixelsPerInch_ / 1440); }
int TkxCustomRichEdit::ScreenPixelsToTwips(int P) const { return P * 1440 / screenPixelsPerInch_; }

// ---- searching

int TkxCustomRichEdit::FindTextPos(const std::string& Text, int Start, vcl::TSearchTypes Options, int Length) {
  // Length counts from Start, not from the beginning of the text. The result is the character
  // position of the match, or -1 when there is none.
  FINDTEXTA find{};
  find.chrg.cpMin = Start;
  find.chrg.cpMax = Start + Length;
  find.lpstrText = Text.c_str();
  // Forwards, and the window procedure leaves the flags as they are built here.
  WPARAM flags = FR_DOWN;
  if (Options & vcl::stWholeWord) flags |= FR_WHOLEWORD;
  if (Options & vcl::stMatchCase) flags |= FR_MATCHCASE;
  // The flag holds for this one message only. SendMessage returns after the window procedure has
  // finished with it, so it can be cleared right afterwards.
  extraOptions_[0] = true;
  const LRESULT found = SendMessageA(Handle(), EM_FINDTEXT, flags, reinterpret_cast<LPARAM>(&find));
  extraOptions_[0] = false;
  return static_cast<int>(found);
}

bool TkxCustomRichEdit::SearchText(const std::string& FindStr, const std::string& ReplaceStr,
                                   vcl::TSearchTypes Options) {
  // The search runs from the selection's start to the end of the text and does not wrap; the
  // caller decides what to do on false.
  const int found = FindTextPos(FindStr, SelStart(), Options, static_cast<int>(Text().size()));
  if (found < 0) return false;
  SetSelStart(found);
  SetSelLength(static_cast<int>(FindStr.size()));
  SetSelText(ReplaceStr);
  // The caret ends up behind the new text, so a caller that loops does not find FindStr again
  // inside its own replacement.
  SetSelStart(found + static_cast<int>(ReplaceStr.size()));
  return true;
}

// ---- the popup menu

void TkxCustomRichEdit::UpdatePopupCaptions() {
  // Separators lie beyond this range and keep their dash. The null test lets this run before the
  // menu has been built.
  for (int i = piEdit; i <= piSpellCheck; ++i)
    if (popupItems_[size_t(i)]) popupItems_[size_t(i)]->SetCaption(PopupLabel(kPopupCaptions[i]));
}

void TkxCustomRichEdit::BuildPopupMenu() {
  // The menu is built once; later calls keep the existing one and its items.
  if (ownPopup_) return;
  ownPopup_ = vcl::Create<vcl::TPopupMenu>(this);
  ownPopup_->OnPopup = [this](vcl::TObject* Sender) { PopupMenuPopup(Sender); };
  // What each item does.
  auto toggle = [this](PopupItem item, void (TkxCustomRichEdit::*set)(bool)) {
    return [this, item, set](vcl::TObject*) {
      // The new state is the opposite of the item's check mark, not of the text itself. That is
      // right because PopupMenuPopup sets the marks from the selection whenever the menu opens.
      vcl::TMenuItem* menuItem = popupItems_[size_t(item)];
      (this->*set)(!menuItem->Checked());
      menuItem->SetChecked(!menuItem->Checked());
    };
  };
  // The entries stand in PopupItem order, not menu order, because they are picked by the item's
  // value below. An entry out of place would give an item the action of its neighbour.
  const vcl::TNotifyEvent actions[] = {
      [this](vcl::TObject*) { kxRichEditOpenEditor(); },
      [this](vcl::TObject*) { CutToClipboard(); },
      [this](vcl::TObject*) { CopyToClipboard(); },
      [this](vcl::TObject*) {
        if (CanPaste()) PasteFromClipboard();
      },
      toggle(piBold, &TkxCustomRichEdit::SetSelBold),
      toggle(piItalic, &TkxCustomRichEdit::SetSelItalic),
      toggle(piUnderline, &TkxCustomRichEdit::SetSelUnderline),
      [this](vcl::TObject*) { ExecuteFontDialog(); },
      toggle(piBullet, &TkxCustomRichEdit::SetBullet),
      [this](vcl::TObject*) { ExecuteParagraphDialog(); },
      [this](vcl::TObject*) { ExecuteTabDialog(); },
      [this](vcl::TObject*) { ExecuteFindDialog(); },
      [this](vcl::TObject*) { ExecuteReplaceDialog(); },
      [this](vcl::TObject*) { InsertOleObject(); },
      [this](vcl::TObject*) { SpellCheck(); },
  };
  // Items are added to the menu in display order but stored by enum value, so the rest of the code
  // finds an item wherever it appears in the menu.
  for (PopupItem item : kPopupOrder) {
    auto* menuItem = vcl::Create<vcl::TMenuItem>(nullptr);
    if (item >= piSep1)
      menuItem->SetCaption("-");
    else
      menuItem->OnClick = actions[item];
    popupItems_[size_t(item)] = menuItem;
    ownPopup_->Items()->Add(menuItem);
  }
  UpdatePopupCaptions();
  // A menu already assigned to the control keeps its place; the own menu is only the default.
  if (!PopupMenu()) SetPopupMenu(ownPopup_);
}

void TkxCustomRichEdit::PopupMenuPopup(vcl::TObject* /*Sender*/) {
  olePopupPending_ = false;
  // The version a right click saved (none for a menu opened from the keyboard).
  if (savedMajorVersion_ != 0) vcl::Win32MajorVersion = savedMajorVersion_;
  if (!popupItems_[piEdit]) return;
  // The working copy is narrowed step by step, and visibility and separators are then worked out
  // from what remains; popupOptions_ itself stays unchanged.
  unsigned options = popupOptions_;
  if (!InheritsFrom("TkxDBRichEditMSWord")) options &= ~kxBit(rpoPopupMSWordSpellCheck);
  const bool readOnly = GetReadOnly();
  if (readOnly) options &= kxReadOnlyPopupMask;
  popupItems_[piEdit]->SetCaption(PopupLabel(readOnly ? "ViewCaption" : "EditCaption"));

  const bool insertObject = (options & kxBit(rpoPopupInsertObject)) && !(oleOptions_ & kxBit(reoDisableOLE));
  // Bit i stands for item i. Insert Object is set again right after the loop because it also
  // depends on OLE being enabled.
  for (int i = piEdit; i <= piSpellCheck; ++i) popupItems_[size_t(i)]->SetVisible((options & kxBit(i)) != 0);
  popupItems_[piInsertObject]->SetVisible(insertObject);
  const bool find = options & kxBit(rpoPopupFind), replace = options & kxBit(rpoPopupReplace);
  const bool spell = options & kxBit(rpoPopupMSWordSpellCheck);
  // A separator shows when there is something to divide on both sides. With bits 2 (Copy) and 11
  // (Find) alone, the second separator shows, since 1-3 and 4-14 are both present, while the third
  // stays hidden because nothing in 4-6 is.
  popupItems_[piSep1]->SetVisible((options & kxBit(rpoPopupEdit)) && AnyBit(options, 1, 14));
  popupItems_[piSep2]->SetVisible(AnyBit(options, 1, 3) && AnyBit(options, 4, 14));
  popupItems_[piSep3]->SetVisible(AnyBit(options, 4, 6) && AnyBit(options, 7, 14));
  popupItems_[piSep4]->SetVisible(AnyBit(options, 7, 10) && (find || replace || insertObject || spell));
  popupItems_[piSep5]->SetVisible((find || replace) && insertObject);

  const bool selection = HasSelection();
  popupItems_[piCut]->SetEnabled(selection && !readOnly);
  popupItems_[piCopy]->SetEnabled(selection);
  // CanPaste answers as if the window were writable, so the read-only state has to be tested
  // separately.
  popupItems_[piPaste]->SetEnabled(CanPaste() && !readOnly);

  // These marks are what the toggle actions invert, so they must match the selection before the
  // user can click an item.
  popupItems_[piBullet]->SetChecked(Paragraph().Numbering() != vcl::nsNone);
  const vcl::TFontStyles style = SelAttributes().Style();
  popupItems_[piBold]->SetChecked((style & vcl::fsBold) != 0);
  popupItems_[piItalic]->SetChecked((style & vcl::fsItalic) != 0);
  popupItems_[piUnderline]->SetChecked((style & vcl::fsUnderline) != 0);
}

// ---- find, replace and font dialogs

void TkxCustomRichEdit::CreateFindReplaceDialogs() {
  // Nothing is created at design time, so the dialog pointers stay null there and the commands
  // that use them return without effect. The find dialog also serves as the sign that everything
  // has been created.
  if (HasState(vcl::csDesigning) || findDialog_) return;
  findDialog_ = vcl::Create<vcl::TFindDialog>(nullptr);
  findDialog_->SetOptions(vcl::frHideUpDown | vcl::frReplace | vcl::frReplaceAll);
  findDialog_->OnFind = [this](vcl::TObject* Sender) { FindDialogFind(Sender); };
  findDialog_->OnClose = [this](vcl::TObject* Sender) { FindDialogClose(Sender); };
  replaceDialog_ = vcl::Create<vcl::TReplaceDialog>(nullptr);
  replaceDialog_->OnReplace = [this](vcl::TObject* Sender) { ReplaceDialogReplace(Sender); };
  replaceDialog_->OnFind = [this](vcl::TObject* Sender) { FindDialogFind(Sender); };
  replaceDialog_->OnClose = [this](vcl::TObject* Sender) { FindDialogClose(Sender); };
  fontDialog_ = vcl::Create<vcl::TFontDialog>(nullptr);
  fontDialog_->SetDevice(vcl::fdBoth);
  fontDialog_->SetMinFontSize(0);
  fontDialog_->SetMaxFontSize(0);
  // The own popup comes along with the dialogs and is therefore left out by the design-time test
  // above.
  BuildPopupMenu();
}

bool TkxCustomRichEdit::StartSearchDialog(vcl::TFindDialog* Dialog) {
  if (!Dialog) return false;
  // The selection when it is text of one line, else the last text searched for.
  const std::string selection = SelText();
  Dialog->SetFindText(!selection.empty() && selection.find('\r') == std::string::npos ? selection : lastSearchText_);
  // Each opening of a dialog begins a new search: the caret position becomes the limit at which a
  // wrapped search will stop.
  searchWrapped_ = false;
  searchStart_ = SelStart();
  // A match must stay visible while the dialog has the focus. The previous setting is saved here
  // and put back by FindDialogClose.
  savedHideSelection_ = HideSelection();
  SetHideSelection(false);
  return Dialog->Execute();
}

bool TkxCustomRichEdit::ExecuteFindDialog() { return StartSearchDialog(findDialog_); }
bool TkxCustomRichEdit::ExecuteReplaceDialog() { return StartSearchDialog(replaceDialog_); }

bool TkxCustomRichEdit::ExecuteFontDialog() {
  if (!fontDialog_) return false;
  // This refers to the dialog's own font: it is filled from the selection before the dialog runs
  // and holds the user's choice afterwards.
  vcl::TFont& font = fontDialog_->Font();
  font.SetName(SelAttributes().Name());
  font.SetStyle(SelAttributes().Style());
  font.SetColor(SelAttributes().Color());
  SetFontPointSize(font, SelAttributes().Size());
  vcl::TFontDialogOptions options = fontDialog_->Options();
  // When the edit width follows the printer's page, the dialog is limited to fonts that both
  // screen and printer have.
  if (editWidth_ == rewPrinterSize)
    options |= vcl::fdWysiwyg;
  else
    options &= ~vcl::fdWysiwyg;
  fontDialog_->SetOptions(options);
  if (!fontDialog_->Execute()) return false;
  // Editing starts only after OK, so cancelling the dialog leaves the control as it was.
  EnsureEditing();
  SetSelFont(font.Name(), FontPointSize(font), font.Color(), font.Style());
  return true;
}

// The paragraph and tab dialogs come with the full editor.
bool TkxCustomRichEdit::ExecuteParagraphDialog() { return kxRunParagraphDialog(this); }
bool TkxCustomRichEdit::ExecuteTabDialog() { return kxRunTabDialog(this); }

void TkxCustomRichEdit::FindNext() { DoFindReplace(findDialog_, false, std::string()); }

void TkxCustomRichEdit::ReplaceNext() {
  // Without a replace dialog there is no replacement text to read, so nothing happens.
  if (replaceDialog_) DoFindReplace(replaceDialog_, true, replaceDialog_->ReplaceText());
}

void TkxCustomRichEdit::FindDialogFind(vcl::TObject* Sender) {
  auto* dialog = dynamic_cast<vcl::TFindDialog*>(Sender);
  if (!dialog || !findDialog_) return;
  // The text is remembered for the next StartSearchDialog and copied to the find dialog, so Find
  // Next looks for the same text even when the search began in the replace dialog.
  lastSearchText_ = dialog->FindText();
  findDialog_->SetFindText(lastSearchText_);
  // The replace dialog's Find Next searches with its own Match case and Whole word; F3 later
  // goes on with the find dialog's.
  if (dialog == replaceDialog_)
    DoFindReplace(replaceDialog_, false, std::string());
  else
    FindNext();
}

void TkxCustomRichEdit::ReplaceDialogReplace(vcl::TObject* /*Sender*/) {
  // Replace and Replace All both arrive here; DoFindReplace tells them apart by the dialog's
  // options.
  lastSearchText_ = replaceDialog_->FindText();
  ReplaceNext();
}

void TkxCustomRichEdit::FindDialogClose(vcl::TObject* /*Sender*/) { SetHideSelection(savedHideSelection_); }

void TkxCustomRichEdit::DoFindReplace(vcl::TFindDialog* Dialog, bool Replace, const std::string& ReplaceStr) {
  if (!Dialog) return;
  const std::string findText = Dialog->FindText();
  const int findLength = static_cast<int>(findText.size());
  const int replaceLength = static_cast<int>(ReplaceStr.size());
  bool replaced;
  // One match a call; Replace All runs through every match (the dialog's options tell the
  // button pressed).
  do {
    const vcl::TFindOptions dialogOptions = Dialog->Options();
    vcl::TSearchTypes options = 0;
    if (dialogOptions & vcl::frMatchCase) options |= vcl::stMatchCase;
    if (dialogOptions & vcl::frWholeWord) options |= vcl::stWholeWord;
    const int textLength = static_cast<int>(Text().size());
    replaced = false;
    if (Replace) {
      const int selStart = SelStart();
      // The selection is replaced only if it is itself a match under the current options, with the
      // same start and length. Otherwise this pass just moves to the next match, so a first
      // Replace shows the match before changing it.
      if (FindTextPos(findText, selStart, options, textLength) == selStart &&
          static_cast<int>(SelText().size()) == findLength) {
        // After wrapping, replacements happen ahead of the stopping point and shift it. Replacing
        // "cat" with "horse" moves a limit of 40 to 42.
        if (searchWrapped_) searchStart_ += replaceLength - findLength;
        SetSelText(ReplaceStr);
        SetSelStart(selStart + replaceLength);
        replaced = true;
      }
    }
    // The search goes on after the selected match, or right after a replacement.
    const int from = SelStart() + (replaced ? 0 : 1);
    int hit = FindTextPos(findText, from, options, textLength);
    // Once wrapped, a match beyond the place where the search began counts as none.
    if (searchWrapped_ && hit > searchStart_) hit = -1;
    if (!searchWrapped_ && hit < 0) {
      // From the top, up to where the search began (a caret at the very start included).
      hit = FindTextPos(findText, 0, options, textLength);
      if (hit > searchStart_) hit = -1;
      searchWrapped_ = true;
    }
    if (hit < 0) {
      vcl::MessageDlg(kxIntl()->UserMessages()->Text("LocateNoMoreMatches"), vcl::mtInformation, vcl::mbOK);
      // The search starts afresh from the caret after the message, so the next Find can go through
      // the whole text again.
      searchStart_ = SelStart();
      searchWrapped_ = false;
      return;
    }
    // Selecting the match does more than show it: under Replace All, the next pass recognises this
    // selection as the match to replace. Replace is tested first in the loop's condition, so a
    // plain search stops after one match even if its dialog has the Replace All option set.
    SetSelStart(hit);
    SetSelLength(findLength);
  } while (Replace && (Dialog->Options() & vcl::frReplaceAll));
}

// ---- the editor form

namespace {

// A new rich edit of the control's own class (or its nearest registered ancestor's).
TkxCustomRichEdit* NewControlLike(const TkxCustomRichEdit* Control, vcl::TComponent* Owner) {
  // The chain is tried in order and the first factory that yields a rich edit of this family wins.
  // A component of another kind is freed at once, so it does not stay with Owner.
  for (const std::string& name : Control->ClassType().ParentChain()) {
    vcl::TComponentFactory factory = vcl::FindComponentFactory(name);
    if (!factory) continue;
    vcl::TComponent* made = factory(Owner);
    if (auto* edit = dynamic_cast<TkxCustomRichEdit*>(made)) return edit;
    made->Free();
  }
  // With no usable factory, a data-aware control still gets a data-aware editor.
  if (Control->Is<TkxDBRichEdit>()) return vcl::Create<TkxDBRichEdit>(Owner);
  return vcl::Create<TkxCustomRichEdit>(Owner);
}

// The rich edit's content as its class-library strings save it.
std::string SavedContent(vcl::TCustomRichEdit* Edit) {
  // The text goes through Lines, so the stream carries whatever format Lines saves, whereas Text
  // yields plain characters.
  vcl::TMemoryStream stream;
  Edit->Lines().SaveToStream(stream);
  return stream.Bytes();
}

}  // namespace

bool TkxCustomRichEdit::kxRichEditOpenEditor() {
  const vcl::TCursor savedCursor = vcl::Screen()->Cursor();
  auto* form = vcl::Create<TkxRichEditForm>(vcl::Application());
  editorForm_ = form;
  TkxCustomRichEdit* editor = nullptr;
  // The form goes, whatever happens on the way.
  struct Cleanup {
    TkxCustomRichEdit* self;
    TkxRichEditForm* form;
    // This is a reference because the editor does not exist yet when the cleanup is set up; the
    // destructor sees the control if it was made and null if building failed earlier.
    TkxCustomRichEdit*& editor;
    vcl::TCursor cursor;
    ~Cleanup() {
      vcl::Screen()->SetCursor(cursor);
      // The editor belongs to the form, so it must be touched before the form is freed.
      if (editor) editor->InheritedLines().Clear();
      self->editorForm_ = nullptr;
      self->editingControl_ = nullptr;
      form->Free();
    }
  } cleanup{this, form, editor, savedCursor};

  vcl::Screen()->SetCursor(vcl::crHourGlass);
  LoadMemo();

  const int rulerHeight = vcl::Screen()->PixelsPerInch() > 96 ? 27 : 25;
  editor = NewControlLike(this, form);
  editingControl_ = editor;
  editor->SetOleOptions(oleOptions_);
  editor->SetScrollBars(vcl::ssVertical);
  editor->SetWordWrap(WordWrap());
  editor->SetBounds(0, rulerHeight + 62, 595, 330);
  editor->SetHideSelection(false);
  editor->SetWantTabs(true);
  editor->SetWantReturns(true);
  editor->OnSelectionChange = [form](vcl::TObject* Sender) { form->RichEdit1SelectionChange(Sender); };
  // 0x038E sets bits 1, 2, 3, 7, 8 and 9: Cut, Copy, Paste, Font, Bullet and Paragraph. Bit 0 is
  // clear, so the editor's menu does not offer to open another editor.
  editor->SetPopupOptions(0x038E);
  editor->SetName("RichEdit1");
  editor->SetParent(form);
  form->SetRichEdit1(editor);
  form->SetSource(this);
  // The ruler above it: the scale inset by 6 and 4, the form's width or the printer's page,
  // and the three indent markers.
  auto* ruler = vcl::Create<TkxRulerPanel>(form);
  ruler->SetParent(form);
  ruler->SetBounds(0, 62, form->Width(), rulerHeight);
  ruler->SetRulerRect(RECT{6, 4, ruler->Width() - 6, ruler->Height() - 4});
  ruler->SetRichEdit(editor);
  form->SetRuler(ruler);
  form->SetCaption(editorCaption_);
  editor->Font().Assign(&Font());
  editor->SelAttributes().SetName(Font().Name());
  editor->SelAttributes().SetStyle(Font().Style());
  editor->SelAttributes().SetColor(Font().Color());
  editor->SelAttributes().SetSize(FontPointSize(Font()));
  editor->SetMeasurementUnits(measurementUnits_);
  editor->OnInitDialog = OnInitDialog;
  editor->PrintMargins()->SetTop(1.0);
  editor->PrintMargins()->SetBottom(1.0);
  editor->PrintMargins()->SetLeft(1.0);
  editor->PrintMargins()->SetRight(1.0);
  editor->SetPrintMargins(printMargins_);
  editor->SetEditWidth(editWidth_);
  editor->SetPaperSize(paperSize_);
  editor->SetHighlightColor(highlightColor_);
  if (editWidth_ == rewPrinterSize && editor->FontDialog())
    editor->FontDialog()->SetOptions(editor->FontDialog()->Options() | vcl::fdWysiwyg);
  // At design time the editor is always writable and has the low fifteen option bits set, whatever
  // the control's own options and read-only state say.
  if (HasState(vcl::csDesigning)) {
    editor->SetEditorOptions(0x7FFF);
    editor->SetReadOnly(false);
  } else {
    editor->SetEditorOptions(editorOptions_);
    editor->SetReadOnly(GetReadOnly());
  }
  editor->SetMaxLength(MaxLength());
  editor->SetSelStart(SelStart());
  editor->SetAutoURLDetect(autoURLDetect_);
  editor->OnURLOpen = OnURLOpen;
  // The ruler measures with the editing control's units and width, now all set.
  if (editWidth_ == rewPrinterSize) ruler->SizeToPrinter();
  ruler->CreateMarkers(form);

  // Where the form opens.
  if (editorPosition_->Width > 0) form->SetBounds(form->Left(), form->Top(), editorPosition_->Width, form->Height());
  // A width or height of zero or less keeps the form's own size.
  if (editorPosition_->Height > 0) form->SetBounds(form->Left(), form->Top(), form->Width(), editorPosition_->Height);
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const int ppi = vcl::Screen()->PixelsPerInch();
  // Positions below 1 mean "centre in the work area", with the form's size scaled from 96 pixels
  // per inch. For a work area from 0 to 1920 and a width of 800 at 96, the left edge is (1920 -
  // 800) / 2 = 560.
  const int left = editorPosition_->Left >= 1
                       ? editorPosition_->Left
                       : work.left + (work.right - work.left - MulDiv(form->Width(), ppi, 96)) / 2;
  const int top = editorPosition_->Top >= 1 ? editorPosition_->Top
                                            : work.top + (work.bottom - work.top - MulDiv(form->Height(), ppi, 96)) / 2;
  form->SetBounds(left, top, form->Width(), form->Height());

  // This is matched by a DoCloseDialog on OK, on Cancel and before the rethrow below; a new way
  // out after this point needs one too.
  DoCreateDialog(form);
  const int result = form->ShowModal();
  if (result == vcl::mrOk) {
    // Unchanged text is not written back, so pressing OK alone neither starts an edit nor marks
    // the control as modified.
    if (editor->Modified()) {
      EnsureEditing();
      vcl::TField* field = GetField();
      if (!field) {
        // Without a field the control itself holds the text, so the content is copied straight
        // from the editor.
        kxRichCopyContent(editor, this);
      } else {
        try {
          if (kxRichIsBlobField(field))
            field->SetAsString(SavedContent(editor));
          else
            field->SetAsString(editor->Text());  // any other field holds plain text
        } catch (...) {
          // The field (or a change handler of it) refused the text: the text stays in this
          // control as the user's edit, to post again, and the error goes on to the caller.
          kxRichCopyContent(editor, this);
          SetModified(true);
          DoCloseDialog(form);
          throw;
        }
      }
      DoCloseDialog(form);
      SetModified(true);
    } else {
      DoCloseDialog(form);
    }
    // Margins and paper size are taken over on every OK, even when the text was not changed.
    printMargins_->Assign(editor->PrintMargins());
    SetPaperSize(editor->PaperSize());
  } else {
    DoCloseDialog(form);
  }
  // True means the user pressed OK, not that the text changed.
  return result == vcl::mrOk;
}

}  // namespace kx
