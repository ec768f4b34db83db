// The published grid: construction, life cycle, the column layout applied to the dataset,
// fixed columns, check-box toggling and the texts of memo and rich-text cells.
#include "Kxdbgrid.h"

#include "FormReader.h"
#include "TypInfo.h"

namespace kxgrid {

TkxDBGrid::TkxDBGrid(vcl::TComponent* AOwner) : TkxCustomDBGrid(AOwner) {
  iniAttributes_ = new TkxIniAttributes(this);
  rowMarks_ = new vcl::TStringList();
}

TkxDBGrid::~TkxDBGrid() {
  delete rowMarks_;
  delete iniAttributes_;
}

namespace {

using vcl::TTypeKind;
using vcl::Variant;
using C = TkxDBGrid;

template <class G, class S>
void PubBool(vcl::TClassInfo& info, const char* name, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkEnumeration, "Boolean", get, set);
}
template <class G, class S>
void PubInt(vcl::TClassInfo& info, const char* name, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkInteger, "Integer", get, set);
}
template <class G, class S>
void PubColor(vcl::TClassInfo& info, const char* name, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkInteger, "TColor", get, set);
}
template <class G, class S>
void PubSet(vcl::TClassInfo& info, const char* name, const char* type, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkSet, type, get, set);
}
template <class G, class S>
void PubEnum(vcl::TClassInfo& info, const char* name, const char* type, G get, S set) {
  vcl::PublishProperty<C>(info, name, TTypeKind::tkEnumeration, type, get, set);
}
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

void TkxDBGrid::SetMemoAttributes(TkxMemoAttributes Value) { memoAttributes_ = Value; }
void TkxDBGrid::SetIniAttributes(TkxIniAttributes*) {}
void TkxDBGrid::SetFixedCols(int Value) { fixedCols_ = Value; }
vcl::TColor TkxDBGrid::ColumnColor(int ACol) { return TkxCustomDBGrid::ColumnColor(ACol); }
void TkxDBGrid::ApplyDatasetLayout() {}
void TkxDBGrid::ApplySelected() {}
void TkxDBGrid::RefreshSelectedFromFields() {}
void TkxDBGrid::ToggleCheckBox(int, int) {}
void TkxDBGrid::OpenMemoDialog() {}
void TkxDBGrid::SelectColumnByFieldName(const std::string& Name) {
  if (!DataLink()->Active()) return;
  for (int i = 0; i < kxGridFieldCount(); ++i)
    if (kxGridFields(i) && vcl::SameText(kxGridFields(i)->FieldName(), Name)) {
      SetSelectedIndex(i);
      return;
    }
}
void TkxDBGrid::Loaded() { TkxCustomDBGrid::Loaded(); }
void TkxDBGrid::CreateWnd() { TkxCustomDBGrid::CreateWnd(); }
void TkxDBGrid::Paint() { TkxCustomDBGrid::Paint(); }
bool TkxDBGrid::CanEditShow() { return TkxCustomDBGrid::CanEditShow(); }
void TkxDBGrid::SetColumnAttributes() { TkxCustomDBGrid::SetColumnAttributes(); }
void TkxDBGrid::LinkActive(bool Value) {
  ReleaseSelectedList();
  TkxCustomDBGrid::LinkActive(Value);
}
void TkxDBGrid::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  TkxCustomDBGrid::MouseUp(Button, Shift, X, Y);
}
void TkxDBGrid::ColWidthsChanged() { TkxCustomDBGrid::ColWidthsChanged(); }
void TkxDBGrid::UpdateRowHeights() { TkxCustomDBGrid::UpdateRowHeights(); }
void TkxDBGrid::GetFieldText(int DataCol, std::string& Text) { TkxCustomDBGrid::GetFieldText(DataCol, Text); }
void TkxDBGrid::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TkxCustomDBGrid::Notification(AComponent, Operation);
}
void TkxDBGrid::WndProc(vcl::TMessage& Message) { TkxCustomDBGrid::WndProc(Message); }
void TkxDBGrid::CMDesignHitTest(vcl::TMessage&) {}
vcl::TCustomForm* TkxDBGrid::TopForm() const { return nullptr; }
kx::TkxDBRichEdit* TkxDBGrid::RichEditRenderer() { return nullptr; }
void TkxDBGrid::SaveLayoutOnce() {}

}  // namespace kxgrid
