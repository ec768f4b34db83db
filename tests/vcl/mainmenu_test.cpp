// A form's main menu on real windows: shortcut texts, shortcuts typed into a control of the
// form run their items (disabled or hidden ones do not), commands of the bar, owner-drawn
// items measured and drawn by their handlers, pictures of the image list, the hint of a
// selected item in Application.Hint, and the form's key preview.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "testSupport.h"
#include "uiInput.h"
#include "uiMenus.h"

using namespace vcl;

namespace {

TEST(ShortCutTexts, ReadAndWrittenBack) {
  // A shortcut is a key code joined with modifier bits. The texts are in the form the library
  // writes, Shift before Ctrl for example, since each must come back letter for letter.
  struct Case {
    const char* text;
    TShortCut shortCut;
  } cases[] = {
      {"Ctrl+S", TShortCut(scCtrl | 'S')},
      {"Ctrl+Z", TShortCut(scCtrl | 'Z')},
      {"F3", TShortCut(VK_F3)},
      {"Shift+Ctrl+F12", TShortCut(scShift | scCtrl | VK_F12)},
      {"Alt+Del", TShortCut(scAlt | VK_DELETE)},
      {"Ctrl+0", TShortCut(scCtrl | '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.shortCut);
    EXPECT_EQ(ShortCutToText(c.shortCut), c.text);
  }
  // Kept out of the table because it does not come back the same: lower case is accepted, but
  // Ctrl+S is written.
  EXPECT_EQ(TextToShortCut("ctrl+s"), TShortCut(scCtrl | 'S'));
  EXPECT_EQ(ShortCut('S', ssCtrl), TShortCut(scCtrl | 'S'));
  // Nothing at all, a modifier without a key, an unknown key and an unknown modifier all read as
  // 0, which stands for no shortcut and is written as an empty text.
  for (const char* bad : {"", "Ctrl+", "Ctrl+Nothing", "Hyper+S"}) EXPECT_EQ(TextToShortCut(bad), 0) << bad;
  EXPECT_EQ(ShortCutToText(0), "");
}

TEST(Hints, ShortAndLongParts) {
  EXPECT_EQ(GetShortHint("Undo|Reverses the last action"), "Undo");
  EXPECT_EQ(GetLongHint("Undo|Reverses the last action"), "Reverses the last action");
  EXPECT_EQ(GetShortHint("Plain"), "Plain");
  EXPECT_EQ(GetLongHint("Plain"), "Plain");
}

// A form with an edit and a menu: File (Save Ctrl+S, Print Ctrl+P disabled, Hidden Ctrl+H
// hidden), Edit (Undo Ctrl+Z); clicks are logged by caption.
struct MenuForm {
  // The initialisers run in the order of these lines and build on each other: form must come
  // first, as it owns the rest, and each submenu must stand before the items added to it.
  TForm* form = Create<TForm>();
  TEdit* edit = Create<TEdit>(form);
  TMainMenu* menu = Create<TMainMenu>(form);
  TMenuItem* file = Add(menu->Items(), "&File", 0);
  TMenuItem* save = Add(file, "&Save", TShortCut(scCtrl | 'S'));
  TMenuItem* print = Add(file, "&Print", TShortCut(scCtrl | 'P'));
  TMenuItem* hidden = Add(file, "&Hidden", TShortCut(scCtrl | 'H'));
  TMenuItem* edit1 = Add(menu->Items(), "&Edit", 0);
  TMenuItem* undo = Add(edit1, "&Undo", TShortCut(scCtrl | 'Z'));
  std::vector<std::string> clicks;

  MenuForm() {
    // Set before the menu is given to the form, so the first build already has a grey and a
    // left-out item.
    print->SetEnabled(false);
    hidden->SetVisible(false);
    form->SetBounds(80, 80, 360, 220);
    form->SetMenu(menu);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 200, 24);
  }
  // The form owns the edit, the menu and the items, so nothing else is freed here.
  ~MenuForm() { form->Free(); }
  TMenuItem* Add(TMenuItem* parent, const char* caption, TShortCut shortCut) {
    TMenuItem* item = Create<TMenuItem>(form);
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    // Logs the caption as it was set, so tests expect "&Save" with its ampersand. The handler
    // holds this, so a MenuForm must not be copied or moved.
    item->OnClick = [this](TObject* sender) { clicks.push_back(static_cast<TMenuItem*>(sender)->Caption()); };
    parent->Add(item);
    return item;
  }
  // A failed ASSERT leaves only this helper; the test that called it goes on and is marked as
  // failed.
  void ShowAndFocusEdit() {
    ASSERT_TRUE(ui::ShowInFront(form));
    edit->SetFocus();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == edit->Handle(); }));
  }
};

TEST(MainMenu, IsOnTheFormsWindowWithShortcutTexts) {
  MenuForm f;
  HMENU bar = GetMenu(f.form->Handle());
  ASSERT_EQ(bar, f.menu->Handle());
  auto top = ui::ReadMenu(bar);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].caption, "&File");
  auto file = ui::ReadMenu(GetSubMenu(bar, 0));
  ASSERT_EQ(file.size(), 2u);  // the hidden item is left out
  // The shortcut's text follows a tab, at which Windows splits a menu text into its two columns.
  EXPECT_EQ(file[0].caption, "&Save\tCtrl+S");
  EXPECT_TRUE(file[1].grayed);
  // A change of an item reaches the built menu.
  f.save->SetChecked(true);
  f.print->SetEnabled(true);
  // The submenu is fetched again from the form, since a change may have rebuilt the menu and left
  // the old handles stale.
  file = ui::ReadMenu(GetSubMenu(GetMenu(f.form->Handle()), 0));
  EXPECT_TRUE(file[0].checked);
  EXPECT_FALSE(file[1].grayed);
  f.hidden->SetVisible(true);
  EXPECT_EQ(ui::ReadMenu(GetSubMenu(GetMenu(f.form->Handle()), 0)).size(), 3u);
}

// The bar takes its height from the client area: the controls aligned in the form fill what
// is left under it, also when the bar comes or goes on a shown form.
TEST(MainMenu, AlignedControlsFitTheClientAreaUnderTheBar) {
  MenuForm f;
  TPanel* bottom = Create<TPanel>(f.form);
  bottom->SetParent(f.form);
  bottom->SetHeight(44);
  bottom->SetAlign(alBottom);
  TPanel* client = Create<TPanel>(f.form);
  client->SetParent(f.form);
  client->SetAlign(alClient);
  // Checks that the two panels share the client area. If it were 150 high, the lower panel would
  // end at 150 and the other would be 150 - 44 = 106 high. The area is measured at each call,
  // because it changes as the bar comes and goes.
  auto fits = [&](const char* when) {
    SCOPED_TRACE(when);
    RECT area{};
    GetClientRect(f.form->Handle(), &area);
    EXPECT_EQ(bottom->Top() + bottom->Height(), area.bottom);
    EXPECT_EQ(bottom->Width(), area.right);
    EXPECT_EQ(client->Height(), area.bottom - 44);
    // The windows stand where the controls say.
    RECT w{};
    GetWindowRect(bottom->Handle(), &w);
    // Turns screen coordinates into those of the form's client area; the rectangle is passed as
    // two points.
    MapWindowPoints(nullptr, f.form->Handle(), reinterpret_cast<POINT*>(&w), 2);
    EXPECT_EQ(w.bottom, area.bottom);
  };
  ASSERT_TRUE(ui::ShowInFront(f.form));
  ASSERT_NE(GetMenu(f.form->Handle()), nullptr);
  fits("the bar set before the window");
  f.form->SetMenu(nullptr);
  fits("the bar taken off");
  f.form->SetMenu(f.menu);
  fits("the bar set again");
}

TEST(MainMenu, ShortcutTypedInAControlRunsItsItem) {
  MenuForm f;
  f.ShowAndFocusEdit();
  struct Case {
    WORD key;
    std::vector<std::string> clicks;
  } cases[] = {
      {'S', {"&Save"}},
      {'Z', {"&Undo"}},
      {'P', {}},  // disabled
      {'H', {}},  // hidden
      {'Q', {}},  // no such shortcut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, char(c.key)));
    // Cleared for each key, so the comparison shows exactly what this one ran: one item, or none.
    f.clicks.clear();
    ui::CtrlKey(c.key);
    EXPECT_EQ(f.clicks, c.clicks);
  }
  // The key of a shortcut goes no further; others reach the edit.
  f.edit->SetText("");
  // The same key without Ctrl is no shortcut, so it must type its letter and run nothing.
  ui::Type("s");
  EXPECT_EQ(f.edit->Text(), "s");
  EXPECT_TRUE(f.clicks.empty());
}

TEST(MainMenu, ItemsAddedOrTakenOutReachTheBuiltMenu) {
  MenuForm f;
  // Makes the window and its menu first; otherwise the item added next would simply be part of the
  // first build.
  f.form->Handle();
  TMenuItem* extra = f.Add(f.file, "E&xtra", 0);
  EXPECT_EQ(ui::ReadMenu(GetSubMenu(GetMenu(f.form->Handle()), 0)).back().caption, "E&xtra");
  f.file->Remove(extra);
  // Two again, Save and Print, as the hidden item is not in the built menu.
  EXPECT_EQ(ui::ReadMenu(GetSubMenu(GetMenu(f.form->Handle()), 0)).size(), 2u);
  // Remove only takes the item out of its parent; the item lives on and is freed here.
  extra->Free();
  f.Add(f.menu->Items(), "&Help", 0);
  EXPECT_EQ(ui::ReadMenu(GetMenu(f.form->Handle())).size(), 3u);
}

TEST(PopupMenu, HandleForTheCallersOwnTracking) {
  // No form is involved: a caller can show the HMENU itself and find the chosen item again, from
  // either the command id or the item data that the loop below checks.
  TPopupMenu* menu = Create<TPopupMenu>();
  std::vector<TMenuItem*> items;
  for (const char* caption : {"Black", "Maroon", "Green"}) {
    TMenuItem* item = Create<TMenuItem>(menu);
    item->SetCaption(caption);
    menu->Items()->Add(item);
    items.push_back(item);
  }
  HMENU h = menu->Handle();
  ASSERT_EQ(GetMenuItemCount(h), 3);
  EXPECT_EQ(menu->Handle(), h) << "kept while the items stay";
  for (int i = 0; i < 3; ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoA(h, UINT(i), TRUE, &info));
    EXPECT_EQ(info.dwItemData, reinterpret_cast<ULONG_PTR>(items[size_t(i)]));
    EXPECT_EQ(menu->Items()->FindByCommand(info.wID), items[size_t(i)]);
  }
  // An id that none of the three items has gives null.
  EXPECT_EQ(menu->Items()->FindByCommand(0xEFFF), nullptr);
  items[1]->SetVisible(false);
  // Handle is asked again and h is not used, as the rebuilt menu may be another one.
  EXPECT_EQ(GetMenuItemCount(menu->Handle()), 2) << "built again after a change";
  menu->Free();
}

TEST(MainMenu, CommandOfTheBarClicksItsItem) {
  MenuForm f;
  f.form->Handle();
  // A menu command carries the item's id in the low word, with zero in the high word and in the
  // last parameter.
  SendMessageA(f.form->Handle(), WM_COMMAND, MAKEWPARAM(f.undo->Command(), 0), 0);
  EXPECT_EQ(f.clicks, std::vector<std::string>{"&Undo"});
  f.clicks.clear();
  SendMessageA(f.form->Handle(), WM_COMMAND, MAKEWPARAM(0xEFFF, 0), 0);
  EXPECT_TRUE(f.clicks.empty());
}

TEST(MainMenu, SelectedItemsHintGoesToApplicationHint) {
  MenuForm f;
  f.save->SetHint("Save|Saves the text");
  f.file->SetHint("File|The file commands");
  std::vector<std::string> seen;
  // Emptied before the handler is set, so this change is not logged and the first logged hint
  // comes from the menu.
  Application()->SetHint("");
  Application()->OnHint = [&](TObject*) { seen.push_back(Application()->Hint()); };
  HWND w = f.form->Handle();
  HMENU sub = GetSubMenu(f.menu->Handle(), 0);
  SendMessageA(w, WM_MENUSELECT, MAKEWPARAM(f.save->Command(), MF_STRING), reinterpret_cast<LPARAM>(sub));
  // With MF_POPUP the low word is a position in the menu and not a command id; position 0 of the
  // bar is File.
  SendMessageA(w, WM_MENUSELECT, MAKEWPARAM(0, MF_POPUP), reinterpret_cast<LPARAM>(f.menu->Handle()));
  // Another menu of the window with the same command is not taken for the item.
  HMENU other = CreatePopupMenu();
  // If the command id alone decided, "Saves the text" would stand a second time in the expected
  // list.
  AppendMenuA(other, MF_STRING, f.save->Command(), "Other");
  SendMessageA(w, WM_MENUSELECT, MAKEWPARAM(f.save->Command(), MF_STRING), reinterpret_cast<LPARAM>(other));
  DestroyMenu(other);
  SendMessageA(w, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);  // the menu closed
  // The handler refers to the local vector, while the application object outlives this test.
  Application()->OnHint = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"Saves the text", "The file commands", ""}));
  Application()->SetHint("");
}

TEST(MainMenu, OwnerDrawnItemsAreMeasuredAndDrawnByTheirHandlers) {
  MenuForm f;
  struct Seen {
    int measured = 0, drawn = 0;
    RECT rect{};
  } seen;
  f.save->OnMeasureItem = [&](TObject*, TCanvas&, int& width, int& height) {
    ++seen.measured;
    // The 30 set below is found again at the end as the height of the rectangle given to the draw
    // handler.
    width = 150;
    height = 30;
  };
  f.save->OnDrawItem = [&](TObject*, TCanvas& canvas, const RECT& rect, bool) {
    ++seen.drawn;
    seen.rect = rect;
    canvas.Brush().SetColor(clBlack);
    canvas.FillRect(rect);
  };
  f.menu->SetOwnerDraw(true);
  ASSERT_TRUE(ui::ShowInFront(f.form));
  HMENU sub = GetSubMenu(GetMenu(f.form->Handle()), 0);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_DATA;
  ASSERT_TRUE(GetMenuItemInfoA(sub, 0, TRUE, &info));
  EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
  EXPECT_EQ(info.dwItemData, reinterpret_cast<ULONG_PTR>(f.save));
  bool drawnWhileOpen = false;
  {
    // TrackPopupMenu returns only when the menu has closed, so the watch must do the looking and
    // then end the menu. Without EndMenu the test would stay in that call.
    ui::MenuWatch watch([&](HWND) {
      // Noted while the menu is open, because the count alone would not show when the drawing took
      // place.
      drawnWhileOpen = seen.drawn > 0;
      EndMenu();
    });
    // Away from the form's edit: its caret, blinking under the menu, would spoil the
    // menu's picture that the watch reads.
    TrackPopupMenu(sub, TPM_LEFTBUTTON, 420, 420, 0, f.form->Handle(), nullptr);
  }
  EXPECT_GE(seen.measured, 1);
  EXPECT_TRUE(drawnWhileOpen);
  EXPECT_EQ(seen.rect.bottom - seen.rect.top, 30);
}

TEST(MainMenu, ForeignItemDataIsNotTakenForAnItem) {
  // A menu item's data that is no live item of ours is left to the window.
  MEASUREITEMSTRUCT m{};
  m.CtlType = ODT_MENU;
  // No item's address. The dispatcher must find that out without following the pointer, since
  // other code may put anything here.
  m.itemData = 0x1234;
  EXPECT_FALSE(DispatchMenuOwnerDraw(WM_MEASUREITEM, reinterpret_cast<LPARAM>(&m)));
  TMenuItem* item = Create<TMenuItem>();
  m.itemData = reinterpret_cast<ULONG_PTR>(item);
  EXPECT_TRUE(DispatchMenuOwnerDraw(WM_MEASUREITEM, reinterpret_cast<LPARAM>(&m)));
  EXPECT_GT(m.itemHeight, 0u);
  item->Free();
  // The structure still holds the address of the item just freed, which must no longer be known as
  // one of ours.
  EXPECT_FALSE(DispatchMenuOwnerDraw(WM_MEASUREITEM, reinterpret_cast<LPARAM>(&m)));
}

TEST(MainMenu, ItemsShowPicturesOfTheImageList) {
  MenuForm f;
  TImageList* images = Create<TImageList>(f.form);
  // As large as one picture of the list, so the list holds index 0 and no other.
  TBitmap red(16, 16);
  red.Canvas().Brush().SetColor(clRed);
  red.Canvas().FillRect(RECT{0, 0, 16, 16});
  images->Add(red);
  f.save->SetImageIndex(0);
  f.undo->SetImageIndex(5);  // outside the list: no picture
  f.menu->SetImages(images);
  f.form->Handle();
  // Finds the item by its command id, not by position, and asks for the menu's handle each time,
  // so it reads the menu as last built.
  auto bitmapOf = [&](TMenuItem* item) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    GetMenuItemInfoA(f.menu->Handle(), item->Command(), FALSE, &info);
    return info.hbmpItem;
  };
  EXPECT_NE(bitmapOf(f.save), nullptr);
  EXPECT_EQ(bitmapOf(f.undo), nullptr);
  EXPECT_EQ(bitmapOf(f.print), nullptr);
  images->Free();  // forgotten: the menu is built again without pictures
  EXPECT_EQ(f.menu->Images(), nullptr);
  EXPECT_EQ(bitmapOf(f.save), nullptr);
}

TEST(FormKeys, KeyPreviewShowsTheFormTheKeysFirst) {
  MenuForm f;
  std::vector<std::string> log;
  f.form->OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
    log.push_back("form down " + std::to_string(key));
    // Setting the key to 0 takes it: the edit's own OnKeyDown is not called for it.
    if (key == 'X') key = 0;
  };
  f.form->OnKeyPress = [&](TObject*, char& key) {
    log.push_back(std::string("form press ") + key);
    if (key == 'y') key = 0;
  };
  f.edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { log.push_back("edit down " + std::to_string(key)); };
  f.ShowAndFocusEdit();
  ui::Type("a");
  // 65 is the key code of the A key, the same for small and capital letters.
  EXPECT_EQ(log, std::vector<std::string>{"edit down 65"}) << "without KeyPreview the form sees nothing";
  f.form->SetKeyPreview(true);
  f.edit->SetText("");
  log.clear();
  // Three keys, three fates: a passes through everything; x is taken at its press, so the edit's
  // handler misses it; y reaches that handler, but its character is taken and not typed. The edit
  // is left with "ax".
  ui::Type("axy");
  // A key taken at its press still types its character (the window made it already).
  EXPECT_EQ(log, (std::vector<std::string>{"form down 65", "edit down 65", "form press a", "form down 88",
                                           "form press x", "form down 89", "edit down 89", "form press y"}));
  EXPECT_EQ(f.edit->Text(), "ax");
}

TEST(FormKeys, LabelAcceleratorFocusesItsControl) {
  MenuForm f;
  TEdit* second = Create<TEdit>(f.form);
  second->SetParent(f.form);
  second->SetBounds(10, 80, 200, 24);
  TLabel* label = Create<TLabel>(f.form);
  label->SetParent(f.form);
  label->SetBounds(10, 50, 100, 17);
  // The single ampersand makes N the accelerator; the doubled one is a plain ampersand in the text
  // and marks no letter.
  label->SetCaption("&Nome && sobrenome");
  label->SetFocusControl(second);
  TLabel* loose = Create<TLabel>(f.form);  // an accelerator without a control
  loose->SetParent(f.form);
  loose->SetCaption("&Q");
  f.ShowAndFocusEdit();
  auto alt = [](WORD vk) {
    // Alt is held around the key and let go last, so no later input finds it still pressed.
    INPUT in[] = {ui::Key(VK_MENU, false), ui::Key(vk, false), ui::Key(vk, true), ui::Key(VK_MENU, true)};
    ui::Send(in, 4);
  };
  // The label with Q has no control to focus, so the focus must stay where it is.
  alt('Q');
  EXPECT_EQ(GetFocus(), f.edit->Handle());
  alt('N');
  EXPECT_TRUE(testsupport::WaitUntil([&] { return GetFocus() == second->Handle(); }));
  // Moved back before the second edit is disabled, so the window that loses its input is not the
  // one with the focus.
  f.edit->SetFocus();
  second->SetEnabled(false);
  alt('N');
  EXPECT_EQ(GetFocus(), f.edit->Handle()) << "a disabled control takes no focus";
}

}  // namespace
