// The published grid: construction, life cycle, the column layout applied to the dataset,
// fixed columns, check-box toggling and the texts of memo and rich-text cells.
#include "Kxdbgrid.h"

#include <windowsx.h>

#include <cstring>
#include <memory>

#include "DBFields.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "Streams.h"
#include "TypInfo.h"
#include "kxExtras.h"
#include "kxStrUtils.h"
#include "kxdbdatetimepicker.h"
#include "kxdbedit.h"
#include "kxriched.h"
#include "zelScoped.h"

namespace kxgrid {

using namespace vcl;

// Setting the memo attributes runs ApplyDatasetLayout, which returns at once while there is no
// link or dataset, so the call does no layout work this early. The attribute store and the row
// marks belong to the grid and are deleted in the destructor.
TkxDBGrid::TkxDBGrid(vcl::TComponent* AOwner) : TkxCustomDBGrid(AOwner) {
  iniAttributes_ = new TkxIniAttributes(this);
  SetMemoAttributes(kxDefaultMemoAttributes);
  rowMarks_ = new TStringList();
}

TkxDBGrid::~TkxDBGrid() {
  // Deleted directly, the grid still counts as being destroyed from here on.
  Destroying();
  // The layout is written while everything it reads (fields, Selected, the store's
  // settings) is whole.
  if (iniAttributes_ && iniAttributes_->Enabled()) SaveLayoutOnce();
  UninstallFindFieldItem();
  ReleaseCustomControls();
  ReleaseSelectedList();
  // The bookmark was handed out by the dataset and has to go back to it, which works only while
  // the link still reaches that dataset. The flag is dropped before the call, so the anchor no
  // longer counts as set while it is being freed.
  if (anchorSet_ && link_) {
    if (TDataSet* ds = link_->DataSet()) {
      anchorSet_ = false;
      ds->FreeBookmark(anchorBookmark_);
    }
  }
  delete rowMarks_;
  rowMarks_ = nullptr;
  delete iniAttributes_;
  iniAttributes_ = nullptr;
}

// Both the destructor and LinkActive ask for a save while the grid is being destroyed, and
// whichever comes first does it. The flag is set before the save starts, so a call that comes back
// in during the save, or a later one with fewer fields left, cannot write the layout again.
void TkxDBGrid::SaveLayoutOnce() {
  if (layoutSaved_) return;
  layoutSaved_ = true;
  kxGridSaveLayout(this);
}

namespace {

using vcl::TTypeKind;
using vcl::Variant;
using C = TkxDBGrid;

// These helpers fix the class, the type kind and the type name, so that each property below needs
// just its accessors. The unary plus on the lambdas passed to them turns a lambda without captures
// into a plain function pointer.
template <class G, class S>
void PubBool(vcl::TClassInfo& info, const char* name, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkEnumeration, "Boolean", get, set);
}
template <class G, class S>
void PubInt(vcl::TClassInfo& info, const char* name, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkInteger, "Integer", get, set);
}
// A colour travels as a plain integer; the type name "TColor" is what sets it apart from PubInt.
template <class G, class S>
void PubColor(vcl::TClassInfo& info, const char* name, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkInteger, "TColor", get, set);
}
// A set travels as one integer holding its bits, so the accessors cast between that integer and
// the option type.
template <class G, class S>
void PubSet(vcl::TClassInfo& info, const char* name, const char* type, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkSet, type, get, set);
}
template <class G, class S>
void PubEnum(vcl::TClassInfo& info, const char* name, const char* type, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkEnumeration, type, get, set);
}
// The getter hands out the address of the grid's own list, and the setter copies the contents into
// that list instead of swapping the pointer. The grid therefore keeps ownership, and a value that
// is not a TStrings changes nothing. The const_cast is needed because the accessor is not a const
// method.
template <class G>
void PubStrings(vcl::TClassInfo& info, const char* name, G get) {
  vcl::PublishObjectProperty<C>(
      info, name, "TStrings", [get](const C& g) -> vcl::TObject* { return &(const_cast<C&>(g).*get)(); },
      std::function<void(C&, vcl::TObject*)>([get](C& g, vcl::TObject* v) {
        if (auto* list = vcl::ObjectAs<vcl::TStrings>(v)) (g.*get)().Assign(list);
      }));
}

}  // namespace

void TkxDBGrid::DeclareProperties(vcl::TClassInfo& info) {
  // The names are given without values, so their order is what ties them to the enum: in
  // TAlignment below, taCenter stands third and so belongs to ordinal 2. A name added to the enum
  // has to go in at the same place here.
  vcl::RegisterEnumNames("TkxMemoAttributes", {"mSizeable", "mWordWrap", "mGridShow", "mViewOnly", "mDisableDialog"});
  vcl::RegisterEnumNames("TkxEditControlOptions", {"ecoCheckboxSingleClick", "ecoSearchOwnerForm",
                                                   "ecoDisableCustomControls", "ecoDisableDateTimePicker"});
  vcl::RegisterEnumNames("TkxDBGridOptions",
                         {"dgEditing", "dgAlwaysShowEditor", "dgTitles", "dgIndicator", "dgColumnResize",
                          "dgColLines", "dgRowLines", "dgTabs", "dgRowSelect", "dgAlwaysShowSelection",
                          "dgConfirmDelete", "dgCancelOnExit", "dgWordWrap", "dgPerfectRowFit", "dgMultiSelect",
                          "dgShowFooter", "dgFooter3DCells", "dgNoLimitColSize", "dgTrailingEllipsis",
                          "dgShowCellHint", "dgTabExitsOnLastCol", "dgColFixed"});
  vcl::RegisterEnumNames("TkxDBGridKeyOptions", {"dgEnterToTab", "dgAllowDelete", "dgAllowInsert"});
  vcl::RegisterEnumNames("TkxMultiSelectOptions", {"msoAutoUnselect", "msoShiftSelect"});
  vcl::RegisterEnumNames("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  vcl::RegisterEnumNames("TIndicatorColorType", {"icBlack", "icYellow"});

  PubBool(info, "ControlInfoInDataset", +[](const C& g) { return g.ControlInfoInDataset(); },
       +[](C& g, const Variant& v) { g.SetControlInfoInDataset(v.AsBoolean()); });
  PubStrings(info, "ControlType", &C::ControlType);
  PubBool(info, "PictureMaskFromDataSet", +[](const C& g) { return g.PictureMaskFromDataSet(); },
       +[](C& g, const Variant& v) { g.SetPictureMaskFromDataSet(v.AsBoolean()); });
  PubStrings(info, "PictureMasks", &C::PictureMasks);
  PubStrings(info, "Selected", &C::Selected);
  PubSet(info, "MemoAttributes", "TkxMemoAttributes", +[](const C& g) { return static_cast<int>(g.MemoAttributes()); },
      +[](C& g, const Variant& v) { g.SetMemoAttributes(static_cast<TkxMemoAttributes>(v.AsInteger())); });
  // Published with a getter and no setter, so the property gives access to the settings inside the
  // grid's own object but cannot replace that object.
  vcl::PublishObjectProperty<C>(info, "IniAttributes", "TkxIniAttributes",
                                [](const C& g) -> vcl::TObject* { return g.IniAttributes(); });
  PubColor(info, "TitleColor", +[](const C& g) { return static_cast<int>(g.TitleColor()); },
        +[](C& g, const Variant& v) { g.SetTitleColor(static_cast<vcl::TColor>(v.AsInteger())); });
  vcl::PublishEvent(info, "OnMemoOpen", "TkxMemoOpenEvent", &C::OnMemoOpen);
  vcl::PublishEvent(info, "OnMemoClose", "TkxMemoCloseEvent", &C::OnMemoClose);
  vcl::PublishEvent(info, "OnMultiSelectRecord", "TkxSelectRecordEvent", &C::OnMultiSelectRecord);
  vcl::PublishEvent(info, "OnCreateDateTimePicker", "TkxCreateDTPEvent", &C::OnCreateDateTimePicker);
  vcl::PublishEvent(info, "OnLeftColChanged", "TkxLeftColChangedEvent", &TkxCustomDBGrid::OnLeftColChanged);
  vcl::PublishEvent(info, "OnRowChanged", "TNotifyEvent", &TkxCustomDBGrid::OnRowChanged);
  vcl::PublishEvent(info, "OnCellChanged", "TNotifyEvent", &TkxCustomDBGrid::OnCellChanged);
  PubInt(info, "FixedCols", +[](const C& g) { return g.FixedCols(); },
      +[](C& g, const Variant& v) { g.SetFixedCols(v.AsInteger()); });
  PubBool(info, "ShowHorzScrollBar", +[](const C& g) { return g.ShowHorzScrollBar(); },
       +[](C& g, const Variant& v) { g.SetShowHorzScrollBar(v.AsBoolean()); });
  PubBool(info, "ShowVertScrollBar", +[](const C& g) { return g.ShowVertScrollBar(); },
       +[](C& g, const Variant& v) { g.SetShowVertScrollBar(v.AsBoolean()); });
  PubSet(info, "EditControlOptions", "TkxEditControlOptions",
      +[](const C& g) { return static_cast<int>(g.EditControlOptions()); },
      +[](C& g, const Variant& v) { g.SetEditControlOptions(static_cast<TkxEditControlOptions>(v.AsInteger())); });
  PubColor(info, "Color", +[](const C& g) { return static_cast<int>(g.Color()); },
        +[](C& g, const Variant& v) { g.SetColor(static_cast<vcl::TColor>(v.AsInteger())); });
  vcl::RegisterEnumNames("TBorderStyle", {"bsNone", "bsSingle"});
  // The setter compares with bsNone and turns any other number into bsSingle, so a stray ordinal
  // cannot reach SetBorderStyle.
  PubEnum(info, "BorderStyle", "TBorderStyle", +[](const C& g) { return static_cast<int>(g.BorderStyle()); },
       +[](C& g, const Variant& v) { g.SetBorderStyle(v.AsInteger() == vcl::bsNone ? vcl::bsNone : vcl::bsSingle); });
  PubBool(info, "DefaultDrawing", +[](const C& g) { return g.DefaultDrawing(); },
       +[](C& g, const Variant& v) { g.SetDefaultDrawing(v.AsBoolean()); });
  // The getter returns the grid's own title font and the setter passes a font by reference, so a
  // null or an object of another class is ignored.
  vcl::PublishObjectProperty<C>(
      info, "TitleFont", "TFont", [](const C& g) -> vcl::TObject* { return &const_cast<C&>(g).TitleFont(); },
      std::function<void(C&, vcl::TObject*)>([](C& g, vcl::TObject* v) {
        if (auto* f = vcl::ObjectAs<vcl::TFont>(v)) g.SetTitleFont(*f);
      }));
  // The indicator's button is a component of the form; the grid only names it (not stored).
  vcl::PublishObjectProperty<C>(
      info, "IndicatorButton", "TkxIButton", [](const C& g) -> vcl::TObject* { return g.IndicatorButton(); },
      std::function<void(C&, vcl::TObject*)>(
          [](C& g, vcl::TObject* v) { g.SetIndicatorButton(vcl::ObjectAs<TkxIButton>(v)); }),
      std::function<bool(const C&)>([](const C&) { return false; }));
  vcl::PublishControlProperties(info,
                                {"TabStop", "Align", "Ctl3D", "ParentColor", "ParentCtl3D", "ParentShowHint", "ShowHint"});
  // A reference to another component, not an object the grid owns: the result of the cast is
  // passed on even when it is null, unlike the string lists and TitleFont, which skip the call.
  vcl::PublishObjectProperty<C>(
      info, "DataSource", "TDataSource", [](const C& g) -> vcl::TObject* { return g.kxGridDataSource(); },
      std::function<void(C&, vcl::TObject*)>(
          [](C& g, vcl::TObject* v) { g.kxGridSetDataSource(vcl::ObjectAs<vcl::TDataSource>(v)); }));
  PubBool(info, "EditCalculated", +[](const C& g) { return g.EditCalculated(); },
       +[](C& g, const Variant& v) { g.SetEditCalculated(v.AsBoolean()); });
  PubBool(info, "Enabled", +[](const C& g) { return g.Enabled(); },
       +[](C& g, const Variant& v) { g.SetEnabled(v.AsBoolean()); });
  PubSet(info, "KeyOptions", "TkxDBGridKeyOptions", +[](const C& g) { return static_cast<int>(g.KeyOptions()); },
      +[](C& g, const Variant& v) { g.SetKeyOptions(static_cast<TkxDBGridKeyOptions>(v.AsInteger())); });
  PubSet(info, "MultiSelectOptions", "TkxMultiSelectOptions",
      +[](const C& g) { return static_cast<int>(g.MultiSelectOptions()); },
      +[](C& g, const Variant& v) { g.SetMultiSelectOptions(static_cast<TkxMultiSelectOptions>(v.AsInteger())); });
  PubSet(info, "Options", "TkxDBGridOptions", +[](const C& g) { return static_cast<int>(g.Options()); },
      +[](C& g, const Variant& v) { g.SetOptions(static_cast<TkxDBGridOptions>(v.AsInteger())); });
  PubBool(info, "ParentFont", +[](const C& g) { return g.ParentFont(); },
       +[](C& g, const Variant& v) { g.SetParentFont(v.AsBoolean()); });
  vcl::PublishObjectProperty<C>(
      info, "PopupMenu", "TPopupMenu", [](const C& g) -> vcl::TObject* { return g.PopupMenu(); },
      std::function<void(C&, vcl::TObject*)>(
          [](C& g, vcl::TObject* v) { g.SetPopupMenu(vcl::ObjectAs<vcl::TPopupMenu>(v)); }));
  PubBool(info, "ReadOnly", +[](const C& g) { return g.ReadOnly(); },
       +[](C& g, const Variant& v) { g.SetReadOnly(v.AsBoolean()); });
  PubInt(info, "RowHeightPercent", +[](const C& g) { return g.RowHeightPercent(); },
      +[](C& g, const Variant& v) { g.SetRowHeightPercent(v.AsInteger()); });
  PubEnum(info, "TitleAlignment", "TAlignment", +[](const C& g) { return static_cast<int>(g.TitleAlignment()); },
       +[](C& g, const Variant& v) { g.SetTitleAlignment(static_cast<vcl::TAlignment>(v.AsInteger())); });
  PubInt(info, "TitleLines", +[](const C& g) { return g.TitleLines(); },
      +[](C& g, const Variant& v) { g.SetTitleLines(v.AsInteger()); });
  PubBool(info, "TitleButtons", +[](const C& g) { return g.TitleButtons(); },
       +[](C& g, const Variant& v) { g.SetTitleButtons(v.AsBoolean()); });
  PubBool(info, "UseTFields", +[](const C& g) { return g.UseTFields(); },
       +[](C& g, const Variant& v) { g.SetUseTFields(v.AsBoolean()); });
  PubBool(info, "Visible", +[](const C& g) { return g.Visible(); },
       +[](C& g, const Variant& v) { g.SetVisible(v.AsBoolean()); });
  vcl::PublishEvent(info, "OnCalcCellColors", "TkxCalcCellColorsEvent", &TkxCustomDBGrid::OnCalcCellColors);
  vcl::PublishEvent(info, "OnCalcTitleAttributes", "TkxCalcTitleAttributesEvent",
                    &TkxCustomDBGrid::OnCalcTitleAttributes);
  vcl::PublishEvent(info, "OnColWidthChanged", "TkxColWidthChangedEvent", &TkxCustomDBGrid::OnColWidthChanged);
  vcl::PublishEvent(info, "OnTitleButtonClick", "TkxTitleButtonClickEvent", &TkxCustomDBGrid::OnTitleButtonClick);
  vcl::PublishEvent(info, "OnColEnter", "TNotifyEvent", &TkxCustomDBGrid::OnColEnter);
  vcl::PublishEvent(info, "OnColExit", "TNotifyEvent", &TkxCustomDBGrid::OnColExit);
  vcl::PublishEvent(info, "OnDrawDataCell", "TkxDrawDataCellEvent", &TkxCustomDBGrid::OnDrawDataCell);
  vcl::PublishEvent(info, "OnDblClick", "TNotifyEvent", &TkxCustomDBGrid::OnDblClick);
  vcl::PublishEvent(info, "OnEnter", "TNotifyEvent", &vcl::TWinControl::OnEnter);
  vcl::PublishEvent(info, "OnExit", "TNotifyEvent", &vcl::TWinControl::OnExit);
  vcl::PublishEvent(info, "OnKeyDown", "TKeyEvent", &vcl::TWinControl::OnKeyDown);
  vcl::PublishEvent(info, "OnKeyPress", "TKeyPressEvent", &vcl::TWinControl::OnKeyPress);
  vcl::PublishEvent(info, "OnKeyUp", "TKeyEvent", &vcl::TWinControl::OnKeyUp);
  vcl::PublishEvent(info, "OnCreateHintWindow", "TkxCreateHintWindowEvent", &TkxCustomDBGrid::OnCreateHintWindow);
  vcl::PublishEvent(info, "OnMouseDown", "TMouseEvent", &vcl::TControl::OnMouseDown);
  vcl::PublishEvent(info, "OnMouseMove", "TMouseMoveEvent", &vcl::TControl::OnMouseMove);
  vcl::PublishEvent(info, "OnMouseUp", "TMouseEvent", &vcl::TControl::OnMouseUp);
  PubEnum(info, "IndicatorColor", "TIndicatorColorType", +[](const C& g) { return static_cast<int>(g.IndicatorColor()); },
       +[](C& g, const Variant& v) { g.SetIndicatorColor(static_cast<TIndicatorColorType>(v.AsInteger())); });
  vcl::PublishEvent(info, "OnCheckValue", "TkxCheckValueEvent", &TkxCustomDBGrid::OnCheckValue);
  vcl::PublishEvent(info, "OnColumnMoved", "TkxColumnMovedEvent", &TkxCustomDBGrid::OnColumnMoved);
  vcl::PublishEvent(info, "OnTopRowChanged", "TNotifyEvent", &TkxCustomDBGrid::OnTopRowChanged);
  vcl::PublishEvent(info, "OnCalcTitleImage", "TkxCalcTitleImageEvent", &TkxCustomDBGrid::OnCalcTitleImage);
  vcl::PublishEvent(info, "OnDrawFooterCell", "TkxDrawFooterCellEvent", &TkxCustomDBGrid::OnDrawFooterCell);
  vcl::PublishEvent(info, "OnDrawTitleCell", "TkxDrawTitleCellEvent", &TkxCustomDBGrid::OnDrawTitleCell);
  vcl::PublishEvent(info, "OnFieldChanged", "TkxFieldChangedEvent", &TkxCustomDBGrid::OnFieldChanged);
  vcl::PublishEvent(info, "OnUpdateFooter", "TNotifyEvent", &TkxCustomDBGrid::OnUpdateFooter);
  vcl::PublishObjectProperty<C>(
      info, "ImageList", "TImageList", [](const C& g) -> vcl::TObject* { return g.ImageList(); },
      std::function<void(C&, vcl::TObject*)>(
          [](C& g, vcl::TObject* v) { g.SetImageList(vcl::ObjectAs<vcl::TImageList>(v)); }));
  vcl::PublishObjectProperty<C>(
      info, "TitleImageList", "TImageList", [](const C& g) -> vcl::TObject* { return g.TitleImageList(); },
      std::function<void(C&, vcl::TObject*)>(
          [](C& g, vcl::TObject* v) { g.SetTitleImageList(vcl::ObjectAs<vcl::TImageList>(v)); }));
  PubColor(info, "FooterColor", +[](const C& g) { return static_cast<int>(g.FooterColor()); },
        +[](C& g, const Variant& v) { g.SetFooterColor(static_cast<vcl::TColor>(v.AsInteger())); });
  PubColor(info, "FooterCellColor", +[](const C& g) { return static_cast<int>(g.FooterCellColor()); },
        +[](C& g, const Variant& v) { g.SetFooterCellColor(static_cast<vcl::TColor>(v.AsInteger())); });
  PubInt(info, "FooterHeight", +[](const C& g) { return g.FooterHeight(); },
      +[](C& g, const Variant& v) { g.SetFooterHeight(v.AsInteger()); });
  PubInt(info, "DragVertOffset", +[](const C& g) { return g.DragVertOffset(); },
      +[](C& g, const Variant& v) { g.SetDragVertOffset(v.AsInteger()); });
}

// The value is stored before the layout is applied, so the work that follows already sees the new
// attributes. Without a dataset the call does no more than store it.
void TkxDBGrid::SetMemoAttributes(TkxMemoAttributes Value) {
  memoAttributes_ = Value;
  ApplyDatasetLayout();
}

// Copies the settings one by one into the grid's own store; the object passed in stays with the
// caller and is not kept. Null and the grid's own store are ignored. The names are read through
// the Stored getters, and a new setting in TkxIniAttributes needs a line here as well.
void TkxDBGrid::SetIniAttributes(TkxIniAttributes* Value) {
  if (!Value || Value == iniAttributes_) return;
  iniAttributes_->SetEnabled(Value->Enabled());
  iniAttributes_->SetSaveToRegistry(Value->SaveToRegistry());
  iniAttributes_->SetFileName(Value->StoredFileName());
  iniAttributes_->SetSectionName(Value->StoredSectionName());
  iniAttributes_->SetDelimiter(Value->Delimiter());
  iniAttributes_->SetCheckNewFields(Value->CheckNewFields());
}

void TkxDBGrid::SetFixedCols(int Value) {
  // The range is checked in the designer only. At run time the value is stored as it is, and
  // SetColumnAttributes decides later whether it fits the columns that exist by then.
  if (IsDesigning()) {
    TDataSet* ds = link_->DataSet();
    // At least one column has to stay scrollable. With an indicator offset of 1 and 5 grid
    // columns, a value of 3 gives 4 and passes, while 4 gives 5 and is refused. With a closed
    // dataset only negative values are turned down.
    bool reachesEnd = ds && ds->Active() && IndicatorOffset() + Value >= ColCount();
    if (reachesEnd || Value < 0) {
      MessageDlg("Invalid value for FixedCols", mtWarning, mbOK, 0);
      return;
    }
  }
  fixedCols_ = Value;
  LayoutChanged();
}

TColor TkxDBGrid::ColumnColor(int ACol) { return ACol <= fixedCols_ ? TitleColor() : Color(); }

// Climbs the parents to the outermost control and returns it if it is a form, else null. For a
// form placed inside another form this gives the outer one. Loaded uses its name as the owner name
// of the layout store.
vcl::TCustomForm* TkxDBGrid::TopForm() const {
  const TControl* top = this;
  while (top->Parent()) top = top->Parent();
  return ObjectAs<TCustomForm>(const_cast<TControl*>(top));
}

// The screen's active control counts only when it sits on the same parent form as the grid; focus
// on another form, or a grid without a form, gives null.
vcl::TWinControl* TkxDBGrid::FormActiveControl() const {
  TWinControl* active = Screen()->ActiveControl();
  if (!active) return nullptr;
  TWinControl* form = ParentForm();
  return form && active->ParentForm() == form ? active : nullptr;
}

// The dataset's list is used when ControlInfoInDataset is on and that list has entries. An empty
// or absent one falls back to the grid's own list, so the result is not null.
vcl::TStrings* TkxDBGrid::ControlTypeList() {
  TDataSet* ds = link_->DataSet();
  if (ControlInfoInDataset() && ds) {
    TStrings* list = kx::kxGetControlType(ds);
    if (list && list->Count() > 0) return list;
  }
  return &ControlType();
}

// ---- life cycle

void TkxDBGrid::Loaded() {
  // The owner name is set ahead of the inherited Loaded, so that work started from there already
  // finds the layout store named.
  if (TCustomForm* form = TopForm()) iniAttributes_->SetOwnerName(form->Name());
  TkxCustomDBGrid::Loaded();
  loaded_ = true;
  if (!prepared_) ResetCustomControls();
}

void TkxDBGrid::CreateWnd() {
  TkxCustomDBGrid::CreateWnd();
  // A control's window can be destroyed and created again during its life. Reading the saved
  // layout is tied to the first window, because a second read would throw away the changes made to
  // the columns since then.
  if (!firstWindow_) return;
  if (iniAttributes_->Enabled()) kxGridLoadLayout(this);
  firstWindow_ = false;
  InstallFindFieldItem();
}

void TkxDBGrid::LinkActive(bool Value) {
  // Stays set for the whole switch, so that SetColumnAttributes does not copy the fields into
  // Selected while the link is between two states. The scope exit clears it even when a call below
  // throws.
  linkSwitching_ = true;
  zel::ZScopeExit done([&] { linkSwitching_ = false; });
  // During destruction the link can close before the destructor gets to its own save, so the
  // layout is written here while the fields can still be read.
  if (HasState(csDestroying) && iniAttributes_ && iniAttributes_->Enabled()) SaveLayoutOnce();
  // The picker lets go of its field before the link changes, so it does not stay bound to a field
  // of the old dataset.
  if (dateTimePicker_) kx::kxSetDataField(dateTimePicker_, std::string());
  // Bookmarks of a cursor that closed, or of another dataset, are never compared with the
  // records of the new one.
  TDataSet* ds = link_->DataSet();
  // The selection survives only when the link opens on the same source and the same dataset as
  // last time; closing drops it even if the same dataset opens again later.
  if (!Value || DataSource() != selectionSource_ || ds != selectionDataSet_) ReleaseSelectedList();
  selectionSource_ = DataSource();
  selectionDataSet_ = ds;
  TkxCustomDBGrid::LinkActive(Value);
  // The layout needs the fields of the open dataset, so it is applied after the inherited switch
  // and not when the link closes.
  if (Value) ApplyDatasetLayout();
}

void TkxDBGrid::ApplyDatasetLayout() {
  TDataSet* ds = link_ ? link_->DataSet() : nullptr;
  // Applying the layout changes fields, which can notify the grid and lead back here. applying_
  // stops that second entry.
  if (applying_ || !ds) return;
  PrepareCustomControls();
  ds->DisableControls();
  // Controls are enabled before applying_ is cleared, so notifications released by EnableControls
  // still meet the guard and cannot start another round. As a scope exit this also balances
  // DisableControls when something throws. applied_ tells RefreshSelectedFromFields that the
  // layout has been through here once.
  zel::ZScopeExit enable([&] {
    ds->EnableControls();
    applying_ = false;
    applied_ = true;
  });
  currentControl_ = nullptr;
  if (ControlInfoInDataset())
    kx::kxPruneFieldLists(ds, kx::kxGetLookupFields(ds), kx::kxGetLookupLinks(ds), kx::kxGetControlType(ds));
  applying_ = true;
  if (Selected().Count() > 0) {
    // At run time a single calculated field in the dataset is enough to leave Selected unapplied;
    // the designer applies it either way. The loop stops at the first calculated field it meets.
    bool calculated = false;
    for (int i = 0; i < ds->FieldCount() && !calculated; ++i)
      calculated = ds->Fields()[i]->FieldKind() == fkCalculated;
    if (IsDesigning() || !calculated) ApplySelected();
  }
  if (IsDesigning()) {
    if (UseTFields()) RefreshSelectedFromFields();
    UpdateRowCount();
  }
}

void TkxDBGrid::ApplySelected() {
  // Selected reaches the grid in two ways. With UseTFields on, its entries are written to the
  // dataset's fields; otherwise the fields stay untouched and the custom controls are set up
  // again. The date-time picker is updated last in both cases, after the columns have their new
  // settings.
  if (UseTFields()) {
    if (TDataSet* ds = link_->DataSet()) kx::kxApplySelectedToFields(ds, &Selected());
  } else {
    ResetCustomControls();
  }
  UpdateDateTimePicker();
}

void TkxDBGrid::RefreshSelectedFromFields() {
  TDataSet* ds = link_->DataSet();
  // This is the reverse of ApplySelected and overwrites the list, so it waits until the layout has
  // been applied once; before that, the fields' defaults would replace the entries in Selected.
  // While applying_ is set the fields may be only half updated. It works in the designer only.
  if (applying_ || !ds || !applied_ || !IsDesigning()) return;
  kx::kxFieldsToSelectedList(ds, Selected());
}

void TkxDBGrid::SetColumnAttributes() {
  // Skipped during a link switch, when the fields may belong to a dataset that is on its way in or
  // out.
  if (UseTFields() && !linkSwitching_) RefreshSelectedFromFields();
  TDataSet* ds = link_->DataSet();
  // fixedCols_ leaves the indicator out, while the base grid's FixedCols includes it. With an
  // offset of 1 and fixedCols_ at 2, the base grid gets 3, provided it has at least 4 columns;
  // otherwise its old value stays. This is the run-time range check that SetFixedCols leaves out.
  int wanted = IndicatorOffset() + fixedCols_;
  if (wanted != TCustomGrid::FixedCols() && ds && ds->Active() && wanted < ColCount() && fixedCols_ >= 0)
    TCustomGrid::SetFixedCols(wanted);
  TkxCustomDBGrid::SetColumnAttributes();
  if (!link_->Active() || !ds) return;
  // Runs after the inherited method so that its tab stops have the last word. A calculated column
  // is made a tab stop when it has a custom control, is the record-selection check box, or shows a
  // bitmap or an image from a list.
  for (int i = 0; i < link_->MapCount(); ++i) {
    TField* f = kxGridMapField(i);
    if (!f || f->FieldKind() != fkCalculated) continue;
    int col = IndicatorOffset() + i;
    // The grid can have fewer columns than the map has fields, and a tab stop may only be set for
    // a column that exists.
    if (col >= ColCount()) break;
    TWinControl* control = nullptr;
    std::string type, params;
    GetControlInfo(f->FieldName(), type, params);
    if (GetCustomControl(col, 1, control) || kxIsSelectedCheckColumn(col) || type == "Bitmap" ||
        type == "ImageIndex")
      SetTabStops(col, true);
  }
}

// ---- painting and editing

void TkxDBGrid::Paint() {
  RefreshSelectedMarks();
  // Windows hides a scroll bar whose minimum and maximum are equal. The range is set again on each
  // paint, because other code may have given the bar a real range in the meantime.
  if (!ShowVertScrollBar() && HandleAllocated()) SetScrollRange(Handle(), SB_VERT, 0, 0, FALSE);
  TDataSet* ds = link_->DataSet();
  // A custom control floats above the cells, so it would stay on screen after its column was
  // removed. Whether the column is still there is read from the field's Visible with UseTFields
  // on, and from Selected otherwise.
  if (currentControl_ && currentControl_->Visible() && ds && ds->Active()) {
    std::string field = kx::kxGetDataField(currentControl_);
    bool shown;
    if (UseTFields()) {
      TField* f = ds->FindField(field);
      shown = f && f->Visible();
    } else {
      int index = -1;
      shown = kx::kxFindListEntry(&Selected(), field, index);
    }
    if (!shown) HideCustomControl();
  }
  TkxCustomDBGrid::Paint();
  // The in-place editor is brought back after the cells are drawn. Memo cells and cells with a
  // control of their own are left out, in line with CanEditShow, which refuses an editor for them.
  if (Focused() && !suppressUpdate_ && !IsMemoCell(Col(), Row()) && (Options() & dgAlwaysShowEditor) &&
      !CellHasControl(Col(), Row()))
    ShowEditor();
}

bool TkxDBGrid::CanEditShow() {
  if (!TkxCustomDBGrid::CanEditShow()) return false;
  // Without focus, a grid set to show its editor at all times must not bring up one that is not on
  // screen yet, while an editor already visible may stay.
  if ((Options() & dgAlwaysShowEditor) && !Focused() && InplaceEditor() &&
      !(InplaceEditor()->HandleAllocated() && IsWindowVisible(InplaceEditor()->Handle())))
    return false;
  return !CellHasControl(Col(), Row()) && !IsMemoCell(Col(), Row());
}

void TkxDBGrid::ToggleCheckBox(int ACol, int ARow) {
  TField* field = kxGridColumnField(kxDataColumnIndex(ACol));
  if (!field) return;
  // A column without check-box values ends here, so the method can be called for any cell.
  bool found = false;
  kxGetCheckBoxValues(field->FieldName(), found);
  if (!found) return;
  if (field->ReadOnly() || kxColumnReadOnly(kxColumnByName(field->FieldName()))) return;
  // A calculated field named "selected", in any letter case, stands for the record's selection and
  // not for stored data. It is handled before the data source and CanModify checks, so records can
  // be selected in a dataset that cannot be changed.
  if (field->FieldKind() == fkCalculated && LowerCase(field->FieldName()) == "selected") {
    if (IsSelectedRecord()) UnselectRecord();
    else SelectRecord();
    return;
  }
  TDataSource* src = DataSource();
  TDataSet* ds = link_->DataSet();
  if (!src || !ds) return;
  // With AutoEdit off the user has to start editing first, so a click toggles the box only when
  // the dataset is already in edit or insert state.
  if (!src->AutoEdit() && src->State() != dsEdit && src->State() != dsInsert) return;
  if (!ds->CanModify()) return;
  link_->Edit();
  int dataCol = kxDataColumnIndex(ACol);
  std::string text;
  GetFieldText(dataCol, text);
  // Any text other than the checked one counts as unchecked. With "Yes" and "No" as the pair,
  // "Yes" becomes "No", while both "No" and an unexpected "Maybe" become "Yes".
  std::string next = kx::kxSameTextCI(text, checkOnText_) ? checkOffText_ : checkOnText_;
  // Edit can run the application's event handlers, which may close the dataset or change the
  // columns, so the link and the index are tested again before the field is written.
  if (link_->Active() && dataCol >= 0 && dataCol < link_->MapCount()) field->SetText(next);
  // The cell is painted again with the new value (the grid's canvas is only valid while it
  // paints).
  InvalidateCell(ACol, ARow);
}

// One hidden rich edit serves all rich-text cells: it is made on first use, owned by the grid, and
// loaded anew by GetFieldText for each cell. Nothing may rely on its contents between two calls.
kx::TkxDBRichEdit* TkxDBGrid::RichEditRenderer() {
  if (auto* existing = ObjectAs<kx::TkxDBRichEdit>(RichEditCell())) return existing;
  auto* rich = Create<kx::TkxDBRichEdit>(this);
  rich->SetVisible(false);
  static_cast<TControl*>(rich)->SetParent(this);
  rich->SetBorderStyle(bsNone);
  // The designer shows controls even when Visible is false, so the window itself is hidden there.
  // Asking for Handle creates that window, which needs the parent's window to exist first.
  if (IsDesigning() && rich->Parent() && rich->Parent()->HandleAllocated()) ShowWindow(rich->Handle(), SW_HIDE);
  SetRichEditCell(rich);
  return rich;
}

namespace {

// The blob starts with the rich-text signature.
bool BlobIsRichText(TField* Field) {
  TDataSet* ds = Field->DataSet();
  if (!ds) return false;
  std::unique_ptr<TStream> stream(ds->CreateBlobStream(Field, bmRead));
  // Filled with spaces so that a short blob, or a dataset that gives no stream, compares as plain
  // text. A blob of three bytes leaves two spaces at the end and cannot match the five-byte
  // signature.
  char head[5] = {' ', ' ', ' ', ' ', ' '};
  if (stream) stream->Read(head, 5);
  return std::memcmp(head, "{\\rtf", 5) == 0;
}

}  // namespace

// Finds the text a cell shows, trying in turn a rich-text blob, a memo, a custom edit that maps
// stored values to display text, and last the field's own display text. DataCol is an index into
// the field map, not a grid column; one without a field gives an empty text.
void TkxDBGrid::GetFieldText(int DataCol, std::string& Text) {
  Text.clear();
  TField* field = kxGridMapField(DataCol);
  if (!field) return;
  TWinControl* named = nullptr;
  // The control lookup wants a grid column, so the indicator is added: data column 2 with an
  // offset of 1 is grid column 3.
  if (field->Is<TBlobField>() && GetRichEditControl(IndicatorOffset() + DataCol, 1, named)) {
    kx::TkxDBRichEdit* rich = RichEditRenderer();
    // Order matters here: locals are destroyed in reverse, so unhook clears OnProtectChange before
    // protect, which the handler points to, goes away. The renderer lives on after this call and
    // would otherwise keep a dangling handler.
    kx::TRichProtectClass protect;
    rich->OnProtectChange = protect.Handler();
    zel::ZScopeExit unhook([&] { rich->OnProtectChange = nullptr; });
    if (BlobIsRichText(field)) {
      kx::kxDBRichEditEditCell(rich, field, 2);
    } else {
      // The field's text as it is (lines from it would end in a line break).
      rich->SetText(field->AsString());
    }
    // Reading the text back from the control gives the words without the rich-text codes.
    Text = rich->Text();
    return;
  }
  if (field->DataType() == ftMemo) {
    TDataSet* ds = field->DataSet();
    // Bof and Eof together mean the dataset has no records, so there is no memo to read, unless a
    // new record is being inserted.
    if (ds && ds->Bof() && ds->Eof() && ds->State() != dsInsert) return;
    if (memoAttributes_ & mGridShow) {
      // When the row being drawn is the active record, the dataset's cursor is brought into line
      // with it before the memo is read.
      if (ds && link_->ActiveRecord() == DrawDataRow()) ds->UpdateCursorPos();
      Text = field->AsString();
    } else {
      Text = "(Memo)";
    }
    return;
  }
  if (!(editControlOptions_ & ecoDisableCustomControls)) {
    std::string type, params;
    TkxCustomDBGrid::GetControlInfo(field->FieldName(), type, params);
    if (kx::kxIsCustomControlType(type)) {
      // The control's name is the part of the parameters before the first semicolon, so "Combo1;F"
      // names Combo1. The position is 1-based.
      int pos = 1;
      std::string name = kx::kxNextToken(params, ";", pos);
      if (auto* edit = ObjectAs<kx::TkxDBCustomEdit>(FindCustomControl(name))) {
        std::string mapped;
        // Only a successful mapping replaces the text and asks for left alignment; a value the
        // control cannot map falls through to DisplayText below.
        if (edit->MapText(field->AsString(), mapped)) {
          Text = mapped;
          leftAlignRequest_ = true;
          return;
        }
      }
    }
  }
  Text = field->DisplayText();
}

void TkxDBGrid::OpenMemoDialog() {
  if (memoAttributes_ & mDisableDialog) return;
  TField* field = CurrentField();
  if (!field) return;
  bool cancel = true;
  {
    auto* dialog = Create<TkxMemoDialog>(this);
    // The dialog is freed at the end of this block even when a handler throws, so it is gone
    // before the cell is invalidated and the editor closed.
    zel::ZScopeExit release([&] { dialog->Free(); });
    dialog->SetDataSource(DataSource());
    dialog->SetDataField(field->FieldName());
    // Taken as a copy, so that adding mViewOnly below affects this one dialog and leaves the
    // grid's own setting alone.
    TkxMemoAttributes attributes = memoAttributes_;
    dialog->SetCaption(kx::kxReplaceChar(field->DisplayLabel(), '~', ' '));
    dialog->SetFont(&Font());
    dialog->SetDlgLeft(-1);
    // A field the user may not change opens for reading only, whatever its type: the
    // dataset refuses it, the field or its column is read-only, or the grid does not edit.
    if (!EditingAllowed() || field->ReadOnly() || !field->CanModify() ||
        kxColumnReadOnly(kxColumnByName(field->FieldName())))
      attributes |= mViewOnly;
    dialog->SetMemoAttributes(attributes);
    // Called after the dialog is fully set up, so a handler can still override any of these
    // settings. OnMemoClose runs while the dialog still exists and is told whether the user
    // cancelled.
    if (OnMemoOpen) OnMemoOpen(this, dialog);
    cancel = !dialog->Execute();
    if (OnMemoClose) OnMemoClose(this, cancel);
  }
  // The memo may have changed, and the cell shows its text when mGridShow is set.
  InvalidateCell(Col(), Row());
  SetEditorMode(false);
}

// Selects the first mapped field with that name, ignoring case; a closed link or an unknown name
// leaves the selection as it is. The index counts fields in the map, so the indicator column is
// not added.
void TkxDBGrid::SelectColumnByFieldName(const std::string& Name) {
  if (!link_->Active()) return;
  for (int i = 0; i < link_->MapCount(); ++i) {
    TField* f = kxGridMapField(i);
    if (f && SameText(f->FieldName(), Name)) {
      SetSelectedIndex(i);
      return;
    }
  }
}

void TkxDBGrid::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  TkxCustomDBGrid::MouseUp(Button, Shift, X, Y);
}
void TkxDBGrid::ColWidthsChanged() { TkxCustomDBGrid::ColWidthsChanged(); }
void TkxDBGrid::UpdateRowHeights() { TkxCustomDBGrid::UpdateRowHeights(); }

// ---- messages

void TkxDBGrid::WndProc(vcl::TMessage& Message) {
  // The cases that return take the message over completely, so the inherited WndProc does not see
  // it; whatever is left goes to the base grid at the end.
  switch (Message.Msg) {
    case WM_CHAR:
      WMChar(Message);
      return;
    case WM_LBUTTONDBLCLK:
      WMLButtonDblClk(Message);
      return;
    case CM_CTL3DCHANGED:
      // Only a framed control changes its look with Ctl3D, so the layout is applied again just for
      // that style.
      if (ControlStyle() & csFramed) ApplyDatasetLayout();
      Message.Result = 0;
      return;
    case CM_DESIGNHITTEST:
      CMDesignHitTest(Message);
      return;
    default:
      break;
  }
  TkxCustomDBGrid::WndProc(Message);
}

void TkxDBGrid::CMDesignHitTest(vcl::TMessage& Message) {
  // The coordinates are signed, so they are unpacked with the macros that keep negative values.
  int x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
  // A nonzero result gives the mouse to the grid, and zero leaves it to the designer. Column
  // borders come first, so that columns can be resized at design time.
  if (Sizing(x, y)) {
    Message.Result = -1;
    return;
  }
  Message.Result = 0;
  TGridCoord cell = MouseCoord(x, y);
  // A click on the title of a data column also goes to the grid, but not one on the indicator. The
  // next line takes this back while the link is closed, when no fields stand behind the titles.
  if ((Options() & dgTitles) && cell.Y == 0 && cell.X >= IndicatorOffset()) Message.Result = 1;
  if (Message.Result == 1 && !link_->Active()) Message.Result = 0;
}

}  // namespace kxgrid
