// The rich-text editor form.
#include "kxrich.h"

#include <windows.h>

#include <utility>

#include "Dialogs.h"
#include "FormReader.h"
#include "ImgList.h"
#include "Kxdbcomb.h"
#include "Printers.h"
#include "SysUtils.h"
#include "kxIntl.h"
#include "kxrichGlyphs.h"
#include "kxrichPageSetup.h"
#include "kxruler.h"
#include "zelScoped.h"

namespace kx {

using namespace vcl;

namespace {

// The classes the form resource names.
void RegisterFormClasses() {
  // Registration happens once per process. It has to run before ReadComponentResource, because the
  // reader can create only classes that it finds registered by name.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponentClass<TCustomPanel>();
  RegisterComponentClass<TBevel>();
  RegisterComponentClass<TSpeedButton>();
  RegisterComponentClass<TStatusBar>();
  RegisterComponentClass<TkxDBComboBox>();
  RegisterComponentClass<TOpenDialog>();
  RegisterComponentClass<TSaveDialog>();
  RegisterComponentClass<TPrintDialog>();
}

// Looked up on each call and not cached, so ApplyTexts and UpdateStatusKeys take whatever text the
// kxIntl object holds at that moment.
std::string RichText(const char* property) { return kxIntl()->RichEdit()->Text(property); }
std::string MenuText(const char* property) { return kxIntl()->RichEdit()->MenuLabels()->Text(property); }

// The main menu: items in menu order, each under the last top item before it.
struct MenuRow {
  const char* name;
  // A top item goes onto the menu bar itself; the rows after it become its children until the next
  // top row. The first row of kMenu must therefore be a top one, as MakeMenus has no parent to add
  // to before it.
  bool top;
  const char* caption;
  const char* shortCut;
  // Index into the ImageList1 images, which FormShow attaches when reoShowMainMenuIcons is set; -1
  // means no picture.
  int image;
  // A name looked up in kHandlers. When it is empty or not found there, MakeMenus leaves the item
  // without OnClick and reports nothing, so a new command needs a row in both tables.
  const char* handler;
  const char* captionFrom;  // a menu label (empty: the default caption stays)
  const char* hintFrom;     // a text of the rich edit's texts, or "@Button" for that button's hint
  // Hidden rows are still created, so code that finds them by name works; only their Visible is
  // false.
  bool hidden;
};

// Ctrl+Z is the undo item's alone: the Edit menu and the key-up handler do not undo again.
const MenuRow kMenu[] = {
    {"File1", true, "&File", "", -1, "", "FileCaption", "", false},
    {"Load1", false, "&Load", "", 1, "Load1Click", "LoadCaption", "@LoadButton1", false},
    {"SaveAs1", false, "Save &As", "", 2, "SaveAs1Click", "SaveAsCaption", "@SaveAsButton", false},
    {"SaveExit1", false, "&Save and Exit", "Ctrl+S", -1, "SaveExit1Click", "SaveExitCaption", "SaveExitHint", false},
    {"FileSep1", false, "-", "", -1, "", "", "", false},
    {"Print1", false, "&Print", "Ctrl+P", 3, "Print1Click", "PrintCaption", "@PrintButton", false},
    {"PageSetup1", false, "Page Set&up", "", -1, "PageSetup1Click", "PageSetupCaption", "PageSetupHint", false},
    {"FileSep2", false, "-", "", -1, "", "", "", false},
    {"Exit1", false, "E&xit", "", -1, "Exit1Click", "ExitCaption", "ExitHint", false},
    {"Edit1", true, "&Edit", "", -1, "Edit1Click", "EditCaption", "", false},
    {"Undo1", false, "&Undo", "Ctrl+Z", 4, "Undo1Click", "UndoCaption", "@UndoButton", false},
    {"Redo1", false, "&Redo", "Ctrl+Y", 5, "Redo1Click", "RedoCaption", "", false},
    {"Cut1", false, "Cu&t", "Ctrl+X", 7, "Cut1Click", "CutCaption", "@CutButton", false},
    {"Copy1", false, "&Copy", "Ctrl+C", 8, "Copy1Click", "CopyCaption", "@CopyButton", false},
    {"Paste1", false, "&Paste", "Ctrl+V", 6, "Paste1Click", "PasteCaption", "@PasteButton", false},
    {"Clear1", false, "Cle&ar", "", -1, "Clear1Click", "ClearCaption", "ClearHint", false},
    {"SelectAll1", false, "Select A&ll", "Ctrl+A", -1, "SelectAll1Click", "SelectallCaption", "SelectAllHint", false},
    {"Find1", false, "&Find", "Ctrl+F", 9, "Find1Click", "FindCaption", "@FindButton", false},
    {"FindNext1", false, "Find &Next", "F3", -1, "FindNext1Click", "FindNextCaption", "FindNextHint", false},
    {"Replace1", false, "R&eplace", "Ctrl+H", -1, "Replace1Click", "ReplaceCaption", "ReplaceHint", false},
    {"View1", true, "&View", "", -1, "", "ViewCaption", "", false},
    {"Toolbar1", false, "&Toolbar", "", -1, "Toolbar1Click", "ToolbarCaption", "ToolbarHint", false},
    {"FormatBar1", false, "&Format Bar", "", -1, "FormatBar1Click", "FormatBarCaption", "FormatBarHint", false},
    {"StatusBar1", false, "&Status Bar", "", -1, "StatusBar1Click", "ViewStatusBarCaption", "ViewStatusBarHint", false},
    {"Ruler1", false, "&Ruler", "", -1, "Ruler1Click", "RulerCaption", "", false},
    {"OptionsSep", false, "-", "", -1, "", "", "", true},
    {"Options1", false, "&Options", "", -1, "", "OptionsCaption", "OptionsHint", true},
    {"Insert1", true, "&Insert", "", -1, "", "InsertCaption", "", false},
    {"DateandTime1", false, "Date and Time", "", -1, "", "", "", true},
    {"InsertObject1", false, "&Object...", "", -1, "InsertObject1Click", "InsertObjectCaption", "InsertObjectHint", false},
    {"Format1", true, "F&ormat", "", -1, "", "FormatCaption", "", false},
    {"Font1", false, "&Font", "", 11, "Font1Click", "FontCaption", "FontHint", false},
    {"BulletStyle1", false, "&Bullet Style", "", 10, "BulletStyle1Click", "BulletStyleCaption", "@BulletButton", false},
    {"Paragraph1", false, "&Paragraph", "", 12, "Paragraph1Click", "ParagraphCaption", "ParagraphHint", false},
    {"Tabs1", false, "&Tabs", "", -1, "Tabs1Click", "TabsCaption", "TabsHint", false},
    {"Help1", true, "Help", "", -1, "", "HelpCaption", "", true},
    {"Tools1", true, "&Tools", "", -1, "", "ToolCaption", "", false},
    {"Spelling1", false, "&Spelling", "", 0, "Spelling1Click", "SpellCheckCaption", "SpellCheckHint", false},
};

// The colour menu: caption and colour (0x00BBGGRR); "Automatic" takes the editor's font colour.
const struct {
  // Also the source of the component name: MakeMenus appends "1", and FormShow relies on that to
  // find "Automatic1". Changing that caption breaks the lookup.
  const char* caption;
  // Stored in the menu item's Tag. For example 8388608 is 0x800000, blue 128 with no green or red.
  // The 0 of "Automatic" is a placeholder until FormShow writes the editor's font colour over it.
  int color;
} kColors[] = {
    {"Black", 0},           {"Maroon", 128},        {"Green", 32768},       {"Olive", 32896},
    {"Navy", 8388608},      {"Purple", 8388736},    {"Teal", 8421376},      {"Gray", 8421504},
    {"Silver", 12632256},   {"Red", 255},           {"Lime", 65280},        {"Yellow", 65535},
    {"Blue", 16711680},     {"Fuchsia", 16711935},  {"Aqua", 16776960},     {"White", 16777215},
    {"Automatic", 0},
};

// The bar controls and their hints.
const struct {
  // ApplyTexts skips a name the form has no control for. The hints set here are also the ones that
  // "@" rows of kMenu copy.
  const char* control;
  const char* hint;
} kBarHints[] = {
    {"NewButton", "NewButtonHint"},         {"PrintButton", "PrintButtonHint"},
    {"FindButton", "FindButtonHint"},       {"SpellButton", "SpellCheckHint"},
    {"CutButton", "CutButtonHint"},         {"CopyButton", "CopyButtonHint"},
    {"PasteButton", "PasteButtonHint"},     {"UndoButton", "UndoButtonHint"},
    {"RedoButton", "RedoButtonHint"},       {"LoadButton1", "LoadButtonHint"},
    {"SaveAsButton", "SaveAsButtonHint"},   {"FontNameCombo", "FontNameComboHint"},
    {"FontSizeCombo", "FontSizeComboHint"}, {"BoldButton", "BoldButtonHint"},
    {"ItalicButton", "ItalicButtonHint"},   {"UnderlineButton", "UnderlineButtonHint"},
    {"ColorButton", "ColorButtonHint"},     {"LeftButton", "LeftButtonHint"},
    {"CenterButton", "CenterButtonHint"},   {"RightButton", "RightButtonHint"},
    {"BulletButton", "BulletButtonHint"},   {"HighlightButton", "HighlightButtonHint"},
};

using Handler = void (TkxRichEditForm::*)(TObject*);
// Maps names to methods for three users: the kMenu rows, the events named in the form resource
// (through BindMethod) and RunHandler. All methods here share the TNotifyEvent shape; handlers
// with other parameters are bound one by one in BindMethod.
const struct {
  const char* name;
  Handler handler;
} kHandlers[] = {
    {"RichEdit1SelectionChange", &TkxRichEditForm::RichEdit1SelectionChange},
    {"FormCreate", &TkxRichEditForm::FormCreate},
    {"FormDestroy", &TkxRichEditForm::FormDestroy},
    {"FormShow", &TkxRichEditForm::FormShow},
    {"FormClose", &TkxRichEditForm::FormClose},
    {"FormResize", &TkxRichEditForm::FormResize},
    {"FontNameComboDropDown", &TkxRichEditForm::FontNameComboDropDown},
    {"ColorButtonClick", &TkxRichEditForm::ColorButtonClick},
    {"HighlightButtonClick", &TkxRichEditForm::HighlightButtonClick},
    {"NewButtonClick", &TkxRichEditForm::NewButtonClick},
    {"Load1Click", &TkxRichEditForm::Load1Click},
    {"SaveAs1Click", &TkxRichEditForm::SaveAs1Click},
    {"SaveExit1Click", &TkxRichEditForm::SaveExit1Click},
    {"Print1Click", &TkxRichEditForm::Print1Click},
    {"PageSetup1Click", &TkxRichEditForm::PageSetup1Click},
    {"Exit1Click", &TkxRichEditForm::Exit1Click},
    {"Edit1Click", &TkxRichEditForm::Edit1Click},
    {"Undo1Click", &TkxRichEditForm::Undo1Click},
    {"Redo1Click", &TkxRichEditForm::Redo1Click},
    {"Cut1Click", &TkxRichEditForm::Cut1Click},
    {"Copy1Click", &TkxRichEditForm::Copy1Click},
    {"Paste1Click", &TkxRichEditForm::Paste1Click},
    {"Clear1Click", &TkxRichEditForm::Clear1Click},
    {"SelectAll1Click", &TkxRichEditForm::SelectAll1Click},
    {"Find1Click", &TkxRichEditForm::Find1Click},
    {"FindNext1Click", &TkxRichEditForm::FindNext1Click},
    {"Replace1Click", &TkxRichEditForm::Replace1Click},
    {"Toolbar1Click", &TkxRichEditForm::Toolbar1Click},
    {"FormatBar1Click", &TkxRichEditForm::FormatBar1Click},
    {"StatusBar1Click", &TkxRichEditForm::StatusBar1Click},
    {"Ruler1Click", &TkxRichEditForm::Ruler1Click},
    {"InsertObject1Click", &TkxRichEditForm::InsertObject1Click},
    {"Font1Click", &TkxRichEditForm::Font1Click},
    {"BulletStyle1Click", &TkxRichEditForm::BulletStyle1Click},
    {"Paragraph1Click", &TkxRichEditForm::Paragraph1Click},
    {"Tabs1Click", &TkxRichEditForm::Tabs1Click},
    {"Spelling1Click", &TkxRichEditForm::Spelling1Click},
    {"BoldButtonClick", &TkxRichEditForm::BoldButtonClick},
    {"ItalicButtonClick", &TkxRichEditForm::ItalicButtonClick},
    {"UnderlineButtonClick", &TkxRichEditForm::UnderlineButtonClick},
    {"BulletButtonClick", &TkxRichEditForm::BulletButtonClick},
    {"LeftButtonClick", &TkxRichEditForm::LeftButtonClick},
    {"CenterButtonClick", &TkxRichEditForm::CenterButtonClick},
    {"RightButtonClick", &TkxRichEditForm::RightButtonClick},
};

// Matches without regard to case. An empty or unknown name gives nullptr, which callers use as "no
// handler" and not as an error.
Handler FindHandler(const std::string& name) {
  for (const auto& h : kHandlers)
    if (SameText(name, h.name)) return h.handler;
  return nullptr;
}

// A click on a speed button as the mouse gives it: a grouped button goes down (or up, when
// it may), then OnClick.
void ClickButton(TSpeedButton* b) {
  // A button that is up goes down. One that is down goes up only if AllowAllUp is set: with it,
  // !true || !true is false; without it, !true || !false is true and the button stays down.
  // OnClick runs afterwards, so it sees the new state.
  if (b->GroupIndex() != 0) b->SetDown(!b->Down() || !b->AllowAllUp());
  if (b->OnClick) b->OnClick(b);
}

// The face name common to the whole selection; empty when the selection spans fonts.
std::string SelectionFaceName(TkxCustomRichEdit* edit) {
  // EM_GETCHARFORMAT clears a mask bit when the attribute differs within the selection, so the
  // name is meaningful only while CFM_FACE is still set. cbSize must be filled in first, since the
  // control reads the structure's version from it.
  CHARFORMATA cf{};
  cf.cbSize = sizeof(cf);
  SendMessageA(edit->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  return (cf.dwMask & CFM_FACE) ? std::string(cf.szFaceName) : std::string();
}

bool Has(TkxRichEditOptions options, TkxRichEditOption o) { return (options & kxBit(o)) != 0; }

}  // namespace

// ---- making

TkxRichEditForm::TkxRichEditForm(TComponent* AOwner) : TForm(AOwner) {
  // The order matters: classes are registered, the resource is read, the parts are looked up and
  // checked, and only then are glyphs and menus made. MakeMenus uses the combos, dialogs, status
  // bar and buttons without testing them again.
  RegisterFormClasses();
  if (!ReadComponentResource(HInstance(), "TKXRICHEDITFORM", this))
    throw EInvalidOperation("Recurso TKXRICHEDITFORM n\xe3o encontrado");
  statusBar_ = ObjectAs<TStatusBar>(FindComponent("StatusBar"));
  fontNameCombo_ = ObjectAs<TkxDBComboBox>(FindComponent("FontNameCombo"));
  fontSizeCombo_ = ObjectAs<TkxDBComboBox>(FindComponent("FontSizeCombo"));
  openDialog1_ = ObjectAs<TOpenDialog>(FindComponent("OpenDialog1"));
  saveDialog1_ = ObjectAs<TSaveDialog>(FindComponent("SaveDialog1"));
  printDialog1_ = ObjectAs<TPrintDialog>(FindComponent("PrintDialog1"));
  // The parts used through fields are checked here, with BoldButton standing for the speed
  // buttons. Failing at this point gives a clear message instead of a null access later in
  // MakeMenus or ApplyOptions.
  if (!statusBar_ || !fontNameCombo_ || !fontSizeCombo_ || !openDialog1_ || !saveDialog1_ || !printDialog1_ ||
      !Button("BoldButton"))
    throw EInvalidOperation("Recurso TKXRICHEDITFORM incompleto");
  kxRichEditFormGlyphs(this);
  MakeMenus();
  // Called directly so that the canvas exists even if the resource binds no creation event.
  // FormCreate tolerates a second call.
  FormCreate(this);
}

// Frees the canvas and, if the form is destroyed while its hint handler is still installed, puts
// the application's own handler back. Otherwise Application would keep a lambda that points to a
// dead form.
TkxRichEditForm::~TkxRichEditForm() { FormDestroy(this); }

// Builds in code what the resource does not supply: the main menu from kMenu, the colour menu from
// kColors, the file filters, the status panels, the size list and the combo and mouse events.
// Items are named so that MenuItem and FindComponent can reach them later.
void TkxRichEditForm::MakeMenus() {
  mainMenu1_ = Create<TMainMenu>(this);
  mainMenu1_->SetName("MainMenu1");
  TMenuItem* top = nullptr;
  for (const MenuRow& row : kMenu) {
    auto* item = Create<TMenuItem>(this);
    item->SetName(row.name);
    item->SetCaption(row.caption);
    if (*row.shortCut) item->SetShortCut(TextToShortCut(row.shortCut));
    item->SetImageIndex(row.image);
    item->SetVisible(!row.hidden);
    // The member pointer is captured by value together with the form, so the item calls the method
    // directly and the table is not searched again on a click.
    if (Handler h = FindHandler(row.handler)) item->OnClick = [this, h](TObject* s) { (this->*h)(s); };
    if (row.top) {
      mainMenu1_->Items()->Add(item);
      top = item;
    } else {
      top->Add(item);
    }
  }
  // All four bars start checked. ApplyOptions later sets each check mark through ShowBar, and the
  // View commands read the mark as the bar's current state.
  for (const char* checked : {"Toolbar1", "FormatBar1", "StatusBar1", "Ruler1"}) MenuItem(checked)->SetChecked(true);
  SetMenu(mainMenu1_);

  popupMenu1_ = Create<TPopupMenu>(this);
  popupMenu1_->SetName("PopupMenu1");
  for (const auto& c : kColors) {
    auto* item = Create<TMenuItem>(this);
    item->SetName(std::string(c.caption) + "1");
    item->SetCaption(c.caption);
    item->SetTag(c.color);
    // Runs when WndProc finds the chosen command in this menu. The colour comes from the item's
    // Tag at the time of the click, so "Automatic" uses the value that FormShow stored.
    item->OnClick = [this](TObject* s) {
      auto* it = ObjectAs<TMenuItem>(s);
      if (richEdit1_ && it) richEdit1_->SelAttributes().SetColor(TColor(it->Tag()));
      Refresh();
    };
    popupMenu1_->Items()->Add(item);
  }

  // The order of the two entries is relied on: SaveAs1Click takes filter index 2, the text entry,
  // as the request to save plain text.
  const char* filter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";
  openDialog1_->SetFilter(filter);
  saveDialog1_->SetFilter(filter);
  saveDialog1_->SetDefaultExt("rtf");

  TStatusPanels& panels = statusBar_->Panels();
  panels.Clear();
  // Panel 0 shows hints, panel 1 Caps Lock and panel 2 Num Lock. The last three add up to 82, and
  // FormResize keeps 90 free for them, so these numbers belong together.
  const int widths[] = {300, 32, 32, 18};
  for (int w : widths) panels.Add()->SetWidth(w);
  panels[0]->SetBevel(pbNone);
  panels[3]->SetBevel(pbNone);

  for (const int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
    fontSizeCombo_->Items()->Add(IntToStr(size));
  fontNameCombo_->OnCloseUp = [this](TkxDBComboBox* s, bool select) { FontNameComboCloseUp(s, select); };
  fontSizeCombo_->OnCloseUp = [this](TkxDBComboBox* s, bool select) { FontSizeComboCloseUp(s, select); };
  fontNameCombo_->OnDropDown = [this](TObject* s) { FontNameComboDropDown(s); };
  for (const char* name : {"BoldButton", "ItalicButton", "UnderlineButton", "BulletButton"})
    Button(name)->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
      BoldButtonMouseDown(s, b, sh, x, y);
    };
}

// Returns null when the name is missing or belongs to another class. Most callers use the result
// directly, so the button names used in this code must exist in the resource.
TSpeedButton* TkxRichEditForm::Button(const std::string& Name) const {
  return ObjectAs<TSpeedButton>(FindComponent(Name));
}

TMenuItem* TkxRichEditForm::MenuItem(const std::string& Name) const {
  return ObjectAs<TMenuItem>(FindComponent(Name));
}

// Runs a command by its table name with the form itself as Sender; false means that the name is
// unknown and nothing ran.
bool TkxRichEditForm::RunHandler(const std::string& Name) {
  Handler h = FindHandler(Name);
  if (!h) return false;
  (this->*h)(this);
  return true;
}

// Connects an event named in the form resource to a method. The event pointer is untyped, so the
// cast relies wholly on eventType: each branch must cast to the type its name stands for. Whatever
// is not recognised goes to TForm, except an unknown TNotifyEvent name, which returns false at
// once.
bool TkxRichEditForm::BindMethod(const std::string& methodName, const std::string& eventType, void* event) {
  if (SameText(eventType, "TNotifyEvent")) {
    Handler h = FindHandler(methodName);
    if (!h) return false;
    *static_cast<TNotifyEvent*>(event) = [this, h](TObject* s) { (this->*h)(s); };
    return true;
  }
  if (SameText(eventType, "TCloseQueryEvent") && SameText(methodName, "FormCloseQuery")) {
    *static_cast<std::function<void(TObject*, bool&)>*>(event) = [this](TObject* s, bool& c) { FormCloseQuery(s, c); };
    return true;
  }
  if (SameText(eventType, "TKeyEvent") && SameText(methodName, "FormKeyUp")) {
    *static_cast<TKeyEvent*>(event) = [this](TObject* s, WORD& k, TShiftState sh) { FormKeyUp(s, k, sh); };
    return true;
  }
  if (SameText(eventType, "TKeyPressEvent") && SameText(methodName, "FormKeyPress")) {
    *static_cast<TKeyPressEvent*>(event) = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    return true;
  }
  return TForm::BindMethod(methodName, eventType, event);
}

void TkxRichEditForm::FormCreate(TObject* /*Sender*/) {
  // The guard keeps a second call, from the constructor or from a bound event, from leaking the
  // first canvas.
  if (!ownerDrawCanvas_) ownerDrawCanvas_ = new TCanvas();
}

void TkxRichEditForm::FormDestroy(TObject* /*Sender*/) {
  // Can run more than once: the pointer is cleared after the delete and the flag after the handler
  // is restored. A null canvas also makes ColorItem return null, so late menu messages fall
  // through to TForm.
  delete ownerDrawCanvas_;
  ownerDrawCanvas_ = nullptr;
  if (onHintSaved_) {
    Application()->OnHint = savedOnHint_;
    onHintSaved_ = false;
  }
}

int TkxRichEditForm::ShowModal() {
  const int result = TForm::ShowModal();
  // Cleans up after the modal loop even if no close event reached FormClose. A second run does
  // nothing, because FormClose clears its flag and the saved parents as it goes.
  FormClose(this);
  return result;
}

bool TkxRichEditForm::ReadOnlyEditor() const { return richEdit1_ && richEdit1_->ReadOnly(); }

// ---- showing

void TkxRichEditForm::FormShow(TObject* /*Sender*/) {
  // Without a source or an editor nothing is set up, and onHintSaved_ stays false, so FormClose
  // has no handler to restore.
  if (!source_ || !richEdit1_) return;
  MakeColorItemsOwnerDrawn();
  if (TMenuItem* automatic = FindComponent("Automatic1") ? MenuItem("Automatic1") : nullptr)
    automatic->SetTag(int(richEdit1_->Font().Color()));

  // The old handler must be saved before it is replaced. FormClose or FormDestroy, whichever comes
  // first, puts it back.
  savedOnHint_ = Application()->OnHint;
  onHintSaved_ = true;
  Application()->OnHint = [this](TObject*) {
    if (statusBar_->Panels().Count() > 0) statusBar_->Panels()[0]->SetText(Application()->Hint());
  };

  // The source's modified flag is taken before the copy and written back after it, so opening the
  // editor alone does not mark the source as changed.
  const bool sourceModified = source_->Modified();
  kxRichCopyContent(source_, richEdit1_);
  source_->SetModified(sourceModified);
  Screen()->SetCursor(crDefault);
  richEdit1_->SetLeftGap(6);

  fontNameCombo_->Items()->Clear();
  const TStrings& fonts = Screen()->Fonts();
  std::vector<std::string> printerFonts;
  const bool printerSize = richEdit1_->EditWidth() == rewPrinterSize;
  if (printerSize) {
    // In printer-size mode the list holds only screen fonts that the printer also has, compared
    // without case. If the printer raises an exception or reports no fonts, the filter is skipped
    // and all the screen's fonts are listed.
    try {
      printerFonts = Printer()->Fonts();
    } catch (const Exception&) {
      // No printer: the screen's fonts stay.
    }
  }
  for (int i = 0; i < fonts.Count(); ++i) {
    const std::string& name = fonts.Strings(i);
    if (printerSize && !printerFonts.empty()) {
      bool found = false;
      for (const auto& p : printerFonts) found = found || SameText(p, name);
      if (!found) continue;
    }
    fontNameCombo_->Items()->Add(name);
  }

  UpdateStatusKeys();
  UpdateControlState();
  // Has to come after the copy: the loaded content is the starting point, and FormCloseQuery asks
  // about saving only for changes made from here on.
  richEdit1_->SetModified(false);
  ApplyOptions();

  // Placed after ApplyOptions and before FormResize, so it meets the bars and buttons already set
  // up, and a bar shown or hidden by it is still taken into account by the layout.
  richEdit1_->DoInitDialog(this);
  FormResize(this);
  if (Has(richEdit1_->EditorOptions(), reoShowMainMenuIcons))
    mainMenu1_->SetImages(ObjectAs<TImageList>(FindComponent("ImageList1")));
  MakeChildWindows(this);
  if (richEdit1_->HandleAllocated() && richEdit1_->Visible()) richEdit1_->SetFocus();
}

// Turns the editor's option bits into visible menus, buttons and bars. The options are narrowed
// first, then single items are shown or hidden, then the tool bar is packed, because packing
// depends on which buttons are visible. FormShow calls FormResize later to stack the bars.
void TkxRichEditForm::ApplyOptions() {
  TkxRichEditOptions options = richEdit1_->EditorOptions();
  const bool readOnly = ReadOnlyEditor();
  // Read-only mode keeps just the options listed here. Load, Save As, Save and Exit and the four
  // bar options drop out, so their items and bars are hidden by the ordinary code below.
  if (readOnly)
    options &= TkxRichEditOptions(kxBit(reoShowPrint) | kxBit(reoShowPageSetup) | kxBit(reoShowHints) |
                                  kxBit(reoShowInsertObject) | kxBit(reoCloseOnEscape) | kxBit(reoFlatButtons) |
                                  kxBit(reoShowMainMenuIcons));
  if (!richEdit1_->InheritsFrom("TkxDBRichEditMSWord")) options &= TkxRichEditOptions(~kxBit(reoShowSpellCheck));
  // Accepts the name of either a menu item or a control, and ignores a name that the form does not
  // have.
  auto show = [this](const char* name, bool visible) {
    if (TComponent* c = FindComponent(name)) {
      if (auto* item = ObjectAs<TMenuItem>(c)) item->SetVisible(visible);
      else if (auto* control = ObjectAs<TControl>(c)) control->SetVisible(visible);
    }
  };
  const bool spell = Has(options, reoShowSpellCheck) && !readOnly;
  const bool insertObject =
      Has(options, reoShowInsertObject) && !(richEdit1_->OleOptions() & kxBit(reoDisableOLE)) && !readOnly;
  show("Load1", Has(options, reoShowLoad));
  show("LoadButton1", Has(options, reoShowLoad));
  show("SaveAs1", Has(options, reoShowSaveAs));
  show("SaveAsButton", Has(options, reoShowSaveAs));
  show("Print1", Has(options, reoShowPrint));
  show("PrintButton", Has(options, reoShowPrint));
  for (const char* name : {"Tools1", "Spelling1", "SpellButton"}) show(name, spell);
  show("InsertObject1", insertObject);
  show("Insert1", insertObject);
  show("FileSep2", Has(options, reoShowPrint) || Has(options, reoShowPageSetup));
  show("PageSetup1", Has(options, reoShowPageSetup));
  show("SaveExit1", Has(options, reoShowSaveExit));
  show("FileSep1", Has(options, reoShowLoad) || Has(options, reoShowSaveExit));

  // The tool bar closes up behind hidden buttons: without the print button the first
  // separator takes the button's room; each separator stands 3 after the button before it,
  // and the next button 5 after the separator's left edge.
  TControl* bevel1 = ObjectAs<TControl>(FindComponent("Bevel1"));
  TSpeedButton* printButton = Button("PrintButton");
  // With Bevel1 at 100 and a print button 25 wide, hiding the button moves the bevel to 75, and
  // everything placed after it follows.
  if (!printButton->Visible()) bevel1->SetLeft(bevel1->Left() - printButton->Width());
  int x = bevel1->Left() + 5;
  // Places visible controls edge to edge and moves x past each. With Bevel1 at 100, x starts at
  // 105; a find button 25 wide takes 105 to 130. A hidden spell button uses no room, so the next
  // separator stands at 133 and the next button at 138.
  auto place = [&x](TControl* c) {
    if (!c->Visible()) return;
    c->SetLeft(x);
    x += c->Width();
  };
  auto separate = [&x](TControl* bevel) {
    bevel->SetLeft(x + 3);
    x = bevel->Left() + 5;
  };
  place(Button("FindButton"));
  place(Button("SpellButton"));
  separate(ObjectAs<TControl>(FindComponent("ToolbarBevel1")));
  for (const char* name : {"CutButton", "CopyButton", "PasteButton"}) place(Button(name));
  separate(ObjectAs<TControl>(FindComponent("Bevel2")));
  place(Button("UndoButton"));
  place(Button("RedoButton"));
  ObjectAs<TControl>(FindComponent("UserButtonBevel"))->SetLeft(x + 3);

  // The ruler may be null here; ShowBar then leaves its menu item unchecked.
  ShowBar(statusBar_, nullptr, MenuItem("StatusBar1"), Has(options, reoShowStatusBar));
  ShowBar(ObjectAs<TControl>(FindComponent("FormatBar")), ObjectAs<TControl>(FindComponent("FormatBarBevel")),
          MenuItem("FormatBar1"), Has(options, reoShowFormatBar));
  ShowBar(ObjectAs<TControl>(FindComponent("Toolbar")), ObjectAs<TControl>(FindComponent("ToolBarBevel")),
          MenuItem("Toolbar1"), Has(options, reoShowToolBar));
  ShowBar(ruler_, ObjectAs<TControl>(FindComponent("RulerBevel")), MenuItem("Ruler1"), Has(options, reoShowRuler));
  if (readOnly) {
    show("Format1", false);
    show("View1", false);
    show("NewButton", false);
  }

  // The source's own buttons join the tool bar while the form shows.
  TSpeedButton* undo = Button("UndoButton");
  // The 32 leaves room for the redo button and the bevel. With buttons 25 wide and Undo at 200,
  // Redo takes 225 to 250, the bevel stands at 253 and the first user button starts at 257.
  int userLeft = undo->Left() + undo->Width() + 32;
  TWinControl* toolbar = ObjectAs<TWinControl>(FindComponent("Toolbar"));
  // The button is borrowed, not taken over: its old parent goes into savedParent so that FormClose
  // can return it. A null button is skipped and uses no space.
  auto adopt = [&](TSpeedButton* b, TWinControl*& savedParent) {
    if (!b) return;
    show("UserButtonBevel", true);
    savedParent = b->Parent();
    b->SetParent(toolbar);
    b->SetVisible(true);
    b->SetFlat(Has(options, reoFlatButtons));
    b->SetBounds(userLeft, undo->Top(), b->Width(), undo->Height());
    userLeft += b->Width();
  };
  adopt(source_->UserSpeedButton1(), userParent1_);
  adopt(source_->UserSpeedButton2(), userParent2_);

  if (!Has(options, reoFlatButtons)) {
    for (const char* barName : {"Toolbar", "FormatBar"}) {
      auto* bar = ObjectAs<TWinControl>(FindComponent(barName));
      // Tells the two bars apart by the first letter of their names. The tool bar grows by 4 and
      // its buttons move down 2; the format bar grows by 2 and its buttons move down 1. The added
      // height is thus split evenly above and below.
      const bool tool = barName[0] == 'T';
      bar->SetHeight(bar->Height() + (tool ? 4 : 2));
      for (int i = 0; i < bar->ControlCount(); ++i) {
        TControl* c = bar->Controls(i);
        if (auto* b = ObjectAs<TSpeedButton>(c)) {
          b->SetTop(b->Top() + (tool ? 2 : 1));
          b->SetMargin(b->Margin() - 1);
          b->SetFlat(false);
        } else if (ObjectAs<TBevel>(c)) {
          c->SetVisible(false);
        }
      }
    }
  }

  // The layout was drawn at the form's resolution: the window and the fixed status panels
  // grow or shrink with the screen's.
  const int screenPpi = Screen()->PixelsPerInch();
  if (screenPpi != PixelsPerInch()) {
    SetBounds(Left(), Top(), MulDiv(Width(), screenPpi, PixelsPerInch()), MulDiv(Height(), screenPpi, PixelsPerInch()));
    TStatusPanels& panels = statusBar_->Panels();
    // Starts at 1 because FormResize works out the width of panel 0. From 96 to 120 dots per inch,
    // a panel of 32 becomes 40.
    for (int i = 1; i < panels.Count() && i <= 3; ++i)
      panels[i]->SetWidth(MulDiv(panels[i]->Width(), screenPpi, PixelsPerInch()));
  }

  ApplyTexts(Has(options, reoShowHints));
  // Drops the handler that FormShow installed, so hints no longer reach the status bar. The saved
  // handler is untouched and still comes back on closing.
  if (!Has(options, reoShowHints)) Application()->OnHint = nullptr;
}

// Captions are always applied; an empty text keeps the default from kMenu. The bar hints must be
// set before the menu hints, because "@" rows copy the hint from their button.
void TkxRichEditForm::ApplyTexts(bool hints) {
  for (const MenuRow& row : kMenu) {
    TMenuItem* item = MenuItem(row.name);
    if (*row.captionFrom) {
      const std::string caption = MenuText(row.captionFrom);
      if (!caption.empty()) item->SetCaption(caption);
    }
  }
  if (!hints) return;
  for (const auto& h : kBarHints) {
    auto* c = ObjectAs<TControl>(FindComponent(h.control));
    if (!c) continue;
    std::string hint = RichText(h.hint);
    if (hint.empty() && SameText(h.control, "RedoButton")) hint = "Redo | Reverses the last undo action";
    c->SetHint(hint);
    c->SetShowHint(true);
  }
  for (const MenuRow& row : kMenu) {
    if (!*row.hintFrom) continue;
    if (row.hintFrom[0] == '@') {
      // Skips the "@" to get the control's name; if there is no such control, the item's hint
      // stays as it was.
      if (auto* c = ObjectAs<TControl>(FindComponent(row.hintFrom + 1))) MenuItem(row.name)->SetHint(c->Hint());
    } else {
      MenuItem(row.name)->SetHint(RichText(row.hintFrom));
    }
  }
}

// Shows or hides a bar together with its bevel and keeps the menu check mark in step. Any argument
// may be null; without a bar the item is never checked, so toggling it changes nothing visible.
void TkxRichEditForm::ShowBar(TControl* bar, TControl* bevel, TMenuItem* item, bool show) {
  if (bar) bar->SetVisible(show);
  if (bevel) bevel->SetVisible(show);
  // The pointer counts as true when there is a bar, so the mark means "wanted and present".
  if (item) item->SetChecked(show && bar);
}

// ---- state

void TkxRichEditForm::UpdateStatusKeys() {
  // The array starts zeroed, so if the call fails both panels are simply blank. For toggle keys
  // the low bit tells whether the lock is on; the high bit would only tell that the key is held
  // down.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  if (statusBar_->Panels().Count() < 3) return;
  statusBar_->Panels()[1]->SetText((keys[VK_CAPITAL] & 1) ? RichText("CAPLockCaption") : std::string());
  statusBar_->Panels()[2]->SetText((keys[VK_NUMLOCK] & 1) ? RichText("NUMLockCaption") : std::string());
}

// Brings every button, check mark, combo and enabled state in line with the current selection.
// Commands reach it through Refresh and caret moves through RichEdit1SelectionChange, so a command
// handler need not update single buttons itself.
void TkxRichEditForm::UpdateControlState() {
  if (!richEdit1_) return;
  const TFontStyles style = richEdit1_->SelAttributes().Style();
  Button("BoldButton")->SetDown((style & fsBold) != 0);
  Button("ItalicButton")->SetDown((style & fsItalic) != 0);
  Button("UnderlineButton")->SetDown((style & fsUnderline) != 0);
  const bool bullet = richEdit1_->Paragraph().Numbering() == nsBullet;
  Button("BulletButton")->SetDown(bullet);
  MenuItem("BulletStyle1")->SetChecked(bullet);
  switch (richEdit1_->Paragraph().Alignment()) {
    case taRightJustify: Button("RightButton")->SetDown(true); break;
    case taCenter: Button("CenterButton")->SetDown(true); break;
    default: Button("LeftButton")->SetDown(true); break;
  }
  // An automatic background (the window's) is no highlight, whatever colour it reports.
  CHARFORMAT2A back{};
  back.cbSize = sizeof(back);
  back.dwMask = CFM_BACKCOLOR;
  SendMessageA(richEdit1_->Handle(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&back));
  const TColor highlight = richEdit1_->GetSelectionHighlight();
  Button("HighlightButton")
      ->SetDown(!(back.dwEffects & CFE_AUTOBACKCOLOR) && ColorToRGB(highlight) != ColorToRGB(clWindow));

  const std::string name = SelectionFaceName(richEdit1_);
  const int nameIndex = fontNameCombo_->Items()->IndexOf(name);
  fontNameCombo_->SetItemIndex(nameIndex);
  // A font that is not in the list, or a selection of mixed fonts with its empty name, has no
  // index. The name is then written as text, in red; a listed font returns to the normal text
  // colour.
  if (nameIndex < 0) {
    fontNameCombo_->SetText(name);
    fontNameCombo_->Font().SetColor(clRed);
  } else {
    fontNameCombo_->Font().SetColor(clWindowText);
  }
  // A size outside the list, such as 13, gives index -1 and so selects no entry.
  fontSizeCombo_->SetItemIndex(fontSizeCombo_->Items()->IndexOf(IntToStr(richEdit1_->SelAttributes().Size())));

  const bool readOnly = ReadOnlyEditor();
  const bool selection = richEdit1_->HasSelection();
  TStrings& lines = richEdit1_->Lines();
  // An empty document may still report one empty line, so a single line counts as text only if it
  // has characters.
  const bool hasText = lines.Count() >= 2 || (lines.Count() == 1 && !lines.Strings(0).empty());
  auto enable = [this](std::initializer_list<const char*> names, bool on) {
    for (const char* n : names) {
      if (TMenuItem* item = FindComponent(n) ? MenuItem(n) : nullptr) item->SetEnabled(on);
      else if (auto* c = ObjectAs<TControl>(FindComponent(n))) c->SetEnabled(on);
    }
  };
  enable({"Paste1", "PasteButton"}, richEdit1_->CanPaste() && !readOnly);
  enable({"Undo1", "UndoButton"}, richEdit1_->CanUndo());
  enable({"Redo1", "RedoButton"}, richEdit1_->CanRedo());
  enable({"Cut1", "CutButton", "Clear1"}, selection && !readOnly);
  enable({"Copy1", "CopyButton"}, selection);
  enable({"SelectAll1", "Find1", "FindButton"}, hasText);
  enable({"FindNext1"}, richEdit1_->CanFindNext());
  enable({"Replace1"}, hasText && !readOnly);
  // Commands change indents without moving the caret: the markers follow every one.
  if (auto* ruler = ObjectAs<TkxRulerPanel>(ruler_)) ruler->PlaceMarkers();
}

void TkxRichEditForm::Refresh() { UpdateControlState(); }

void TkxRichEditForm::RichEdit1SelectionChange(TObject* /*Sender*/) {
  // Selection changes while the editor is hidden are ignored; FormShow calls UpdateControlState
  // itself.
  if (richEdit1_ && richEdit1_->Visible()) UpdateControlState();
}

// ---- style commands

void TkxRichEditForm::BoldButtonMouseDown(TObject* Sender, TMouseButton /*Button*/, TShiftState /*Shift*/, int /*X*/,
                                          int /*Y*/) {
  if (auto* b = ObjectAs<TSpeedButton>(Sender)) styleButtonDown_ = b->Down();
}

void TkxRichEditForm::StyleCommand(int effect) {
  if (!richEdit1_) return;
  // styleButtonDown_ holds the state before the click, so its opposite is the wanted one: a Bold
  // button that was up gives true and turns the effect on. Every route here must set the field
  // first, by mouse-down or as FormKeyPress does.
  richEdit1_->SetSelEffect(effect, !styleButtonDown_);
  Refresh();
}

void TkxRichEditForm::BoldButtonClick(TObject*) { StyleCommand(0); }
void TkxRichEditForm::ItalicButtonClick(TObject*) { StyleCommand(1); }
void TkxRichEditForm::UnderlineButtonClick(TObject*) { StyleCommand(2); }

void TkxRichEditForm::BulletButtonClick(TObject*) {
  if (!richEdit1_) return;
  richEdit1_->SetBullet(!styleButtonDown_);
  Refresh();
}

void TkxRichEditForm::BulletStyle1Click(TObject*) {
  if (!richEdit1_) return;
  // The menu route has no mouse-down, so the previous state is read from the paragraph.
  // ClickButton then toggles the button and reaches BulletButtonClick, which applies the opposite.
  styleButtonDown_ = richEdit1_->Paragraph().Numbering() == nsBullet;
  ClickButton(Button("BulletButton"));
}

void TkxRichEditForm::AlignCommand(TAlignment Alignment) {
  if (!richEdit1_) return;
  richEdit1_->Paragraph().SetAlignment(Alignment);
  // A paragraph's format leaves the window's modified flag as it was.
  richEdit1_->SetModified(true);
  Refresh();
}

void TkxRichEditForm::LeftButtonClick(TObject*) { AlignCommand(taLeftJustify); }
void TkxRichEditForm::RightButtonClick(TObject*) { AlignCommand(taRightJustify); }
void TkxRichEditForm::CenterButtonClick(TObject*) { AlignCommand(taCenter); }

void TkxRichEditForm::HighlightButtonClick(TObject*) {
  if (!richEdit1_) return;
  // Unlike the style commands, this reads the state after the click: down applies the editor's
  // highlight colour, up passes -1 in place of a colour.
  if (Button("HighlightButton")->Down())
    richEdit1_->HighlightSelection(richEdit1_->HighlightColor());
  else
    richEdit1_->HighlightSelection(TColor(-1));
  Refresh();
}

// ---- the colour menu

// The menu is tracked on the form's window: the chosen item comes back as the form's
// WM_COMMAND, and its items are measured and drawn by the form (WndProc).
void TkxRichEditForm::ColorButtonClick(TObject*) {
  TSpeedButton* b = Button("ColorButton");
  auto* bar = ObjectAs<TWinControl>(FindComponent("FormatBar"));
  // The button's position is relative to the format bar, so that window's handle is the one to
  // convert with. The menu opens at the button's lower left corner, one pixel further left.
  POINT p{b->Left() - 1, b->Top() + b->Height()};
  if (bar && bar->HandleAllocated()) ClientToScreen(bar->Handle(), &p);
  // With no flags the call does not return the command: Windows sends it to the form as
  // WM_COMMAND, where WndProc picks it up.
  TrackPopupMenu(popupMenu1_->Handle(), 0, p.x, p.y, 0, Handle(), nullptr);
}

void TkxRichEditForm::MakeColorItemsOwnerDrawn() {
  HMENU menu = popupMenu1_->Handle();
  for (int i = 0; i < popupMenu1_->Items()->Count(); ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_DATA;
    info.fType = MFT_OWNERDRAW;
    // The item's address travels as item data, and ColorItem turns it back into an item for each
    // measure or draw message. The items are addressed by position, so the handle's order must
    // match that of Items().
    info.dwItemData = reinterpret_cast<ULONG_PTR>(popupMenu1_->Items()->Items(i));
    SetMenuItemInfoA(menu, UINT(i), TRUE, &info);
  }
}

// Returns the colour item for a menu message, or null if the data is not an item directly under
// the colour menu or the canvas is gone. WndProc calls it before MeasureColorItem and
// DrawColorItem, which therefore use the result without a test.
TMenuItem* TkxRichEditForm::ColorItem(ULONG_PTR itemData) const {
  if (!ownerDrawCanvas_ || !popupMenu1_) return nullptr;
  TMenuItem* item = TMenuItem::FromAddress(itemData);
  return item && item->Parent() == popupMenu1_->Items() ? item : nullptr;
}

// The canvas writes in the menus' font (the system font when the system does not say).
void TkxRichEditForm::SelectMenuFont() {
  LOGFONTA font{};
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = metrics.lfMenuFont;
  else
    GetObjectA(GetStockObject(SYSTEM_FONT), sizeof font, &font);
  TFont& f = ownerDrawCanvas_->Font();
  f.SetName(font.lfFaceName);
  f.SetHeight(font.lfHeight);
  f.SetCharset(font.lfCharSet);
  f.SetStyle(FontStylesOf(font));
}

void TkxRichEditForm::MeasureColorItem(MEASUREITEMSTRUCT& measure) {
  TMenuItem* item = ColorItem(measure.itemData);
  const zel::ZWindowDC dc(Handle(), GetWindowDC(Handle()));
  // The canvas only borrows the device context. It has to let go of it before the function ends,
  // when the scoped object releases it.
  ownerDrawCanvas_->SetHandle(dc.get());
  SelectMenuFont();
  const SIZE text = ownerDrawCanvas_->TextExtent(item->Caption());
  ownerDrawCanvas_->SetHandle(nullptr);
  measure.itemHeight = UINT(text.cy + 2);
  // The extra 45 is the room for the colour sample that DrawColorItem paints left of the text. A
  // caption of 50 by 13 gives an item 95 wide and 15 high.
  measure.itemWidth = UINT(text.cx + 45);
}

void TkxRichEditForm::DrawColorItem(const DRAWITEMSTRUCT& draw) {
  TMenuItem* item = ColorItem(draw.itemData);
  const bool selected = (draw.itemState & ODS_SELECTED) != 0;
  // The device context belongs to the system, so its state is saved here and restored last, after
  // the canvas has let go of the handle; fonts, brushes and background mode do not leak into the
  // next item.
  const int saved = SaveDC(draw.hDC);
  TCanvas& canvas = *ownerDrawCanvas_;
  canvas.SetHandle(draw.hDC);
  SelectMenuFont();
  const RECT& r = draw.rcItem;
  canvas.Brush().SetColor(selected ? clHighlight : clMenu);
  canvas.FillRect(r);
  canvas.Brush().SetColor(TColor(item->Tag()));
  // The sample is 40 wide, from 3 to 43, with 2 free above and below: an item 17 high gets a
  // sample of 13. The caption starts at 46, 3 to the right of it.
  canvas.FillRect(RECT{r.left + 3, r.top + 2, r.left + 43, r.bottom - 2});
  canvas.Font().SetColor(selected ? clHighlightText : clWindowText);
  SetBkMode(draw.hDC, TRANSPARENT);
  RECT text{r.left + 46, r.top, r.right, r.bottom};
  canvas.DrawText(item->Caption(), text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  canvas.SetHandle(nullptr);
  RestoreDC(draw.hDC, saved);
}

void TkxRichEditForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_MEASUREITEM:
      if (auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam);
          measure && measure->CtlType == ODT_MENU && ColorItem(measure->itemData)) {
        MeasureColorItem(*measure);
        m.Result = TRUE;
        return;
      }
      break;
    case WM_DRAWITEM:
      if (auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam);
          draw && draw->CtlType == ODT_MENU && ColorItem(draw->itemData)) {
        DrawColorItem(*draw);
        m.Result = TRUE;
        return;
      }
      break;
    case WM_COMMAND: {
      // TForm handles the command first, and the return below keeps it from being handled twice.
      // Main menu commands are not found in the colour menu and end here.
      TForm::WndProc(m);
      // A menu's command (not a control's notification, not an accelerator): the colour
      // menu's item of that command is clicked.
      if (HIWORD(m.WParam) != 0 || m.LParam != 0 || !popupMenu1_) return;
      TMenuItem* item = popupMenu1_->Items()->FindByCommand(LOWORD(m.WParam));
      if (item && item != popupMenu1_->Items()) item->Click();
      return;
    }
    default:
      break;
  }
  TForm::WndProc(m);
}

// The name may be red from UpdateControlState; the normal colour is restored before the list
// opens.
void TkxRichEditForm::FontNameComboDropDown(TObject*) { fontNameCombo_->Font().SetColor(clWindowText); }

void TkxRichEditForm::FontNameComboCloseUp(TkxDBComboBox* /*Sender*/, bool Select) {
  // Select is false when the list closes without a choice; the text and the focus then stay as
  // they are.
  if (!Select || !richEdit1_) return;
  const std::string name = fontNameCombo_->Text();
  if (richEdit1_->SelAttributes().Name() != name) {
    CHARFORMATA cf{};
    cf.cbSize = sizeof(cf);
    static_assert(sizeof(CHARFORMATA) == 60, "CHARFORMATA");
    cf.dwMask = CFM_FACE | CFM_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters, which is 31, and always ends the text with a
    // zero, so a longer name is cut and cannot overrun the field.
    lstrcpynA(cf.szFaceName, name.c_str(), LF_FACESIZE);
    // The character set goes along with the face, which is why both mask bits are set; only those
    // two attributes change, and size and style stay.
    cf.bCharSet = BYTE(richEdit1_->FontCharsetOf(name));
    SendMessageA(richEdit1_->Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  }
  if (richEdit1_->HandleAllocated()) richEdit1_->SetFocus();
  Refresh();
}

void TkxRichEditForm::FontSizeComboCloseUp(TkxDBComboBox* /*Sender*/, bool Select) {
  if (!Select || !richEdit1_ || fontSizeCombo_->Text().empty()) return;
  // Text that is not a number falls back to the current size; empty text was already turned away
  // above.
  richEdit1_->SelAttributes().SetSize(StrToIntDef(fontSizeCombo_->Text(), richEdit1_->SelAttributes().Size()));
  if (richEdit1_->HandleAllocated()) richEdit1_->SetFocus();
  Refresh();
}

// ---- keys

void TkxRichEditForm::FormKeyPress(TObject* /*Sender*/, char& Key) {
  if (!richEdit1_) return;
  if (Key == '\x1b') {
    if (ReadOnlyEditor() || Has(richEdit1_->EditorOptions(), reoCloseOnEscape))
      SetModalResult(mrCancel);
    else
      Undo1Click(this);
    Key = 0;
    return;
  }
  // GetKeyState is negative while a key is held, so zero or more means that Ctrl is up. The check
  // also keeps a plain Tab, which has code 9 like Ctrl+I, from switching italics.
  if (GetKeyState(VK_CONTROL) >= 0 || ReadOnlyEditor()) return;
  const char* button = Key == 2 ? "BoldButton" : Key == 21 ? "UnderlineButton" : Key == 9 ? "ItalicButton" : nullptr;
  if (!button) return;
  TSpeedButton* b = Button(button);
  // Stands in for the mouse-down that a real click would have had; StyleCommand needs the state
  // from before ClickButton toggles the button.
  styleButtonDown_ = b->Down();
  ClickButton(b);
  Key = 0;
}

// Each key release updates the lock panels, so pressing Caps Lock or Num Lock shows at once.
void TkxRichEditForm::FormKeyUp(TObject* /*Sender*/, WORD& /*Key*/, TShiftState /*Shift*/) {
  // Ctrl+Z undid already, as the undo item's shortcut.
  UpdateStatusKeys();
}

// ---- commands

void TkxRichEditForm::Edit1Click(TObject*) { Refresh(); }

// Also reached from Escape in FormKeyPress. Refresh follows even without an editor, since
// UpdateControlState then returns by itself.
void TkxRichEditForm::Undo1Click(TObject*) {
  if (richEdit1_) SendMessageA(richEdit1_->Handle(), EM_UNDO, 0, 0);
  Refresh();
}

void TkxRichEditForm::Redo1Click(TObject*) {
  if (richEdit1_) SendMessageA(richEdit1_->Handle(), EM_REDO, 0, 0);
  Refresh();
}

void TkxRichEditForm::Cut1Click(TObject*) {
  if (richEdit1_) richEdit1_->CutToClipboard();
  Refresh();
}
void TkxRichEditForm::Copy1Click(TObject*) {
  if (richEdit1_) richEdit1_->CopyToClipboard();
  Refresh();
}
void TkxRichEditForm::Paste1Click(TObject*) {
  if (richEdit1_) richEdit1_->PasteFromClipboard();
  Refresh();
}
void TkxRichEditForm::Clear1Click(TObject*) {
  if (richEdit1_) richEdit1_->ClearSelection();
  Refresh();
}
void TkxRichEditForm::SelectAll1Click(TObject*) {
  if (richEdit1_) richEdit1_->SelectAll();
  Refresh();
}

void TkxRichEditForm::Find1Click(TObject*) {
  if (richEdit1_) richEdit1_->ExecuteFindDialog();
  Refresh();
}
void TkxRichEditForm::FindNext1Click(TObject*) {
  if (richEdit1_) richEdit1_->FindNext();
  Refresh();
}
void TkxRichEditForm::Replace1Click(TObject*) {
  if (richEdit1_) richEdit1_->ExecuteReplaceDialog();
  Refresh();
}
void TkxRichEditForm::Font1Click(TObject*) {
  if (richEdit1_) richEdit1_->ExecuteFontDialog();
  Refresh();
}
void TkxRichEditForm::Paragraph1Click(TObject*) {
  // The markers move only if the dialog reports that it was accepted; Refresh follows either way.
  if (richEdit1_ && richEdit1_->ExecuteParagraphDialog())
    if (auto* ruler = ObjectAs<TkxRulerPanel>(ruler_)) ruler->PlaceMarkers();
  Refresh();
}
void TkxRichEditForm::Tabs1Click(TObject*) {
  if (richEdit1_) richEdit1_->ExecuteTabDialog();
  Refresh();
}
void TkxRichEditForm::InsertObject1Click(TObject*) {
  if (richEdit1_) richEdit1_->InsertOleObject();
  Refresh();
}
void TkxRichEditForm::Spelling1Click(TObject*) {
  if (richEdit1_) richEdit1_->SpellCheck();
  Refresh();
}

void TkxRichEditForm::NewButtonClick(TObject*) {
  if (!richEdit1_) return;
  // Anything but OK leaves the text alone.
  if (MessageDlg(kxIntl()->UserMessages()->Text("RichEditClearWarning"), mtConfirmation, mbOKCancel) != mrOk) return;
  richEdit1_->Lines().Clear();
  // Marks the emptied text as a change, so FormCloseQuery asks before it is dropped.
  richEdit1_->SetModified(true);
  Refresh();
}

void TkxRichEditForm::Load1Click(TObject*) {
  if (!richEdit1_) return;
  bool doDefault = true;
  // The source's handler may clear doDefault, having done the loading itself; the file dialog then
  // does not open. Save As, Print and Save and Exit follow the same pattern.
  if (source_ && source_->OnMenuLoadClick) source_->OnMenuLoadClick(this, richEdit1_, doDefault);
  if (!doDefault || !openDialog1_->Execute()) return;
  richEdit1_->Lines().LoadFromFile(openDialog1_->FileName());
  // A loaded file is a change: Save and Exit hands it back as New's empty text is.
  richEdit1_->SetModified(true);
  if (richEdit1_->HandleAllocated()) richEdit1_->SetFocus();
  Refresh();
}

void TkxRichEditForm::SaveAs1Click(TObject*) {
  if (!richEdit1_) return;
  bool doDefault = true;
  if (source_ && source_->OnMenuSaveAsClick) source_->OnMenuSaveAsClick(this, richEdit1_, doDefault);
  if (!doDefault || !saveDialog1_->Execute()) return;
  const std::string name = saveDialog1_->FileName();
  // No and Cancel both give up the save; the file dialog is not shown again.
  if (FileExists(name) && MessageDlg("OK to overwrite " + name, mtConfirmation, mbYes | mbNo | mbCancel) != mrYes)
    return;
  if (saveDialog1_->FilterIndex() == 2) {
    // Plain text mode is switched on just for the save, and the earlier setting is restored on
    // both paths. An error from the file still reaches the caller through the rethrow.
    const bool plain = richEdit1_->PlainText();
    richEdit1_->SetPlainText(true);
    try {
      richEdit1_->Lines().SaveToFile(name);
    } catch (...) {
      richEdit1_->SetPlainText(plain);
      throw;
    }
    richEdit1_->SetPlainText(plain);
  } else {
    richEdit1_->Lines().SaveToFile(name);
  }
}

void TkxRichEditForm::Print1Click(TObject*) {
  if (!richEdit1_) return;
  bool doDefault = true;
  if (source_ && source_->OnMenuPrintClick) source_->OnMenuPrintClick(this, richEdit1_, doDefault);
  if (!doDefault) return;
  printDialog1_->SetCollate(true);
  const std::string jobName = source_ ? source_->PrintJobName() : std::string();
  try {
    // Without a printer the dialog has nothing to offer; printing says that there is none.
    if (!Printer()->Available())
      richEdit1_->Print(jobName);
    else if (printDialog1_->Execute())
      richEdit1_->Print(jobName);
  } catch (const EPrinter& e) {
    MessageDlg(e.Message(), mtError, mbOK);
  }
}

void TkxRichEditForm::PageSetup1Click(TObject*) {
  // Without a printer there is no page to set up: the command does nothing.
  if (Printer()->PrinterIndex() < 0 || !richEdit1_) return;
  auto* dialog = vcl::Create<TkxPageSetupDialog>(this);
  // Frees the dialog on every way out, including the early return when it is cancelled and any
  // exception.
  zel::ZScopeExit freeDialog([&] { dialog->Free(); });
  dialog->SetRichEdit(richEdit1_);
  if (!dialog->Execute()) return;
  // The ruler follows the page only when the editor's width is the printer's. It is resized first,
  // so that the markers are placed on the new scale, and the right marker is then passed to
  // MarkerEndDrag as if it had just been dropped there.
  if (auto* ruler = ObjectAs<TkxRulerPanel>(ruler_); ruler && richEdit1_->EditWidth() == rewPrinterSize) {
    ruler->SizeToPrinter();
    ruler->PlaceMarkers();
    if (ruler->RightMarker()) ruler->MarkerEndDrag(ruler->RightMarker());
  }
  richEdit1_->UpdateFormatRect();
}

// Unlike mrOk, mrCancel does not exempt the form from the question in FormCloseQuery about unsaved
// changes.
void TkxRichEditForm::Exit1Click(TObject*) { SetModalResult(mrCancel); }

void TkxRichEditForm::SaveExit1Click(TObject*) {
  bool doDefault = true;
  if (source_ && source_->OnMenuSaveAndExitClick) source_->OnMenuSaveAndExitClick(this, richEdit1_, doDefault);
  // With mrOk set, FormCloseQuery lets the form close without asking. A handler that clears
  // doDefault keeps this method from setting the result.
  if (doDefault) SetModalResult(mrOk);
}

void TkxRichEditForm::Toolbar1Click(TObject*) {
  // The check mark is the state being toggled. FormResize must follow, because the bars below and
  // the editor move up or down to fill the room.
  const bool show = !MenuItem("Toolbar1")->Checked();
  ShowBar(ObjectAs<TControl>(FindComponent("Toolbar")), ObjectAs<TControl>(FindComponent("ToolBarBevel")),
          MenuItem("Toolbar1"), show);
  FormResize(this);
}

void TkxRichEditForm::FormatBar1Click(TObject*) {
  const bool show = !MenuItem("FormatBar1")->Checked();
  ShowBar(ObjectAs<TControl>(FindComponent("FormatBar")), ObjectAs<TControl>(FindComponent("FormatBarBevel")),
          MenuItem("FormatBar1"), show);
  FormResize(this);
}

void TkxRichEditForm::StatusBar1Click(TObject*) {
  ShowBar(statusBar_, nullptr, MenuItem("StatusBar1"), !MenuItem("StatusBar1")->Checked());
  FormResize(this);
}

void TkxRichEditForm::Ruler1Click(TObject*) {
  ShowBar(ruler_, ObjectAs<TControl>(FindComponent("RulerBevel")), MenuItem("Ruler1"), !MenuItem("Ruler1")->Checked());
  FormResize(this);
}

// ---- closing and sizing

void TkxRichEditForm::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  // The result has already been decided as OK, so there is nothing to ask.
  if (ModalResult() == mrOk || !richEdit1_) return;
  if (richEdit1_->Modified() && !ReadOnlyEditor()) {
    // Yes becomes mrOk and No ends as mrCancel below. Cancel keeps the form open through CanClose.
    // Unmodified or read-only text closes as mrCancel without a question.
    switch (MessageDlg(kxIntl()->UserMessages()->Text("RichEditExitWarning"), mtConfirmation,
                       mbYes | mbNo | mbCancel)) {
      case mrYes: SetModalResult(mrOk); return;
      case mrCancel: CanClose = false; return;
      default: break;
    }
  }
  SetModalResult(mrCancel);
}

void TkxRichEditForm::FormClose(TObject* /*Sender*/) {
  if (onHintSaved_) {
    Application()->OnHint = savedOnHint_;
    onHintSaved_ = false;
  }
  // Undoes what adopt did in ApplyOptions: the button is hidden, then returned to its old parent.
  // Clearing the saved parent makes a second call do nothing.
  auto giveBack = [](TSpeedButton* b, TWinControl*& parent) {
    if (!b || !parent) return;
    b->SetVisible(false);
    b->SetParent(parent);
    parent = nullptr;
  };
  if (source_) {
    giveBack(source_->UserSpeedButton1(), userParent1_);
    giveBack(source_->UserSpeedButton2(), userParent2_);
  }
}

// Lays out the whole form from top to bottom: bars, ruler, editor, status bar. It must run after
// anything that shows, hides or resizes a bar. SetResizing brackets the work, so every path past
// the first check has to reach the closing call.
void TkxRichEditForm::FormResize(TObject* /*Sender*/) {
  if (!richEdit1_ || !statusBar_) return;
  richEdit1_->SetResizing(true);
  // The ruler, the text and the status bar under it share one width: the form's less 8.
  const int width = ClientWidth();
  const int span = std::max(0, width - 8);
  auto* ruler = ObjectAs<TkxRulerPanel>(ruler_);
  // In printer-size mode the ruler keeps the width that SizeToPrinter gave it and does not follow
  // the form. Otherwise a ruler 592 wide gets a scale from 6 to 586.
  if (ruler && richEdit1_->EditWidth() != rewPrinterSize) {
    ruler->SetWidth(span);
    ruler->SetRulerRect(RECT{6, 4, ruler->Width() - 6, ruler->Height() - 4});
  }
  // At equal resolutions a client width of 600 gives panel 0 a width of 510. With the 82 of the
  // other three that is 592, the same as span.
  if (statusBar_->Panels().Count() > 0)
    statusBar_->Panels()[0]->SetWidth(std::max(0, width - MulDiv(90, Screen()->PixelsPerInch(), PixelsPerInch())));
  // The visible bars stack from the top, the tool bar first, each under its bevel line.
  int top = 0;
  const std::pair<const char*, const char*> bars[] = {{"Toolbar", "ToolBarBevel"}, {"FormatBar", "FormatBarBevel"}};
  for (const auto& [barName, bevelName] : bars) {
    // With a tool bar 28 high, its bevel is at 0, the bar at 2 and top becomes 30, where the
    // format bar's bevel goes. A hidden bar is skipped and takes no room.
    auto* bar = ObjectAs<TControl>(FindComponent(barName));
    if (!bar || !bar->Visible()) continue;
    if (auto* bevel = ObjectAs<TControl>(FindComponent(bevelName))) bevel->SetTop(top);
    bar->SetTop(top + 2);
    top += bar->Height() + 2;
  }
  if (ruler_ && ruler_->Visible()) {
    if (auto* bevel = ObjectAs<TControl>(FindComponent("RulerBevel"))) bevel->SetTop(top);
    ruler_->SetTop(top + 2);
    top += ruler_->Height() + 2;
  }
  // A hidden status bar takes no height, and the editor reaches the form's lower edge. The height
  // is held at 0 or more for a form too small for its bars.
  const int bottom = ClientHeight() - (statusBar_->Visible() ? statusBar_->Height() : 0);
  richEdit1_->SetBounds(richEdit1_->Left(), top, span, std::max(0, bottom - top));
  // The right-indent marker stops at the scale's right end.
  if (ruler && ruler->RightMarker()) {
    TkxTrackIcon* right = ruler->RightMarker();
    // The limit applies to the marker's left edge, so half its width is taken off to let its
    // middle reach the end: with the scale ending at 586 and a marker 10 wide, the limit is 581.
    // The markers are placed again afterwards to keep within it.
    right->SetMaxValue(ruler->RulerRect().right - right->Width() / 2);
    ruler->PlaceMarkers();
  }
  statusBar_->SetBounds(richEdit1_->Left(), bottom, richEdit1_->Width(), statusBar_->Height());
  if (richEdit1_->EditWidth() == rewPrinterSize) {
    // The two steps cancel out, so the width ends as it was, but the editor goes through a change
    // of size each time. They belong together and must stay before SetResizing(false).
    richEdit1_->SetWidth(richEdit1_->Width() + 1);
    richEdit1_->SetWidth(richEdit1_->Width() - 1);
  }
  richEdit1_->SetResizing(false);
  richEdit1_->Invalidate();
}

}  // namespace kx
