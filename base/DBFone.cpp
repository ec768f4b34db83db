/*
 * Binds three masked edits on a panel to a single string field through one data link. When the
 * link reports new data, the field's text is cut by position into the edits; when it asks for the
 * record, the edits are padded and joined back. Typing marks the link as modified, and keys that
 * change text pass only once the dataset agrees to enter edit mode. Leaving the control pushes
 * pending changes to the field.
 */
#include "DBFone.h"

#include "DBFields.h"
#include "Dialogs.h"
#include "TypInfo.h"
#include "VtxUtils.h"
#include "zelScoped.h"

namespace base {

namespace msg {
const char* const kFoneSaveError = "Ocorreu um erro tentando salvar Fone no campo especificado!";
}  // namespace msg

namespace {
// The 0 after the first semicolon keeps the parentheses out of Text(), so only the typed
// characters reach the field.
const char kAreaMask[] = "!\\(9999\\);0; ";
const char kNumberMask[] = "!9999;1; ";
const char kPrefixMask12[] = "!9999;0; ";
const char kPrefixMask13[] = "!99999;0; ";

// Characters from..from+count-1 (1-based), as far as the text reaches.
std::string Copy(const std::string& text, size_t from, size_t count) {
  // substr throws when it starts beyond the end, so a short text gives an empty part: with "0011",
  // asking from 5 returns "".
  if (from < 1 || from > text.size()) return std::string();
  return text.substr(from - 1, count);
}
}  // namespace

TDBFone::TDBFone(vcl::TComponent* owner) : vcl::TCustomPanel(owner), dataLink_(new vcl::TFieldDataLink) {
  SetBounds(Left(), Top(), 117, 25);
  SetBevelOuter(vcl::bvNone);
  SetCaption(std::string());
  // The edits follow the panel's font.
  Font().SetName("Arial");
  dataLink_->SetControl(this);
  dataLink_->OnDataChange = [this](vcl::TObject*) { DataChange(); };
  dataLink_->OnUpdateData = [this](vcl::TObject*) { UpdateData(); };
  vcl::TCustomMaskEdit** edits[] = {&area_, &prefix_, &number_};
  // The panel owns the edits it creates here, which is why the destructor deletes only the link.
  for (vcl::TCustomMaskEdit** e : edits) {
    *e = vcl::Create<vcl::TCustomMaskEdit>(this);
    (*e)->SetParent(this);
    (*e)->OnChange = [this](vcl::TObject*) { dataLink_->Modified(); };
    (*e)->OnKeyDown = [this](vcl::TObject*, WORD& key, vcl::TShiftState shift) { EditKeyDown(key, shift); };
    (*e)->OnKeyPress = [this](vcl::TObject*, char& key) { EditKeyPress(key); };
  }
  // The prefix mask is missing here because it depends on the field's size, known only in
  // DataChange.
  area_->SetEditMask(kAreaMask);
  number_->SetEditMask(kNumberMask);
  LayoutEdits();
}

TDBFone::~TDBFone() {
  // Both handlers capture this, so they are detached before the link goes and cannot run during
  // its teardown.
  dataLink_->OnDataChange = nullptr;
  dataLink_->OnUpdateData = nullptr;
  delete dataLink_;
}

void TDBFone::DeclareProperties(vcl::TClassInfo& info) {
  using vcl::TTypeKind;
  using vcl::Variant;
  vcl::PublishProperty<TDBFone>(
      info, "DataField", TTypeKind::tkString, "string", [](const TDBFone& f) { return f.DataField(); },
      [](TDBFone& f, const Variant& v) { f.SetDataField(v.AsString()); });
  vcl::PublishProperty<TDBFone>(
      info, "ReadOnly", TTypeKind::tkEnumeration, "Boolean", [](const TDBFone& f) { return f.ReadOnly(); },
      [](TDBFone& f, const Variant& v) { f.SetReadOnly(v.AsBoolean()); });
  vcl::PublishProperty<TDBFone>(
      info, "Color", TTypeKind::tkInteger, "TColor", [](const TDBFone& f) { return int(f.Color()); },
      [](TDBFone& f, const Variant& v) { f.SetColor(v.AsInteger()); });
  vcl::PublishProperty<TDBFone>(
      info, "TabOrder", TTypeKind::tkInteger, "TTabOrder", [](const TDBFone& f) { return f.TabOrder(); },
      [](TDBFone& f, const Variant& v) { f.SetTabOrder(v.AsInteger()); });
  vcl::PublishProperty<TDBFone>(
      info, "Enabled", TTypeKind::tkEnumeration, "Boolean", [](const TDBFone& f) { return f.Enabled(); },
      [](TDBFone& f, const Variant& v) { f.SetEnabled(v.AsBoolean()); });
  vcl::PublishObjectProperty<TDBFone>(
      info, "DataSource", "TDataSource", [](const TDBFone& f) -> vcl::TObject* { return f.DataSource(); },
      std::function<void(TDBFone&, vcl::TObject*)>(
          [](TDBFone& f, vcl::TObject* v) { f.SetDataSource(vcl::ObjectAs<vcl::TDataSource>(v)); }));
}

void TDBFone::SetDataSource(vcl::TDataSource* source) {
  if (vcl::TDataSource* old = dataLink_->DataSource()) old->RemoveFreeNotification(this);
  dataLink_->SetDataSource(source);
  if (source) source->FreeNotification(this);
}

void TDBFone::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  vcl::TCustomPanel::Notification(component, operation);
  // Drops the pointer to a data source that is being destroyed, so the link is not left with a
  // dangling one.
  if (operation == vcl::TOperation::opRemove && dataLink_ && component == dataLink_->DataSource())
    dataLink_->SetDataSource(nullptr);
}

void TDBFone::SetReadOnly(bool value) {
  area_->SetReadOnly(value);
  prefix_->SetReadOnly(value);
  number_->SetReadOnly(value);
}

// Colours the edits only; the panel's own colour stays as it was, and Color() reads back from the
// area edit.
void TDBFone::SetColor(vcl::TColor value) {
  area_->SetColor(value);
  prefix_->SetColor(value);
  number_->SetColor(value);
}

void TDBFone::SetEnabled(bool value) {
  vcl::TCustomPanel::SetEnabled(value);
  area_->SetEnabled(value);
  prefix_->SetEnabled(value);
  number_->SetEnabled(value);
}

void TDBFone::Loaded() {
  loading_ = true;
  zel::ZScopeExit finally([&] { loading_ = false; });
  vcl::TCustomPanel::Loaded();
}

void TDBFone::LayoutEdits() {
  // The constructor sets the bounds before the edits exist, so a resize at that point must do
  // nothing.
  if (!area_) return;
  // Integer division: a width of 117 gives three edits of 39 at 0, 39 and 78, while 119 leaves two
  // pixels free at the right.
  int w = Width() / 3, h = Height();
  area_->SetBounds(0, 0, w, h);
  prefix_->SetBounds(w, 0, w, h);
  number_->SetBounds(2 * w, 0, w, h);
}

void TDBFone::Resize() {
  vcl::TCustomPanel::Resize();
  LayoutEdits();
}

// The three edits show with the panel.
void TDBFone::CreateWnd() {
  vcl::TCustomPanel::CreateWnd();
  // Asking for a handle creates the window as a side effect; the returned value is not needed.
  area_->Handle();
  prefix_->Handle();
  number_->Handle();
}

// Has a side effect: it tries to put the dataset into edit mode. ReadOnly is tested first so that
// a read-only control never starts an edit.
bool TDBFone::Editable() { return !ReadOnly() && dataLink_->Edit(); }

void TDBFone::DataChange() {
  vcl::TField* field = dataLink_->Field();
  if (!field) return;
  int size = field->Size();
  if (size == 12) prefix_->SetEditMask(kPrefixMask12);
  else if (size == 13) prefix_->SetEditMask(kPrefixMask13);
  std::string text = field->AsString();
  if (text.empty()) {
    area_->SetText(std::string());
    prefix_->SetText(std::string());
    number_->SetText(std::string());
    return;
  }
  area_->SetText(Copy(text, 1, 4));
  // A 13-character field may hold a text of another length, which is cut as 4 + 4 + 4:
  // "001187654321" gives 0011, 8765 and 4321. Only a full "0011987654321" gives 0011, 98765 and
  // 4321.
  if (size == 12 || (size == 13 && text.size() != 13)) {
    prefix_->SetText(Copy(text, 5, 4));
    number_->SetText(Copy(text, 9, 4));
  } else if (size == 13) {
    prefix_->SetText(Copy(text, 5, 5));
    number_->SetText(Copy(text, 10, 4));
  }
}

void TDBFone::UpdateData() {
  vcl::TField* field = dataLink_->Field();
  if (!field) return;
  try {
    dataLink_->Edit();
    int size = field->Size();
    if (size == 12 || size == 13) {
      // Each part is padded to its full width because DataChange finds the parts by position; a
      // short area code would otherwise shift the prefix and number.
      field->SetAsString(PadRight(area_->Text(), 4) + PadRight(prefix_->Text(), size == 12 ? 4 : 5) +
                         PadRight(number_->Text(), 4));
    }
  } catch (const std::exception&) {  // the library's exceptions and the run time's
    // The error ends here with a message, so DoExit does not see it and does not take the focus
    // back for it.
    vcl::ShowMessage(msg::kFoneSaveError);
  }
}

void TDBFone::EditKeyDown(WORD& key, vcl::TShiftState shift) {
  // Delete, Backspace and Shift+Insert (paste) change the text; other keys, such as the arrows,
  // pass without starting an edit.
  bool changes = key == VK_DELETE || key == VK_BACK || (key == VK_INSERT && (shift & vcl::ssShift));
  if (changes && !Editable()) key = 0;
}

void TDBFone::EditKeyPress(char& key) {
  if (!Editable()) key = 0;
}

void TDBFone::MouseDown(int x, int y) {
  // A click on the panel also tries to start an edit. If that is refused, the user's handler is
  // still called, but the inherited handling is skipped.
  if (Editable()) vcl::TCustomPanel::MouseDown(x, y);
  else if (OnMouseDown) OnMouseDown(this, x, y);
}

void TDBFone::DoExit() {
  try {
    dataLink_->UpdateRecord();
  } catch (const std::exception&) {  // the library's exceptions and the run time's
    // Focus returns to the panel when the update raises, yet the inherited exit step below still
    // runs.
    if (CanFocus()) SetFocus();
  }
  vcl::TCustomPanel::DoExit();
}

}  // namespace base
