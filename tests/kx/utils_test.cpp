// Keys, class tests by name, owners and scaling.
#include <gtest/gtest.h>

#include "Controls.h"
#include "Forms.h"
#include "kxUtils.h"

using namespace kx;
using namespace vcl;

namespace {

// The class tests go by name and ancestry, so these empty controls only need the right names and
// parent classes.
class TCustomGrid : public TWinControl {
  VCL_CLASS(TCustomGrid, TWinControl)
 public:
  using TWinControl::TWinControl;
};
class TkxDBGrid : public TCustomGrid {
  VCL_CLASS(TkxDBGrid, TCustomGrid)
 public:
  using TCustomGrid::TCustomGrid;
};
class TkxDataInspector : public TWinControl {
  VCL_CLASS(TkxDataInspector, TWinControl)
 public:
  using TWinControl::TWinControl;
};

TEST(KxUtils, TextEditKeysAndKeyStates) {
  // The two lists meet at the edges of the accepted ranges: 47 is refused between 46 and 48, 111
  // passes and 112 does not, 145 fails and 146 passes.
  for (int k : {8, 32, 46, 48, 65, 90, 96, 111, 146, 186, 255}) EXPECT_TRUE(kxIsTextEditKey(static_cast<uint16_t>(k))) << k;
  for (int k : {0, 9, 13, 27, 33, 37, 38, 39, 40, 45, 47, 112, 123, 144, 145})
    EXPECT_FALSE(kxIsTextEditKey(static_cast<uint16_t>(k))) << k;
  // Only the high bit of the 16-bit state means down; the low bit is the toggle state.
  EXPECT_TRUE(kxIsKeyDown(0x8000));
  EXPECT_TRUE(kxIsKeyDown(0xFF81));
  EXPECT_FALSE(kxIsKeyDown(0x0001));
  // 77 * 120 / 96 is 96.25, which gives 96; the negative size mirrors it as -96, where rounding
  // down would give -97.
  EXPECT_EQ(kxScaleByPixelsPerInch(77, 120), 96);
  EXPECT_EQ(kxScaleByPixelsPerInch(24, 120), 30);
  EXPECT_EQ(kxScaleByPixelsPerInch(77, 96), 77);
  EXPECT_EQ(kxScaleByPixelsPerInch(-77, 120), -96);
  EXPECT_EQ(kxMaxInt(3, -4), 3);
  EXPECT_EQ(kxMinInt(3, -4), -4);
  RECT r;
  kxGetWorkArea(r);
  EXPECT_GT(r.right - r.left, 0);
}

TEST(KxUtils, ClassesByNameAndParents) {
  EXPECT_TRUE(kxInheritsFromClassName(&TkxDBGrid::StaticClass(), "tcustomgrid"));
  EXPECT_TRUE(kxInheritsFromClassName(&TkxDBGrid::StaticClass(), "TObject"));
  // The walk goes from a class up to its ancestors, so a base class does not match its descendant.
  EXPECT_FALSE(kxInheritsFromClassName(&TCustomGrid::StaticClass(), "TkxDBGrid"));
  EXPECT_FALSE(kxInheritsFromClassName(nullptr, "TObject"));

  TForm* form = Create<TForm>();
  TkxDBGrid* grid = Create<TkxDBGrid>(form);
  grid->SetParent(form);
  TkxDataInspector* inspector = Create<TkxDataInspector>(form);
  inspector->SetParent(form);
  TPanel* inGrid = Create<TPanel>(form);
  // The form owns both panels, so only the parent chain can tell the grid's panel from the
  // inspector's.
  inGrid->SetParent(grid);
  TPanel* inInspector = Create<TPanel>(form);
  inInspector->SetParent(inspector);
  TPanel* loose = Create<TPanel>(nullptr);
  EXPECT_TRUE(kxIsGridClass(inGrid));
  EXPECT_FALSE(kxIsGridClass(inInspector));
  EXPECT_TRUE(kxIsInDataInspector(inInspector));
  EXPECT_FALSE(kxIsInDataInspector(inGrid));
  // Without a parent: false, never a fault.
  EXPECT_FALSE(kxIsGridClass(loose));
  EXPECT_FALSE(kxIsInDataInspector(loose));
  EXPECT_FALSE(kxIsGridClass(nullptr));

  EXPECT_FALSE(kxIsFormDesigning(inGrid));
  form->SetDesigning(true);
  EXPECT_TRUE(kxIsFormDesigning(inGrid));
  // This panel has no owner, so freeing the form would not release it.
  loose->Free();
  form->Free();
}

TEST(KxUtils, OwnerFormOrFrame) {
  TForm* form = Create<TForm>();
  TFrame* frame = Create<TFrame>(form);
  TComponent* onFrame = Create<TComponent>(frame);
  TComponent* onForm = Create<TComponent>(form);
  TComponent* orphan = Create<TComponent>(nullptr);
  TComponent* inOrphan = Create<TComponent>(orphan);
  // The search climbs the owners and stops at the nearest form or frame, so the frame wins over
  // the form that owns it.
  EXPECT_EQ(kxOwnerFormOrFrame(onFrame), frame);
  EXPECT_EQ(kxOwnerFormOrFrame(onForm), form);
  EXPECT_EQ(kxOwnerFormOrFrame(form), form);
  EXPECT_EQ(kxOwnerFormOrFrame(inOrphan), nullptr);
  EXPECT_EQ(kxOwnerFormOrFrame(nullptr), nullptr);
  orphan->Free();
  form->Free();
}

TEST(KxUtils, PlayedKeystrokeArrivesWithAltDownAndStateComesBack) {
  TForm* form = Create<TForm>();
  form->Show();
  HWND h = form->Handle();
  BYTE before[256];
  GetKeyboardState(before);
  kxPlayKeystroke(h, 'A', VK_MENU);
  BYTE after[256];
  GetKeyboardState(after);
  // Only the down bit is compared, because the low bit of each entry is a toggle.
  EXPECT_EQ(after['A'] & 0x80, before['A'] & 0x80);
  EXPECT_EQ(after[VK_MENU] & 0x80, before[VK_MENU] & 0x80);
  MSG m;
  std::vector<UINT> seen;
  // Nothing here calls TranslateMessage, so no WM_CHAR joins the two messages although the filter
  // range would let it through.
  while (PeekMessageA(&m, h, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    seen.push_back(m.message);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('A'));
    // An lParam of 1 is a repeat count of one with every other bit clear, on the key-up as well.
    EXPECT_EQ(m.lParam, 1);
  }
  EXPECT_EQ(seen, std::vector<UINT>({WM_KEYDOWN, WM_KEYUP}));
  form->Free();
}

}  // namespace
