// Typed fields over a dataset: native values, texts, conversions and their errors,
// validation and text events; the single-field data link; presentation changes heard by
// the links as layout changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memDataSet.h"

using namespace vcl;
using testds::TMemDataSet;

namespace {

// Checks typed dataset fields on an in-memory dataset that is built anew for each test: SetUp
// defines the fields, opens the dataset and appends a record, so a test can assign values at once.
// The link tests cancel that pending record first, then hang a data source and a control's field
// link on the dataset and compare the events the control hears, in order. The form owns the
// dataset, sources and controls, so the raw pointers are not deleted by hand. Brazilian format
// settings stay pinned for the life of a test because texts such as 1.234,50 depend on them.
struct Fields : ::testing::Test {
  std::unique_ptr<TComponent> form{Create<TComponent>()};
  TMemDataSet* ds = nullptr;
  FormatSettingsScope pin{TFormatSettings::Brazilian()};
  void SetUp() override {
    ds = Create<TMemDataSet>(form.get());
    auto& d = ds->FieldDefs();
    d.Add("S", ftString, 5);
    d.Add("SI", ftSmallint);
    d.Add("I", ftInteger);
    d.Add("L", ftLargeint);
    d.Add("F", ftFloat);
    d.Add("C", ftCurrency);
    // For this type the 2 is the number of decimals, not a length; the rounding of 10,456 to 10.46
    // further down rests on it.
    d.Add("B", ftBCD, 2)->SetPrecision(10);
    d.Add("BO", ftBoolean);
    d.Add("D", ftDate);
    d.Add("T", ftTime);
    d.Add("DT", ftDateTime);
    ds->Open();
    ds->Append();
  }
  TField* F(const char* n) { return ds->FieldByName(n); }
};

TEST_F(Fields, DefaultFieldClassesFollowTheTypes) {
  struct Case {
    const char* field;
    const char* cls;
    int dataSize;
  };
  // DataSize measures the native value: S is declared with 5 and takes 6 bytes, one more than its
  // size, while a date or a time alone takes 4 and both together 8.
  const Case cases[] = {
      {"S", "TStringField", 6},     {"SI", "TSmallintField", 2}, {"I", "TIntegerField", 4},
      {"L", "TLargeintField", 8},   {"F", "TFloatField", 8},     {"C", "TCurrencyField", 8},
      {"B", "TBCDField", 34},       {"BO", "TBooleanField", 2},  {"D", "TDateField", 4},
      {"T", "TTimeField", 4},       {"DT", "TDateTimeField", 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(F(c.field)->ClassName(), c.cls);
    EXPECT_EQ(F(c.field)->DataSize(), c.dataSize) << c.field;
    EXPECT_TRUE(F(c.field)->IsNull()) << c.field;
    EXPECT_TRUE(F(c.field)->AsVariant().IsNull()) << c.field;
    EXPECT_EQ(F(c.field)->AsString(), "") << c.field;
  }
  // FieldNo counts from 1 and Index from 0, so the third definition gives 3 and 2.
  EXPECT_EQ(F("I")->FieldNo(), 3);
  EXPECT_EQ(F("I")->Index(), 2);
  EXPECT_EQ(F("I")->Owner(), ds);
}

TEST_F(Fields, ValuesAndTexts) {
  F("S")->SetAsString("abcdefgh");
  EXPECT_EQ(F("S")->AsString(), "abcde") << "cut to the size";
  F("SI")->SetAsString("-12");
  EXPECT_EQ(F("SI")->AsInteger(), -12);
  // The variant holds text, yet the field reads back as an integer: a field keeps its own native
  // type, not the type it was handed.
  F("I")->SetValue(Variant("77"));
  EXPECT_EQ(F("I")->AsVariant().VarType(), varInteger);
  // Two to the power 40 does not fit in 32 bits, so a narrowing on the way in or out would show in
  // the text.
  F("L")->SetAsLargeInt(int64_t(1) << 40);
  EXPECT_EQ(F("L")->AsString(), "1099511627776");
  F("F")->SetAsString("1234,5");
  EXPECT_EQ(F("F")->AsFloat(), 1234.5);
  EXPECT_EQ(F("F")->DisplayText(), "1234,5");
  // The comma and point in the format are placeholders. The output takes the pinned separators,
  // which turns 1234.5 into 1.234,50.
  static_cast<TFloatField*>(F("F"))->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(F("F")->DisplayText(), "1.234,50");
  EXPECT_EQ(F("F")->Text(), "1.234,50") << "edit text uses DisplayFormat when there is no EditFormat";
  static_cast<TFloatField*>(F("F"))->SetEditFormat("0.0");
  EXPECT_EQ(F("F")->Text(), "1234,5");
  F("C")->SetAsFloat(1234.5);
  EXPECT_EQ(F("C")->DisplayText(), "R$ 1.234,50");
  EXPECT_EQ(F("C")->Text(), "1234,50");
  EXPECT_EQ(F("C")->AsVariant().VarType(), varCurrency);
  F("B")->SetAsString("10,456");
  EXPECT_DOUBLE_EQ(F("B")->AsCurrency(), 10.46) << "rounded to the field's decimals";
  F("BO")->SetAsBoolean(true);
  EXPECT_EQ(F("BO")->AsString(), "True");
  // The text before the semicolon stands for true, the one after it for false. The escape \xE3
  // ends before the "o" because "o" is no hexadecimal digit; a following a to f would be swallowed
  // into it.
  static_cast<TBooleanField*>(F("BO"))->SetDisplayValues("Sim;N\xE3o");
  EXPECT_EQ(F("BO")->DisplayText(), "Sim");
  // A lone lower-case letter must be taken for the false text, so input need not be the whole
  // display text nor match its case.
  F("BO")->SetAsString("n");
  EXPECT_FALSE(F("BO")->AsBoolean());
  // The pinned date order puts the day first: this is 5 March, not 3 May.
  F("D")->SetAsString("05/03/2024");
  EXPECT_EQ(F("D")->AsDateTime(), EncodeDate(2024, 3, 5));
  F("D")->SetAsDateTime(EncodeDateTime(2024, 3, 5, 13, 0, 0, 0));
  EXPECT_EQ(F("D")->AsString(), "05/03/2024") << "a date field keeps the date only";
  F("T")->SetAsString("13:45:10");
  EXPECT_EQ(F("T")->AsString(), "13:45:10");
  F("DT")->SetAsDateTime(EncodeDateTime(2024, 3, 5, 13, 45, 0, 0));
  EXPECT_EQ(F("DT")->AsString(), "05/03/2024 13:45:00");
  static_cast<TDateTimeField*>(F("DT"))->SetDisplayFormat("dd/mm/yy");
  EXPECT_EQ(F("DT")->DisplayText(), "05/03/24");
  // The values are read again after Post, so the cut text, the rounded decimal and the time must
  // survive the way from the edited record into the stored one.
  ds->Post();
  EXPECT_EQ(F("S")->AsString(), "abcde");
  EXPECT_DOUBLE_EQ(F("B")->AsFloat(), 10.46);
  EXPECT_EQ(F("T")->AsDateTime(), EncodeTime(13, 45, 10, 0));
}

TEST_F(Fields, ConversionErrors) {
  struct Case {
    std::function<void()> f;
    const char* message;
  };
  // Each action runs later, inside the loop's try block. The messages are compared whole, which
  // also fixes the quoted input and the field name. "1.5" fails because the decimal mark is a
  // comma here, 40000 because a smallint ends at 32767, and 31/02/2024 because February has no
  // such day.
  const Case cases[] = {
      {[&] { F("I")->SetAsString("12x"); }, "'12x' n\xE3o \xE9 um valor inteiro v\xE1lido para o campo 'I'"},
      {[&] { F("F")->SetAsString("1.5"); }, "'1.5' n\xE3o \xE9 um valor de ponto flutuante v\xE1lido para o campo 'F'"},
      {[&] { F("SI")->SetAsInteger(40000); },
       "40000 n\xE3o \xE9 um valor v\xE1lido para o campo 'SI'. O intervalo permitido \xE9 de -32768 a 32767"},
      {[&] { F("BO")->SetAsString("talvez"); }, "'talvez' n\xE3o \xE9 um valor l\xF3gico v\xE1lido para o campo 'BO'"},
      {[&] { F("D")->SetAsString("31/02/2024"); }, "'31/02/2024' n\xE3o \xE9 uma data v\xE1lida"},
      {[&] { F("BO")->AsDateTime(); }, "N\xE3o \xE9 poss\xEDvel acessar o campo 'BO' como tipo DateTime"},
  };
  for (const Case& c : cases) {
    try {
      c.f();
      // Reached when the action raised nothing. ADD_FAILURE lets the loop go on to the remaining
      // cases, where FAIL would leave the test.
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  F("I")->SetAsString("  ");
  EXPECT_TRUE(F("I")->IsNull()) << "blank text clears";
}

TEST_F(Fields, ValidationAndTextEvents) {
  std::vector<std::string> seen;
  // During OnValidate the field already reads as the new value, so the handler sees -1 through
  // AsString. Throwing from it drops that value and brings back the 5.
  F("I")->OnValidate = [&](TField* f) {
    seen.push_back(f->AsString());
    if (f->AsInteger() < 0) throw EDatabaseError("negativo");
  };
  F("I")->OnChange = [&](TField* f) { seen.push_back("change " + f->AsString()); };
  F("I")->SetAsInteger(5);
  EXPECT_THROW(F("I")->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(F("I")->AsInteger(), 5) << "a refused value is not stored";
  // The refused -1 appears once, from OnValidate; there is no "change -1" because OnChange runs
  // after a value has been accepted.
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "change 5", "-1"}));
  // One handler serves DisplayText and Text, told apart by the flag. It reads AsString because
  // Text or DisplayText would call the handler again.
  F("S")->OnGetText = [](TField* f, std::string& text, bool display) {
    text = (display ? "[" : "(") + f->AsString() + (display ? "]" : ")");
  };
  // With this handler set, SetText leaves the storing to it: "ab" is stored as "AB" by the
  // handler's own SetAsString.
  F("S")->OnSetText = [](TField* f, const std::string& text) { f->SetAsString(UpperCase(text)); };
  F("S")->SetText("ab");
  EXPECT_EQ(F("S")->DisplayText(), "[AB]");
  EXPECT_EQ(F("S")->Text(), "(AB)");
  F("S")->SetReadOnly(true);
  try {
    F("S")->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Campo 'S' n\xE3o pode ser modificado");
  }
  EXPECT_FALSE(F("S")->CanModify());
  EXPECT_TRUE(F("I")->CanModify());
  // The comma is the decimal mark, so a float field takes it and an integer field does not; a
  // string field takes even a percent sign.
  EXPECT_TRUE(F("F")->IsValidChar(','));
  EXPECT_FALSE(F("I")->IsValidChar(','));
  EXPECT_TRUE(F("S")->IsValidChar('%'));
}

TEST(PackedDecimal, ConversionsTable) {
  FormatSettingsScope pin{TFormatSettings::Brazilian()};
  struct Case {
    const char* text;
    const char* canonical;
    double value;
    int precision;
  };
  // The canonical text uses a point whatever the locale and keeps trailing zeros. Precision counts
  // digits on both sides of the mark, the leading zero included: -0,001 has 4. A negative zero
  // loses its sign.
  const Case cases[] = {
      {"12,50", "12.50", 12.5, 4},   {"-0,001", "-0.001", -0.001, 4}, {"0", "0", 0, 1},
      {"-0,00", "0.00", 0, 3},       {"123456789012.3456", "123456789012.3456", 123456789012.3456, 16},
  };
  for (const Case& c : cases) {
    TBcd b;
    ASSERT_TRUE(TextToBcd(c.text, b)) << c.text;
    EXPECT_EQ(BcdToText(b), c.canonical);
    EXPECT_DOUBLE_EQ(BcdToDouble(b), c.value);
    EXPECT_EQ(b.Precision, c.precision) << c.text;
  }
  // The last two arguments are the digits allowed and the decimals kept, so -3.14159 with 2
  // decimals becomes -3.14, and 1e6 comes out without an exponent.
  EXPECT_EQ(BcdToText(DoubleToBcd(-3.14159, 32, 2)), "-3.14");
  EXPECT_EQ(BcdToText(DoubleToBcd(1e6, 32, 0)), "1000000");
  TBcd b;
  EXPECT_FALSE(TextToBcd("1,2,3", b));
  EXPECT_FALSE(TextToBcd("abc", b));
  // Native dates count days, with 1 January of year 1 as day 1. The time on the next line must
  // come back with its milliseconds.
  EXPECT_EQ(DateTimeToNativeDate(EncodeDate(1, 1, 1)), 1);
  EXPECT_EQ(NativeTimeToDateTime(DateTimeToNativeTime(EncodeTime(23, 59, 59, 999))), EncodeTime(23, 59, 59, 999));
}

// A minimal data-aware control: text plays the part of the edit box, and events records the link's
// callbacks in the order they come.
class Control : public TComponent {
  VCL_CLASS(Control, TComponent)
 public:
  using TComponent::TComponent;
  TFieldDataLink link;
  std::string text;
  std::vector<std::string> events;
  // The callbacks are set before the source and the field name, so the data event that binding
  // causes already fills the text.
  void Bind(TDataSource* src, const std::string& field) {
    link.SetControl(this);
    link.OnDataChange = [this](TObject*) {
      events.push_back("data");
      text = link.Field() ? link.Field()->Text() : "";
    };
    link.OnEditingChange = [this](TObject*) { events.push_back(link.Editing() ? "editing" : "browsing"); };
    // Writing back goes through SetText, the path for typed text, so the field's conversion and
    // its OnSetText handler apply.
    link.OnUpdateData = [this](TObject*) {
      events.push_back("update");
      link.Field()->SetText(text);
    };
    link.SetDataSource(src);
    link.SetFieldName(field);
  }
  // Edit comes first because entering edit state fires a data event that reloads text from the
  // field; text assigned earlier would be overwritten. Modified then marks the link, so that Post
  // asks for the text.
  void Type(const std::string& t) {
    if (!link.Edit()) return;
    text = t;
    link.Modified();
  }
};

TEST_F(Fields, FieldDataLinkShowsEditsAndWritesBack) {
  ds->Cancel();
  ds->AppendRecord({Variant("um"), Variant(1)});
  ds->AppendRecord({Variant("dois"), Variant(2)});
  ds->First();
  TDataSource* src = Create<TDataSource>(form.get());
  src->SetDataSet(ds);
  Control* c = Create<Control>(form.get());
  c->Bind(src, "S");
  EXPECT_EQ(c->text, "um");
  EXPECT_EQ(c->link.Field(), F("S"));
  c->events.clear();
  ds->Next();
  EXPECT_EQ(c->text, "dois");
  c->events.clear();
  c->Type("tr\xEAs");
  EXPECT_EQ(ds->State(), dsEdit) << "typing puts the dataset in edit (AutoEdit)";
  EXPECT_EQ(c->events, (std::vector<std::string>{"editing", "data"}));
  c->events.clear();
  ds->Post();
  // The typed text is fetched before the state changes, and the data event comes last, when the
  // field already holds the new value.
  EXPECT_EQ(c->events, (std::vector<std::string>{"update", "browsing", "data"}));
  EXPECT_EQ(ds->Stored(1, "S"), "tr\xEAs");
  src->SetAutoEdit(false);
  c->Type("x");
  EXPECT_EQ(ds->State(), dsBrowse);
  src->SetAutoEdit(true);
  F("S")->SetReadOnly(true);
  c->Type("y");
  EXPECT_EQ(ds->State(), dsBrowse) << "a read-only field does not start editing";
  ds->Close();
  EXPECT_EQ(c->link.Field(), nullptr);
  EXPECT_FALSE(c->link.Active());
  EXPECT_NO_THROW(c->link.SetFieldName("NADA")) << "a closed source is not searched";
  // A control bound to a field the opened dataset lacks would take typing and store none.
  try {
    // The link took the name NADA while the source was closed, so the lookup happens now and its
    // error comes out of Open.
    ds->Open();
    ADD_FAILURE() << "opening with a link to a missing field raised nothing";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Campo 'NADA' n\xE3o encontrado"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(c->link.Field(), nullptr);
  EXPECT_THROW(c->link.SetFieldName("OUTRO"), EDatabaseError);
}

// A link that counts the layout changes it hears (a grid lays its columns out on them).
class LayoutLink : public TDataLink {
 public:
  int layouts = 0;

 protected:
  void LayoutChanged() override { ++layouts; }
};

// The properties controls lay themselves out by (position, label, width, alignment,
// visibility) reach the links of the open dataset as a layout change when they change; an
// edit of a field in the middle of a record keeps its field, its typed text and its state.
TEST_F(Fields, PresentationChangesReachTheLinksAsALayoutChange) {
  ds->Cancel();
  ds->AppendRecord({Variant("um"), Variant(1)});
  TDataSource* src = Create<TDataSource>(form.get());
  src->SetDataSet(ds);
  LayoutLink grid;
  grid.SetDataSource(src);
  Control* c = Create<Control>(form.get());
  c->Bind(src, "S");
  // The text is typed but not yet in the field. If a layout change were passed on as a data
  // change, the control would reload "um" and lose "novo".
  c->Type("novo");
  ASSERT_EQ(ds->State(), dsEdit);
  c->events.clear();
  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  const std::vector<Case> cases = {
      {"DisplayLabel", [&] { F("I")->SetDisplayLabel("Inteiro"); }},
      {"DisplayWidth", [&] { F("I")->SetDisplayWidth(12); }},
      {"Alignment", [&] { F("I")->SetAlignment(taCenter); }},
      {"Visible", [&] { F("I")->SetVisible(false); }},
      {"Index", [&] { F("I")->SetIndex(0); }},
  };
  for (const auto& k : cases) {
    const int before = grid.layouts;
    k.apply();
    EXPECT_EQ(grid.layouts, before + 1) << k.change;
    k.apply();  // the same value again is no change
    EXPECT_EQ(grid.layouts, before + 1) << k.change << " again";
  }
  EXPECT_EQ(F("I")->Index(), 0);
  EXPECT_EQ(F("I")->DisplayLabel(), "Inteiro");
  EXPECT_EQ(c->link.Field(), F("S"));
  EXPECT_EQ(c->text, "novo");
  EXPECT_TRUE(c->link.Editing());
  EXPECT_TRUE(c->events.empty());
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Post();
  EXPECT_EQ(ds->Stored(0, "S"), "novo");
  // The link lives on the stack while the source belongs to the form, so it is detached before it
  // goes out of scope.
  grid.SetDataSource(nullptr);
}

TEST_F(Fields, FreeingAPersistentFieldUnbindsItsControls) {
  ds->Cancel();
  // The field is attached while the dataset is closed; Open then uses it for S instead of making
  // its own, as the pointer comparison below shows.
  ds->Close();
  auto* s = Create<TStringField>(form.get());
  s->SetFieldName("S");
  s->SetSize(5);
  s->SetDataSet(ds);
  ds->Open();
  ds->AppendRecord({Variant("a")});
  TDataSource* src = Create<TDataSource>(form.get());
  src->SetDataSet(ds);
  Control* c = Create<Control>(form.get());
  c->Bind(src, "S");
  EXPECT_EQ(c->link.Field(), s);
  // Freeing the field must clear the pointers to it in the link and in the dataset, since both
  // live on.
  s->Free();
  EXPECT_EQ(c->link.Field(), nullptr);
  EXPECT_EQ(ds->FindField("S"), nullptr);
}

}  // namespace
