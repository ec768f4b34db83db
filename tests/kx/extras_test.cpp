// The dataset extras lists read by property name, on a component that publishes them and on
// components without them.
#include <gtest/gtest.h>

#include "DB.h"
#include "TypInfo.h"
#include "kxExtras.h"

using namespace kx;
using vcl::TStringList;

namespace {

// A component that publishes the four lists and the control-side properties.
class TListsHolder : public vcl::TComponent {
  // The macro with PROPS goes with a class that has a static DeclareProperties; the classes here
  // that publish nothing of their own use plain VCL_CLASS.
  VCL_CLASS_PROPS(TListsHolder, vcl::TComponent)
 public:
  using vcl::TComponent::TComponent;
  static void DeclareProperties(vcl::TClassInfo& info) {
    // The getter hands out the address of the member itself, so a list found by name is the
    // holder's own list: tests compare pointers with it and see writes through it in masks.
    vcl::PublishObjectProperty<TListsHolder>(info, "PictureMasks", "TStrings",
                                             [](const TListsHolder& c) { return &c.masks; });
    vcl::PublishObjectProperty<TListsHolder>(info, "ControlType", "TStrings",
                                             [](const TListsHolder& c) { return &c.types; });
    vcl::PublishObjectProperty<TListsHolder>(info, "LookupFields", "TStrings",
                                             [](const TListsHolder& c) { return &c.lookups; });
    vcl::PublishObjectProperty<TListsHolder>(info, "LookupLinks", "TStrings",
                                             [](const TListsHolder& c) { return &c.links; });
    vcl::PublishProperty<TListsHolder>(
        info, "PictureMaskFromDataSet", vcl::TTypeKind::tkEnumeration, "Boolean",
        [](const TListsHolder& c) { return c.fromDataSet; },
        [](TListsHolder& c, const vcl::Variant& v) { c.fromDataSet = v.AsBoolean(); });
    // A set travels as a plain integer in the Variant, so its bits are cast to int on reading and
    // back to unsigned on writing.
    vcl::PublishProperty<TListsHolder>(
        info, "OnFilterOptions", vcl::TTypeKind::tkSet, "TkxOnFilterOptions",
        [](const TListsHolder& c) { return static_cast<int>(c.filterOptions); },
        [](TListsHolder& c, const vcl::Variant& v) { c.filterOptions = static_cast<unsigned>(v.AsInteger()); });
    vcl::PublishEvent<TListsHolder>(info, "OnInvalidValue", "TkxInvalidValueEvent", &TListsHolder::onInvalid);
    vcl::PublishProperty<TListsHolder>(
        info, "BorderStyle", vcl::TTypeKind::tkEnumeration, "TBorderStyle",
        [](const TListsHolder& c) { return c.borderStyle; },
        [](TListsHolder& c, const vcl::Variant& v) { c.borderStyle = v.AsInteger(); });
  }
  // The list getters take the holder as const yet must return a pointer that callers can write
  // through, which is why the lists are mutable.
  mutable TStringList masks, types, lookups, links;
  bool fromDataSet = true;
  int borderStyle = 1;
  unsigned filterOptions = ofoShowHourGlass;
  TkxInvalidValueEvent onInvalid;
};

// A table with pictures of its own.
class TPicturedHolder : public TListsHolder, public IkxTablePictures {
  VCL_CLASS(TPicturedHolder, TListsHolder)
 public:
  using TListsHolder::TListsHolder;
  // The name is compared without case, so a request for "PHONE" gets the picture too; for other
  // names the empty string stands for no picture.
  std::string kxGetParadoxPicture(const std::string& FieldName) const override {
    return vcl::SameText(FieldName, "Phone") ? "###-####" : std::string();
  }
};

TEST(KxExtras, ControlTypeEntries) {
  TListsHolder h(nullptr);
  // The third line differs from the second only in the case of its name. If names matched without
  // case it would be the last match, and the word would be Bitmap instead of CheckBox.
  h.types.SetText("Active;CheckBox;S;N\nActive;CheckBox;Y;N\nactive;Bitmap;x\nNotes;RichEdit\nCity;Combo;cbCity\n");
  std::string word, params;
  kxGetFieldControlType(&h, "Active", word, params);
  EXPECT_EQ(word, "CheckBox");
  EXPECT_EQ(params, "Y;N");  // the later line wins; names match with case
  kxGetFieldControlType(&h, "Notes", word, params);
  EXPECT_EQ(word, "RichEdit");
  EXPECT_EQ(params, "");
  kxGetFieldControlType(&h, "Missing", word, params);
  EXPECT_EQ(word, "");
  // Parameters are cut at 255 characters: the 300 given here lose their last 45.
  h.types.SetText("Long;CustomEdit;" + std::string(300, 'x') + "\n");
  kxGetFieldControlType(&h, "Long", word, params);
  EXPECT_EQ(params.size(), 255u);

  // The words themselves are compared without case, unlike the field names in the list.
  for (const char* w : {"CustomEdit", "lookupcombo", "COMBO"}) EXPECT_TRUE(kxIsCustomControlType(w)) << w;
  for (const char* w : {"CheckBox", "Bitmap", "RichEdit", ""}) EXPECT_FALSE(kxIsCustomControlType(w)) << w;

  vcl::TComponent plain(nullptr);
  kxGetFieldControlType(&plain, "Active", word, params);
  EXPECT_EQ(word, "");
  // With no component the call only has to return; its results are not looked at.
  kxGetFieldControlType(nullptr, "Active", word, params);
  EXPECT_EQ(kxGetControlType(nullptr), nullptr);
}

TEST(KxExtras, PictureMaskEntriesReadAndWritten) {
  TListsHolder h(nullptr);
  // An entry is name, mask and two T/F flags, parted by tabs. The first flag comes back in fill
  // and the second in grid, the reverse of the argument order: F then T gives fill false and grid
  // true.
  h.masks.SetText("CustNo\t####\tF\tT\nPhone\t###-####\tT\tF\n");
  bool grid = false, fill = false;
  // The starting text shows that the mask is overwritten. Below, a field without an entry gets an
  // empty mask and both flags true, not the values left by the call before.
  std::string mask = "x";
  kxGetFieldPictureMask(&h, "custno", false, grid, fill, mask);
  EXPECT_EQ(mask, "####");
  EXPECT_FALSE(fill);
  EXPECT_TRUE(grid);
  kxGetFieldPictureMask(&h, "Other", false, grid, fill, mask);
  EXPECT_EQ(mask, "");
  EXPECT_TRUE(grid && fill);

  vcl::TComponent plain(nullptr);
  // Both flags are cleared first, so finding them true proves that the call writes its defaults
  // even for a component without the list.
  grid = fill = false;
  kxGetFieldPictureMask(&plain, "CustNo", true, grid, fill, mask);
  EXPECT_EQ(mask, "");
  EXPECT_TRUE(grid && fill);

  // An empty mask deletes the entry; a mask for a field without one appends a line.
  kxSetFieldPictureMask(&h, "CUSTNO", "", true, true, true, true, true);
  // The fourth of the five booleans is the only false one, and the appended line ends in F: that
  // argument fills the grid flag.
  kxSetFieldPictureMask(&h, "Zip", "#####-###", true, true, true, false, true);
  EXPECT_EQ(h.masks.ToVector(), std::vector<std::string>({"Phone\t###-####\tT\tF", "Zip\t#####-###\tT\tF"}));
  // Without Keep flags the entry keeps its own values.
  kxSetFieldPictureMask(&h, "zip", "99", false, false, false, true, false);
  // The mask 99 and the flags are not taken, but the name is still rewritten in the caller's
  // spelling, zip in place of Zip.
  EXPECT_EQ(h.masks.Get(1), "zip\t#####-###\tT\tF");
  // Here the flags turn from T, F to F, T while the mask stays as it was, so mask and flags are
  // kept or replaced independently.
  kxSetFieldPictureMask(&h, "Zip", "99", true, true, false, true, false);
  EXPECT_EQ(h.masks.Get(1), "Zip\t#####-###\tF\tT");
  kxSetFieldPictureMask(&plain, "Zip", "9", true, true, true, true, true);  // nothing to write

  int index = -1;
  EXPECT_TRUE(kxFindListEntry(&h.masks, "ZIP", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(kxFindListEntry(&h.masks, "Zi", index));
  EXPECT_FALSE(kxFindListEntry(nullptr, "Zip", index));
}

TEST(KxExtras, TablePictureWinsAndBringsTheEntryInLine) {
  TPicturedHolder t(nullptr);
  // The list starts with another mask than the table's picture, so the result tells which source
  // was used.
  t.masks.SetText("Phone\t#\tF\tT\n");
  bool grid, fill;
  std::string mask;
  kxGetFieldPictureMask(&t, "PHONE", true, grid, fill, mask);
  EXPECT_EQ(mask, "###-####");
  // Reading has a side effect: the entry takes over the table's picture and the caller's spelling
  // of the name, while its flags F and T are left alone.
  EXPECT_EQ(t.masks.Get(0), "PHONE\t###-####\tF\tT");
  kxGetFieldPictureMask(&t, "Phone", false, grid, fill, mask);
  EXPECT_EQ(mask, "###-####");  // the list holds it now
}

TEST(KxExtras, PropertiesByNameWithNeutralDefaults) {
  TListsHolder h(nullptr);
  vcl::TComponent plain(nullptr);
  EXPECT_EQ(kxGetPictureMasks(&h), &h.masks);
  EXPECT_EQ(kxGetLookupFields(&h), &h.lookups);
  EXPECT_EQ(kxGetLookupLinks(&h), &h.links);
  EXPECT_EQ(kxGetPictureMasks(&plain), nullptr);
  EXPECT_EQ(kxGetLookupLinks(nullptr), nullptr);
  // This property defaults to true where it is missing; the holder is then set to false so that
  // its answer cannot be mistaken for the default.
  EXPECT_TRUE(kxGetPictureMaskFromDataSet(&plain));
  h.fromDataSet = false;
  EXPECT_FALSE(kxGetPictureMaskFromDataSet(&h));
  EXPECT_FALSE(kxGetWantReturns(&h));
  EXPECT_EQ(kxGetDataField(&h), "");      // not a windowed control
  EXPECT_FALSE(kxSetDataField(&h, "X"));
  EXPECT_EQ(kxGetDataSource(&plain), nullptr);
  // The result tells whether the component has the property at all; the boolean itself becomes the
  // ordinal 0 or 1.
  EXPECT_TRUE(kxSetBorderStyle(&h, false));
  EXPECT_EQ(h.borderStyle, 0);
  EXPECT_TRUE(kxSetBorderStyle(&h, true));
  EXPECT_EQ(h.borderStyle, 1);
  EXPECT_FALSE(kxSetBorderStyle(&plain, true));
  EXPECT_EQ(kxGetFilterOptions(nullptr), 0u);
  kxSetFilterEnabled(nullptr, true);  // nothing to set
  EXPECT_EQ(kxBoolToTF(true), "T");
  EXPECT_EQ(kxBoolToTF(false), "F");
  EXPECT_FALSE(kxIsCompatibleDataSet(nullptr));
  EXPECT_FALSE(kxFieldExists(&plain, "X"));
  EXPECT_FALSE(kxFieldExists(nullptr, "X"));
}

}  // namespace
