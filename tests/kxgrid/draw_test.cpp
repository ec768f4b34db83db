// What the grid paints, read back from the screen and saved as PNG artifacts: two-line
// titles, title buttons up and pressed, the indicator glyphs in both colours and in edit
// state, both check-box styles, the focus rectangle of a grid that is its form's active
// control, bitmap cells in their stretch modes (and blobs that are no
// bitmap), the edges of data cells in grids with and without Ctl3D, title texts over an
// OnDrawTitleCell background, and the footer with 3D cells and an empty footer value.
// Its grids sit on a TForm shown in front, so it takes the desktop for itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gridFixture.h"
#include "StdCtrls.h"
#include "kxIntl.h"
#include "testSupport.h"

using namespace vcl;
using gridfix::GridForm;
using gridfix::PixelOf;
using gridfix::Rgb;

namespace {

bool IsDark(uint32_t p) { return ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }

int DarkPixels(zel::TINVBitmap* b, const RECT& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (IsDark(PixelOf(b, x, y))) ++n;
  return n;
}

TEST(GridDrawing, TitlesOnTwoLinesAndTitleButtonsUpAndPressed) {
  auto ds = gridfix::People(10);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  gridfix::SetColumns(g, {"NAME\t14\tFull~Name", "CITY\t10\tTown"});
  g->SetTitleLines(2);
  g->SetTitleButtons(true);
  g->SetOptions(g->Options() | kxgrid::dgColFixed);
  std::vector<std::string> clicks;
  g->OnTitleButtonClick = [&](TObject*, const std::string& name) { clicks.push_back(name); };
  ASSERT_TRUE(gf.Show());
  gf.Repaint();
  auto up = gf.Snapshot();
  gridfix::SaveArtifact(up.get(), "grid_titles_up");
  RECT t = g->CellRect(1, 0);
  int mid = (t.top + t.bottom) / 2;
  // Both title lines carry text.
  EXPECT_GT(DarkPixels(up.get(), RECT{t.left + 2, t.top + 1, t.right - 2, mid}), 10);
  EXPECT_GT(DarkPixels(up.get(), RECT{t.left + 2, mid, t.right - 2, t.bottom - 1}), 10);
  // Raised edges: highlight on the left and top, grey inside the right.
  EXPECT_EQ(PixelOf(up.get(), t.left, t.top + 3), Rgb(clBtnHighlight));
  EXPECT_EQ(PixelOf(up.get(), t.left + 5, t.top), Rgb(clBtnHighlight));
  EXPECT_EQ(PixelOf(up.get(), t.right - 1, mid), Rgb(clGray));

  // A press on the title sinks it; the release on it is a title click.
  SendMessageA(g->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(t.left + 10, t.top + 4));
  gf.Repaint();
  auto down = gf.Snapshot();
  gridfix::SaveArtifact(down.get(), "grid_titles_pressed");
  EXPECT_EQ(PixelOf(down.get(), t.left, mid), 0u);
  EXPECT_EQ(PixelOf(down.get(), t.left + 5, t.top), 0u);
  EXPECT_EQ(PixelOf(down.get(), t.left + 1, mid), Rgb(clGray));
  SendMessageA(g->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(t.left + 10, t.top + 4));
  EXPECT_EQ(clicks, (std::vector<std::string>{"NAME"}));
}

TEST(GridDrawing, TitleImagesBesideOrInsteadOfTheText) {
  auto ds = gridfix::People(4);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  TImageList images;
  images.SetSize(8, 8);
  TBitmap blue(8, 8);
  blue.Canvas().Brush().SetColor(clBlue);
  blue.Canvas().FillRect(RECT{0, 0, 8, 8});
  images.Add(blue);
  g->SetTitleImageList(&images);
  uint8_t alignment = 0;
  g->OnCalcTitleImage = [&](TObject*, TField* f, kxgrid::TkxTitleImageAttributes& a) {
    if (f && f->FieldName() == "NAME") {
      a.ImageIndex = 0;
      a.Alignment = alignment;
    }
  };
  ASSERT_TRUE(gf.Show());
  RECT t = g->CellRect(1 + ds->FieldByName("NAME")->Index(), 0);
  int y = (t.top + t.bottom) / 2;
  for (uint8_t a : {uint8_t(0), uint8_t(2)}) {
    alignment = a;
    gf.Repaint();
    auto shot = gf.Snapshot();
    gridfix::SaveArtifact(shot.get(), "grid_title_image_" + std::to_string(a));
    if (a == 0) {
      // At the left after the margin of 3; the text moves right of it.
      EXPECT_EQ(PixelOf(shot.get(), t.left + 3, y), 0x0000FFu);
      EXPECT_EQ(PixelOf(shot.get(), t.left + 10, y), 0x0000FFu);
      EXPECT_NE(PixelOf(shot.get(), t.left + 2, y), 0x0000FFu);
      EXPECT_GT(DarkPixels(shot.get(), RECT{t.left + 12, t.top + 1, t.right - 1, t.bottom - 1}), 5);
    } else {
      // Centred, and no text.
      int x = (t.left + t.right - 8) / 2;
      EXPECT_EQ(PixelOf(shot.get(), x, y), 0x0000FFu);
      EXPECT_EQ(PixelOf(shot.get(), x + 7, y), 0x0000FFu);
      EXPECT_EQ(DarkPixels(shot.get(), RECT{t.left + 1, t.top + 1, x - 1, t.bottom - 1}), 0);
    }
  }
  g->SetTitleImageList(nullptr);
}

TEST(GridDrawing, IndicatorGlyphsInBothColoursAndInEditState) {
  auto ds = gridfix::People(10);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  ds->MoveBy(2);
  struct Case {
    const char* name;
    kxgrid::TIndicatorColorType colour;
    bool edit;
    int glyph;
  };
  for (const Case& c : {Case{"black", kxgrid::icBlack, false, 0}, Case{"yellow", kxgrid::icYellow, false, 0},
                        Case{"edit", kxgrid::icBlack, true, 1}}) {
    g->SetIndicatorColor(c.colour);
    if (c.edit) ds->Edit();
    gf.Repaint();
    auto shot = gf.Snapshot();
    gridfix::SaveArtifact(shot.get(), std::string("grid_indicator_") + c.name);
    TBitmap* glyph = kxgrid::kxIndicatorGlyph(c.glyph);
    ASSERT_NE(glyph, nullptr) << c.name;
    RECT cell = g->CellRect(0, g->Row());
    int x0 = (cell.right - glyph->Width()) / 2 + 1, y0 = (cell.top + cell.bottom - glyph->Height()) / 2;
    int black = 0;
    for (int y = 0; y < glyph->Height(); ++y)
      for (int x = 0; x < glyph->Width(); ++x) {
        if (x0 + x >= cell.right) continue;
        uint32_t want = glyph->Pixel(x, y) == 0 ? (c.colour == kxgrid::icYellow ? 0xFFFF00u : 0u) : Rgb(clBtnFace);
        if (glyph->Pixel(x, y) == 0) ++black;
        EXPECT_EQ(PixelOf(shot.get(), x0 + x, y0 + y), want) << c.name << " at " << x << "," << y;
      }
    EXPECT_GT(black, 8) << c.name;
    if (c.edit) ds->Cancel();
  }
}

TEST(GridDrawing, CheckBoxesInBothStyles) {
  auto ds = gridfix::People(6);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  TStringList types;
  types.Add("CITY;CheckBox;nATAL;Recife");  // the on-text matches without regard to case
  g->SetControlType(types);
  ASSERT_TRUE(gf.Show());
  kx::TkxCheckBoxInGridStyle saved = kx::kxIntl()->CheckBoxInGridStyle();
  int cityCol = 1 + ds->FieldByName("CITY")->Index();
  for (auto style : {kx::cbStyleCheckmark, kx::cbStyleXmark}) {
    kx::kxIntl()->SetCheckBoxInGridStyle(style);
    gf.Repaint();
    auto shot = gf.Snapshot();
    gridfix::SaveArtifact(shot.get(), style == kx::cbStyleCheckmark ? "grid_checkmark" : "grid_xmark");
    // Record 1 is in Natal (ticked), record 2 in Belem (not ticked).
    for (int row = 1; row <= 2; ++row) {
      RECT cell = g->CellRect(cityCol, row);
      int L = (cell.left + cell.right - 10) / 2, T = (cell.top + cell.bottom - 10) / 2;
      bool on = row == 1;
      if (style == kx::cbStyleCheckmark) {
        // The strokes at x = L+2 ... L+8 with their spans.
        const int spans[7][2] = {{4, 7}, {5, 8}, {6, 9}, {5, 8}, {4, 7}, {3, 6}, {2, 5}};
        for (int k = 0; k < 7; ++k) {
          EXPECT_EQ(PixelOf(shot.get(), L + 2 + k, T + spans[k][0]) == 0, on) << row << " stroke " << k;
          EXPECT_EQ(PixelOf(shot.get(), L + 2 + k, T + spans[k][1] - 1) == 0, on) << row << " stroke " << k;
          EXPECT_NE(PixelOf(shot.get(), L + 2 + k, T + spans[k][0] - 1), 0u) << row << " stroke " << k;
        }
      } else {
        // Two diagonals two pixels thick, one the other's mirror image inside the face:
        // (L+2, T+2) down to (L+7, T+7) and (L+2, T+7) up to (L+7, T+2), each with its
        // neighbour to the right. The face's first and last rows stay clear.
        for (int i = 0; i < 6; ++i) {
          EXPECT_EQ(PixelOf(shot.get(), L + 2 + i, T + 2 + i) == 0, on) << row << " falling " << i;
          EXPECT_EQ(PixelOf(shot.get(), L + 3 + i, T + 2 + i) == 0, on) << row << " falling " << i;
          EXPECT_EQ(PixelOf(shot.get(), L + 2 + i, T + 7 - i) == 0, on) << row << " rising " << i;
          EXPECT_EQ(PixelOf(shot.get(), L + 3 + i, T + 7 - i) == 0, on) << row << " rising " << i;
        }
        for (int x = L + 1; x <= L + 8; ++x) {
          EXPECT_EQ(PixelOf(shot.get(), x, T + 1), Rgb(clWindow)) << row << " x " << x - L;
          EXPECT_EQ(PixelOf(shot.get(), x, T + 8), Rgb(clWindow)) << row << " x " << x - L;
          for (int y = T + 1; y <= T + 8; ++y)
            EXPECT_EQ(PixelOf(shot.get(), x, y), PixelOf(shot.get(), x, 2 * T + 9 - y)) << row << " at " << x - L
                                                                                         << "," << y - T;
        }
      }
      // The face is the window colour; the sunken edge black on the top and left.
      EXPECT_EQ(PixelOf(shot.get(), L + 1, T + 8), Rgb(clWindow)) << row;
      EXPECT_EQ(PixelOf(shot.get(), L, T + 5), 0u) << row;
      EXPECT_EQ(PixelOf(shot.get(), L + 5, T), 0u) << row;
    }
  }
  kx::kxIntl()->SetCheckBoxInGridStyle(saved);
}

// A grid that always shows its selection draws the focus rectangle on its current cell while
// it is its form's active control: when it has the focus, and still when another form is
// active; not while another control of its own form has the focus. The edges of the current
// cell follow the rectangle: with it, the cell's left and top edges are not raised.
TEST(GridDrawing, FocusRectangleWhileTheGridIsItsFormsActiveControl) {
  auto ds = gridfix::People(6);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  g->SetOptions(g->Options() | kxgrid::dgAlwaysShowSelection);
  g->SetColor(clBtnFace);  // a white grid draws no edges on highlighted cells
  g->SetCtl3D(true);
  gridfix::SetControlTypes(g, {"CITY;CheckBox;Natal;Recife"});
  auto* edit = Create<TEdit>(gf.form);
  edit->SetParent(gf.form);
  edit->SetBounds(8, 274, 100, 20);
  TForm* other = Create<TForm>();
  other->SetBounds(700, 30, 200, 120);
  ASSERT_TRUE(gf.Show());
  auto focus = [](TWinControl* c) {
    return testsupport::WaitUntil([c] {
      if (GetFocus() != c->Handle()) c->SetFocus();
      ui::Pump(10);
      return GetFocus() == c->Handle();
    });
  };
  struct Case {
    const char* what;
    std::function<bool()> setup;
    bool drawn;
  };
  const Case cases[] = {
      {"the grid has the focus", [&] { return ui::ShowInFront(gf.form) && gf.Focus(); }, true},
      {"an edit of its form has the focus", [&] { return ui::ShowInFront(gf.form) && focus(edit); }, false},
      {"another form is active",
       [&] { return ui::ShowInFront(gf.form) && gf.Focus() && ui::ShowInFront(other); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.setup());
    ds->First();
    // The text cell: the rectangle's dots (the highlight inverted) on its top row, else
    // its raised edge.
    g->SelectColumnByFieldName("NAME");
    gf.Repaint();
    auto shot = gf.Snapshot();
    gridfix::SaveArtifact(shot.get(), std::string("grid_focusrect_") + (c.drawn ? "drawn_" : "none_") +
                                          std::to_string(&c - cases));
    RECT cell = g->CellRect(g->Col(), g->Row());
    int dots = 0, raised = 0;
    for (int x = cell.left + 1; x < cell.right - 1; ++x) {
      if (PixelOf(shot.get(), x, cell.top) == (Rgb(clHighlight) ^ 0xFFFFFFu)) ++dots;
      if (PixelOf(shot.get(), x, cell.top) == Rgb(clBtnHighlight)) ++raised;
    }
    EXPECT_EQ(PixelOf(shot.get(), cell.left + 5, cell.top + 1), Rgb(clHighlight));
    if (c.drawn) {
      EXPECT_GT(dots, (cell.right - cell.left) / 4);
      EXPECT_EQ(raised, 0);
    } else {
      EXPECT_EQ(dots, 0);
      EXPECT_EQ(raised, cell.right - cell.left - 2);
    }
    // The check-box cell: raised left and top edges only without the rectangle.
    g->SelectColumnByFieldName("CITY");
    gf.Repaint();
    shot = gf.Snapshot();
    cell = g->CellRect(g->Col(), g->Row());
    const uint32_t edge = c.drawn ? Rgb(clHighlight) : Rgb(clBtnHighlight);
    EXPECT_EQ(PixelOf(shot.get(), cell.left + 3, cell.top), edge);
    EXPECT_EQ(PixelOf(shot.get(), cell.left, cell.top + 3), edge);
  }
  other->Free();
}

// A width x height 24-bit picture of one colour (0xRRGGBB), as a bitmap file.
std::string Picture(int width, int height, uint32_t rgb) {
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
  std::string pixels(stride * static_cast<size_t>(height), '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      char* p = &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
      p[0] = static_cast<char>(rgb & 0xFF);
      p[1] = static_cast<char>((rgb >> 8) & 0xFF);
      p[2] = static_cast<char>((rgb >> 16) & 0xFF);
    }
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = width;
  ih.biHeight = height;
  ih.biPlanes = 1;
  ih.biBitCount = 24;
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = static_cast<DWORD>(fh.bfOffBits + pixels.size());
  return std::string(reinterpret_cast<const char*>(&fh), sizeof fh) +
         std::string(reinterpret_cast<const char*>(&ih), sizeof ih) + pixels;
}

TEST(GridDrawing, BitmapCellsByStretchModeAndBlobsThatAreNoBitmap) {
  auto ds = std::make_unique<base::TJnMemoryData>(nullptr);
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("PIC", ftBlob);
  ds->Open();
  std::string red = Picture(4, 4, 0xFF0000);
  // A graphic header of eight bytes (1, 0x0100, the length) in front of the picture.
  std::string headed = std::string("\x01\x00\x00\x01", 4);
  uint32_t len = static_cast<uint32_t>(red.size());
  headed.append(reinterpret_cast<const char*>(&len), 4);
  headed += red;
  std::string junk = red;
  for (size_t i = 14; i < junk.size(); i += 7) junk[i] = static_cast<char>(0xA5 ^ i);
  junk[14] = 3;  // header size below 40
  ds->AppendRecord({Variant(1), Variant(red)});
  ds->AppendRecord({Variant(2), Variant(headed)});
  ds->AppendRecord({Variant(3), Variant(std::string("not a picture at all"))});
  ds->AppendRecord({Variant(4), Variant(junk)});
  ds->First();
  GridForm gf(ds.get());
  auto* g = gf.grid;
  g->SetDefaultDrawing(true);
  ASSERT_TRUE(gf.Show());
  g->SetColWidths(2, 40);
  struct Case {
    const char* params;
    std::function<void(zel::TINVBitmap*, const RECT&, const char*)> check;
  };
  uint32_t bg = Rgb(clWindow);
  std::vector<Case> cases = {
      {"Stretch To Fit;Source Copy",
       [&](zel::TINVBitmap* s, const RECT& c, const char* w) {
         EXPECT_EQ(PixelOf(s, c.left + 2, c.top + 2), 0xFF0000u) << w;
         EXPECT_EQ(PixelOf(s, c.right - 3, c.bottom - 3), 0xFF0000u) << w;
       }},
      {"Original Size;Source Copy",
       [&](zel::TINVBitmap* s, const RECT& c, const char* w) {
         EXPECT_EQ(PixelOf(s, c.left + 1, c.top + 1), 0xFF0000u) << w;
         EXPECT_EQ(PixelOf(s, c.left + 4, c.top + 4), 0xFF0000u) << w;
         EXPECT_EQ(PixelOf(s, c.left + 8, c.top + 2), bg) << w;
       }},
      {"Fit Height;Not Source Copy",
       [&](zel::TINVBitmap* s, const RECT& c, const char* w) {
         int h = c.bottom - c.top;
         EXPECT_EQ(PixelOf(s, c.left + 1, c.top + 1), 0x00FFFFu) << w;
         EXPECT_EQ(PixelOf(s, c.left + h - 2, c.bottom - 2), 0x00FFFFu) << w;
         EXPECT_EQ(PixelOf(s, c.left + h + 3, c.top + 2), bg) << w;
       }},
      {"Tiled;Source Copy",
       [&](zel::TINVBitmap* s, const RECT& c, const char* w) {
         EXPECT_EQ(PixelOf(s, c.left + 2, c.top + 2), bg) << w;
       }},
  };
  for (const auto& c : cases) {
    TStringList types;
    types.Add(std::string("PIC;Bitmap;") + c.params);
    g->SetControlType(types);
    gf.Repaint();
    auto shot = gf.Snapshot();
    std::string name = std::string("grid_bitmap_") + c.params;
    for (char& ch : name)
      if (ch == ' ' || ch == ';') ch = '_';
    gridfix::SaveArtifact(shot.get(), name);
    for (int row = 1; row <= 2; ++row) c.check(shot.get(), g->CellRect(2, row), c.params);
    // Blobs that are no picture paint only the background.
    for (int row = 3; row <= 4; ++row) {
      RECT cell = g->CellRect(2, row);
      EXPECT_EQ(PixelOf(shot.get(), cell.left + 2, cell.top + 2), bg) << c.params << " row " << row;
    }
  }
  // Damaged pictures never fault: no error of their painting reaches the application.
  struct Errors {
    std::vector<std::string> seen;
    Errors() { Application()->OnException = [this](TObject*, const Exception& e) { seen.push_back(e.Message()); }; }
    ~Errors() { Application()->OnException = nullptr; }
  } errors;
  uint32_t seed = testsupport::TestSeed();
  TStringList types;
  types.Add("PIC;Bitmap;Stretch To Fit;Source Copy");
  g->SetControlType(types);
  ds->First();
  ds->Next();
  ds->Next();
  for (int round = 0; round < 60; ++round) {
    std::string bad = red;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      bad[(seed >> 8) % bad.size()] = static_cast<char>(seed >> 16);
    }
    ds->Edit();
    ds->FieldByName("PIC")->SetAsString(bad);
    ds->Post();
    gf.Repaint();
  }
  EXPECT_TRUE(errors.seen.empty()) << errors.seen.front();
}

// A lookup field's picture comes from its lookup dataset, found by the record's key; a key
// with no picture paints only the background.
TEST(GridDrawing, LookupBitmapCellsTakeTheLookupDatasetsPicture) {
  std::unique_ptr<TComponent> owner(Create<TComponent>());
  auto* pics = Create<base::TJnMemoryData>(owner.get());
  pics->FieldDefs().Add("COD", ftInteger);
  pics->FieldDefs().Add("IMG", ftBlob);
  pics->Open();
  pics->AppendRecord({Variant(1), Variant(Picture(4, 4, 0xFF0000))});
  pics->AppendRecord({Variant(2), Variant(Picture(4, 4, 0x00FF00))});
  auto* ds = Create<base::TJnMemoryData>(owner.get());
  auto* id = Create<TIntegerField>(owner.get());
  id->SetFieldName("ID");
  id->SetDataSet(ds);
  // The lookup field itself is text (the dataset keeps no blobs among its calculated
  // values); the cell paints the lookup dataset's blob field.
  auto* pic = Create<TStringField>(owner.get());
  pic->SetFieldName("PIC");
  pic->SetSize(250);
  pic->SetFieldKind(fkLookup);
  pic->SetLookupDataSet(pics);
  pic->SetKeyFields("ID");
  pic->SetLookupKeyFields("COD");
  pic->SetLookupResultField("IMG");
  pic->SetDataSet(ds);
  ds->FieldDefs().Add("ID", ftInteger);
  ds->Open();
  for (int key : {2, 1, 7}) ds->AppendRecord({Variant(key)});
  ds->First();
  GridForm gf(ds);
  auto* g = gf.grid;
  g->SetDefaultDrawing(true);
  TStringList types;
  types.Add("PIC;Bitmap;Stretch To Fit;Source Copy");
  g->SetControlType(types);
  ASSERT_TRUE(gf.Show());
  const int col = 1 + pic->Index();
  g->SetColWidths(col, 40);
  gf.Repaint();
  auto shot = gf.Snapshot();
  gridfix::SaveArtifact(shot.get(), "grid_bitmap_lookup");
  const uint32_t expected[] = {0x00FF00u, 0xFF0000u, Rgb(clWindow)};
  for (int row = 1; row <= 3; ++row) {
    RECT cell = g->CellRect(col, row);
    EXPECT_EQ(PixelOf(shot.get(), cell.left + 3, cell.top + 3), expected[row - 1]) << "row " << row;
  }
}

// A read-only column's cells are grey; a grid with Ctl3D raises them with a highlight line
// on their left, a flat grid leaves them plain.
TEST(GridDrawing, DataCellEdgesOnlyInAThreeDimensionalGrid) {
  auto ds = gridfix::People(10);
  ds->FieldByName("CITY")->SetReadOnly(true);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  ASSERT_TRUE(gf.Show());
  struct Case {
    bool ctl3D;
    TColor edge;
  };
  for (const Case& k : {Case{false, clBtnFace}, Case{true, clBtnHighlight}}) {
    g->SetCtl3D(k.ctl3D);
    ASSERT_TRUE(testsupport::WaitSettled(g->Handle()));
    gf.Repaint();
    auto shot = gf.Snapshot();
    gridfix::SaveArtifact(shot.get(), k.ctl3D ? "grid_edges_3d" : "grid_edges_flat");
    // The second record's CITY cell: neither the current cell nor the current row.
    RECT cell = g->CellRect(1 + ds->FieldByName("CITY")->Index(), 2);
    EXPECT_EQ(PixelOf(shot.get(), cell.left + 6, cell.bottom - 2), Rgb(clBtnFace)) << "Ctl3D " << k.ctl3D;
    EXPECT_EQ(PixelOf(shot.get(), cell.left, cell.top + 3), Rgb(k.edge)) << "Ctl3D " << k.ctl3D;
  }
}

// The title text is written over what an OnDrawTitleCell handler painted, merged with the
// brush the handler left on the canvas (each pixel ANDed with it).
TEST(GridDrawing, TitleTextOverTheHandlersBackgroundMergesItWithTheBrush) {
  auto ds = gridfix::People(10);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  TField* city = ds->FieldByName("CITY");
  struct Case {
    const char* what;
    TColor painted, brush;
    uint32_t background;
  };
  const std::vector<Case> cases = {
      {"white under red", clWhite, clRed, 0xFF0000u},
      {"yellow under aqua", clYellow, TColor(0xFFFF00), 0x00FF00u},
      {"red under red", clRed, clRed, 0xFF0000u},
  };
  ASSERT_TRUE(gf.Show());
  for (const auto& k : cases) {
    g->OnDrawTitleCell = [&](TObject*, TCanvas* canvas, TField* field, const RECT& r, bool& defaultDrawing) {
      if (field != city) return;
      canvas->Brush().SetColor(k.painted);
      canvas->FillRect(r);
      canvas->Brush().SetColor(k.brush);
      EXPECT_TRUE(defaultDrawing);
    };
    gf.Repaint();
    auto shot = gf.Snapshot();
    gridfix::SaveArtifact(shot.get(), "grid_title_merged");
    RECT t = g->CellRect(1 + city->Index(), 0);
    const int mid = (t.top + t.bottom) / 2;
    EXPECT_EQ(PixelOf(shot.get(), t.right - 6, mid), k.background) << k.what;
    // The title text is still written.
    EXPECT_GT(DarkPixels(shot.get(), RECT{t.left + 2, t.top + 1, t.right - 2, t.bottom - 1}), 5) << k.what;
  }
  g->OnDrawTitleCell = nullptr;
}

TEST(GridDrawing, FooterWithThreeDimensionalCellsAndAnEmptyValue) {
  auto ds = gridfix::People(10);
  GridForm gf(ds.get());
  auto* g = gf.grid;
  g->SetOptions(g->Options() | kxgrid::dgShowFooter | kxgrid::dgFooter3DCells);
  g->SetFooterCellColor(clWhite);
  ASSERT_TRUE(gf.Show());
  g->kxColumnByName("NAME")->FooterValue = "Total";
  g->kxColumnByName("CITY")->FooterValue = "";
  gf.Repaint();
  auto shot = gf.Snapshot();
  gridfix::SaveArtifact(shot.get(), "grid_footer");
  RECT f;
  g->GetFooterRect(f);
  RECT client;
  GetClientRect(g->Handle(), &client);
  EXPECT_EQ(f.top, client.bottom - (g->DefaultRowHeight() + 4 + 2));
  RECT name = g->CellRect(1 + ds->FieldByName("NAME")->Index(), 0);
  RECT city = g->CellRect(1 + ds->FieldByName("CITY")->Index(), 0);
  int y = (f.top + f.bottom) / 2;
  // The NAME cell: white inside, a sunken edge (shadow, then black inside it), dark text.
  EXPECT_EQ(PixelOf(shot.get(), name.right - 4, y), 0xFFFFFFu);
  EXPECT_EQ(PixelOf(shot.get(), name.left, y), Rgb(clBtnShadow));
  EXPECT_EQ(PixelOf(shot.get(), name.left + 1, y), 0u);
  EXPECT_GT(DarkPixels(shot.get(), RECT{name.left + 4, f.top + 4, name.right - 4, f.bottom - 3}), 5);
  // The CITY cell has no value: nothing is drawn, the footer colour stays.
  EXPECT_EQ(PixelOf(shot.get(), city.left + 6, y), Rgb(clBtnFace));
  EXPECT_EQ(PixelOf(shot.get(), city.right - 4, y), Rgb(clBtnFace));
}

}  // namespace
