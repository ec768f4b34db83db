/*
 * Supplies the user-visible texts and shared settings of the controls, and lets a component placed
 * on a form replace them. One table lists each text with its holder and property name; a holder
 * object copies its rows on construction and publishes each row as a string property. TkxIntl owns
 * one holder per area plus the general settings. Readers go through kxIntl(), which creates the
 * one shared instance on first use. A placed, connected TkxIntl copies its values into that
 * instance, both when Connected is set and once its form has loaded.
 */
#include "kxIntl.h"

#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "SysUtils.h"

namespace kx {

using vcl::TClassInfo;
using vcl::TTypeKind;
using vcl::Variant;

namespace {

// The single source for property names, default texts and their holders: a new row here is
// published and copied without further code, provided its holder publishes its rows. A name may
// recur under another holder, as FieldValueLabel does for the locate and filter dialogs, but must
// be unique within one, because IndexOf stops at the first match. '&' marks the access key, %d
// stands for a number, and in a hint the part before '|' is the short form. The table must be
// initialised before the first holder is built.
const std::vector<kxIntlTextEntry> kTexts = {
    {kxhNavigator, "ConfirmDeleteMessage", "Delete record?"},
    {kxhNavigatorHints, "FirstHint", "Move to first record"},
    {kxhNavigatorHints, "PriorHint", "Move to prior record"},
    {kxhNavigatorHints, "NextHint", "Move to next record"},
    {kxhNavigatorHints, "LastHint", "Move to last record"},
    {kxhNavigatorHints, "InsertHint", "Insert new record"},
    {kxhNavigatorHints, "DeleteHint", "Delete current record"},
    {kxhNavigatorHints, "EditHint", "Edit current record"},
    {kxhNavigatorHints, "PostHint", "Post changes of current record"},
    {kxhNavigatorHints, "CancelHint", "Cancel changes made to current record"},
    {kxhNavigatorHints, "RefreshHint", "Refresh the contents of the dataset"},
    {kxhNavigatorHints, "PriorPageHint", "Move backward %d records"},
    {kxhNavigatorHints, "NextPageHint", "Move forward %d records"},
    {kxhNavigatorHints, "SaveBookmarkHint", "Bookmark current record"},
    {kxhNavigatorHints, "RestoreBookmarkHint", "Go back to saved bookmark"},
    {kxhNavigatorHints, "RecordViewDialogHint", "View current record"},
    {kxhNavigatorHints, "LocateDialogHint", "Locate a specific record"},
    {kxhNavigatorHints, "FilterDialogHint", "Filter the dataset"},
    {kxhNavigatorHints, "SearchDialogHint", "Search the dataset"},
    {kxhSearchDialog, "SearchCharLabel", "&Search Characters"},
    {kxhSearchDialog, "SearchCharShortLabel", "&Search Char"},
    {kxhSearchDialog, "SearchByLabel", "Search &By"},
    {kxhSearchDialog, "StatusRecLabel", "Rec #"},
    {kxhSearchDialog, "StatusOfLabel", "of"},
    {kxhSearchDialog, "SearchCharHint", "Enter characters for incremental search"},
    {kxhSearchDialog, "SearchByHint", "Incremental searching and sorting order"},
    {kxhLocateDialog, "FieldValueLabel", "Field &Value"},
    {kxhLocateDialog, "SearchTypeLabel", "&Search Type"},
    {kxhLocateDialog, "CaseSensitiveLabel", "&Case-sensitive"},
    {kxhLocateDialog, "MatchExactLabel", "&Exact Match"},
    {kxhLocateDialog, "MatchStartLabel", "&Partial Match at Beginning"},
    {kxhLocateDialog, "MatchAnyLabel", "Partial Match &Anywhere"},
    {kxhLocateDialog, "FieldsLabel", "&Fields"},
    {kxhLocateDialog, "BtnFirst", "Fi&rst"},
    {kxhLocateDialog, "BtnNext", "&Next"},
    {kxhLocateDialog, "BtnCancel", "Cancel"},
    {kxhLocateDialog, "FieldValueHint", "Enter field's search value"},
    {kxhLocateDialog, "CaseSensitiveHint", "Searching is case-sensitive"},
    {kxhLocateDialog, "MatchExactHint", "Match occurs only if there is an exact match"},
    {kxhLocateDialog, "MatchStartHint", "Match occurs if the start of the field's value matches"},
    {kxhLocateDialog, "MatchAnyHint", "Match occurs if any part of the field matches"},
    {kxhLocateDialog, "BtnFirstHint", "Find first match"},
    {kxhLocateDialog, "BtnNextHint", "Find next match from current record"},
    {kxhLocateDialog, "FieldNameHint", "Select the field to search on"},
    {kxhMonthCalendar, "PopupYearLabel", "Edit Year"},
    {kxhMonthCalendar, "EnterYearPrompt", "Enter Valid Year"},
    {kxhUserMessages, "kxDBGridDiscardChanges", "Discard changes to this record?"},
    {kxhUserMessages, "PictureValidateError", "Invalid characters. Field : "},
    {kxhUserMessages, "LocateNoMatches", "No matches found"},
    {kxhUserMessages, "LocateNoMoreMatches", "No more matches found"},
    {kxhUserMessages, "MemoChangesWarning", "Changes have been made!  Are you sure you wish to cancel?"},
    {kxhUserMessages, "RichEditExitWarning", "Changes have been made!  Do you wish to save your changes?"},
    {kxhUserMessages, "RichEditClearWarning", "Clear entire text?"},
    {kxhUserMessages, "RichEditSpellCheckComplete", "The spell check is complete."},
    {kxhUserMessages, "RichEditMSWordNotFound", "Unable to start Microsoft Word's Spell Checker."},
    {kxhUserMessages, "FilterDlgNoCriteria", "You have not selected any search criteria"},
    {kxhUserMessages, "RecordViewExitWarning", "Changes have been made!  Do you wish to save your changes?"},
    {kxhFilterDialog, "BtnViewSummary", "View Su&mmary"},
    {kxhFilterDialog, "BtnViewSummaryHint", "View summary of current search criteria"},
    {kxhFilterDialog, "BtnNewSearch", "&New Search"},
    {kxhFilterDialog, "BtnNewSearchHint", "Start a new search"},
    {kxhFilterDialog, "FieldOrderLabel", "Field Order"},
    {kxhFilterDialog, "FieldOrderHint", "Sort field list alphabetically or in their natural logical order"},
    {kxhFilterDialog, "AlphabeticLabel", "Alpha&betic"},
    {kxhFilterDialog, "LogicalLabel", "&Logical"},
    {kxhFilterDialog, "AllFieldsLabel", "&All"},
    {kxhFilterDialog, "SearchedFieldsLabel", "&Searched"},
    {kxhFilterDialog, "StartingRangeLabel", "&Starting Range"},
    {kxhFilterDialog, "EndingRangeLabel", "En&ding Range"},
    {kxhFilterDialog, "StartingRangeHint", "Enter starting range for field"},
    {kxhFilterDialog, "EndingRangeHint", "Enter ending range for field"},
    {kxhFilterDialog, "BtnClearMin", "&Clear"},
    {kxhFilterDialog, "BtnClearMax", "Cl&ear"},
    {kxhFilterDialog, "BtnClearFilterValue", "&Clear"},
    {kxhFilterDialog, "BtnClearMinHint", "Clear starting range for field"},
    {kxhFilterDialog, "BtnClearMaxHint", "Clear ending range for field"},
    {kxhFilterDialog, "BtnClearFilterValueHint", "Clear the current field's search value"},
    {kxhFilterDialog, "ByValueLabel", "By &Value"},
    {kxhFilterDialog, "ByRangeLabel", "By &Range"},
    {kxhFilterDialog, "FieldValueLabel", "Field &Value"},
    {kxhFilterDialog, "FieldValueHint", "Enter field's search value"},
    {kxhFilterDialog, "SearchTypeLabel", "Search Type"},
    {kxhFilterDialog, "SearchTypeHint", "Specify how the Field Value should be compared"},
    {kxhFilterDialog, "MatchExactLabel", "&Exact Match"},
    {kxhFilterDialog, "MatchStartLabel", "&Partial Match at Beginning"},
    {kxhFilterDialog, "MatchAnyLabel", "Partial Match Any&where"},
    {kxhFilterDialog, "CaseSensitiveLabel", "Case Sensi&tive"},
    {kxhFilterDialog, "CaseSensitiveHint", "Searching is case-sensitive"},
    {kxhFilterDialog, "NonMatchingLabel", "N&on-matching records"},
    {kxhFilterDialog, "NonMatchingHint", "Show records that do not match the field value criteria"},
    {kxhFilterDialog, "SummaryFieldLabel", "Field"},
    {kxhFilterDialog, "SummarySearchLabel", "Search Type"},
    {kxhFilterDialog, "SummaryValueLabel", "Value"},
    {kxhFilterDialog, "SummaryCaption", ""},
    {kxhFilterDialog, "FieldsLabel", "&Fields"},
    {kxhFilterDialog, "ValueRangeTabHint", "Search fields by value or by range"},
    {kxhFilterDialog, "AllSearchedTabHint", "Show all fields or only currently searched fields"},
    {kxhFilterDialog, "ViewSummaryNotText", "NOT"},
    {kxhRichEdit, "FontNameComboHint", "Font | Changes the font of the selection"},
    {kxhRichEdit, "FontSizeComboHint", "Font Size | Changes the font size of the selection"},
    {kxhRichEdit, "NewButtonHint", "New | Creates a new document"},
    {kxhRichEdit, "LoadButtonHint", "Load | Load from file"},
    {kxhRichEdit, "SaveAsButtonHint", "Save As | Save to file"},
    {kxhRichEdit, "PrintButtonHint", "Print | Prints the active document"},
    {kxhRichEdit, "FindButtonHint", "Find | Finds the specified text"},
    {kxhRichEdit, "CutButtonHint", "Cut | Cuts the selection and puts it on the Clipboard"},
    {kxhRichEdit, "CopyButtonHint", "Copy | Copies the selection and puts it on the Clipboard"},
    {kxhRichEdit, "UndoButtonHint", "Undo | Reverses the last action"},
    {kxhRichEdit, "RedoButtonHint", "Redo | Reverses the last undo action"},
    {kxhRichEdit, "PasteButtonHint", "Paste | Inserts Clipboard contents"},
    {kxhRichEdit, "BoldButtonHint", "Bold | Makes the selection bold (toggle)"},
    {kxhRichEdit, "ColorButtonHint", "Color | Formats the selection with a color"},
    {kxhRichEdit, "UnderlineButtonHint", "Underline | Formats the selection with a continuous underline (toggle)"},
    {kxhRichEdit, "ItalicButtonHint", "Italic | Makes the selection italic (toggle)"},
    {kxhRichEdit, "LeftButtonHint", "Align Left | Left-justifies paragraph (toggle)"},
    {kxhRichEdit, "CenterButtonHint", "Center | Center-justifies paragraph (toggle)"},
    {kxhRichEdit, "RightButtonHint", "Align Right | Right-justifies paragraph (toggle)"},
    {kxhRichEdit, "BulletButtonHint", "Bullets | Inserts a bullet on this line (toggle)"},
    {kxhRichEdit, "HighlightButtonHint", "Highlight Text | Makes the selection highlighted"},
    {kxhRichEdit, "SaveExitHint", "Save And Exit | Saves changes and exits editor"},
    {kxhRichEdit, "PageSetupHint", "Page Setup | Changes page layout settings"},
    {kxhRichEdit, "ExitHint", "Exit"},
    {kxhRichEdit, "ClearHint", "Erases the Selection"},
    {kxhRichEdit, "SelectAllHint", "Selects all of the text"},
    {kxhRichEdit, "FindNextHint", "Repeats the last find"},
    {kxhRichEdit, "ReplaceHint", "Replaces specific text with different text"},
    {kxhRichEdit, "InsertObjectHint", "Inserts new embedded object"},
    {kxhRichEdit, "SpellCheckHint", "Check spelling"},
    {kxhRichEdit, "ToolbarHint", "Shows or hides the toolbar"},
    {kxhRichEdit, "FormatBarHint", "Shows or hides the format bar"},
    {kxhRichEdit, "ViewStatusBarHint", "Shows or hides the status bar"},
    {kxhRichEdit, "OptionsHint", "Sets options"},
    {kxhRichEdit, "FontHint", "Selects font for current selection"},
    {kxhRichEdit, "ParagraphHint", "Formats current or selected paragraph(s)"},
    {kxhRichEdit, "TabsHint", "Sets tabs"},
    {kxhRichEdit, "CAPLockCaption", "CAP"},
    {kxhRichEdit, "NUMLockCaption", "NUM"},
    {kxhRichMenu, "FileCaption", "&File"},
    {kxhRichMenu, "LoadCaption", "&Load"},
    {kxhRichMenu, "SaveAsCaption", "Save &As"},
    {kxhRichMenu, "SaveExitCaption", "&Save and Exit"},
    {kxhRichMenu, "PrintCaption", "&Print"},
    {kxhRichMenu, "PageSetupCaption", "Page Set&up"},
    {kxhRichMenu, "ExitCaption", "E&xit"},
    {kxhRichMenu, "EditCaption", "&Edit"},
    {kxhRichMenu, "UndoCaption", "&Undo"},
    {kxhRichMenu, "CutCaption", "Cu&t"},
    {kxhRichMenu, "CopyCaption", "&Copy"},
    {kxhRichMenu, "PasteCaption", "&Paste"},
    {kxhRichMenu, "ClearCaption", "Cle&ar"},
    {kxhRichMenu, "SelectallCaption", "Select A&ll"},
    {kxhRichMenu, "FindCaption", "&Find"},
    {kxhRichMenu, "FindNextCaption", "Find &Next"},
    {kxhRichMenu, "ReplaceCaption", "R&eplace"},
    {kxhRichMenu, "InsertObjectCaption", "&Object..."},
    {kxhRichMenu, "ToolCaption", "&Tools"},
    {kxhRichMenu, "SpellCheckCaption", "Check &Spelling"},
    {kxhRichMenu, "InsertCaption", "&Insert"},
    {kxhRichMenu, "RulerCaption", "&Ruler"},
    {kxhRichMenu, "RedoCaption", ""},
    {kxhRichMenu, "ViewCaption", "&View"},
    {kxhRichMenu, "ToolbarCaption", "&Toolbar"},
    {kxhRichMenu, "FormatBarCaption", "&Format Bar"},
    {kxhRichMenu, "ViewStatusBarCaption", "&Status Bar"},
    {kxhRichMenu, "OptionsCaption", "&Options"},
    {kxhRichMenu, "FormatCaption", "F&ormat"},
    {kxhRichMenu, "FontCaption", "&Font"},
    {kxhRichMenu, "BulletStyleCaption", "&Bullet Style"},
    {kxhRichMenu, "ParagraphCaption", "&Paragraph"},
    {kxhRichMenu, "TabsCaption", "&Tabs"},
    {kxhRichMenu, "HelpCaption", "Help"},
    {kxhRichPopup, "EditCaption", "&Edit"},
    {kxhRichPopup, "ViewCaption", "&View"},
    {kxhRichPopup, "CutCaption", "Cu&t"},
    {kxhRichPopup, "CopyCaption", "&Copy"},
    {kxhRichPopup, "PasteCaption", "&Paste"},
    {kxhRichPopup, "FontCaption", "&Font"},
    {kxhRichPopup, "BulletStyleCaption", "&Bullet Style"},
    {kxhRichPopup, "BoldCaption", "B&old"},
    {kxhRichPopup, "ItalicCaption", "&Italic"},
    {kxhRichPopup, "UnderlineCaption", "&Underline"},
    {kxhRichPopup, "ParagraphCaption", "P&aragraph"},
    {kxhRichPopup, "TabsCaption", "&Tabs"},
    {kxhRichPopup, "FindCaption", "Fin&d"},
    {kxhRichPopup, "ReplaceCaption", "&Replace"},
    {kxhRichPopup, "InsertObjectCaption", "Insert &Object..."},
    {kxhRichPopup, "SpellCheckCaption", "Check &Spelling"},
    {kxhRichParagraph, "ParagraphDlgCaption", "Paragraph"},
    {kxhRichParagraph, "IndentationGroupBoxCaption", "Indentation"},
    {kxhRichParagraph, "LeftEditHint", "Left Indentation"},
    {kxhRichParagraph, "RightEditHint", "Right Indentation"},
    {kxhRichParagraph, "FirstLineEditHint", "First Line of Paragraph Indentation"},
    {kxhRichParagraph, "AlignmentHint", "Changes Alignment of Paragraph"},
    {kxhRichParagraph, "LeftEditCaption", "Left:"},
    {kxhRichParagraph, "RightEditCaption", "Right:"},
    {kxhRichParagraph, "FirstLineEditCaption", "First line:"},
    {kxhRichParagraph, "SpacingGroupCaption", "Spacing"},
    {kxhRichParagraph, "BeforeParagraphCaption", "&Before"},
    {kxhRichParagraph, "AfterParagraphCaption", "Aft&er"},
    {kxhRichParagraph, "WithinParagraphCaption", "Li&ne Spacing"},
    {kxhRichParagraph, "WithinParagraphAtCaption", "&At"},
    {kxhRichParagraph, "AlignmentCaption", "Alignment"},
    {kxhRichParagraph, "AlignLeft", "Left"},
    {kxhRichParagraph, "AlignRight", "Right"},
    {kxhRichParagraph, "AlignCenter", "Center"},
    {kxhRichParagraph, "SpacingSingle", ""},
    {kxhRichParagraph, "Spacing1_5", ""},
    {kxhRichParagraph, "SpacingDouble", ""},
    {kxhRichParagraph, "SpacingAtLeast", ""},
    {kxhRichParagraph, "SpacingExactly", ""},
    {kxhRichParagraph, "SpacingMultiple", ""},
    {kxhRichTab, "TabDlgCaption", "Tab"},
    {kxhRichTab, "TabGroupBoxCaption", "&Tab Stop Position"},
    {kxhRichTab, "SetTabButtonCaption", "Set"},
    {kxhRichTab, "ClearTabButtonCaption", "Clear"},
    {kxhRichTab, "ClearAllButtonCaption", "Clear All"},
    {kxhRichTab, "TabPositionEditHint", "Tab Position Edit Box"},
    {kxhRichTab, "ListBoxHint", "List of tabs and their positions"},
    {kxhRichTab, "SetButtonHint", "Set a new tab position"},
    {kxhRichTab, "ClearButtonHint", "Clear the selected tab position"},
    {kxhRichTab, "ClearAllButtonHint", "Clear all the tabs"},
};

// The library's text for a value that does not fit its edit mask.
const char* const kInvalidMaskedValue =
    "Valor digitado \xe9 inv\xe1lido. Use a tecla <Esc> para cancelar as altera\xe7\xf5""es";

// Set by kxIntl and cleared by the destructor of the instance it points to. It is a plain pointer;
// the application object owns the instance.
TkxIntl* gIntl = nullptr;

}  // namespace

const std::vector<kxIntlTextEntry>& kxIntlTextTable() { return kTexts; }

// ----- holders -----

TkxIntlTexts::TkxIntlTexts(kxIntlHolder holder) : holder_(holder) {
  // rows_ and texts_ grow together: entry i of texts_ is the current text for table row rows_[i].
  // The search dialog's rows are 19 to 25 of the table, counted from 0, so its StatusOfLabel has
  // position 4, rows_[4] is 23 and texts_[4] starts as "of". The table itself is never changed;
  // edits touch only the copy in texts_.
  for (size_t i = 0; i < kTexts.size(); ++i) {
    if (kTexts[i].holder != holder) continue;
    rows_.push_back(static_cast<int>(i));
    texts_.push_back(kTexts[i].text);
  }
}

// The result is a position in rows_ and texts_, not a row number of the table. Case is ignored, as
// is usual for property names in the class library, and -1 means that this holder has no such
// property.
int TkxIntlTexts::IndexOf(const std::string& property) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (vcl::SameText(kTexts[static_cast<size_t>(rows_[i])].property, property)) return static_cast<int>(i);
  return -1;
}

// An unknown property reads as an empty text, so a misspelt name shows up as a blank caption and
// not as an error.
std::string TkxIntlTexts::Text(const std::string& property) const {
  int i = IndexOf(property);
  return i < 0 ? std::string() : texts_[static_cast<size_t>(i)];
}

// An unknown property is ignored; setting a text cannot add a row.
void TkxIntlTexts::SetText(const std::string& property, const std::string& value) {
  int i = IndexOf(property);
  if (i >= 0) texts_[static_cast<size_t>(i)] = value;
}

// Equal holders picked the same table rows in the same order, so the whole vector can be taken
// over without matching names. For another holder the positions would mean different properties,
// and the call changes nothing.
void TkxIntlTexts::CopyTexts(const TkxIntlTexts& from) {
  if (from.holder_ == holder_) texts_ = from.texts_;
}

// Runs over the table and not over an object, since properties are declared for the class before
// any particular instance is involved. The holder must be the one the class's objects are built
// with, or Text and SetText will not find the published names.
void TkxIntlTexts::PublishRows(TClassInfo& info, kxIntlHolder holder) {
  for (const auto& row : kTexts) {
    if (row.holder != holder) continue;
    auto p = std::make_shared<vcl::TPropInfo>();
    p->Name = row.property;
    p->Kind = TTypeKind::tkString;
    p->TypeName = "string";
    // Both accessors capture this string by value, so they stay valid after the loop has moved on.
    std::string name = row.property;
    // The cast to a reference throws std::bad_cast if the entry is used on an object that is not a
    // TkxIntlTexts. Each read looks the name up again, so it gives the current text and not the
    // one at the time of publishing.
    p->Get = [name](const vcl::TObject& o) { return Variant(dynamic_cast<const TkxIntlTexts&>(o).Text(name)); };
    p->Set = [name](vcl::TObject& o, const Variant& v) { dynamic_cast<TkxIntlTexts&>(o).SetText(name, v.AsString()); };
    info.AddProperty(p);
  }
}

// Declares the help context alone; the text rows are a matter for PublishRows.
void TkxIntlDialogTexts::DeclareProperties(TClassInfo& info) {
  // The plus sign turns a lambda without captures into a plain function pointer, which is the form
  // these publishing calls are given for getters and setters.
  vcl::PublishProperty<TkxIntlDialogTexts>(
      info, "HelpContext", TTypeKind::tkInteger, "THelpContext",
      +[](const TkxIntlDialogTexts& c) { return c.HelpContext(); },
      +[](TkxIntlDialogTexts& c, const Variant& v) { c.SetHelpContext(v.AsInteger()); });
}

void TkxIntlDialogTexts::CopyTexts(const TkxIntlTexts& from) {
  TkxIntlTexts::CopyTexts(from);
  // The source may be a holder without a help context; the cast then fails and the present value
  // stays.
  if (auto* d = dynamic_cast<const TkxIntlDialogTexts*>(&from)) helpContext_ = d->helpContext_;
}

void TkxADOIntl::DeclareProperties(TClassInfo& info) {
  // The closing predicate holds only while the flag is off, in the manner of a Delphi stored
  // clause: true is the ordinary value, and only a departure from it needs recording.
  vcl::PublishProperty<TkxADOIntl>(
      info, "UseLocateWhenFindingValue", TTypeKind::tkEnumeration, "Boolean",
      +[](const TkxADOIntl& c) { return c.UseLocateWhenFindingValue(); },
      +[](TkxADOIntl& c, const Variant& v) { c.SetUseLocateWhenFindingValue(v.AsBoolean()); },
      std::function<bool(const TkxADOIntl&)>([](const TkxADOIntl& c) { return !c.UseLocateWhenFindingValue(); }));
}

// The hints are a holder of their own with separate rows; this one keeps just the navigator's
// message. The object is created here and deleted in the destructor, so hints_ is valid for the
// whole life of the navigator texts.
TkxDBNavigatorIntl::TkxDBNavigatorIntl() : TkxIntlTexts(kxhNavigator), hints_(new TkxDBNavigatorIntlHints) {}
TkxDBNavigatorIntl::~TkxDBNavigatorIntl() { delete hints_; }

void TkxDBNavigatorIntl::DeclareProperties(TClassInfo& info) {
  PublishRows(info, kxhNavigator);
  // Published as a nested object, which puts the hint texts one level down, under Hints, and not
  // beside the message.
  vcl::PublishObjectProperty<TkxDBNavigatorIntl>(info, "Hints", "TkxDBNavigatorIntlHints",
                                                 +[](const TkxDBNavigatorIntl& c) { return c.Hints(); });
}

void TkxDBNavigatorIntl::CopyTexts(const TkxIntlTexts& from) {
  TkxIntlTexts::CopyTexts(from);
  // The base call copies just this holder's own rows, so the nested hints need a copy of their
  // own. The texts are copied, not the pointer: each side goes on owning its hints_ object.
  if (auto* n = dynamic_cast<const TkxDBNavigatorIntl*>(&from)) hints_->CopyTexts(*n->hints_);
}

TkxDBRichEditIntl::TkxDBRichEditIntl()
    : TkxIntlTexts(kxhRichEdit),
      menu_(new TkxRichEditMenuLabels),
      popup_(new TkxRichEditPopupMenuLabels),
      paragraph_(new TkxRichEditParagraphDlg),
      tab_(new TkxRichEditTabDlg) {}

// The four nested holders are owned through plain pointers, so one added to the constructor needs
// its delete here as well.
TkxDBRichEditIntl::~TkxDBRichEditIntl() {
  delete menu_;
  delete popup_;
  delete paragraph_;
  delete tab_;
}

// The toolbar hints come from this holder's rows, while menu, popup menu, paragraph and tab dialog
// are nested objects. Each of them has a separate row set, which is why EditCaption or CutCaption
// can occur in both menus.
void TkxDBRichEditIntl::DeclareProperties(TClassInfo& info) {
  PublishRows(info, kxhRichEdit);
  vcl::PublishObjectProperty<TkxDBRichEditIntl>(info, "MenuLabels", "TkxRichEditMenuLabels",
                                                +[](const TkxDBRichEditIntl& c) { return c.MenuLabels(); });
  vcl::PublishObjectProperty<TkxDBRichEditIntl>(info, "PopupMenuLabels", "TkxRichEditPopupMenuLabels",
                                                +[](const TkxDBRichEditIntl& c) { return c.PopupMenuLabels(); });
  vcl::PublishObjectProperty<TkxDBRichEditIntl>(info, "ParagraphDialog", "TkxRichEditParagraphDlg",
                                                +[](const TkxDBRichEditIntl& c) { return c.ParagraphDialog(); });
  vcl::PublishObjectProperty<TkxDBRichEditIntl>(info, "TabDialog", "TkxRichEditTabDlg",
                                                +[](const TkxDBRichEditIntl& c) { return c.TabDialog(); });
}

void TkxDBRichEditIntl::CopyTexts(const TkxIntlTexts& from) {
  TkxIntlTexts::CopyTexts(from);
  auto* r = dynamic_cast<const TkxDBRichEditIntl*>(&from);
  // If the source is no rich edit holder, the base call has found a different holder and copied
  // nothing either, so the object is left unchanged as a whole.
  if (!r) return;
  // Each nested holder is copied in turn; one added to the class must be added here too, or its
  // texts would stay at their defaults in the shared instance.
  menu_->CopyTexts(*r->menu_);
  popup_->CopyTexts(*r->popup_);
  paragraph_->CopyTexts(*r->paragraph_);
  tab_->CopyTexts(*r->tab_);
}

// ----- TkxIntl -----

void TkxIntl::DeclareProperties(TClassInfo& info) {
  using C = TkxIntl;
  // The properties below that use these types pass their values as integers, so the names have to
  // stand in the order of the values they stand for.
  vcl::RegisterEnumNames("TkxCheckBoxInGridStyle", {"cbStyleAuto", "cbStyleCheckmark", "cbStyleXmark"});
  vcl::RegisterEnumNames("TFontStyles", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  // The nested holders are published by getter only: their texts are changed inside the existing
  // object, and the object itself is not replaced.
  vcl::PublishObjectProperty<C>(info, "ADO", "TkxADOIntl", +[](const C& c) { return c.ADO(); });
  vcl::PublishObjectProperty<C>(info, "Navigator", "TkxDBNavigatorIntl", +[](const C& c) { return c.Navigator(); });
  vcl::PublishObjectProperty<C>(info, "SearchDialog", "TkxSearchDialogIntl", +[](const C& c) { return c.SearchDialog(); });
  vcl::PublishObjectProperty<C>(info, "LocateDialog", "TkxLocateDialogIntl", +[](const C& c) { return c.LocateDialog(); });
  vcl::PublishObjectProperty<C>(info, "MonthCalendar", "TkxMonthCalendarIntl", +[](const C& c) { return c.MonthCalendar(); });
  vcl::PublishProperty<C>(
      info, "OKCancelBitmapped", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.OKCancelBitmapped(); },
      +[](C& c, const Variant& v) { c.SetOKCancelBitmapped(v.AsBoolean()); });
  // A set property travels as an integer, so both accessors cast between the style set and its
  // bits.
  vcl::PublishProperty<C>(
      info, "DialogFontStyle", TTypeKind::tkSet, "TFontStyles",
      +[](const C& c) { return static_cast<int>(c.DialogFontStyle()); },
      +[](C& c, const Variant& v) { c.SetDialogFontStyle(static_cast<kxFontStyles>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "BtnOKCaption", TTypeKind::tkString, "string", +[](const C& c) { return c.BtnOKCaption(); },
      +[](C& c, const Variant& v) { c.SetBtnOKCaption(v.AsString()); });
  vcl::PublishProperty<C>(
      info, "BtnCancelCaption", TTypeKind::tkString, "string", +[](const C& c) { return c.BtnCancelCaption(); },
      +[](C& c, const Variant& v) { c.SetBtnCancelCaption(v.AsString()); });
  // Setting this property has an effect beyond the flag: turning it on copies the component's
  // present values into the shared instance at once.
  vcl::PublishProperty<C>(
      info, "Connected", TTypeKind::tkEnumeration, "Boolean", +[](const C& c) { return c.Connected(); },
      +[](C& c, const Variant& v) { c.SetConnected(v.AsBoolean()); });
  vcl::PublishObjectProperty<C>(info, "UserMessages", "TkxUserMessagesIntl", +[](const C& c) { return c.UserMessages(); });
  vcl::PublishObjectProperty<C>(info, "FilterDialog", "TkxFilterDialogIntl", +[](const C& c) { return c.FilterDialog(); });
  vcl::PublishObjectProperty<C>(info, "RichEdit", "TkxDBRichEditIntl", +[](const C& c) { return c.RichEdit(); });
  vcl::PublishProperty<C>(
      info, "VersionKexaform", TTypeKind::tkString, "string", +[](const C& c) { return c.VersionKexaform(); },
      +[](C& c, const Variant& v) { c.SetVersionKexaform(v.AsString()); });
  vcl::PublishProperty<C>(
      info, "IniFileName", TTypeKind::tkString, "string", +[](const C& c) { return c.IniFileName(); },
      +[](C& c, const Variant& v) { c.SetIniFileName(v.AsString()); });
  vcl::PublishProperty<C>(
      info, "CheckBoxInGridStyle", TTypeKind::tkEnumeration, "TkxCheckBoxInGridStyle",
      +[](const C& c) { return static_cast<int>(c.CheckBoxInGridStyle()); },
      +[](C& c, const Variant& v) { c.SetCheckBoxInGridStyle(static_cast<TkxCheckBoxInGridStyle>(v.AsInteger())); });
  vcl::PublishProperty<C>(
      info, "UseLocateMethodForSearch", TTypeKind::tkEnumeration, "Boolean",
      +[](const C& c) { return c.UseLocateMethodForSearch(); },
      +[](C& c, const Variant& v) { c.SetUseLocateMethodForSearch(v.AsBoolean()); },
      std::function<bool(const C&)>([](const C& c) { return !c.UseLocateMethodForSearch(); }));
  // The predicate compares with 1950, the ordinary epoch year, so a component with that value has
  // nothing special to record. A change of the default must be made here and where the field gets
  // its first value.
  vcl::PublishProperty<C>(
      info, "DefaultEpochYear", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.DefaultEpochYear(); },
      +[](C& c, const Variant& v) { c.SetDefaultEpochYear(v.AsInteger()); },
      std::function<bool(const C&)>([](const C& c) { return c.DefaultEpochYear() != 1950; }));
  vcl::PublishProperty<C>(
      info, "FilterMemoSize", TTypeKind::tkInteger, "Integer", +[](const C& c) { return c.FilterMemoSize(); },
      +[](C& c, const Variant& v) { c.SetFilterMemoSize(v.AsInteger()); });
  // An event is published through a pointer to the member, not through a getter and setter pair.
  vcl::PublishEvent<C>(info, "OnValidationErrorUsingMask", "TkxPictureValidationError", &C::OnValidationErrorUsingMask);
}

// Every holder is built here, so the accessors and kxSyncGlobalIntl can use them without a null
// test. Nothing called from this constructor may ask for kxIntl(): gIntl is assigned only after
// construction, so such a call would start building another instance.
TkxIntl::TkxIntl(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner),
      ado_(new TkxADOIntl),
      navigator_(new TkxDBNavigatorIntl),
      search_(new TkxSearchDialogIntl),
      locate_(new TkxLocateDialogIntl),
      calendar_(new TkxMonthCalendarIntl),
      messages_(new TkxUserMessagesIntl),
      filter_(new TkxFilterDialogIntl),
      richEdit_(new TkxDBRichEditIntl) {}

TkxIntl::~TkxIntl() {
  delete ado_;
  delete navigator_;
  delete search_;
  delete locate_;
  delete calendar_;
  delete messages_;
  delete filter_;
  delete richEdit_;
  // Covers the case where the application frees the shared instance as its owner: the pointer is
  // cleared, and a later kxIntl() makes a new one with default values. A placed component leaves
  // gIntl alone.
  if (gIntl == this) gIntl = nullptr;
}

void TkxIntl::Loaded() {
  vcl::TComponent::Loaded();
  // Connected may be read from the form before other properties. The copy made by its setter then
  // still holds their old values, so it is repeated here when all of them are in.
  if (connected_) kxSyncGlobalIntl(this);
}

// Turning the flag off does not undo anything: the shared instance keeps the values it was given.
// Setting true again repeats the copy, even if the flag was already on.
void TkxIntl::SetConnected(bool v) {
  connected_ = v;
  if (v) kxSyncGlobalIntl(this);
}

void TkxIntl::SetCheckBoxInGridStyle(TkxCheckBoxInGridStyle v) {
  checkBoxStyle_ = v;
  // Hands a change straight on to the shared instance. The call on that instance ends there, since
  // it is gIntl itself, so the two setters cannot call each other endlessly.
  if (connected_ && this != gIntl) kxIntl()->SetCheckBoxInGridStyle(v);
}

void TkxIntl::kxRaisePictureError(vcl::TObject* Sender, vcl::TField* Field) {
  // A copy, because the handler may put its own text in place of the standard one.
  std::string msg = kInvalidMaskedValue;
  bool doDefault = true;
  if (OnValidationErrorUsingMask) OnValidationErrorUsingMask(Sender, Field, msg, doDefault);
  // A handler that has shown its own message clears doDefault, and the method then returns
  // normally. Callers must therefore not count on an exception to stop them: the value may be
  // invalid although this call came back.
  if (!doDefault) return;
  vcl::BeepTone(0);
  vcl::Raise(vcl::EInvalidOperation(msg));
}

// Created on first use and owned by the application object, so callers must not free the result.
// Do not hold on to the pointer beyond kxFreeGlobalIntl, after which the next call builds a fresh
// instance.
TkxIntl* kxIntl() {
  if (!gIntl) gIntl = vcl::Create<TkxIntl>(vcl::Application());
  return gIntl;
}

// For callers that must not bring the shared instance into being, for instance during shutdown;
// null means that it does not exist at present.
TkxIntl* kxIntlIfMade() { return gIntl; }

void kxFreeGlobalIntl() {
  // Free runs the destructor, which clears gIntl already. If the application has freed the
  // instance before, gIntl is null and nothing is freed twice.
  if (gIntl) gIntl->Free();
  gIntl = nullptr;
}

// Overwrites the shared values with those of Placed. With several connected components the one
// synced last wins as a whole, since the values are not merged. Connected and VersionKexaform are
// not carried over. A new setting has to be added here as well as in DeclareProperties, or a
// placed component's value for it would not reach the controls.
void kxSyncGlobalIntl(TkxIntl* Placed) {
  if (!Placed) return;
  TkxIntl* g = kxIntl();
  // The shared instance may itself be connected; copying it onto itself would be pointless, and
  // the file name below would gain another extension.
  if (Placed == g) return;
  // The holders' contents are copied and the pointers left as they are, so a form can be destroyed
  // together with its component while the shared instance keeps the texts.
  g->FilterDialog()->CopyTexts(*Placed->FilterDialog());
  g->RichEdit()->CopyTexts(*Placed->RichEdit());
  g->SearchDialog()->CopyTexts(*Placed->SearchDialog());
  g->MonthCalendar()->CopyTexts(*Placed->MonthCalendar());
  g->LocateDialog()->CopyTexts(*Placed->LocateDialog());
  g->Navigator()->CopyTexts(*Placed->Navigator());
  g->UserMessages()->CopyTexts(*Placed->UserMessages());
  g->ADO()->SetUseLocateWhenFindingValue(Placed->ADO()->UseLocateWhenFindingValue());
  g->SetOKCancelBitmapped(Placed->OKCancelBitmapped());
  g->SetBtnOKCaption(Placed->BtnOKCaption());
  g->SetBtnCancelCaption(Placed->BtnCancelCaption());
  g->SetCheckBoxInGridStyle(Placed->CheckBoxInGridStyle());
  // The handler is copied with the settings, so whatever object it calls into must outlive its use
  // by the shared instance, or be replaced by another sync. A component without a handler clears
  // the one set before.
  g->OnValidationErrorUsingMask = Placed->OnValidationErrorUsingMask;
  g->SetDialogFontStyle(Placed->DialogFontStyle());
  g->SetUseLocateMethodForSearch(Placed->UseLocateMethodForSearch());
  g->SetDefaultEpochYear(Placed->DefaultEpochYear());
  g->SetFilterMemoSize(Placed->FilterMemoSize());
  const std::string& ini = Placed->IniFileName();
  // The placed component holds the name without its extension: "orders" becomes "orders.ini" in
  // the shared instance. An empty name, or the extension alone, becomes empty, so no file is named
  // merely by its extension.
  g->SetIniFileName(ini.empty() || ini == ".ini" ? std::string() : ini + ".ini");
}

int kxIntlFilterMemoSize() { return kxIntl()->FilterMemoSize(); }

// Builds an OK, Cancel or Help button in the style the shared settings ask for. AOwner serves both
// as owner, which frees the button, and as parent, which shows it. The button comes back hidden
// and in its default place; the caller positions it and makes it visible.
vcl::TButton* kxCreateDialogButton(vcl::TWinControl* AOwner, vcl::TBitBtnKind Kind) {
  TkxIntl* g = kxIntl();
  const int ppi = vcl::Screen()->PixelsPerInch();
  vcl::TButton* button;
  // Stays null for a plain button and so doubles as the test for the glyph settings below. When
  // set, it points to the same object as button.
  vcl::TBitBtn* bit = nullptr;
  if (g->OKCancelBitmapped()) {
    bit = vcl::Create<vcl::TBitBtn>(AOwner);
    button = bit;
  } else {
    button = vcl::Create<vcl::TButton>(AOwner);
  }
  // The parent is set before anything that may need a window handle, since a child control cannot
  // create its window without one.
  button->SetParent(AOwner);
  button->SetVisible(false);
  // The sizes are meant for 96 pixels per inch and scaled in integers, so fractions are dropped.
  // At 120 the plain button is 96 by 30, from 77 * 120 / 96 = 96.25. Multiplying first matters:
  // 120 / 96 alone would be cut to 1.
  int width = 77 * ppi / 96, height = 24 * ppi / 96;
  if (bit) {
    bit->SetMargin(2);
    // Kind has to come before the caption further down, because setting it gives a bitmap button
    // its standard caption and modal result, which would replace the configured text.
    bit->SetKind(Kind);
    bit->SetLayout(vcl::blGlyphLeft);
    bit->SetNumGlyphs(2);
    bit->SetSpacing(-1);
    // The bitmap button is a little taller than the plain one: 27 pixels against 24 at 96 pixels
    // per inch, and 33 against 30 at 120.
    height = 27 * ppi / 96;
    bit->Font().SetColor(vcl::clWindowText);
    // A negative height gives the size of the characters without the line's inner spacing; -11 is
    // about 8 points at 96 pixels per inch.
    bit->Font().SetHeight(-11);
    bit->Font().SetName("MS Sans Serif");
    // DialogFontStyle is applied to bitmap buttons only; a plain button keeps the font it was
    // created with.
    bit->Font().SetStyle(g->DialogFontStyle());
  }
  // Left and top are passed back unchanged, so that one call sets both dimensions.
  button->SetBounds(button->Left(), button->Top(), width, height);
  switch (Kind) {
    case vcl::bkOK:
      button->SetCaption(g->BtnOKCaption());
      // The modal result closes a modal form when the button is pressed, so these two buttons need
      // no click handler for that.
      button->SetModalResult(vcl::mrOk);
      break;
    case vcl::bkCancel:
      button->SetCaption(g->BtnCancelCaption());
      button->SetModalResult(vcl::mrCancel);
      // Makes the Esc key press this button.
      button->SetCancel(true);
      break;
    case vcl::bkHelp:
      // The caption is fixed here and not taken from the shared texts, and no modal result is set,
      // so the caller has to attach the action.
      button->SetCaption("Help");
      break;
    // Other kinds keep what SetKind gave a bitmap button. A plain button gets neither caption nor
    // modal result here, so the caller must set them.
    default:
      break;
  }
  return button;
}

}  // namespace kx
