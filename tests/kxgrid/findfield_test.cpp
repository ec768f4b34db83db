// The find-field item of the published grid's popup menu: one item for the grids that share
// a menu, acting on the grid the menu was popped up for and chaining the menu's own popup
// handler; the order of the search (a label match beats an earlier name match, the current
// column's field comes last); the Portuguese texts; and a menu that outlives its grids.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "DBFields.h"
#include "Dialogs.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxdbgrid.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "gridFixture.h"
#include "../vcl/uiMenus.h"

using namespace vcl;
using kxgrid::TkxDBGrid;

namespace {

const char* const kItem = "Locali&zar campo na grade";
const char* const kTitle = "Localizar Campo";
const char* const kPrompt = "Informe a descri\xE7\xE3o ou nome no banco de dados: ";
const char* const kNotFound = "Campo n\xE3o localizado ou n\xE3o est\xE1 vis\xEDvel.";

// A grid of another class: the item is not for it.
class TOtherGrid : public TkxDBGrid {
  VCL_CLASS(TOtherGrid, TkxDBGrid)
 public:
  using TkxDBGrid::TkxDBGrid;
};

// The user at the find dialog: answers with the text (or cancels) and notes what was asked
// and what message came.
struct User {
  std::string answer;
  bool cancel = false;
  std::vector<std::string> asked;  // caption | prompt
  std::vector<std::string> messages;
  ResponderScope scope{TResponder{[this](const TMessageRequest& r) {
                                    messages.push_back(r.text);
                                    return int(mrOk);
                                  },
                                  [this](const std::string& caption, const std::string& prompt, std::string& value) {
                                    asked.push_back(caption + "|" + prompt);
                                    EXPECT_EQ("", value);
                                    value = answer;
                                    return !cancel;
                                  },
                                  nullptr}};
};

TkxDBGrid* PlaceGrid(TkxDBGrid* grid, TWinControl* parent, TDataSet* ds, int top) {
  auto* source = Create<TDataSource>(grid->Owner());
  source->SetDataSet(ds);
  grid->SetParent(parent);
  grid->SetBounds(8, top, 360, 110);
  grid->SetDataSource(source);
  return grid;
}

std::string CurrentField(TkxDBGrid* grid) {
  TField* f = grid->SelectedField();
  return f ? f->FieldName() : "";
}

void MoveToField(TkxDBGrid* grid, const std::string& name) {
  for (int i = 0; i < grid->kxGridFieldCount(); ++i)
    if (grid->kxGridFields(i)->FieldName() == name) grid->SetSelectedIndex(i);
  ASSERT_EQ(name, CurrentField(grid));
}

// The item's state after the menu was asked to pop up for the component.
struct ItemState {
  bool visible, enabled;
  bool operator==(const ItemState& o) const { return visible == o.visible && enabled == o.enabled; }
};
ItemState PopupFor(TPopupMenu* menu, TComponent* component) {
  menu->SetPopupComponent(component);
  menu->OnPopup(menu);
  TMenuItem* item = menu->Items()->Find(kItem);
  return {item->Visible(), item->Enabled()};
}

TEST(GridFindField, GridsSharingAMenuHoldOneItemForTheGridRightClicked) {
  auto people = gridfix::People(20);
  auto others = gridfix::People(5);
  TForm* form = Create<TForm>();
  form->SetBounds(30, 30, 400, 420);
  auto* menu = Create<TPopupMenu>(form);
  auto* own = Create<TMenuItem>(menu);
  own->SetCaption("Atualizar");
  menu->Items()->Add(own);
  int ownPopups = 0;
  menu->OnPopup = [&](TObject* sender) {
    EXPECT_EQ(menu, sender);
    ++ownPopups;
  };
  form->SetPopupMenu(menu);
  auto* panel = Create<TPanel>(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 380, 130);
  auto* first = PlaceGrid(Create<TkxDBGrid>(form), panel, people.get(), 8);
  auto* second = PlaceGrid(Create<TkxDBGrid>(form), form, others.get(), 140);
  auto* other = PlaceGrid(Create<TOtherGrid>(form), form, others.get(), 260);
  auto* edit = Create<TEdit>(form);
  edit->SetParent(form);
  edit->SetBounds(8, 380, 100, 22);
  ASSERT_TRUE(ui::ShowInFront(form));
  // Each grid's first window puts the item in, or finds it there.
  for (TkxDBGrid* g : {first, second, other}) g->Handle();
  ASSERT_TRUE(testsupport::WaitSettled(form->Handle()));

  // One separator and one item after the menu's own.
  ASSERT_EQ(3, menu->Items()->Count());
  EXPECT_TRUE(menu->Items()->Items(1)->IsLine());
  EXPECT_EQ(kItem, menu->Items()->Items(2)->Caption());
  for (TkxDBGrid* g : {first, second, other}) EXPECT_EQ(menu, g->PopupMenu());

  // A right click on the second grid: the item shows, and a click on it asks for the text
  // and moves that grid's column; the menu's own handler still runs.
  User user;
  user.answer = "city";
  MoveToField(first, "NAME");
  MoveToField(second, "NAME");
  std::vector<ui::MenuItemView> shown;
  bool acted = false;
  {
    ui::MenuWatch watch([&](HWND) {
      shown = ui::ReadMenu(menu->MenuHandle());
      ui::ClickMenuItem(menu->MenuHandle(), 2);
    });
    RECT r;
    GetWindowRect(second->Handle(), &r);
    SendMessageA(second->Handle(), WM_CONTEXTMENU, WPARAM(second->Handle()), MAKELPARAM(r.left + 40, r.top + 40));
    acted = watch.Acted();
  }
  ASSERT_TRUE(acted);
  ASSERT_EQ(3u, shown.size());
  EXPECT_TRUE(shown[1].separator);
  EXPECT_FALSE(shown[2].grayed);
  EXPECT_EQ(std::vector<std::string>{std::string(kTitle) + "|" + kPrompt}, user.asked);
  EXPECT_EQ("CITY", CurrentField(second));
  EXPECT_EQ("NAME", CurrentField(first));
  EXPECT_EQ(1, ownPopups);

  // What the item is for each target of a popup.
  others->Close();
  struct Case {
    const char* name;
    TComponent* component;
    TWinControl* focus;
    ItemState item;
  } cases[] = {
      {"the first grid", first, nullptr, {true, true}},
      {"a grid whose dataset is closed", second, nullptr, {true, false}},
      {"a grid of another class", other, edit, {false, false}},
      {"the form, with the edit active", form, edit, {false, false}},
      {"the edit, with the first grid active", edit, first, {true, true}},
      {"nothing", nullptr, nullptr, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.focus) {
      c.focus->SetFocus();
      ASSERT_TRUE(testsupport::WaitUntil([&] { return Screen()->ActiveControl() == c.focus; }));
    }
    EXPECT_EQ(c.item, PopupFor(menu, c.component));
  }
  others->Open();

  // The grid that put the item in goes: the others keep it, and the menu's own handler.
  first->Free();
  ASSERT_EQ(3, menu->Items()->Count());
  ownPopups = 0;
  EXPECT_EQ((ItemState{true, true}), PopupFor(menu, second));
  user.answer = "born";
  menu->Items()->Items(2)->Click();
  EXPECT_EQ("BORN", CurrentField(second));
  EXPECT_EQ(1, ownPopups);
  // When the last of them goes, the menu is as it was.
  second->Free();
  other->Free();
  ASSERT_EQ(1, menu->Items()->Count());
  menu->SetPopupComponent(form);
  menu->OnPopup(menu);
  EXPECT_EQ(2, ownPopups);
  form->Free();
}

TEST(GridFindField, LabelsBeatNamesAndTheCurrentFieldComesLast) {
  auto people = gridfix::People(5);
  const std::pair<const char*, const char*> labels[] = {{"ID", "C\xF3""digo"}, {"NAME", "Nome"},
                                                        {"CITY", "Cidade"},     {"AMOUNT", "Valor"},
                                                        {"BORN", "Nascimento"}, {"NOTE", "Nota da cidade"}};
  for (const auto& l : labels) people->FieldByName(l.first)->SetDisplayLabel(l.second);
  people->FieldByName("AMOUNT")->SetVisible(false);
  TForm* form = Create<TForm>();
  form->SetBounds(30, 30, 400, 200);
  auto* grid = PlaceGrid(Create<TkxDBGrid>(form), form, people.get(), 8);
  ASSERT_TRUE(ui::ShowInFront(form));
  grid->Handle();
  TPopupMenu* menu = grid->PopupMenu();
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ(grid, menu->Owner());
  menu->SetPopupComponent(grid);
  TMenuItem* item = menu->Items()->Find(kItem);
  ASSERT_NE(nullptr, item);

  struct Case {
    const char* current;
    const char* typed;  // null: the user cancels
    const char* found;  // the current field after the search
    bool message;
  } cases[] = {
      {"ID", "na", "BORN", false},         // NAME's name came first; BORN's label wins
      {"ID", "cit", "CITY", false},        // a name alone
      {"CITY", "cidade", "NOTE", false},   // from the next field on...
      {"NOTE", "cidade", "CITY", false},   // ...round to the first
      {"BORN", "nasc", "BORN", false},     // the current field, last
      {"NAME", "c\xF3""d", "ID", false},   // only a to z change case
      {"NAME", "C\xD3""D", "NAME", true},  // an accented capital matches no small letter
      {"ID", "valor", "ID", true},         // a hidden field is not looked at
      {"NAME", "xyz", "NAME", true},
      {"NAME", "", "NAME", true},
      {"CITY", nullptr, "CITY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " " + (c.typed ? c.typed : "(cancel)"));
    MoveToField(grid, c.current);
    User user;
    user.answer = c.typed ? c.typed : "";
    user.cancel = !c.typed;
    item->Click();
    EXPECT_EQ(1u, user.asked.size());
    EXPECT_EQ(c.found, CurrentField(grid));
    EXPECT_EQ(c.message ? std::vector<std::string>{kNotFound} : std::vector<std::string>{}, user.messages);
  }
  form->Free();
}

TEST(GridFindField, WithoutACurrentFieldTheSearchStartsAtTheFirst) {
  auto people = gridfix::People(5);
  TForm* form = Create<TForm>();
  form->SetBounds(30, 30, 400, 200);
  auto* grid = Create<TkxDBGrid>(form);
  // Columns of fields the dataset lacks: the grid shows none, and no field is current.
  grid->SetUseTFields(false);
  grid->Selected().Add("MISSING\t10\tMissing");
  PlaceGrid(grid, form, people.get(), 8);
  ASSERT_TRUE(ui::ShowInFront(form));
  grid->Handle();
  ASSERT_EQ(nullptr, grid->SelectedField());
  grid->PopupMenu()->SetPopupComponent(grid);
  User user;
  user.answer = "name";
  grid->PopupMenu()->Items()->Find(kItem)->Click();
  // NAME is found, but has no column: nothing moves and nothing is said.
  EXPECT_EQ(1u, user.asked.size());
  EXPECT_TRUE(user.messages.empty());
  EXPECT_EQ(nullptr, grid->SelectedField());
  form->Free();
}

}  // namespace
