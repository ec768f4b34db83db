// Multi-select list boxes: the selection set by code (before and after the window, kept
// when the window is made again) and by the mouse with Ctrl and Shift or plain clicks, as
// Selected and SelCount report it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "ListBoxes.h"
#include "SysUtils.h"
#include "testSupport.h"
#include "uiInput.h"

using namespace vcl;

namespace {

// The list is created with the form as its owner, so freeing the form is the whole cleanup. The
// constructor asks for no window handle, so a test can work on the list before any window exists
// and choose when to make it.
struct ListForm {
  TForm* form = Create<TForm>();
  TListBox* list = Create<TListBox>(form);
  explicit ListForm(bool multi, bool extended = true) {
    form->SetBounds(80, 80, 300, 240);
    list->SetParent(form);
    list->SetBounds(10, 10, 150, 160);
    for (const char* s : {"zero", "one", "two", "three", "four", "five"}) list->Items().Add(s);
    list->SetMultiSelect(multi);
    list->SetExtendedSelect(extended);
  }
  ~ListForm() { form->Free(); }
  // The selected items' indexes as "0 2 3".
  std::string Selection() {
    std::string s;
    // Walking up by index makes the answer independent of the order in which items were selected.
    for (int i = 0; i < list->Items().Count(); ++i)
      if (list->Selected(i)) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
  }
  // Clicks at the item's middle height, 20 pixels in, with withKey held down (0 for none), then
  // waits until the list has taken the input so that the next click meets a settled state.
  void ClickItem(int index, WORD withKey = 0) {
    RECT r = list->ItemRect(index);
    ui::ClickHolding(list->Handle(), 20, (r.top + r.bottom) / 2, withKey);
    testsupport::WaitInputTaken(list->Handle());
  }
};

TEST(MultiSelectListBox, SelectionByCodeWithAndWithoutWindow) {
  ListForm f(true);
  f.list->SetSelected(1, true);
  f.list->SetSelected(4, true);
  // Proves that the answers below come from the list's own record and not from a window made along
  // the way.
  EXPECT_FALSE(f.list->HandleAllocated());
  EXPECT_EQ(f.Selection(), "1 4");
  EXPECT_EQ(f.list->SelCount(), 2);
  f.list->Handle();
  EXPECT_EQ(f.Selection(), "1 4") << "the window takes the selection";
  // Asks the window itself, so a selection merely remembered by the object would not pass.
  EXPECT_EQ(int(SendMessageA(f.list->Handle(), LB_GETSELCOUNT, 0, 0)), 2);
  f.list->SetSelected(4, false);
  f.list->SetSelected(2, true);
  EXPECT_EQ(f.Selection(), "1 2");
  f.list->SetExtendedSelect(false);  // the window is made again
  EXPECT_TRUE(GetWindowLongA(f.list->Handle(), GWL_STYLE) & LBS_MULTIPLESEL);
  EXPECT_EQ(f.Selection(), "1 2");
  EXPECT_EQ(f.list->SelCount(), 2);
  f.list->Items().Add("six");
  EXPECT_EQ(f.list->SelCount(), 0) << "a change of the items clears the selection";
  // With "six" added the items run from 0 to 6, so 7 is the first index past the end.
  EXPECT_THROW(f.list->Selected(7), EListError);
  EXPECT_THROW(f.list->SetSelected(-1, true), EListError);
}

TEST(MultiSelectListBox, SingleSelectionAnswersByItemIndex) {
  ListForm f(false);
  f.list->Handle();
  EXPECT_EQ(f.list->SelCount(), 0);
  f.list->SetSelected(3, true);
  EXPECT_EQ(f.list->ItemIndex(), 3);
  EXPECT_EQ(f.Selection(), "3");
  EXPECT_EQ(f.list->SelCount(), 1);
  // Without multi-select the selection is the item index itself, so deselecting item 3 leaves -1.
  f.list->SetSelected(3, false);
  EXPECT_EQ(f.list->ItemIndex(), -1);
}

TEST(MultiSelectListBox, SelectionByTheMouse) {
  struct Click {
    int index;
    WORD key;
  };
  // Each case starts from a fresh list with nothing selected. In the simple mode 1 goes on, 3 on,
  // 1 off and 5 on, which leaves "3 5".
  struct Case {
    const char* name;
    bool extended;
    std::vector<Click> clicks;
    const char* selection;
  } cases[] = {
      {"extended, plain clicks", true, {{1, 0}, {3, 0}}, "3"},
      {"extended, Ctrl", true, {{1, 0}, {3, VK_CONTROL}, {4, VK_CONTROL}}, "1 3 4"},
      {"extended, Shift", true, {{1, 0}, {4, VK_SHIFT}}, "1 2 3 4"},
      {"simple, clicks toggle", false, {{1, 0}, {3, 0}, {1, 0}, {5, 0}}, "3 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListForm f(true, c.extended);
    ASSERT_TRUE(ui::ShowInFront(f.form));
    f.list->Handle();
    for (const Click& k : c.clicks) f.ClickItem(k.index, k.key);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return f.Selection() == c.selection; })) << f.Selection();
    // Holds for every mode here, since ItemIndex follows the last click and not the lowest
    // selected item.
    EXPECT_EQ(f.list->ItemIndex(), c.clicks.back().index) << "the last item clicked holds the focus rectangle";
  }
}

}  // namespace
