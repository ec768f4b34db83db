// The find-field item of the published grid's popup menu: it asks for a text and makes
// current the grid column whose field's display label, or else field name, contains it.
// Grids that share a menu share one item; it acts on the grid the menu was popped up for.
#include <algorithm>

#include "Dialogs.h"
#include "Forms.h"
#include "Kxdbgrid.h"
#include "SysUtils.h"

namespace kxgrid {

using vcl::TComponent;
using vcl::TControl;
using vcl::TMenuItem;
using vcl::TObject;
using vcl::TOperation;
using vcl::TPopupMenu;

const char* const kxFindFieldCaption = "Locali&zar campo na grade";

namespace {

const char* const kFindFieldTitle = "Localizar Campo";
const char* const kFindFieldPrompt = "Informe a descri\xE7\xE3o ou nome no banco de dados: ";
const char* const kFindFieldNotFound = "Campo n\xE3o localizado ou n\xE3o est\xE1 vis\xEDvel.";

// The menu's popup handler while a grid is bound to it.
struct TFindFieldPopup {
  TkxDBGrid* Grid;
  void operator()(TObject* Sender) const { Grid->kxGridFindFieldMenuPopup(Sender); }
};

bool PopupBoundTo(const TPopupMenu* Menu, const TkxDBGrid* Grid) {
  const TFindFieldPopup* popup = Menu->OnPopup.target<TFindFieldPopup>();
  return popup && popup->Grid == Grid;
}

// The control the menu was popped up for, as the item sees it: the popup component when it
// is a TkxDBGrid itself, else the active control of the first form up its parent chain.
TControl* PopupTarget(const TPopupMenu* Menu) {
  TComponent* component = Menu ? Menu->PopupComponent() : nullptr;
  if (!component) return nullptr;
  if (component->ClassName() == "TkxDBGrid") return dynamic_cast<TControl*>(component);
  for (TControl* c = dynamic_cast<TControl*>(component); c; c = c->Parent()) {
    if (!c->Is<vcl::TForm>()) continue;
    // The form's active control: the library's control with the keyboard focus, when it is
    // on this form.
    vcl::TWinControl* active = vcl::Screen()->ActiveControl();
    return active && active->ParentForm() == c ? active : nullptr;
  }
  return nullptr;
}

}  // namespace

// The item, owned by its menu, with the separator put in before it. Every grid that uses it
// is noted; the one that installed it is bound to its click and to the menu's popup
// handler. When the bound grid goes, the next grid still using the menu takes both over;
// when none is left, the menu gets back the handler it had before and loses the item and its
// separator, so that no later popup reaches a freed grid.
class TkxFindFieldItem : public TMenuItem {
  VCL_CLASS(TkxFindFieldItem, TMenuItem)
 public:
  using TMenuItem::TMenuItem;
  ~TkxFindFieldItem() override {
    TPopupMenu* menu = Menu();
    if (menu && bound_ && PopupBoundTo(menu, bound_)) menu->OnPopup = bound_->previousOnPopup_;
    for (TkxDBGrid* grid : grids_) Forget(grid);
  }
  TPopupMenu* Menu() const { return dynamic_cast<TPopupMenu*>(Owner()); }
  void SetSeparator(TMenuItem* Separator) {
    separator_ = Separator;
    Separator->FreeNotification(this);
  }
  // The grid uses the item from now on.
  void Share(TkxDBGrid* Grid) {
    grids_.push_back(Grid);
    Grid->FreeNotification(this);
    Grid->findFieldMenu_ = Menu();
    Grid->findFieldItem_ = this;
  }
  // Binds the click and the menu's popup handler to the grid, which keeps the handler the
  // menu had before.
  void Bind(TkxDBGrid* Grid, vcl::TNotifyEvent Previous) {
    bound_ = Grid;
    Grid->previousOnPopup_ = std::move(Previous);
    OnClick = [Grid](TObject* Sender) { Grid->kxGridFindField(Sender); };
    Menu()->OnPopup = TFindFieldPopup{Grid};
  }
  // The grid no longer uses the item (it goes).
  void Leave(TkxDBGrid* Grid) {
    grids_.erase(std::remove(grids_.begin(), grids_.end(), Grid), grids_.end());
    Grid->RemoveFreeNotification(this);
    Forget(Grid);
    if (Grid == bound_) BoundGridGone(Grid);
  }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TMenuItem::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove) return;
    if (AComponent == separator_) {
      separator_ = nullptr;
      return;
    }
    auto it = std::find(grids_.begin(), grids_.end(), AComponent);
    if (it != grids_.end()) Leave(*it);
  }

 private:
  static void Forget(TkxDBGrid* Grid) {
    Grid->findFieldMenu_ = nullptr;
    Grid->findFieldItem_ = nullptr;
  }
  void BoundGridGone(TkxDBGrid* Grid) {
    TPopupMenu* menu = Menu();
    // A handler set on the menu after the item's own stays in place.
    vcl::TNotifyEvent later = PopupBoundTo(menu, Grid) ? nullptr : menu->OnPopup;
    vcl::TNotifyEvent previous = std::move(Grid->previousOnPopup_);
    bound_ = nullptr;
    OnClick = nullptr;
    for (TkxDBGrid* next : grids_)
      if (next->PopupMenu() == menu && !next->HasState(vcl::csDestroying)) {
        Bind(next, std::move(previous));
        if (later) menu->OnPopup = std::move(later);
        return;
      }
    menu->OnPopup = later ? std::move(later) : std::move(previous);
    if (separator_) separator_->Free();
    Free();
  }

  TkxDBGrid* bound_ = nullptr;
  std::vector<TkxDBGrid*> grids_;
  TMenuItem* separator_ = nullptr;
};

void TkxDBGrid::InstallFindFieldItem() {
  if (findFieldItem_) return;
  // The menu of the nearest control up to the form that has one; the grid shares it.
  TPopupMenu* menu = nullptr;
  for (TControl* c = this; c && !menu; c = c->Parent()) {
    menu = c->PopupMenu();
    if (c->Is<vcl::TForm>()) break;
  }
  if (!menu) menu = vcl::Create<TPopupMenu>(this);
  SetPopupMenu(menu);
  if (TMenuItem* found = menu->Items()->Find(kxFindFieldCaption)) {
    if (auto* item = dynamic_cast<TkxFindFieldItem*>(found)) item->Share(this);
    return;
  }
  auto* separator = vcl::Create<TMenuItem>(menu);
  separator->SetCaption("-");
  menu->Items()->Add(separator);
  auto* item = vcl::Create<TkxFindFieldItem>(menu);
  item->SetCaption(kxFindFieldCaption);
  menu->Items()->Add(item);
  item->SetSeparator(separator);
  item->Share(this);
  item->Bind(this, menu->OnPopup);
}

void TkxDBGrid::UninstallFindFieldItem() {
  if (findFieldItem_) static_cast<TkxFindFieldItem*>(findFieldItem_)->Leave(this);
}

void TkxDBGrid::kxGridFindFieldMenuPopup(TObject* Sender) {
  if (auto* menu = dynamic_cast<TPopupMenu*>(Sender))
    if (TMenuItem* item = menu->Items()->Find(kxFindFieldCaption)) {
      TControl* target = PopupTarget(menu);
      const bool grid = target && target->ClassName() == "TkxDBGrid";
      vcl::TDataSource* source = grid ? static_cast<TkxDBGrid*>(target)->DataSource() : nullptr;
      item->SetVisible(grid);
      item->SetEnabled(grid && source && source->DataSet() && source->DataSet()->Active());
    }
  if (previousOnPopup_) previousOnPopup_(Sender);
}

void TkxDBGrid::kxGridFindField(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  TPopupMenu* menu = item ? dynamic_cast<TPopupMenu*>(item->Owner()) : findFieldMenu_;
  TControl* target = PopupTarget(menu);
  auto* grid = target && target->ClassName() == "TkxDBGrid" ? static_cast<TkxDBGrid*>(target) : nullptr;
  vcl::TDataSet* ds = grid && grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
  if (!ds || !ds->Active() || ds->FieldCount() == 0) return;
  std::string text;
  if (!vcl::InputQuery(kFindFieldTitle, kFindFieldPrompt, text)) return;
  const std::string wanted = vcl::UpperCase(text);
  // The walk starts after the current column's field and ends with it; without a current
  // field it starts with the first field.
  const int count = ds->FieldCount();
  vcl::TField* current = grid->SelectedField();
  const int start = current ? current->Index() : count - 1;
  std::string labelMatch, nameMatch;
  for (int n = 0, i = (start + 1) % count; n < count && !wanted.empty(); ++n, i = (i + 1) % count) {
    vcl::TField* field = ds->Fields()[i];
    if (!field->Visible()) continue;
    if (vcl::Pos(wanted, vcl::UpperCase(field->DisplayLabel())) > 0) {
      labelMatch = field->FieldName();
      break;
    }
    if (nameMatch.empty() && vcl::Pos(wanted, vcl::UpperCase(field->FieldName())) > 0) nameMatch = field->FieldName();
  }
  const std::string& answer = labelMatch.empty() ? nameMatch : labelMatch;
  if (!answer.empty()) grid->SelectColumnByFieldName(answer);
  else vcl::ShowMessage(kFindFieldNotFound);
}

}  // namespace kxgrid
