// Forms as the designer writes them, read after the units' start-up alone: each form sets
// every property and event that its components publish (texts in forms/*.zelres, linked as
// resources), and each value is then in its component.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
// After the COM headers: the image list's stream calls are declared only with IStream.
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "Buttons.h"
#include "DB.h"
#include "DBTables.h"
#include "DBUnits.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "ImgList.h"
#include "Kxdbgrid.h"
#include "Kxmemo.h"
#include "Menus.h"
#include "TypInfo.h"
#include "heardEvents.h"
#include "kxExtras.h"
#include "kxQBE.h"
#include "kxQuery.h"
#include "kxTable.h"
#include "kxUnits.h"
#include "kxdbedit.h"
#include "kxdbdatetimepicker.h"
#include "kxgridUnits.h"
#include "kxmonthcalendar.h"
#include "testSupport.h"
#include "vclUnits.h"

using namespace vcl;

namespace {

// The form the streams are read into: each handler a stream names is bound to one that
// notes the handler's name when it runs.
class TFormClassesHost : public TForm, public testsupport::HeardEvents {
  VCL_CLASS(TFormClassesHost, TForm)
 public:
  using TForm::TForm;

  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    if (type == "TNotifyEvent") return Put<TNotifyEvent>(event, method);
    if (type == "TDataChangeEvent") return Put<TDataChangeEvent>(event, method);
    if (type == "TDataSetNotifyEvent") return Put<TDataSetNotifyEvent>(event, method);
    if (type == "TkxOnInitMemoDlgEvent") return Put<kxgrid::TkxOnInitMemoDlgEvent>(event, method);
    if (type == "TkxMemoUserButtonEvent") return Put<kxgrid::TkxMemoUserButtonEvent>(event, method);
    if (type == "TCalcBoldDayEvent") return Put<kx::TCalcBoldDayEvent>(event, method);
    if (type == "TmcMouseUPDownEvent") return Put<kx::TmcMouseUPDownEvent>(event, method);
    if (type == "TmcMouseMoveEvent") return Put<kx::TmcMouseMoveEvent>(event, method);
    if (type == "TkxInvalidValueEvent") return Put<kx::TkxInvalidValueEvent>(event, method);
    if (type == "TkxQueryFilterEvent") return Put<kx::TkxQueryFilterEvent>(event, method);
    if (type == "TkxTableFilterEvent") return Put<kx::TkxTableFilterEvent>(event, method);
    if (type == "TkxQBEFilterEvent") return Put<kx::TkxQBEFilterEvent>(event, method);
    if (type == "TkxStoredProcFilterEvent") return Put<kx::TkxStoredProcFilterEvent>(event, method);
    if (type == "TkxQBEErrorEvent") return Put<kx::TkxQBEErrorEvent>(event, method);
    if (type == "TFieldNotifyEvent") return Put<TFieldNotifyEvent>(event, method);
    if (type == "TFieldGetTextEvent") return Put<TFieldGetTextEvent>(event, method);
    if (type == "TFieldSetTextEvent") return Put<TFieldSetTextEvent>(event, method);
    return TForm::BindMethod(method, type, event);
  }

  // The form class's members that its form's components fill, as a host declares them.
  TIntegerField* Query1CODIGO = nullptr;
  TStringField* Query1NOME = nullptr;
  bool BindComponent(const std::string& name, TComponent* component) override {
    if (name == "Query1CODIGO") return (Query1CODIGO = dynamic_cast<TIntegerField*>(component)) != nullptr;
    if (name == "Query1NOME") return (Query1NOME = dynamic_cast<TStringField*>(component)) != nullptr;
    return TForm::BindComponent(name, component);
  }

};

// The units start as the module starts them: nothing is registered by hand.
class FormClasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vcl::StartupUnits();
    vcl::StartupDBUnits();
    kx::StartupUnits();
    kxgrid::StartupUnits();
  }

  TFormClassesHost* Read(const char* resource) {
    host_ = Create<TFormClassesHost>(nullptr);
    host_->SetName("Host");
    ReadComponentResource(GetModuleHandleA(nullptr), resource, host_);
    return host_;
  }
  // The host's form as the writer writes it, read into a new host of the same name; the
  // reader's message in *error when it stops.
  TFormClassesHost* ReadWrittenBack(std::string* error) {
    const std::string bytes = WriteComponentStream(host_);
    auto* again = Create<TFormClassesHost>(nullptr);
    again->SetName("Host");
    try {
      ReadComponentStreamInto(bytes, again);
    } catch (const Exception& e) {
      *error = e.Message();
    }
    return again;
  }
  template <class T>
  T* Find(const char* name) {
    auto* c = dynamic_cast<T*>(host_->FindComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  void TearDown() override {
    if (host_) host_->Free();
  }
  TFormClassesHost* host_ = nullptr;
};

std::string Lines(TStrings* list) { return list ? list->Text() : "(none)"; }

TEST_F(FormClasses, TheMemoDialogAndTheIndicatorButtonLoad) {
  TFormClassesHost* host = nullptr;
  ASSERT_NO_THROW(host = Read("MEMODIALOG"));
  auto* memo = Find<kxgrid::TkxMemoDialog>("MemoDialog1");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->DataSource(), host->FindComponent("Notes"));
  EXPECT_EQ(memo->DataField(), "OBS");
  EXPECT_EQ(memo->Font()->Charset(), ANSI_CHARSET);
  EXPECT_EQ(memo->Font()->Color(), static_cast<TColor>(0x800000));
  EXPECT_EQ(memo->Font()->Height(), -13);
  EXPECT_EQ(memo->Font()->Name(), "Courier New");
  EXPECT_EQ(memo->Font()->Style(), fsItalic);
  EXPECT_EQ(memo->MemoAttributes(), kxgrid::mSizeable | kxgrid::mGridShow | kxgrid::mViewOnly);
  EXPECT_EQ(memo->Caption(), "Observa\xe7\xf5" "es");
  EXPECT_EQ(Lines(memo->Lines()), "primeira linha\r\nsegunda linha\r\n");
  EXPECT_EQ(memo->DlgLeft(), 40);
  EXPECT_EQ(memo->DlgTop(), 30);
  EXPECT_EQ(memo->DlgWidth(), 600);
  EXPECT_EQ(memo->DlgHeight(), 420);
  EXPECT_EQ(host->Runs(memo->OnInitDialog), "MemoInit");
  EXPECT_EQ(host->Runs(memo->OnCloseDialog), "MemoClose");
  EXPECT_EQ(host->Runs(memo->OnUserButton1Click), "MemoButton1");
  EXPECT_EQ(host->Runs(memo->OnUserButton2Click), "MemoButton2");
  EXPECT_EQ(memo->UserButton1Caption(), "&Copiar");
  EXPECT_EQ(memo->UserButton2Caption(), "&Limpar");

  auto* grid = Find<kxgrid::TkxDBGrid>("Grid1");
  auto* button = Find<kxgrid::TkxIButton>("IButton1");
  ASSERT_TRUE(grid && button);
  EXPECT_EQ(button->Parent(), grid);
  EXPECT_EQ(grid->IndicatorButton(), button);  // what its Loaded step does in a grid
  EXPECT_EQ(button->Left(), 0);
  EXPECT_EQ(button->Top(), 0);
  EXPECT_EQ(button->Width(), 15);
  EXPECT_EQ(button->Height(), 18);
  EXPECT_EQ(button->Caption(), "*");
  EXPECT_FALSE(button->Enabled());
  EXPECT_TRUE(button->Flat());
  EXPECT_FALSE(button->Transparent());
  EXPECT_EQ(button->GroupIndex(), 3);
  EXPECT_TRUE(button->AllowAllUp());
  EXPECT_TRUE(button->Down());
  EXPECT_EQ(button->Margin(), 2);
  EXPECT_EQ(host->Runs(button->OnClick), "IndicatorClick");
}

TEST_F(FormClasses, TheMonthCalendarTakesCursorNames) {
  TFormClassesHost* host = nullptr;
  ASSERT_NO_THROW(host = Read("MONTHCALENDAR"));
  auto* cal = Find<kx::TkxMonthCalendar>("MonthCalendar1");
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(cal->Tag(), 7);
  EXPECT_EQ(cal->Left(), 320);
  EXPECT_EQ(cal->Top(), 8);
  EXPECT_EQ(cal->Cursor(), crHandPoint);
  EXPECT_EQ(Find<kx::TkxMonthCalendar>("MonthCalendar2")->Cursor(), crIBeam);
  EXPECT_EQ(GetPropValue(cal, "Hint").AsString(), "Escolha o dia");
  EXPECT_EQ(GetPropValue(cal, "HelpContext").AsInteger(), 12);
  EXPECT_EQ(cal->BorderStyle(), bsSingle);
  const struct {
    const char* name;
    TColor color;
  } colors[] = {{"TextColor", 0x800000}, {"TitleBackColor", 0x000080}, {"TitleTextColor", clYellow},
                {"MonthBackColor", 0xC0C0C0}, {"TrailingTextColor", clGray}};
  for (const auto& c : colors)
    EXPECT_EQ(GetPropValue(cal->CalColors(), c.name).AsInteger(), c.color) << c.name;
  EXPECT_DOUBLE_EQ(cal->Date(), 45000.5);  // both read the whole value
  EXPECT_DOUBLE_EQ(cal->Time(), 45000.5);
  EXPECT_EQ(cal->Color(), clInfoBk);
  EXPECT_EQ(cal->Options(), (1u << kx::mdoDayState) | (1u << kx::mdoWeekNumbers) | (1u << kx::mdoNoTodayCircle));
  EXPECT_EQ(cal->PopupYearOptions()->YearsPerColumn(), 12);
  EXPECT_EQ(cal->PopupYearOptions()->NumberColumns(), 3);
  EXPECT_EQ(cal->PopupYearOptions()->StartYear(), 2000);
  EXPECT_TRUE(cal->PopupYearOptions()->ShowEditYear());
  EXPECT_EQ(cal->FirstDayOfWeek(), kx::kxdowSunday);
  EXPECT_EQ(cal->MaxSelectCount(), 14);
  EXPECT_DOUBLE_EQ(cal->MaxDate(), 46000);
  EXPECT_DOUBLE_EQ(cal->MinDate(), 44000);
  EXPECT_FALSE(GetPropValue(cal, "ParentColor").AsBoolean());
  EXPECT_FALSE(GetPropValue(cal, "TabStop").AsBoolean());
  EXPECT_GE(cal->Width(), 200);  // grown to the native minimum once the window is made
  EXPECT_GE(cal->Height(), 170);
  EXPECT_EQ(host->Runs(cal->OnCalcBoldDay), "CalcBold");
  EXPECT_EQ(host->Runs(cal->OnChange), "CalChange");
  EXPECT_EQ(host->Runs(cal->OnMouseDown), "CalMouseDown");
  EXPECT_EQ(host->Runs(cal->OnMouseMove), "CalMouseMove");
  EXPECT_EQ(host->Runs(cal->OnMouseUp), "CalMouseUp");
}

// A cursor goes back into a stream by its name, and a value no name stands for as a number.
TEST_F(FormClasses, CursorsAreWrittenByName) {
  Read("MONTHCALENDAR");
  auto* other = Find<kx::TkxMonthCalendar>("MonthCalendar2");
  ASSERT_NE(other, nullptr);
  other->SetCursor(5);
  const std::string bytes = WriteComponentStream(host_);
  EXPECT_NE(bytes.find(std::string("\x06" "Cursor" "\x07\x0b" "crHandPoint", 20)), std::string::npos);
  TComponent owner(nullptr);
  auto* back = Create<TFormClassesHost>(&owner);
  back->SetName("Host");
  ReadComponentStreamInto(bytes, back);
  EXPECT_EQ(dynamic_cast<kx::TkxMonthCalendar*>(back->FindComponent("MonthCalendar1"))->Cursor(), crHandPoint);
  EXPECT_EQ(dynamic_cast<kx::TkxMonthCalendar*>(back->FindComponent("MonthCalendar2"))->Cursor(), 5);
  back->Free();
}

TEST_F(FormClasses, TheFourDatasetsReadTheirFilterOptions) {
  TFormClassesHost* host = nullptr;
  ASSERT_NO_THROW(host = Read("DATASETS"));
  const std::string lookup = "NOMECID;CIDADE;COD;NOME\r\n", links = "CODCID\r\n", control = "ATIVO;CheckBox;S;N\r\n",
                    masks = "CEP\t#####-###\tT\tT\r\n";
  const struct {
    const char* name;
    unsigned options;
    bool validate;
    const char* filter;
  } sets[] = {
      {"Query1", kx::ofoEnabled, false, "QueryFilter"},
      {"Table1", kx::ofoShowHourGlass | kx::ofoCancelOnEscape, false, "TableFilter"},
      {"Qbe1", kx::ofoEnabled | kx::ofoShowHourGlass | kx::ofoCancelOnEscape, true, "QbeFilter"},
      {"StoredProc1", 0, false, "StoredProcFilter"},
  };
  for (const auto& s : sets) {
    auto* d = Find<TDataSet>(s.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kx::kxGetFilterOptions(d), s.options) << s.name;
    EXPECT_EQ(Lines(kx::kxGetLookupFields(d)), lookup) << s.name;
    EXPECT_EQ(Lines(kx::kxGetLookupLinks(d)), links) << s.name;
    EXPECT_EQ(Lines(kx::kxGetControlType(d)), control) << s.name;
    EXPECT_EQ(Lines(kx::kxGetPictureMasks(d)), masks) << s.name;
    if (IsPublishedProp(d, "ValidateWithMask")) {
      EXPECT_EQ(GetPropValue(d, "ValidateWithMask").AsBoolean(), s.validate) << s.name;
    }
    EXPECT_EQ(host->Runs(*GetEventProp<TDataSetNotifyEvent>(d, "OnFilterEscape", "TDataSetNotifyEvent")),
              "FilterEscape")
        << s.name;
    EXPECT_EQ(host->Runs(*GetEventProp<kx::TkxInvalidValueEvent>(d, "OnInvalidValue", "TkxInvalidValueEvent")),
              "InvalidValue")
        << s.name;
  }
  auto* q = Find<kx::TkxQuery>("Query1");
  EXPECT_EQ(q->DatabaseName(), "FORMDB");
  EXPECT_EQ(Lines(&q->SQL()), "select * from CLIENTE\r\n");
  EXPECT_EQ(host->Runs(const_cast<kx::TkxQueryFilterEvent&>(q->OnFilter())), "QueryFilter");
  auto* t = Find<kx::TkxTable>("Table1");
  EXPECT_EQ(Lines(dynamic_cast<TStrings*>(GetObjectProp(t, "kxFilter"))), "UF = 'SP'\r\n");
  EXPECT_TRUE(GetPropValue(t, "SyncSQLByRange").AsBoolean());
  EXPECT_TRUE(GetPropValue(t, "NarrowSearch").AsBoolean());
  EXPECT_EQ(GetPropValue(t, "NarrowSearchUpperChar").AsInteger(), 122);
  EXPECT_EQ(GetPropValue(t, "TableName").AsString(), "CLIENTE");
  auto* t2 = Find<kx::TkxTable>("Table2");
  EXPECT_EQ(Lines(dynamic_cast<TStrings*>(GetObjectProp(t2, "Query"))), "select * from CLIENTE\r\n");
  EXPECT_EQ(host->Runs(const_cast<kx::TkxTableFilterEvent&>(t->OnFilter())), "TableFilter");
  auto* b = Find<kx::TkxQBE>("Qbe1");
  EXPECT_EQ(Lines(dynamic_cast<TStrings*>(GetObjectProp(b, "QBE"))),
            "Query\r\nCLIENTE | COD   |\r\n        | Check |\r\nEndQuery\r\n");
  EXPECT_EQ(GetPropValue(b, "AnswerTable").AsString(), "RESPOSTA");
  EXPECT_FALSE(GetPropValue(b, "AuxiliaryTables").AsBoolean());
  EXPECT_FALSE(GetPropValue(b, "BlankAsZero").AsBoolean());
  EXPECT_EQ(b->UpdateObject(), host->FindComponent("UpdateSQL1"));
  EXPECT_EQ(host->Runs(const_cast<kx::TkxQBEFilterEvent&>(b->OnFilter())), "QbeFilter");
  EXPECT_EQ(host->Runs(b->OnError), "QbeError");
  auto* p = Find<kx::TkxStoredProc>("StoredProc1");
  EXPECT_EQ(host->Runs(const_cast<kx::TkxStoredProcFilterEvent&>(p->OnFilter())), "StoredProcFilter");
}

// The date comes first and the time of day second: together they are the picker's value,
// which Date and Time read as their rules say (a date-only picker has no time to read, a
// time-only one no date).
TEST_F(FormClasses, ThePickerHoldsTheDateAndTheTimeItsFormSets) {
  TFormClassesHost* host = nullptr;
  ASSERT_NO_THROW(host = Read("PICKER"));
  auto* picker = Find<kx::TkxDBDateTimePicker>("Picker1");
  ASSERT_NE(picker, nullptr);
  EXPECT_DOUBLE_EQ(picker->Date(), 45000.75);
  EXPECT_DOUBLE_EQ(picker->Time(), 45000.75);
  auto* dateOnly = Find<kx::TkxDBDateTimePicker>("Picker2");
  EXPECT_DOUBLE_EQ(dateOnly->Date(), 45000.0);
  EXPECT_DOUBLE_EQ(dateOnly->Time(), 0);
  auto* timeOnly = Find<kx::TkxDBDateTimePicker>("Picker3");
  EXPECT_DOUBLE_EQ(timeOnly->Date(), 0);
  EXPECT_DOUBLE_EQ(timeOnly->Time(), 0.75);

  kx::TkxCalendarOptions* cal = picker->CalendarAttributes();
  EXPECT_EQ(cal->Alignment(), kx::kxdtaRight);
  EXPECT_EQ(GetPropValue(cal->Colors(), "TextColor").AsInteger(), 0x800000);
  EXPECT_EQ(GetPropValue(cal->Colors(), "TitleBackColor").AsInteger(), 0x000080);
  EXPECT_EQ(cal->Font()->Name(), "Arial");
  EXPECT_EQ(cal->Font()->Height(), -12);
  EXPECT_EQ(cal->Options(), (1u << kx::mdoDayState) | (1u << kx::mdoWeekNumbers));
  EXPECT_EQ(cal->PopupYearOptions()->StartYear(), 1995);
  EXPECT_EQ(cal->FirstDayOfWeek(), kx::kxdowMonday);
  EXPECT_EQ(picker->ButtonStyle(), kx::cbsEllipsis);
  EXPECT_TRUE(GetPropValue(picker->ButtonEffects(), "Flat").AsBoolean());
  EXPECT_EQ(picker->ButtonWidth(), 18);
  EXPECT_EQ(picker->DataField(), "NASC");
  EXPECT_EQ(picker->DataSource(), host->FindComponent("Births"));
  EXPECT_EQ(picker->DateFormat(), kx::dfLong);
  EXPECT_EQ(picker->DisplayFormat(), "dd/mm/yyyy hh:nn");
  EXPECT_EQ(picker->Epoch(), 1940);
  EXPECT_TRUE(GetPropValue(picker->Frame(), "Enabled").AsBoolean());
  EXPECT_EQ(GetPropValue(picker->Frame(), "FocusStyle").AsInteger(), 1);
  EXPECT_EQ(GetPropValue(picker->Interval(), "MinutesInterval").AsInteger(), 15);
  EXPECT_TRUE(GetPropValue(picker->Interval(), "RoundMinutes").AsBoolean());
  EXPECT_DOUBLE_EQ(picker->MaxDate(), 46000);
  EXPECT_DOUBLE_EQ(picker->MinDate(), 44000);
  EXPECT_TRUE(picker->kxReadOnly());
  EXPECT_FALSE(picker->ShowButton());
  EXPECT_EQ(picker->UnboundDataType(), kx::kxDTEdtDateTime);
  EXPECT_EQ(host->Runs(picker->OnCalcBoldDay), "CalcBold");
  EXPECT_EQ(host->Runs(picker->OnCloseUp), "PickerCloseUp");
  EXPECT_EQ(host->Runs(picker->OnDropDown), "PickerDropDown");
  EXPECT_EQ(host->Runs(picker->OnChange), "PickerChange");
}

// ----- pictures as the designer keeps them -----

// The list as comctl32 writes it (the designer's form data); the list is destroyed.
std::string WrittenAndDestroyed(HIMAGELIST list) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  EXPECT_TRUE(ImageList_Write(list, stream));
  ImageList_Destroy(list);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  stream->Seek(zero, STREAM_SEEK_CUR, &end);
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream, &memory);
  std::string bytes(static_cast<const char*>(GlobalLock(memory)), size_t(end.QuadPart));
  GlobalUnlock(memory);
  stream->Release();
  return bytes;
}

// A common-controls image list of 20 x 12 pictures as ImageList_Write writes it: a red one,
// and a blue one whose left half its mask leaves out.
std::string DesignerImageList() {
  const int w = 20, h = 12;
  HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR24 | ILC_MASK, 2, 4);
  EXPECT_NE(list, nullptr);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  for (COLORREF colour : {RGB(255, 0, 0), RGB(0, 0, 255)}) {
    HBITMAP picture = CreateCompatibleBitmap(screen, w, h);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    RECT all{0, 0, w, h}, left{0, 0, w / 2, h};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SelectObject(dc, mask);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (colour == RGB(0, 0, 255)) FillRect(dc, &left, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, old);
    EXPECT_GE(ImageList_Add(list, picture, mask), 0);
    DeleteObject(picture);
    DeleteObject(mask);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return WrittenAndDestroyed(list);
}

// A glyph's "Data": the bitmap file's length (32 bits), then an 8 x 8 green file whose two
// left columns are magenta (the bottom-left colour: the background shows there).
std::string DesignerGlyphData() {
  TBitmap glyph(8, 8);
  glyph.Canvas().Brush().SetColor(0x00FF00);
  glyph.Canvas().FillRect(RECT{0, 0, 8, 8});
  glyph.Canvas().Brush().SetColor(0xFF00FF);
  glyph.Canvas().FillRect(RECT{0, 0, 2, 8});
  std::string file = glyph.SaveToBytes();
  const int32_t size = static_cast<int32_t>(file.size());
  return std::string(reinterpret_cast<const char*>(&size), sizeof size) + file;
}

// A host form holding an image list whose "Bitmap" is the given bytes and a speed button
// at (10, 10), 24 x 24, with the glyph.
std::string PicturesForm(const std::string& imageList, const std::string& glyphData) {
  TWriter w;
  w.WriteBytes("TPF0", 4);
  w.WriteName("TFormClassesHost");
  w.WriteName("Host");
  w.WriteName("");
  w.WriteName("TImageList");
  w.WriteName("Images1");
  w.WriteName("Bitmap");
  w.WriteBinary(imageList);
  w.WriteName("");
  w.WriteName("");
  w.WriteName("TSpeedButton");
  w.WriteName("Button1");
  for (const char* bound : {"Left", "Top", "Width", "Height"}) {
    w.WriteName(bound);
    w.WriteInteger(std::string(bound) == "Left" || std::string(bound) == "Top" ? 10 : 24);
  }
  w.WriteName("Glyph.Data");
  w.WriteBinary(glyphData);
  w.WriteName("");
  w.WriteName("");
  w.WriteName("");
  return w.Bytes();
}

// What picture index of the list shows near its left and right edges, half-way down, drawn
// over a yellow canvas.
std::pair<uint32_t, uint32_t> DrawnPixels(TImageList& list, int index) {
  const int w = list.Width(), h = list.Height();
  TBitmap canvas(w, h);
  canvas.Canvas().Brush().SetColor(0x00FFFF);
  canvas.Canvas().FillRect(RECT{0, 0, w, h});
  list.Draw(canvas.Canvas(), 0, 0, index);
  return {canvas.Pixel(2, h / 2), canvas.Pixel(w - 3, h / 2)};
}

// A 32-bit common-controls image list (ILC_COLOR32) of 20 x 12 pictures with alpha, as
// ImageList_Write writes it: a red one, opaque on its left half and half clear (alpha 128)
// on its right half, and a green one clear (alpha 0) on its left half and opaque on its right.
std::string DesignerAlphaImageList() {
  const int w = 20, h = 12;
  HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32 | ILC_MASK, 2, 4);
  EXPECT_NE(list, nullptr);
  HDC screen = GetDC(nullptr);
  for (const uint32_t colour : {0xFF0000u, 0x00FF00u}) {
    BITMAPINFO bi = TopDownBitmapInfo(w, h);
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);  // all shown
    auto* p = static_cast<uint32_t*>(bits);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const bool left = i < w / 2;
        const uint32_t alpha = colour == 0xFF0000u ? (left ? 255 : 128) : (left ? 0 : 255);
        p[j * w + i] = (alpha << 24) | colour;
      }
    EXPECT_GE(ImageList_Add(list, picture, mask), 0);
    DeleteObject(picture);
    DeleteObject(mask);
  }
  ReleaseDC(nullptr, screen);
  return WrittenAndDestroyed(list);
}

// What the common controls themselves draw of picture index of a list stream over a yellow
// canvas, near the left and right edges half-way down.
std::pair<uint32_t, uint32_t> SystemDrawnPixels(const std::string& bytes, int index) {
  std::pair<uint32_t, uint32_t> got{0, 0};
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK) return got;
  HIMAGELIST list = ImageList_Read(stream);
  stream->Release();
  if (!list) return got;
  int w = 0, h = 0;
  ImageList_GetIconSize(list, &w, &h);
  TBitmap canvas(w, h);
  canvas.Canvas().Brush().SetColor(0x00FFFF);
  canvas.Canvas().FillRect(RECT{0, 0, w, h});
  ImageList_Draw(list, index, canvas.Canvas().Handle(), 0, 0, ILD_NORMAL);
  GdiFlush();
  ImageList_Destroy(list);
  return {canvas.Pixel(2, h / 2), canvas.Pixel(w - 3, h / 2)};
}

// Whether two colours 0x00RRGGBB differ by at most 2 in each channel.
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

TEST_F(FormClasses, AHostsDataFormLoads) {
  TFormClassesHost* host = nullptr;
  ASSERT_NO_THROW(host = Read("DATAFORM"));
  EXPECT_EQ(host->Caption(), "Clientes");
  auto* query = Find<kx::TkxQuery>("Query1");
  auto* update = Find<TUpdateSQL>("UpdateSQL1");
  auto* source = Find<TDataSource>("DataSource1");
  ASSERT_TRUE(query && update && source);
  EXPECT_TRUE(query->RequestLive());
  EXPECT_EQ(query->UpdateObject(), update);
  ASSERT_EQ(query->Fields().FieldNames(), (std::vector<std::string>{"COD", "NOME"}));
  EXPECT_EQ(query->Fields()[0]->Name(), "Query1COD");
  EXPECT_TRUE(query->Fields()[0]->Required());
  EXPECT_EQ(query->Fields()[1]->DisplayLabel(), "Nome");
  EXPECT_EQ(query->Fields()[1]->EditMask(), ">ccccc;0;_");
  EXPECT_EQ(update->DataSet(), query);
  EXPECT_EQ(Lines(dynamic_cast<TStrings*>(GetObjectProp(update, "ModifySQL"))),
            "update CLIENTE set NOME = :NOME where COD = :OLD_COD\r\n");
  EXPECT_EQ(Lines(dynamic_cast<TStrings*>(GetObjectProp(update, "InsertSQL"))),
            "insert into CLIENTE (COD, NOME) values (:COD, :NOME)\r\n");
  EXPECT_EQ(Lines(dynamic_cast<TStrings*>(GetObjectProp(update, "DeleteSQL"))),
            "delete from CLIENTE where COD = :OLD_COD\r\n");
  EXPECT_EQ(source->DataSet(), query);
  EXPECT_FALSE(source->AutoEdit());
  EXPECT_FALSE(source->Enabled());
  EXPECT_EQ(host->Runs(source->OnStateChange), "SourceStateChange");
  EXPECT_EQ(host->Runs(source->OnDataChange), "SourceDataChange");
  EXPECT_EQ(host->Runs(source->OnUpdateData), "SourceUpdateData");
  auto* images = Find<TImageList>("Images1");
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->Width(), 32);
  EXPECT_EQ(images->Height(), 24);
  // Its pictures: a red one and a blue one whose left half is left out.
  ASSERT_EQ(images->Count(), 2);
  EXPECT_EQ(DrawnPixels(*images, 0), std::make_pair(0xFF0000u, 0xFF0000u));
  EXPECT_EQ(DrawnPixels(*images, 1), std::make_pair(0xFFFF00u, 0x0000FFu));
  auto* popup = Find<TPopupMenu>("Popup1");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->Alignment(), paRight);
  EXPECT_EQ(popup->AutoHotkeys(), maManual);
  EXPECT_EQ(host->Runs(popup->OnPopup), "MenuPopup");
  ASSERT_EQ(popup->Items()->Count(), 3);
  TMenuItem* open = popup->Items()->Items(0);
  EXPECT_EQ(open, host->FindComponent("ItemOpen"));
  EXPECT_EQ(open->Caption(), "&Abrir");
  EXPECT_TRUE(open->Default());
  EXPECT_EQ(open->Hint(), "Abre o cliente|Abre o cadastro do cliente");
  EXPECT_EQ(open->ImageIndex(), 2);
  EXPECT_EQ(open->ShortCut(), 16463);
  EXPECT_EQ(host->Runs(open->OnClick), "OpenClick");
  EXPECT_TRUE(popup->Items()->Items(1)->IsLine());
  TMenuItem* more = popup->Items()->Items(2);
  ASSERT_EQ(more->Count(), 1);
  TMenuItem* hidden = more->Items(0);
  EXPECT_EQ(hidden->Name(), "ItemHidden");
  EXPECT_EQ(hidden->Break(), mbBarBreak);
  EXPECT_TRUE(hidden->Checked());
  EXPECT_FALSE(hidden->Enabled());
  EXPECT_FALSE(hidden->Visible());
  auto* button = Find<TSpeedButton>("SpeedButton1");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Parent(), host);
  EXPECT_EQ(button->Left(), 10);
  EXPECT_EQ(button->Top(), 240);
  EXPECT_EQ(button->Width(), 25);
  EXPECT_EQ(button->Caption(), "OK");
  EXPECT_TRUE(button->Flat());
  EXPECT_FALSE(button->Transparent());
  EXPECT_EQ(button->GroupIndex(), 1);
  EXPECT_TRUE(button->AllowAllUp());
  EXPECT_TRUE(button->Down());
  EXPECT_EQ(button->Margin(), 3);
  ASSERT_EQ(button->Glyph().Width(), 8);
  EXPECT_EQ(button->Glyph().Pixel(5, 4), 0x00FF00u);
  EXPECT_EQ(button->Glyph().Pixel(0, 7), 0xFF00FFu);
  EXPECT_EQ(host->Runs(button->OnClick), "OpenClick");
}

// The image list's pictures come from the common controls' image-list stream (size, pictures
// and masks), and go back the same way through the writer; the speed button's glyph comes
// from its "Glyph.Data" and shows on the form.
TEST_F(FormClasses, ImageListPicturesAndSpeedButtonGlyphLoad) {
  const std::string form = PicturesForm(DesignerImageList(), DesignerGlyphData());
  host_ = Create<TFormClassesHost>(nullptr);
  ASSERT_NO_THROW(ReadComponentStreamInto(form, host_));
  // Then the same form as the writer writes it back.
  std::string written;
  ASSERT_NO_THROW(written = WriteComponentStream(host_));
  TFormClassesHost* again = Create<TFormClassesHost>(nullptr);
  EXPECT_NO_THROW(ReadComponentStreamInto(written, again));
  const uint32_t yellow = 0xFFFF00;
  for (TFormClassesHost* read : {host_, again}) {
    SCOPED_TRACE(read == host_ ? "designer's" : "written back");
    auto* images = dynamic_cast<TImageList*>(read->FindComponent("Images1"));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->Width(), 20);
    EXPECT_EQ(images->Height(), 12);
    ASSERT_EQ(images->Count(), 2);
    EXPECT_EQ(DrawnPixels(*images, 0), std::make_pair(0xFF0000u, 0xFF0000u));
    EXPECT_EQ(DrawnPixels(*images, 1), std::make_pair(yellow, 0x0000FFu));
    auto* button = dynamic_cast<TSpeedButton*>(read->FindComponent("Button1"));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->Glyph().Width(), 8);
    ASSERT_EQ(button->Glyph().Height(), 8);
    EXPECT_EQ(button->Glyph().Pixel(5, 4), 0x00FF00u);
    EXPECT_EQ(button->Glyph().Pixel(0, 7), 0xFF00FFu);
  }
  again->Free();
  // On the shown form the glyph sits in the middle of the button: green where it is drawn,
  // the button's face where its magenta lets the background show. Glyph (i, j) is at
  // (10 + 8 + i, 10 + 8 + j) of the form.
  host_->SetBounds(50, 50, 200, 150);
  host_->Show();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const uint32_t faceRgb = (uint32_t(GetRValue(face)) << 16) | (uint32_t(GetGValue(face)) << 8) | GetBValue(face);
  uint32_t ink = 0, clear = 0;
  testsupport::WaitUntil(
      [&] {
        testsupport::Picture shot = testsupport::CaptureWindow(host_->Handle(), true);
        if (shot.empty()) return false;
        ink = shot.At(23, 22);
        clear = shot.At(18, 22);
        return ink == 0x00FF00u && clear == faceRgb;
      },
      3000, testsupport::Messages::Pump, 50);
  EXPECT_EQ(ink, 0x00FF00u);
  EXPECT_EQ(clear, faceRgb);
}

// A 32-bit image list's pictures keep their alpha: read from the designer's stream, drawn
// blended as the common controls draw them, and written back as a 32-bit list that reads
// again with the same pictures and alpha.
TEST_F(FormClasses, ImageListPicturesKeepTheirAlpha) {
  const std::string designer = DesignerAlphaImageList();
  host_ = Create<TFormClassesHost>(nullptr);
  ASSERT_NO_THROW(ReadComponentStreamInto(PicturesForm(designer, DesignerGlyphData()), host_));
  std::string written;
  ASSERT_NO_THROW(written = WriteComponentStream(host_));
  TFormClassesHost* again = Create<TFormClassesHost>(nullptr);
  EXPECT_NO_THROW(ReadComponentStreamInto(written, again));
  const uint32_t yellow = 0xFFFF00, red = 0xFF0000, green = 0x00FF00;
  // Red at alpha 128 over yellow.
  const uint32_t halfRed = 0xFF0000 | (((0xFF * 127 + 127) / 255) << 8);
  for (TFormClassesHost* read : {host_, again}) {
    SCOPED_TRACE(read == host_ ? "designer's" : "written back");
    auto* images = dynamic_cast<TImageList*>(read->FindComponent("Images1"));
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->Count(), 2);
    EXPECT_TRUE(images->HasAlphaDepth());
    EXPECT_EQ(images->Alpha(0, 2, 6), 255);
    EXPECT_EQ(images->Alpha(0, 17, 6), 128);
    EXPECT_EQ(images->Alpha(1, 2, 6), 0);
    EXPECT_EQ(images->Alpha(1, 17, 6), 255);
    const auto first = DrawnPixels(*images, 0), second = DrawnPixels(*images, 1);
    EXPECT_EQ(first.first, red);
    EXPECT_TRUE(Near(first.second, halfRed)) << std::hex << first.second;
    EXPECT_EQ(second, std::make_pair(yellow, green));
    // As the common controls draw the stream the list writes.
    const std::string bytes = images->WriteImageListData();
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(uint8_t(bytes[18]) & 0xFE, ILC_COLOR32) << "a 32-bit list";
    for (int index : {0, 1}) {
      const auto mine = DrawnPixels(*images, index), system = SystemDrawnPixels(bytes, index);
      EXPECT_TRUE(Near(mine.first, system.first) && Near(mine.second, system.second))
          << index << std::hex << ": " << mine.first << " " << mine.second << " / " << system.first << " "
          << system.second;
    }
  }
  // The designer's own stream drawn by the common controls looks the same.
  const auto system = SystemDrawnPixels(designer, 0);
  EXPECT_EQ(system.first, red);
  EXPECT_TRUE(Near(system.second, halfRed)) << std::hex << system.second;
  again->Free();
  // A list of pictures without alpha still goes as a 24-bit list.
  TImageList plain;
  plain.ReadImageListData(DesignerImageList());
  EXPECT_FALSE(plain.HasAlphaDepth());
  EXPECT_EQ(plain.Alpha(0, 2, 6), 255);
  EXPECT_EQ(uint8_t(plain.WriteImageListData()[18]) & 0xFE, ILC_COLOR24);
}

// Bytes that are not an image list, or one cut short, stop the reading with the reader's
// error naming the value; a list that refuses them keeps its size and pictures.
TEST_F(FormClasses, BadImageListDataIsRefusedAndLosesNothing) {
  const std::string good = DesignerImageList();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not an image list", std::string("IL no pictures here")},
      {"cut short", good.substr(0, good.size() / 2)},
      {"empty", std::string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = Create<TFormClassesHost>(nullptr);
    try {
      ReadComponentStreamInto(PicturesForm(c.bytes, DesignerGlyphData()), host_);
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find("Bitmap: Dados inv\xe1lidos de lista de imagens"), std::string::npos) << e.Message();
    }
    host_->Free();
    host_ = nullptr;
    TImageList list;
    list.SetSize(4, 4);
    TBitmap red(4, 4);
    red.Canvas().Brush().SetColor(0x0000FF);
    red.Canvas().FillRect(RECT{0, 0, 4, 4});
    list.Add(red);
    EXPECT_THROW(list.ReadImageListData(c.bytes), EReadError);
    EXPECT_EQ(list.Width(), 4);
    ASSERT_EQ(list.Count(), 1);
    TBitmap canvas(4, 4);
    list.Draw(canvas.Canvas(), 0, 0, 0);
    EXPECT_EQ(canvas.Pixel(1, 1), 0xFF0000u);
  }
}

// A menu item outside a menu, and a list of anything but texts, stop the reading with the
// reader's error; the form read so far is left to the caller, nothing is half-built.
TEST_F(FormClasses, MisplacedItemsAndBadLinesAreRefused) {
  for (const char* resource : {"BADITEM", "BADLINES"}) {
    host_ = Create<TFormClassesHost>(nullptr);
    host_->SetName("Host");
    EXPECT_THROW(ReadComponentResource(GetModuleHandleA(nullptr), resource, host_), EReadError) << resource;
    host_->Free();
    host_ = nullptr;
  }
}

// Bit buttons as the designer writes them: each value is in its button, a kind gives its
// modal result, role and caption (a caption read before the kind stays), the glyph is split
// into its two pictures; and the written form reads again the same.
TEST_F(FormClasses, BitButtonsTakeTheirKindGlyphAndLayout) {
  struct Want {
    const char* name;
    TBitBtnKind kind;
    const char* caption;
    int modalResult;
    bool isDefault, cancel;
    TButtonLayout layout;
    int margin, spacing, numGlyphs, glyphWidth;
    bool enabled;
  } const wants[] = {
      {"BitBtnOK", bkOK, "OK", mrOk, true, false, blGlyphLeft, -1, 4, 1, 0, true},
      {"BitBtnSave", bkCustom, "&Gravar", mrYes, true, false, blGlyphTop, 2, -1, 2, 16, true},
      {"BitBtnNo", bkNo, "&Recusar", mrNo, false, true, blGlyphRight, 5, 0, 1, 0, true},
      {"BitBtnClose", bkClose, "&Fechar", mrNone, false, false, blGlyphBottom, -1, 4, 1, 0, false},
      {"BitBtnQuit", bkCustom, "Sair", mrCancel, false, true, blGlyphLeft, -1, 4, 2, 16, true},
  };
  auto check = [&](TFormClassesHost* host, bool again) {
    for (const Want& w : wants) {
      SCOPED_TRACE(std::string(w.name) + (again ? " (written and read again)" : ""));
      auto* b = dynamic_cast<TBitBtn*>(host->FindComponent(w.name));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Kind(), w.kind);
      EXPECT_EQ(b->ModalResult(), w.modalResult);
      EXPECT_EQ(b->Default(), w.isDefault);
      EXPECT_EQ(b->Cancel(), w.cancel);
      EXPECT_EQ(b->Layout(), w.layout);
      EXPECT_EQ(b->Margin(), w.margin);
      EXPECT_EQ(b->Spacing(), w.spacing);
      EXPECT_EQ(b->NumGlyphs(), w.numGlyphs);
      ASSERT_EQ(b->Glyph().Width(), w.glyphWidth);
      if (w.glyphWidth) {
        EXPECT_EQ(b->Glyph().Height(), 8);
        EXPECT_EQ(b->Glyph().Pixel(0, 7), 0xFF00FFu) << "the key colour";
        EXPECT_EQ(b->Glyph().Pixel(4, 4), 0x0000FFu) << "the up picture";
        EXPECT_EQ(b->Glyph().Pixel(12, 4), 0x00FFFFu) << "the disabled picture";
      }
      // The form's own values (not written: read once).
      if (!again) {
        EXPECT_EQ(b->Caption(), w.caption);
        EXPECT_EQ(b->Enabled(), w.enabled);
        EXPECT_EQ(b->Parent(), host);
      }
    }
    auto* plain = dynamic_cast<TButton*>(host->FindComponent("Button1"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->ModalResult(), mrOk);
    EXPECT_TRUE(plain->Default());
    EXPECT_FALSE(plain->Cancel());
  };
  TFormClassesHost* host = nullptr;
  ASSERT_NO_THROW(host = Read("BITBTNS"));
  check(host, false);
  auto* save = Find<TBitBtn>("BitBtnSave");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(host->Runs(save->OnClick), "SaveClick");

  const std::string written = WriteComponentStream(host);
  auto* again = Create<TFormClassesHost>(nullptr);
  ASSERT_NO_THROW(ReadComponentStreamInto(written, again));
  check(again, true);
  again->Free();
}

// A bit button's NumGlyphs outside 1..4 and a kind outside the kinds are refused, the
// button keeping its own.
TEST_F(FormClasses, BitButtonsRefuseBadNumbers) {
  host_ = Create<TFormClassesHost>(nullptr);
  TBitBtn* b = Create<TBitBtn>(host_);
  b->SetNumGlyphs(3);
  b->SetKind(bkYes);
  for (int bad : {0, 5, -1}) {
    SCOPED_TRACE(bad);
    try {
      SetPropValue(b, "NumGlyphs", Variant(bad));
      ADD_FAILURE() << "taken";
    } catch (const EPropertyError& e) {
      EXPECT_EQ(e.Message(), "Valor de NumGlyphs fora da faixa de 1 a 4: " + IntToStr(bad));
    }
    EXPECT_EQ(b->NumGlyphs(), 3);
  }
  for (int bad : {-1, 11}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SetPropValue(b, "Kind", Variant(bad)), EPropertyError);
    EXPECT_EQ(b->Kind(), bkYes);
  }
  // A role changed away from the kind's makes the button one of no kind.
  b->SetDefault(false);
  EXPECT_EQ(b->Kind(), bkCustom);
  EXPECT_EQ(b->ModalResult(), mrYes);
}

// A data form's datasets with persistent fields, on a real table: the fields are read into
// their dataset with what the form sets, the form's members take them, and the open query's
// fields are exactly those, in the form's order (its Index moves one), with the table's values.
class PersistentFields : public FormClasses {
 protected:
  void SetUp() override {
    std::unique_ptr<bde::Database> raw = fx_.Open(bde::ServerKind::SqlServer);
    raw->Execute(
        "CREATE TABLE CIDADE (CODCID INTEGER PRIMARY KEY, NOME VARCHAR(30));"
        "INSERT INTO CIDADE VALUES (10, 'Olinda');"
        "INSERT INTO CIDADE VALUES (20, 'Recife');"
        "CREATE TABLE CLIENTE (CODIGO INTEGER PRIMARY KEY, NOME VARCHAR(40), FONE VARCHAR(20), LIMITE FLOAT,"
        " NASC DATE, ATIVO BIT, CODCID INTEGER, OBS VARCHAR(30));"
        "INSERT INTO CLIENTE VALUES (7, 'Ana', '8133334444', 1500.25, '1990-03-15 00:00:00', 1, 20, 'x');"
        "INSERT INTO CLIENTE VALUES (9, 'Bruno', NULL, 10, NULL, 0, 10, 'y');"
        "CREATE TABLE FOTOS (CODIGO INTEGER PRIMARY KEY, FOTO BLOB, OBS TEXT, ASSIN IMAGE, RTF TEXT,"
        " DOC BLOB);"
        "INSERT INTO FOTOS VALUES (1, X'89504E470D0A1A0A00FF', 'nota', X'424D00FF', '{\\rtf1 x}', X'00010203');");
    TStringList p;
    p.Add("DATABASE FILE=" + fx_.File());
    Session()->AddAlias("FIELDSALIAS", "MSSQL", p);
    db_ = std::make_unique<TDatabase>(nullptr);
    db_->SetDatabaseName("FIELDSDB");
    db_->SetAliasName("FIELDSALIAS");
  }
  void TearDown() override {
    FormClasses::TearDown();
    host_ = nullptr;
    db_.reset();
    Session()->DeleteAlias("FIELDSALIAS");
  }
  // The reader's error for a form, or "" when it loads.
  std::string ReadError(const char* resource) {
    host_ = Create<TFormClassesHost>(nullptr);
    host_->SetName("Host");
    try {
      ReadComponentResource(GetModuleHandleA(nullptr), resource, host_);
    } catch (const EReadError& e) {
      return e.Message();
    }
    return "";
  }
  bdefix::FixtureDb fx_;
  std::unique_ptr<TDatabase> db_;
};

TEST_F(PersistentFields, TheFormsFieldsAreTheQuerysFields) {
  FormatSettingsScope brazil{TFormatSettings::Brazilian()};
  ASSERT_EQ(ReadError("FIELDSFORM"), "");
  TFormClassesHost* host = host_;
  auto* query = Find<kx::TkxQuery>("Query1");
  auto* cities = Find<kx::TkxQuery>("Query2");
  ASSERT_TRUE(query && cities);

  // Read, before anything opens.
  const std::vector<std::string> formOrder = {"NOME", "CODIGO", "FONE", "LIMITE", "NASC",
                                              "ATIVO", "CODCID", "CIDADE", "DOBRO"};
  EXPECT_EQ(query->Fields().FieldNames(), formOrder);
  EXPECT_EQ(cities->Fields().FieldNames(), (std::vector<std::string>{"CODCID", "NOME"}));
  auto* nome = Find<TStringField>("Query1NOME");
  auto* codigo = Find<TIntegerField>("Query1CODIGO");
  auto* fone = Find<TStringField>("Query1FONE");
  auto* limite = Find<TFloatField>("Query1LIMITE");
  auto* nasc = Find<TDateField>("Query1NASC");
  auto* ativo = Find<TBooleanField>("Query1ATIVO");
  auto* cidade = Find<TStringField>("Query1CIDADE");
  auto* dobro = Find<TFloatField>("Query1DOBRO");
  ASSERT_TRUE(nome && codigo && fone && limite && nasc && ativo && cidade && dobro);
  EXPECT_EQ(host->Query1CODIGO, codigo);
  EXPECT_EQ(host->Query1NOME, nome);
  for (TField* f : query->Fields().List()) {
    EXPECT_EQ(f->Owner(), host) << f->Name();
    EXPECT_EQ(f->DataSet(), query) << f->Name();
  }
  EXPECT_EQ(nome->DisplayLabel(), "Nome do cliente");
  EXPECT_EQ(nome->DisplayWidth(), 30);
  EXPECT_TRUE(nome->Required());
  EXPECT_EQ(nome->Size(), 40);
  EXPECT_FALSE(nome->Transliterate());
  EXPECT_EQ(host->Runs(nome->OnGetText), "NomeGetText");
  EXPECT_EQ(host->Runs(nome->OnSetText), "NomeSetText");
  EXPECT_EQ(codigo->Alignment(), taCenter);
  EXPECT_EQ(codigo->DisplayFormat(), "0000");
  EXPECT_EQ(codigo->EditFormat(), "0");
  EXPECT_EQ(codigo->MinValue(), 1);
  EXPECT_EQ(codigo->MaxValue(), 9999);
  EXPECT_EQ(codigo->ProviderFlags(), static_cast<unsigned>(pfInUpdate | pfInWhere | pfInKey));
  EXPECT_TRUE(codigo->Required());
  EXPECT_EQ(host->Runs(codigo->OnChange), "CodigoChange");
  EXPECT_EQ(host->Runs(codigo->OnValidate), "CodigoValidate");
  EXPECT_EQ(fone->EditMask(), "(99) 9999-9999;0;_");
  EXPECT_EQ(fone->DefaultExpression(), "0");
  EXPECT_EQ(fone->Origin(), "CLIENTE.FONE");
  EXPECT_TRUE(limite->Currency());
  EXPECT_EQ(limite->DisplayFormat(), "#,##0.00");
  EXPECT_EQ(limite->MaxValue(), 5000.5);
  EXPECT_EQ(limite->Precision(), 10);
  EXPECT_TRUE(limite->ReadOnly());
  EXPECT_FALSE(limite->Visible());
  EXPECT_EQ(nasc->DisplayFormat(), "dd/mm/yyyy");
  EXPECT_EQ(ativo->DisplayValues(), "Sim;N\xe3o");
  EXPECT_EQ(cidade->FieldKind(), fkLookup);
  EXPECT_EQ(cidade->KeyFields(), "CODCID");
  EXPECT_EQ(cidade->LookupDataSet(), cities);
  EXPECT_EQ(cidade->LookupKeyFields(), "CODCID");
  EXPECT_EQ(cidade->LookupResultField(), "NOME");
  EXPECT_EQ(dobro->FieldKind(), fkCalculated);
  query->OnCalcFields = [&](TDataSet*) {
    if (!limite->IsNull()) dobro->SetAsFloat(limite->AsFloat() * 2);
  };

  // Open: the persistent fields are the query's fields, no default field is made.
  ASSERT_NO_THROW(cities->Open());
  ASSERT_NO_THROW(query->Open());
  EXPECT_FALSE(query->DefaultFields());
  EXPECT_EQ(query->Fields().FieldNames(), formOrder);
  EXPECT_EQ(query->FindField("OBS"), nullptr);
  EXPECT_EQ(query->FieldByName("NOME"), nome);
  EXPECT_EQ(nome->AsString(), "Ana");
  EXPECT_EQ(codigo->AsInteger(), 7);
  EXPECT_EQ(codigo->DisplayText(), "0007");
  EXPECT_EQ(codigo->Text(), "7");
  EXPECT_EQ(fone->AsString(), "8133334444");
  EXPECT_EQ(limite->DisplayText(), "1.500,25");
  EXPECT_EQ(nasc->DisplayText(), "15/03/1990");
  EXPECT_EQ(ativo->DisplayText(), "Sim");
  EXPECT_EQ(cidade->AsString(), "Recife");
  EXPECT_EQ(dobro->AsFloat(), 3000.5);
  query->Next();
  EXPECT_EQ(nome->AsString(), "Bruno");
  EXPECT_EQ(ativo->DisplayText(), "N\xe3o");
  EXPECT_EQ(cidade->AsString(), "Olinda");
  EXPECT_EQ(cities->Fields().FieldNames(), (std::vector<std::string>{"CODCID", "NOME"}));

  // What the form set takes effect: the edit on the phone takes the field's mask, and a
  // required field left empty is named by its label.
  auto* edit = Find<kx::TkxDBEdit>("EditFone");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->EditMask(), "(99) 9999-9999;0;_");
  query->Insert();
  codigo->SetAsInteger(11);
  std::string error;
  try {
    query->Post();
  } catch (const EDatabaseError& e) {
    error = e.Message();
  }
  EXPECT_EQ(error, "Campo 'Nome do cliente' deve ter um valor");
  query->Cancel();
}

// The form written back keeps each field inside its dataset, in its place.
TEST_F(PersistentFields, AWrittenFormKeepsTheFieldsInTheirDatasets) {
  ASSERT_EQ(ReadError("FIELDSFORM"), "");
  std::string error;
  TFormClassesHost* again = ReadWrittenBack(&error);
  EXPECT_EQ(error, "");
  auto* query = dynamic_cast<kx::TkxQuery*>(again->FindComponent("Query1"));
  auto* cities = dynamic_cast<kx::TkxQuery*>(again->FindComponent("Query2"));
  EXPECT_TRUE(query && cities);
  if (query && cities) {
    EXPECT_EQ(query->Fields().FieldNames(), (std::vector<std::string>{"NOME", "CODIGO", "FONE", "LIMITE", "NASC",
                                                                      "ATIVO", "CODCID", "CIDADE", "DOBRO"}));
    EXPECT_EQ(cities->Fields().FieldNames(), (std::vector<std::string>{"CODCID", "NOME"}));
    EXPECT_EQ(query->FieldByName("CIDADE")->LookupDataSet(), cities);
    EXPECT_EQ(query->FieldByName("DOBRO")->FieldKind(), fkCalculated);
    EXPECT_EQ(again->Query1CODIGO, query->FieldByName("CODIGO"));
  }
  again->Free();
}

// A form's BLOB fields keep the type the form gives them: read before anything opens, on the
// open table (whose columns are plain BLOBs and texts), and in the form written back.
TEST_F(PersistentFields, BlobFieldsKeepTheTypeTheFormGivesThem) {
  ASSERT_EQ(ReadError("BLOBFORM"), "");
  const struct {
    const char* name;
    const char* className;
    TFieldType type;
    std::string value;
  } cases[] = {
      {"T1FOTO", "TBlobField", ftGraphic, std::string("\x89PNG\r\n\x1a\n\x00\xff", 10)},
      {"T1OBS", "TMemoField", ftMemo, "nota"},
      {"T1ASSIN", "TGraphicField", ftGraphic, std::string("BM\x00\xff", 4)},
      {"T1RTF", "TBlobField", ftFmtMemo, "{\\rtf1 x}"},
      {"T1DOC", "TBlobField", ftBlob, std::string("\x00\x01\x02\x03", 4)},
  };
  auto* table = Find<TTable>("T1");
  ASSERT_NE(table, nullptr);
  for (const auto& c : cases) {
    auto* f = Find<TBlobField>(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->ClassName(), std::string(c.className));
    EXPECT_EQ(f->BlobType(), c.type) << c.name;
    EXPECT_EQ(f->DataSet(), table) << c.name;
  }
  ASSERT_NO_THROW(table->Open());
  EXPECT_FALSE(table->DefaultFields());
  for (const auto& c : cases) {
    auto* f = Find<TBlobField>(c.name);
    EXPECT_EQ(table->FieldByName(f->FieldName()), f) << c.name;
    EXPECT_EQ(f->DataType(), c.type) << c.name;
    EXPECT_EQ(f->AsString(), c.value) << c.name;
  }
  EXPECT_EQ(Find<TBlobField>("T1FOTO")->DisplayText(), "(GRAPHIC)");
  EXPECT_EQ(Find<TBlobField>("T1RTF")->DisplayText(), "(MEMO)");
  // A new picture goes to the table whole, and comes back as the same bytes.
  const std::string picture("GIF89a\x00\x01\xfe\xff", 10);
  table->Edit();
  Find<TBlobField>("T1FOTO")->SetAsString(picture);
  ASSERT_NO_THROW(table->Post());
  table->Close();
  table->Open();
  EXPECT_EQ(Find<TBlobField>("T1FOTO")->AsString(), picture);
  EXPECT_EQ(Find<TBlobField>("T1FOTO")->BlobType(), ftGraphic);
  table->Close();

  // Written back, the types come with the fields.
  std::string error;
  TFormClassesHost* again = ReadWrittenBack(&error);
  EXPECT_EQ(error, "");
  for (const auto& c : cases) {
    auto* f = dynamic_cast<TBlobField*>(again->FindComponent(c.name));
    EXPECT_TRUE(f && f->BlobType() == c.type) << c.name;
  }
  again->Free();
}

// A type that is not a BLOB type stops the reading with the reader's error naming the
// field; a type change on an open dataset is refused and the field keeps its type.
TEST_F(PersistentFields, ABlobFieldTakesBlobTypesOnly) {
  const std::string error = ReadError("BADBLOBTYPE");
  EXPECT_NE(error.find("Erro de leitura do stream no deslocamento "), std::string::npos) << error;
  EXPECT_NE(error.find("BlobType: T1FOTO: ftString n\xe3o \xe9 um tipo BLOB"), std::string::npos) << error;
  auto* kept = Find<TBlobField>("T1FOTO");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->BlobType(), ftBlob);
  for (TFieldType type : {ftString, ftInteger, ftBytes, ftUnknown}) {
    EXPECT_THROW(kept->SetBlobType(type), EDatabaseError) << FieldTypeName(type);
    EXPECT_EQ(kept->BlobType(), ftBlob);
  }
  host_->Free();
  host_ = nullptr;

  ASSERT_EQ(ReadError("BLOBFORM"), "");
  auto* table = Find<TTable>("T1");
  auto* foto = Find<TBlobField>("T1FOTO");
  ASSERT_TRUE(table && foto);
  ASSERT_NO_THROW(table->Open());
  EXPECT_THROW(foto->SetBlobType(ftMemo), EDatabaseError);
  EXPECT_EQ(foto->BlobType(), ftGraphic);
  table->Close();
  foto->SetBlobType(ftMemo);
  EXPECT_EQ(foto->BlobType(), ftMemo);
}

// A field outside a dataset and a field of an unknown class stop the reading with the
// reader's error naming them; what was read before stays with the form.
TEST_F(PersistentFields, AFieldOutsideADatasetOrOfAnUnknownClassIsRefused) {
  struct Case {
    const char* resource;
    const char* says;
    const char* kept;
  };
  for (const Case& c : {Case{"LOOSEFIELD", "campo LooseNOME fora de um conjunto de dados (em Host)", "Query1"},
                        Case{"UNKNOWNFIELD", "classe TJpegField n\xe3o encontrada", "Query1NOME"}}) {
    const std::string error = ReadError(c.resource);
    EXPECT_NE(error.find("Erro de leitura do stream no deslocamento "), std::string::npos) << c.resource;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.resource << ": " << error;
    EXPECT_NE(host_->FindComponent(c.kept), nullptr) << c.resource;
    host_->Free();
    host_ = nullptr;
  }
}

}  // namespace
