// Popup menus on real windows (the items as the system shows them, the point and alignment
// of Popup, clicks by the mouse), the month calendar's window class and the date classes,
// the comctl32 version, and the first day of the week among the format settings.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ComCtrls.h"
#include "DateTime.h"
#include "Forms.h"
#include "Menus.h"
#include "testSupport.h"
#include "uiInput.h"
#include "uiMenus.h"

using namespace vcl;

namespace {

TForm* SharedForm() {
  static TForm* form = [] {
    TForm* f = Create<TForm>();
    f->SetBounds(40, 40, 400, 300);
    ui::ShowInFront(f);
    return f;
  }();
  return form;
}

TMenuItem* NewItem(TMenuItem* parent, const std::string& caption) {
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

// Pops the menu up at the screen point; act runs while it is up.
void PopupWhile(TPopupMenu& menu, POINT at, const std::function<void(HWND)>& act, bool& acted) {
  ui::MenuWatch watch(act);
  menu.Popup(at.x, at.y);
  acted = watch.Acted();
}

}  // namespace

TEST(Menus, ItemsKeepTheirOrderAndParent) {
  TMenuItem root;
  TMenuItem* a = NewItem(&root, "a");
  TMenuItem* c = NewItem(&root, "c");
  auto* b = new TMenuItem(nullptr);
  b->SetCaption("b");
  root.Insert(1, b);
  ASSERT_EQ(3, root.Count());
  EXPECT_EQ(0, a->MenuIndex());
  EXPECT_EQ(1, b->MenuIndex());
  EXPECT_EQ(2, c->MenuIndex());
  EXPECT_EQ(&root, c->Parent());
  root.Delete(1);
  EXPECT_EQ(nullptr, b->Parent());
  EXPECT_EQ(-1, b->MenuIndex());
  delete b;
  // An item freed on its own leaves its parent.
  delete a;
  ASSERT_EQ(1, root.Count());
  EXPECT_EQ("c", root.Items(0)->Caption());
  try {
    root.Items(1);
    ADD_FAILURE();
  } catch (const EMenuError& e) {
    EXPECT_EQ("\xCDndice de menu fora dos limites", e.Message());
  }
  root.Clear();
  EXPECT_EQ(0, root.Count());
}

TEST(Menus, PopupShowsTheItemsAtThePointAndClicksTheChosenOne) {
  SharedForm();
  TPopupMenu menu;
  std::vector<std::string> clicked;
  TMenuItem* first = NewItem(menu.Items(), "First");
  first->SetChecked(true);
  NewItem(menu.Items(), "-");
  TMenuItem* off = NewItem(menu.Items(), "Off");
  off->SetEnabled(false);
  TMenuItem* second = NewItem(menu.Items(), "Second");
  second->SetBreak(mbBarBreak);
  TMenuItem* third = NewItem(menu.Items(), "Third");
  third->SetBreak(mbBreak);
  for (int i = 0; i < menu.Items()->Count(); ++i)
    menu.Items()->Items(i)->OnClick = [&](TObject* sender) {
      clicked.push_back(static_cast<TMenuItem*>(sender)->Caption());
    };

  struct Case {
    TPopupAlignment alignment;
    int item;  // -1: closed with Esc
    const char* clicked;
  } cases[] = {{paLeft, 0, "First"}, {paRight, 3, "Second"}, {paLeft, -1, nullptr}, {paLeft, 2, nullptr}};
  POINT at{200, 150};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    clicked.clear();
    menu.SetAlignment(c.alignment);
    std::vector<ui::MenuItemView> items;
    RECT shown{};
    bool acted = false;
    PopupWhile(menu, at, [&](HWND window) {
      EXPECT_NE(nullptr, menu.MenuHandle());
      items = ui::ReadMenu(menu.MenuHandle());
      GetWindowRect(window, &shown);
      if (c.item >= 0) ui::ClickMenuItem(menu.MenuHandle(), c.item);
      // A click on a disabled item leaves the menu up.
      if (c.item < 0 || !c.clicked) ui::PressEscape();
    }, acted);
    ASSERT_TRUE(acted);
    EXPECT_EQ(nullptr, menu.MenuHandle());
    EXPECT_EQ(nullptr, OpenMenuWindow());
    ASSERT_EQ(5u, items.size());
    EXPECT_TRUE(items[0].checked);
    EXPECT_TRUE(items[1].separator);
    EXPECT_TRUE(items[2].grayed);
    EXPECT_TRUE(items[3].barBreak);
    EXPECT_FALSE(items[4].barBreak);
    EXPECT_EQ("Second", items[3].caption);
    if (c.alignment == paRight) EXPECT_EQ(at.x, shown.right);
    else EXPECT_EQ(at.x, shown.left);
    EXPECT_EQ(at.y, shown.top);
    // A disabled item and Esc click nothing.
    if (c.clicked) EXPECT_EQ(std::vector<std::string>{c.clicked}, clicked);
    else EXPECT_TRUE(clicked.empty());
  }
}

// A right click on a control pops its menu up for it: hidden items stay out, the default
// item shows in bold, and the menu knows the control it came up for until that goes.
TEST(Menus, ContextMenuOfAControlNamesItsControl) {
  TForm* form = SharedForm();
  auto* menu = new TPopupMenu(nullptr);
  TMenuItem* shown = NewItem(menu->Items(), "Shown");
  shown->SetDefault(true);
  NewItem(menu->Items(), "Hidden")->SetVisible(false);
  NewItem(menu->Items(), "Last");
  auto* panel = new TPanel(nullptr);
  panel->SetParent(form);
  panel->SetBounds(10, 10, 80, 60);
  panel->SetPopupMenu(menu);
  TComponent* popupFor = nullptr;
  menu->OnPopup = [&](TObject*) { popupFor = menu->PopupComponent(); };

  std::vector<ui::MenuItemView> items;
  UINT defaultItem = UINT(-1);
  {
    ui::MenuWatch watch([&](HWND) {
      items = ui::ReadMenu(menu->MenuHandle());
      defaultItem = GetMenuDefaultItem(menu->MenuHandle(), TRUE, 0);
      ui::PressEscape();
    });
    SendMessageA(panel->Handle(), WM_CONTEXTMENU, WPARAM(panel->Handle()), MAKELPARAM(120, 120));
    ASSERT_TRUE(watch.Acted());
  }
  EXPECT_EQ(panel, popupFor);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ("Shown", items[0].caption);
  EXPECT_EQ("Last", items[1].caption);
  EXPECT_EQ(0u, defaultItem);

  // Freed, the control is forgotten by the menu; a freed menu by the control.
  delete panel;
  EXPECT_EQ(nullptr, menu->PopupComponent());
  auto* other = new TPanel(nullptr);
  other->SetParent(form);
  other->SetPopupMenu(menu);
  delete menu;
  EXPECT_EQ(nullptr, other->PopupMenu());
  // Without a menu the message goes on unanswered by the control.
  EXPECT_EQ(0, SendMessageA(other->Handle(), WM_CONTEXTMENU, WPARAM(other->Handle()), MAKELPARAM(120, 120)));
  delete other;
}

TEST(Menus, DateClassesAndTheCommonControlsVersion) {
  EXPECT_TRUE(InitDateClasses());
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  EXPECT_TRUE(GetClassInfoExA(nullptr, MONTHCAL_CLASSA, &wc));
  EXPECT_TRUE(GetClassInfoExA(nullptr, DATETIMEPICK_CLASSA, &wc));
  int major = 0, minor = 0;
  ASSERT_TRUE(CommonControlsFileVersion(major, minor));
  EXPECT_TRUE(major > 4 || (major == 4 && minor >= 70)) << major << "." << minor;
  // A calendar window of the library's own.
  TCommonCalendar* cal = Create<TCommonCalendar>(SharedForm());
  cal->SetParent(SharedForm());
  char name[32] = {};
  GetClassNameA(cal->Handle(), name, sizeof name);
  EXPECT_STREQ("SysMonthCal32", name);
  cal->Free();
}

TEST(Menus, FirstDayOfTheWeekIsASettingWithAFixedStart) {
  EXPECT_EQ(6, TFormatSettings::Brazilian().FirstDayOfWeek);
  EXPECT_EQ(6, TFormatSettings::English().FirstDayOfWeek);
  {
    TFormatSettings monday = TFormatSettings::English();
    monday.FirstDayOfWeek = 0;
    FormatSettingsScope scope(monday);
    EXPECT_EQ(0, FormatSettings().FirstDayOfWeek);
  }
  EXPECT_EQ(6, FormatSettings().FirstDayOfWeek);
}

TEST(Menus, FindComparesCaptionsWithoutAccessMarksOrCase) {
  TMenuItem root;
  NewItem(&root, "-");
  TMenuItem* save = NewItem(&root, "&Salvar");
  TMenuItem* both = NewItem(&root, "Isto && aquilo");
  EXPECT_EQ(save, root.Find("salvar"));
  EXPECT_EQ(save, root.Find("S&alvar"));
  EXPECT_EQ(both, root.Find("isto && aquilo"));
  EXPECT_EQ(nullptr, root.Find("Isto  aquilo"));
  EXPECT_EQ(nullptr, root.Find("Abrir"));
  EXPECT_EQ("Isto & aquilo", StripHotkey("&Isto && aquilo"));
}
