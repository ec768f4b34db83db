// The data-aware rich edit: the field through the data link, loading and writing the
// content, the focus cycle, keys shared with a parent grid, and painting.
#include <memory>

#include "DBFields.h"
#include "Dialogs.h"
#include "Forms.h"
#include "FormReader.h"
#include "Grids.h"
#include "kxriched.h"
#include "kxUtils.h"
#include "zelScoped.h"

namespace kx {

using vcl::TMessage;
using vcl::TShiftState;

namespace {

// A save by the object's server marks the content modified.
void AttachAdviseSink(TkxCustomRichEdit* Control, IOleObject* Object) {
  // COM reference counting governs the sink: an object that accepts it in Advise holds a reference
  // of its own. The Release below gives up the one held here, so the sink's life then follows the
  // object and nothing here has to delete it.
  auto* sink = new TkxRichEditAdviseSink(Control);
  DWORD connection = 0;
  Object->Advise(sink, &connection);
  sink->Release();
}

}  // namespace

// ---- published properties

void TkxDBRichEdit::DeclareProperties(vcl::TClassInfo& info) {
  using C = TkxDBRichEdit;
  using vcl::TTypeKind;
  using vcl::Variant;
  // The names are listed in the order of their values, because a set or enumeration property
  // passes through the publishing helpers below as a plain int. Reordering a list would change
  // which option a stored name selects.
  vcl::RegisterEnumNames("TkxRichEditOptions",
                         {"reoShowLoad", "reoShowSaveAs", "reoShowSaveExit", "reoShowPrint", "reoShowPageSetup",
                          "reoShowFormatBar", "reoShowToolBar", "reoShowStatusBar", "reoShowHints", "reoShowRuler",
                          "reoShowInsertObject", "reoCloseOnEscape", "reoFlatButtons", "reoShowSpellCheck",
                          "reoShowMainMenuIcons"});
  vcl::RegisterEnumNames("TkxRichEditPopupOptions",
                         {"rpoPopupEdit", "rpoPopupCut", "rpoPopupCopy", "rpoPopupPaste", "rpoPopupBold",
                          "rpoPopupItalic", "rpoPopupUnderline", "rpoPopupFont", "rpoPopupBullet",
                          "rpoPopupParagraph", "rpoPopupTabs", "rpoPopupFind", "rpoPopupReplace",
                          "rpoPopupInsertObject", "rpoPopupMSWordSpellCheck"});
  vcl::RegisterEnumNames("TkxRichEditOleOptions", {"reoAdjustPopupMenu", "reoDisableOLE"});
  vcl::RegisterEnumNames("TkxMeasurementUnits", {"muInches", "muCentimeters"});
  vcl::RegisterEnumNames("TkxRichEditWidth", {"rewWindowSize", "rewPrinterSize"});
  vcl::RegisterEnumNames("TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"});

  // The getter takes a non-const control because GetReadOnly is not a const method, hence the
  // const_cast around a call that only reads.
  auto boolProp = [&info](const char* name, auto get, auto set) {
    vcl::PublishProperty<C>(
        info, name, TTypeKind::tkEnumeration, "Boolean", [get](const C& c) { return get(const_cast<C&>(c)); },
        [set](C& c, const Variant& v) { set(c, v.AsBoolean()); });
  };
  // Integers, colours, enumerations and sets all share this helper. The value arrives as an
  // unchecked int, so the setters of the enumerations below map out-of-range numbers to a default
  // themselves.
  auto intProp = [&info](const char* name, TTypeKind kind, const char* type, auto get, auto set) {
    vcl::PublishProperty<C>(
        info, name, kind, type, [get](const C& c) { return static_cast<int>(get(c)); },
        [set](C& c, const Variant& v) { set(c, v.AsInteger()); });
  };
  auto strProp = [&info](const char* name, auto get, auto set) {
    vcl::PublishProperty<C>(
        info, name, TTypeKind::tkString, "string", [get](const C& c) { return std::string(get(c)); },
        [set](C& c, const Variant& v) { set(c, v.AsString()); });
  };

  // The rich edit's own.
  intProp("EditorOptions", TTypeKind::tkSet, "TkxRichEditOptions", [](const C& c) { return c.EditorOptions(); },
          [](C& c, int v) { c.SetEditorOptions(static_cast<TkxRichEditOptions>(v)); });
  intProp("PopupOptions", TTypeKind::tkSet, "TkxRichEditPopupOptions", [](const C& c) { return c.PopupOptions(); },
          [](C& c, int v) { c.SetPopupOptions(static_cast<TkxRichEditPopupOptions>(v)); });
  intProp("OleOptions", TTypeKind::tkSet, "TkxRichEditOleOptions", [](const C& c) { return c.OleOptions(); },
          [](C& c, int v) { c.SetOleOptions(static_cast<TkxRichEditOleOptions>(v)); });
  intProp("HighlightColor", TTypeKind::tkInteger, "TColor", [](const C& c) { return c.HighlightColor(); },
          [](C& c, int v) { c.SetHighlightColor(static_cast<vcl::TColor>(v)); });
  strProp("EditorCaption", [](const C& c) { return c.EditorCaption(); },
          [](C& c, const std::string& v) { c.SetEditorCaption(v); });
  // The plus turns the captureless lambda into a plain function pointer. In the setter an object
  // of another class becomes null through dynamic_cast, so SetEditorPosition receives either a
  // TkxFormPosition or null.
  vcl::PublishObjectProperty<C>(
      info, "EditorPosition", "TkxFormPosition", +[](const C& c) -> vcl::TObject* { return c.EditorPosition(); },
      [](C& c, vcl::TObject* v) { c.SetEditorPosition(dynamic_cast<TkxFormPosition*>(v)); });
  intProp("MeasurementUnits", TTypeKind::tkEnumeration, "TkxMeasurementUnits",
          [](const C& c) { return c.MeasurementUnits(); },
          [](C& c, int v) { c.SetMeasurementUnits(v == muCentimeters ? muCentimeters : muInches); });
  vcl::PublishObjectProperty<C>(
      info, "PrintMargins", "TkxPrintMargins", +[](const C& c) -> vcl::TObject* { return c.PrintMargins(); },
      [](C& c, vcl::TObject* v) { c.SetPrintMargins(dynamic_cast<TkxPrintMargins*>(v)); });
  intProp("EditWidth", TTypeKind::tkEnumeration, "TkxRichEditWidth", [](const C& c) { return c.EditWidth(); },
          [](C& c, int v) { c.SetEditWidth(v == rewPrinterSize ? rewPrinterSize : rewWindowSize); });
  strProp("PrintJobName", [](const C& c) { return c.PrintJobName(); },
          [](C& c, const std::string& v) { c.SetPrintJobName(v); });
  boolProp("WordWrap", [](C& c) { return c.WordWrap(); }, [](C& c, bool v) { c.SetWordWrap(v); });
  boolProp("AutoURLDetect", [](C& c) { return c.AutoURLDetect(); }, [](C& c, bool v) { c.SetAutoURLDetect(v); });
  vcl::PublishObjectProperty<C>(
      info, "UserSpeedButton1", "TSpeedButton", +[](const C& c) -> vcl::TObject* { return c.UserSpeedButton1(); },
      [](C& c, vcl::TObject* v) { c.SetUserSpeedButton1(dynamic_cast<vcl::TSpeedButton*>(v)); });
  vcl::PublishObjectProperty<C>(
      info, "UserSpeedButton2", "TSpeedButton", +[](const C& c) -> vcl::TObject* { return c.UserSpeedButton2(); },
      [](C& c, vcl::TObject* v) { c.SetUserSpeedButton2(dynamic_cast<vcl::TSpeedButton*>(v)); });
  vcl::PublishObjectProperty<C>(
      info, "Frame", "TkxEditFrame", +[](const C& c) -> vcl::TObject* { return c.Frame(); },
      [](C& c, vcl::TObject* v) { c.SetFrame(dynamic_cast<TkxEditFrame*>(v)); });
  // A value outside 0 to ssBoth falls back to ssNone; for example -1 gives no scroll bars instead
  // of an invalid enumerator.
  intProp("ScrollBars", TTypeKind::tkEnumeration, "TScrollStyle", [](const C& c) { return c.ScrollBars(); },
          [](C& c, int v) { c.SetScrollBars(v >= 0 && v <= vcl::ssBoth ? vcl::TScrollStyle(v) : vcl::ssNone); });
  vcl::PublishObjectProperty<C>(
      info, "Lines", "TStrings", +[](const C& c) -> vcl::TObject* { return &const_cast<C&>(c).Lines(); },
      [](C& c, vcl::TObject* v) {
        // An object that is not a TStrings, or null, leaves the present lines alone instead of
        // clearing them.
        if (auto* s = vcl::ObjectAs<vcl::TStrings>(v)) c.SetLines(*s);
      });

  // The field.
  strProp("DataField", [](const C& c) { return c.DataField(); },
          [](C& c, const std::string& v) { c.SetDataField(v); });
  vcl::PublishObjectProperty<C>(
      info, "DataSource", "TDataSource", +[](const C& c) -> vcl::TObject* { return c.DataSource(); },
      [](C& c, vcl::TObject* v) { c.SetDataSource(dynamic_cast<vcl::TDataSource*>(v)); });
  boolProp("AutoDisplay", [](C& c) { return c.AutoDisplay(); }, [](C& c, bool v) { c.SetAutoDisplay(v); });
  // Reading goes through GetReadOnly, so the published value also reflects the link and the field
  // and can be true although nobody set it on the control.
  boolProp("ReadOnly", [](C& c) { return c.GetReadOnly(); }, [](C& c, bool v) { c.SetReadOnly(v); });

  // The usual ones of an edit.
  intProp("Color", TTypeKind::tkInteger, "TColor", [](const C& c) { return c.Color(); },
          [](C& c, int v) { c.SetColor(static_cast<vcl::TColor>(v)); });
  boolProp("Enabled", [](C& c) { return c.Enabled(); }, [](C& c, bool v) { c.SetEnabled(v); });
  boolProp("Visible", [](C& c) { return c.Visible(); }, [](C& c, bool v) { c.SetVisible(v); });
  boolProp("HideSelection", [](C& c) { return c.HideSelection(); }, [](C& c, bool v) { c.SetHideSelection(v); });
  boolProp("HideScrollBars", [](C& c) { return c.HideScrollBars(); },
           [](C& c, bool v) { c.SetHideScrollBars(v); });
  boolProp("PlainText", [](C& c) { return c.PlainText(); }, [](C& c, bool v) { c.SetPlainText(v); });
  boolProp("WantReturns", [](C& c) { return c.WantReturns(); }, [](C& c, bool v) { c.SetWantReturns(v); });
  boolProp("WantTabs", [](C& c) { return c.WantTabs(); }, [](C& c, bool v) { c.SetWantTabs(v); });

  vcl::PublishEvent(info, "OnURLOpen", "TkxURLOpenEvent", &TkxCustomRichEdit::OnURLOpen);
  vcl::PublishEvent(info, "OnInitDialog", "TkxOnRichEditDlgEvent", &TkxCustomRichEdit::OnInitDialog);
  vcl::PublishEvent(info, "OnCloseDialog", "TkxOnRichEditDlgEvent", &TkxCustomRichEdit::OnCloseDialog);
  vcl::PublishEvent(info, "OnCreateDialog", "TkxOnRichEditDlgEvent", &TkxCustomRichEdit::OnCreateDialog);
  vcl::PublishEvent(info, "OnMenuLoadClick", "TkxRTFNotifyEvent", &TkxCustomRichEdit::OnMenuLoadClick);
  vcl::PublishEvent(info, "OnMenuPrintClick", "TkxRTFNotifyEvent", &TkxCustomRichEdit::OnMenuPrintClick);
  vcl::PublishEvent(info, "OnMenuSaveAsClick", "TkxRTFNotifyEvent", &TkxCustomRichEdit::OnMenuSaveAsClick);
  vcl::PublishEvent(info, "OnMenuSaveAndExitClick", "TkxRTFNotifyEvent", &TkxCustomRichEdit::OnMenuSaveAndExitClick);
  vcl::PublishEvent(info, "OnProtectChange", "TRichEditProtectChange", &vcl::TCustomRichEdit::OnProtectChange);
  vcl::PublishEvent(info, "OnSelectionChange", "TNotifyEvent", &vcl::TCustomRichEdit::OnSelectionChange);
  vcl::PublishEvent(info, "OnChange", "TNotifyEvent", &vcl::TCustomEdit::OnChange);
  vcl::PublishEvent(info, "OnClick", "TNotifyEvent", &vcl::TControl::OnClick);
  vcl::PublishEvent(info, "OnEnter", "TNotifyEvent", &vcl::TWinControl::OnEnter);
  vcl::PublishEvent(info, "OnExit", "TNotifyEvent", &vcl::TWinControl::OnExit);
  vcl::PublishEvent(info, "OnKeyDown", "TKeyEvent", &vcl::TWinControl::OnKeyDown);
  vcl::PublishEvent(info, "OnKeyPress", "TKeyPressEvent", &vcl::TWinControl::OnKeyPress);
  vcl::PublishEvent(info, "OnMouseDown", "TMouseEvent", &vcl::TControl::OnMouseDown);
  vcl::PublishEvent(info, "OnMouseUp", "TMouseEvent", &vcl::TControl::OnMouseUp);
  vcl::PublishEvent(info, "OnSaveClipboard", "TRichEditSaveClipboard", &vcl::TCustomRichEdit::OnSaveClipboard);
  vcl::PublishEvent(info, "OnResizeRequest", "TRichEditResizeEvent", &vcl::TCustomRichEdit::OnResizeRequest);
  // Right comes before centre in this list, so 1 means right and 2 means centre. The setter below
  // turns other numbers into left.
  vcl::RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  intProp("Alignment", TTypeKind::tkEnumeration, "TAlignment", [](const C& c) { return c.Alignment(); },
          [](C& c, int v) { c.SetAlignment(v == vcl::taRightJustify || v == vcl::taCenter ? vcl::TAlignment(v)
                                                                                          : vcl::taLeftJustify); });
  vcl::PublishControlProperties(info, {"Ctl3D", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
                                       "PopupMenu", "ShowHint", "TabStop", "OnDblClick", "OnMouseMove"});
}

// ---- life

TkxDBRichEdit::TkxDBRichEdit(vcl::TComponent* AOwner) : TkxCustomRichEdit(AOwner) {
  verbPopup_ = vcl::Create<vcl::TPopupMenu>(this);
  autoDisplay_ = true;
  // The link is a plain object owned by this control and deleted in the destructor. Its three
  // handlers capture this, so they must not outlive the control.
  dataLink_ = new vcl::TFieldDataLink();
  dataLink_->SetControl(this);
  dataLink_->OnDataChange = [this](vcl::TObject* s) { DataChange(s); };
  dataLink_->OnEditingChange = [this](vcl::TObject* s) { EditingChange(s); };
  dataLink_->OnUpdateData = [this](vcl::TObject* s) { UpdateData(s); };
  copyThroughFile_ = false;
  addedMenuItems_.clear();
  // Only the popup menu adjustment is on at first; reoDisableOLE starts cleared.
  oleOptions_ = kxBit(reoAdjustPopupMenu);
  leftGap_ = 3;
  verbList_ = new vcl::TStringList();
  extraOptions_ = {false, false, false, false, false, 0, false};
}

// The handlers are cleared before the link is deleted, so that letting go of the field cannot call
// back into a control that is being torn down. The pointer is then set to null because GetField
// and Notification test it, and the steps after it can still reach them.
TkxDBRichEdit::~TkxDBRichEdit() {
  dataLink_->OnDataChange = nullptr;
  dataLink_->OnEditingChange = nullptr;
  dataLink_->OnUpdateData = nullptr;
  delete dataLink_;
  dataLink_ = nullptr;
  FreeAddedMenuItems();
  if (verbList_) verbList_->Clear();
  delete verbList_;
  verbList_ = nullptr;
}

// ---- the field

std::string TkxDBRichEdit::DataField() const { return dataLink_->FieldName(); }

// Binding to a new name locks the window first, and EditingChange unlocks it later once the link
// is editing loaded content. Setting the same name again skips both branches and just passes the
// name on.
void TkxDBRichEdit::SetDataField(const std::string& Value) {
  if (!Value.empty() && Value != dataLink_->FieldName()) {
    // Nothing is typed in until the link edits the loaded content.
    TkxCustomRichEdit::SetReadOnly(true);
    dataFieldAssigned_ = true;
  } else if (Value.empty()) {
    // GetReadOnly has to be asked before the link loses its old name. With an empty name it would
    // return the control's own flag, which binding had set to true, and an unbound control would
    // stay locked.
    TkxCustomRichEdit::SetReadOnly(GetReadOnly());
    dataFieldAssigned_ = false;
  }
  dataLink_->SetFieldName(Value);
}

vcl::TDataSource* TkxDBRichEdit::DataSource() const { return dataLink_->DataSource(); }

void TkxDBRichEdit::SetDataSource(vcl::TDataSource* Value) {
  dataLink_->SetDataSource(Value);
  // Asks the source to report its destruction, which Notification answers by unlinking it.
  if (Value) Value->FreeNotification(this);
}

void TkxDBRichEdit::SetAutoDisplay(bool Value) {
  // Stored without a field too: a form sets it before the field is bound.
  if (autoDisplay_ == Value) return;
  autoDisplay_ = Value;
  // Turning the option on loads a waiting blob at once. Turning it off leaves the content on
  // screen until the next data change.
  if (Value && GetField()) LoadMemo();
}

vcl::TField* TkxDBRichEdit::GetField() { return dataLink_ ? dataLink_->Field() : nullptr; }

// The tests run from the outside in. With neither field nor field name the control's own flag
// counts; then a read-only link wins; at design time, or while a named field is not yet resolved,
// the answer is false; last come the dataset's CanModify and the field's own flag. This is the
// logical state: the window itself may be locked while this returns false, since it waits for edit
// mode.
bool TkxDBRichEdit::GetReadOnly() {
  vcl::TField* f = GetField();
  if (!f && dataLink_->FieldName().empty()) return ReadOnly();
  if (dataLink_->ReadOnly()) return true;
  if (kxIsFormDesigning(this)) return false;
  if (!f) return false;
  if (dataLink_->DataSet()) {
    if (f->DataSet() && !f->DataSet()->CanModify()) return true;
    return f->ReadOnly();
  }
  return false;
}

// With a field present the window's own flag belongs to EditingChange, so only the link is told.
// Without one the flag is set directly as well, because no editing change would do it.
void TkxDBRichEdit::SetReadOnly(bool Value) {
  if (!GetField()) TkxCustomRichEdit::SetReadOnly(Value);
  dataLink_->SetReadOnly(Value);
}

void TkxDBRichEdit::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TkxCustomRichEdit::Notification(AComponent, Operation);
  if (Operation != vcl::TOperation::opRemove) return;
  // The link can already be null here, as the destructor clears it before its remaining steps.
  if (dataLink_ && AComponent == DataSource()) SetDataSource(nullptr);
  if (AComponent == userSpeedButton1_) userSpeedButton1_ = nullptr;
  if (AComponent == userSpeedButton2_) userSpeedButton2_ = nullptr;
}

// Puts the dataset into edit mode before the control changes its text. The link's Edit fires
// EditingChange, which unlocks the window, so callers must run this before the key or message
// reaches the rich edit. If the dataset refuses, the window stays locked.
void TkxDBRichEdit::EnsureEditing() {
  vcl::TField* f = GetField();
  if (f && !dataLink_->Editing()) {
    // Entering edit mode notifies a data change; the snapshot tells it the content is the
    // field's already.
    if (kxRichIsBlobField(f)) editSnapshot_ = f->AsString();
    // The snapshot is valid only during the Edit call. Clearing it on scope exit, even after an
    // exception, keeps a later data change from being mistaken for this one.
    zel::ZScopeExit clear([this] { editSnapshot_.clear(); });
    dataLink_->Edit();
  }
  // Where kxIsGridClass holds, the link is marked modified as soon as editing starts, without
  // waiting for the first Change. The Editing test skips this when Edit was refused.
  if (kxIsGridClass(this) && !GetReadOnly() && dataLink_->Editing()) dataLink_->Modified();
}

// ---- content through the link

void TkxDBRichEdit::DataChange(vcl::TObject* /*Sender*/) {
  vcl::TField* f = GetField();
  if (!f) {
    // Without a field the designer shows the component's name, and a running form shows nothing.
    SetText(HasState(vcl::csDesigning) ? Name() : std::string());
    memoLoaded_ = false;
    return;
  }
  if (kxRichIsBlobField(f)) {
    // With AutoDisplay off a placeholder made from the label stands in, so a field labelled Notes
    // shows (Notes). Content that was loaded and is being edited is spared. The flag is cleared
    // before SetText so that Change does not take the placeholder for typing.
    if (!autoDisplay_ && (!dataLink_->Editing() || !memoLoaded_)) {
      memoLoaded_ = false;
      SetText("(" + f->DisplayLabel() + ")");
      return;
    }
    if (!editSnapshot_.empty() && editSnapshot_ == f->AsString()) return;
    memoLoaded_ = false;
    // A control that is not visible skips the cost of loading; memoLoaded_ stays false and WMPaint
    // loads the content when it is first painted, if AutoDisplay is on.
    if (Visible()) LoadMemo();
    return;
  }
  // Cleared around SetText so that the Change it raises does not start editing the record.
  memoLoaded_ = false;
  // Text is the form meant for editing and DisplayText the formatted one: a number might read
  // 1234.5 while focused and 1,234.50 otherwise. This depends on hasFocus_, which CMEnter and
  // CMExit set before they reset the link.
  if (hasFocus_ && dataLink_->CanModify())
    SetText(f->Text());
  else
    SetText(f->DisplayText());
  memoLoaded_ = true;
}

// Fills the window from a blob field, once until memoLoaded_ is cleared again. Null and plain
// fields return at once. While it runs, loadingContent_ keeps Change from treating the arriving
// text as an edit by the user.
void TkxDBRichEdit::LoadMemo() {
  vcl::TField* f = GetField();
  if (!kxRichIsBlobField(f) || memoLoaded_) return;
  const bool wasLoading = loadingContent_;
  const vcl::TCursor cursor = vcl::Screen()->Cursor();
  loadingContent_ = true;
  {
    // Protected text of the stored content is replaced without asking.
    vcl::TRichEditProtectChange savedProtect = OnProtectChange;
    std::unique_ptr<TRichProtectClass> allowAll(new TRichProtectClass());
    OnProtectChange = allowAll->Handler();
    // Declared after allowAll and therefore run before it is destroyed, so OnProtectChange never
    // points to a handler whose object is gone. The former loading flag is put back rather than
    // false, which keeps an outer load marked.
    zel::ZScopeExit restore([&] {
      OnProtectChange = savedProtect;
      loadingContent_ = wasLoading;
      vcl::Screen()->SetCursor(cursor);
    });
    // Set before the load, so a nested call to LoadMemo returns at its first test instead of
    // loading again.
    memoLoaded_ = true;
    kxRichLoadFromField(this, f);
    // Empty content brings no formatting of its own, so bullets, alignment and colour left from
    // the previous record are reset.
    if (f->AsString().empty()) {
      Paragraph().SetNumbering(vcl::nsNone);
      Paragraph().SetAlignment(vcl::taLeftJustify);
      SelAttributes().SetColor(Font().Color());
    }
  }
  // The lock depends on memoLoaded_, which has just changed, so it is worked out again. Clearing
  // Modified afterwards keeps UpdateData from writing back content that was merely loaded.
  EditingChange(this);
  SetModified(false);
}

void TkxDBRichEdit::EditingChange(vcl::TObject* /*Sender*/) {
  // The window accepts typing only when the link is editing and the real content is loaded; a
  // placeholder can therefore not be typed into.
  if (GetField()) TkxCustomRichEdit::SetReadOnly(!(dataLink_->Editing() && memoLoaded_));
}

// Called by the link when the record needs the control's content. The memoLoaded_ test matters
// most: without it a placeholder or a shortened cell text could replace the stored blob.
void TkxDBRichEdit::UpdateData(vcl::TObject* /*Sender*/) {
  vcl::TField* f = GetField();
  if (!f || !Modified() || !memoLoaded_) return;
  if (auto* blob = dynamic_cast<vcl::TBlobField*>(f)) {
    // The class library's strings write RTF unless PlainText.
    vcl::TMemoryStream content;
    InheritedLines().SaveToStream(content);
    // Saving leaves the stream at its end, so it is rewound before the blob reads it.
    content.SetPosition(0);
    blob->LoadFromStream(content);
    return;
  }
  // A field that is not a blob takes the bare text, without formatting.
  f->SetAsString(Text());
}

// Tells a user's change from one made by the program. Loading, reparenting and placeholder text
// are filtered out by the flags; what remains puts the record into edit mode and marks the link
// modified, so that UpdateRecord will later ask UpdateData for the content.
void TkxDBRichEdit::Change() {
  // A transparent control without focus shows the parent behind it, so the old text is erased
  // there and the parent repainted at once; otherwise old and new text would overlap.
  if (IsTransparent() && !Focused()) {
    kxFrameEraseTextArea(*frame_, false);
    if (Parent() && Parent()->HandleAllocated()) UpdateWindow(Parent()->Handle());
  }
  if (GetField() && memoLoaded_ && !loadingContent_ && !reparenting_ && !GetReadOnly()) {
    EnsureEditing();
    dataLink_->Modified();
  }
  TkxCustomRichEdit::Change();
}

// ---- focus

void TkxDBRichEdit::CMEnter(TMessage& Message) {
  // Focus taken back after a failed exit keeps what the user typed.
  const bool returning = hasFocus_;
  hasFocus_ = true;
  vcl::TField* f = GetField();
  // A plain field shows its edit form while focused.
  if (f && !kxRichIsBlobField(f) && !returning) dataLink_->Reset();
  TkxCustomRichEdit::CMEnter(Message);
  const bool transparent = IsTransparent();
  if (transparent && HandleAllocated()) {
    const LONG ex = GetWindowLongA(Handle(), GWL_EXSTYLE);
    // The transparent style is taken off while the control has the focus and is put back by
    // CMExit.
    SetWindowLongA(Handle(), GWL_EXSTYLE, ex & ~LONG(WS_EX_TRANSPARENT));
    UpdateFormatRect();
    Invalidate();
  }
  if (kxFrameIsActive(*frame_)) {
    if (transparent && Parent() && Parent()->HandleAllocated()) {
      RECT r = BoundsRect();
      InvalidateRect(Parent()->Handle(), &r, TRUE);
    }
    Invalidate();
    if (HandleAllocated()) UpdateWindow(Handle());
  }
}

void TkxDBRichEdit::CMExit(TMessage& Message) {
  if (GetField()) {
    try {
      // Must come before hasFocus_ is cleared. When the update throws, the flag stays set and
      // CMEnter recognises the returning focus.
      dataLink_->UpdateRecord();
    } catch (...) {
      // The field refused the content: the user stays here to mend it.
      SetFocus();
      throw;
    }
  }
  hasFocus_ = false;
  vcl::TField* f = GetField();
  // With hasFocus_ now false, this reset makes DataChange show the display form again.
  if (f && !kxRichIsBlobField(f)) dataLink_->Reset();
  TkxCustomRichEdit::CMExit(Message);
  if (IsTransparent() && HandleAllocated()) {
    const LONG ex = GetWindowLongA(Handle(), GWL_EXSTYLE);
    SetWindowLongA(Handle(), GWL_EXSTYLE, ex | LONG(WS_EX_TRANSPARENT));
    kxFrameEraseTextArea(*frame_, false);
  }
  if (kxFrameIsActive(*frame_)) Invalidate();
}

// ---- keys

void TkxDBRichEdit::PassKeyToGrid(WORD& Key, TShiftState Shift) {
  auto* grid = dynamic_cast<vcl::TCustomGrid*>(Parent());
  grid->SetFocus();
  if (grid->Focused()) grid->ChildKeyDown(Key, Shift);
  Key = 0;
}

void TkxDBRichEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (dynamic_cast<vcl::TCustomGrid*>(Parent())) {
    bool pass = false;
    switch (Key) {
      case VK_ESCAPE:
        // Escape goes to the grid only when there is nothing typed to undo; otherwise it stays
        // here and KeyPress resets the link.
        pass = !Modified();
        break;
      case VK_PRIOR:
      case VK_NEXT:
      case VK_UP:
      case VK_DOWN:
        // Alt with an arrow or page key stays in the editor, as do Home and End without Ctrl
        // below.
        pass = !(Shift & vcl::ssAlt);
        break;
      case VK_HOME:
      case VK_END:
        pass = (Shift & vcl::ssCtrl) != 0;
        break;
      default:
        break;
    }
    if (pass) PassKeyToGrid(Key, Shift);
  }
  TkxCustomRichEdit::KeyDown(Key, Shift);
  if (Key == VK_F2 && (popupOptions_ & kxBit(rpoPopupEdit))) {
    kxRichEditOpenEditor();
    Key = 0;
  }
  const bool shiftInsert = Key == VK_INSERT && (Shift & vcl::ssShift);
  const bool ctrlV = Key == 'V' && (Shift & vcl::ssCtrl);
  const bool ctrlX = Key == 'X' && (Shift & vcl::ssCtrl);
  // With nothing to paste the key is dropped before EnsureEditing, so a vain Ctrl+V does not put
  // the record into edit mode.
  if ((shiftInsert || ctrlV) && !CanPaste()) {
    Key = 0;
    return;
  }
  if (!GetField() || !memoLoaded_) return;
  // These keys alter the text, and the window is locked until the link edits, so edit mode must
  // begin before the rich edit handles them.
  if (Key == VK_DELETE || Key == VK_BACK || shiftInsert || ctrlV || ctrlX) {
    EnsureEditing();
  } else if (Key == VK_RETURN) {
    if (WantReturns()) {
      EnsureEditing();
    } else {
      // When Return is not wanted, it moves the caret to the start and drops the selection instead
      // of breaking the line.
      SetSelStart(0);
      SetSelLength(0);
      Key = 0;
    }
  }
}

void TkxDBRichEdit::KeyPress(char& Key) {
  if (Key == '\t' && !WantTabs()) {
    Key = 0;
    return;
  }
  TkxCustomRichEdit::KeyPress(Key);
  vcl::TField* f = GetField();
  if (!f || Key == 0) return;
  // While the content is not loaded, Return loads it and other characters are swallowed, so
  // nothing is typed into the placeholder.
  if (!memoLoaded_) {
    if (Key == '\r') LoadMemo();
    Key = 0;
    return;
  }
  // Where char is signed, a letter above 127 is negative: byte 0xE9 would be -23 and fail the test
  // for 32 and up. As unsigned it is 233 and gets checked.
  const unsigned char k = static_cast<unsigned char>(Key);
  if (k >= 32 && !f->IsValidChar(Key)) {
    vcl::BeepTone(0);
    Key = 0;
    return;
  }
  if (Key == 27) {
    // Escape drops the pending input by having the link show the field's content again.
    dataLink_->Reset();
    return;
  }
  // Besides printable characters, the codes for Backspace, Tab, line feed, Return, Ctrl+V and
  // Ctrl+X start editing. Others, such as Ctrl+C with code 3, leave the record as it is.
  if (k >= 32 || k == 8 || k == 9 || k == 10 || k == 13 || k == 22 || k == 24) EnsureEditing();
}

// ---- messages

void TkxDBRichEdit::WMCut(TMessage& Message) {
  // Cut and paste can arrive as messages without a key press, for instance from a menu, so the
  // window is unlocked here too.
  if (GetField()) EnsureEditing();
  TkxCustomRichEdit::WMCut(Message);
}

void TkxDBRichEdit::WMPaste(TMessage& Message) {
  if (GetField()) EnsureEditing();
  TkxCustomRichEdit::WMPaste(Message);
}

void TkxDBRichEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case vcl::CM_GETDATALINK:
      // Hands out the link itself, which this control still owns, or 0 when no field is bound.
      Message.Result = GetField() ? reinterpret_cast<LRESULT>(dataLink_) : 0;
      return;
    case WM_LBUTTONDBLCLK:
      WMLButtonDblClk(Message);
      return;
    default:
      TkxCustomRichEdit::WndProc(Message);
  }
}

void TkxDBRichEdit::WMLButtonDblClk(TMessage& Message) {
  // The first double click on unloaded content only loads it; it does not go on to select a word
  // or open an object.
  if (GetField() && !memoLoaded_) {
    LoadMemo();
    Message.Result = 0;
    return;
  }
  if (oleInterface_) {
    REOBJECT object{};
    // The rich edit checks the structure's size, so it must be filled in before the call.
    object.cbStruct = sizeof(object);
    if (SUCCEEDED(oleInterface_->GetObject(REO_IOB_SELECTION, &object, REO_GETOBJ_POLEOBJ)) && object.poleobj) {
      // GetObject returns the pointer with a reference added, which is given back when this block
      // is left, including the early return.
      zel::ZScopeExit release([&] { object.poleobj->Release(); });
      // An object active in place already takes the click itself: nothing to tell the user.
      if (GetReadOnly()) {
        Message.Result = 0;
        return;
      }
      if (!ExtraOption(6)) {
        SetSelectedOleObject(object.poleobj);
        // Attached before the message goes on to the base class, so the sink is in place by the
        // time the double click opens the object.
        AttachAdviseSink(this, object.poleobj);
      }
    }
  }
  TkxCustomRichEdit::WndProc(Message);
}

void TkxDBRichEdit::WMPaint(TMessage& Message) {
  // A hidden content waits for Return or a double click while AutoDisplay is off.
  if (GetField() && !memoLoaded_ && autoDisplay_) {
    vcl::CursorScope wait(vcl::crHourGlass);
    LoadMemo();
  }
  HDC copyDC = reinterpret_cast<HDC>(Message.WParam);
  // In paint-copy mode the control is used as a stamp: it draws its content into the supplied
  // device context, and its own window is not painted.
  if (!HasState(vcl::csDesigning) && (ControlState() & vcl::csPaintCopy) && copyDC) {
    PaintCopy(copyDC);
    Message.Result = 0;
    return;
  }
  if (resizing_) {
    // The area is marked as painted although nothing was drawn; otherwise Windows would keep
    // sending WM_PAINT.
    if (HandleAllocated()) ValidateRect(Handle(), nullptr);
    Message.Result = 0;
    return;
  }
  {
    inPaint_ = true;
    zel::ZScopeExit done([this] { inPaint_ = false; });
    TkxCustomRichEdit::WMPaint(Message);
  }
  if (!kxFrameIsActive(*frame_) || !HandleAllocated()) return;
  HWND h = Handle();
  // The frame is drawn over the finished text. A supplied context is used as it is; one obtained
  // with GetDC must be released here.
  HDC dc = copyDC ? copyDC : GetDC(h);
  if (!dc) return;
  if (!frameCanvas_) frameCanvas_ = new vcl::TCanvas();
  frameCanvas_->SetHandle(dc);
  zel::ZScopeExit release([&] {
    // The canvas is kept for later paints, so it lets go of the handle before the context is
    // released and does not hold a dead one.
    frameCanvas_->SetHandle(nullptr);
    if (!copyDC) ReleaseDC(h, dc);
  });
  kxDrawEditFrame(this, *frame_, *frameCanvas_, hasFocus_);
}

void TkxDBRichEdit::PaintCopy(HDC DC) {
  HWND h = Handle();
  POINTL origin{1, 1};
  // Finds the first visible character near the top left corner, so a scrolled control is copied
  // from where it stands and not from the beginning.
  const LONG first = static_cast<LONG>(SendMessageA(h, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&origin)));
  // The gap applies on both sides: with leftGap_ at 3 and a width of 200, text runs from 3 to 197.
  RECT r{leftGap_, 1, Width() - leftGap_, Height()};
  if (kxIsInDataInspector(this) && BorderStyle() == vcl::bsNone) r = RECT{2, 0, Width(), Height()};
  FORMATRANGE range{};
  range.hdc = DC;
  range.hdcTarget = DC;
  // EM_FORMATRANGE measures in twips, 1440 to the inch, so at 96 dots per inch 3 pixels become 45.
  range.rc = RECT{ScreenPixelsToTwips(r.left), ScreenPixelsToTwips(r.top), ScreenPixelsToTwips(r.right),
                  ScreenPixelsToTwips(r.bottom)};
  range.rcPage = range.rc;
  range.chrg.cpMin = first;
  // A maximum of -1 means up to the end of the text; the rectangle cuts off what does not fit.
  range.chrg.cpMax = -1;
  // A null range makes the rich edit drop its cached formatting data. This is done before drawing,
  // since older data may belong to another device, and again afterwards to free what this call
  // built up.
  SendMessageA(h, EM_FORMATRANGE, 0, 0);
  SendMessageA(h, EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&range));
  SendMessageA(h, EM_FORMATRANGE, 0, 0);
}

void TkxDBRichEdit::SetParent(vcl::TWinControl* AParent) {
  // The same parent again must not reach the end of this method, where loaded content is marked as
  // not loaded.
  if (AParent == Parent()) {
    TkxCustomRichEdit::SetParent(AParent);
    return;
  }
  // Changes raised during the move are not the user's, and Change ignores them while this flag is
  // set.
  reparenting_ = true;
  {
    zel::ZScopeExit done([this] { reparenting_ = false; });
    TkxCustomRichEdit::SetParent(AParent);
  }
  // Makes the next paint or data change fetch the content again for the new parent.
  memoLoaded_ = false;
}

// ---- functions

void kxDBRichEditEditCell(TkxDBRichEdit* Control, vcl::TField* Field, int Limit) {
  // Field must be set and belong to a dataset, since neither is tested. The stream is freed when
  // the function ends, after both branches are done with it.
  std::unique_ptr<vcl::TStream> blob(Field->DataSet()->CreateBlobStream(Field, vcl::bmRead));
  if (Control->PlainText()) {
    Control->StreamText(*blob, false, Limit);
  } else {
    // Read the stored bytes as text up to the limit, then hand that text to the window as RTF.
    vcl::TMemoryStream rtf;
    {
      // In plain mode the RTF source goes in as ordinary characters, so Limit counts stored bytes
      // of it, and saving the lines yields that source unchanged in form. The scope exit returns
      // to rich mode before the second StreamText reads it as RTF.
      Control->SetPlainText(true);
      zel::ZScopeExit plain([Control] { Control->SetPlainText(false); });
      Control->StreamText(*blob, false, Limit);
      Control->InheritedLines().SaveToStream(rtf);
    }
    Control->InheritedLines().Clear();
    rtf.SetPosition(0);
    Control->StreamText(rtf, true, 0);
  }
  // The window may hold just the first part of the blob. With the flag off, UpdateData will not
  // write that part back, and the full content can still be loaded later.
  Control->memoLoaded_ = false;
}

// Null counts as not a blob, which lets LoadMemo pass the result of GetField without a test of its
// own.
bool kxRichIsBlobField(const vcl::TField* Field) { return Field && Field->Is<vcl::TBlobField>(); }

}  // namespace kx
