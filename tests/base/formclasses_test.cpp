// Forms as the designer writes them, holding the base library's components, read after the
// units' start-up alone: each form sets every property and event its component publishes
// (texts in forms/*.zelres, linked as resources), each value is then in the component, and
// the form the writer writes back reads again with the same values.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "DB.h"
#include "DBFields.h"
#include "DBFone.h"
#include "DBTables.h"
#include "DBUnits.h"
#include "DBVortaxa.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "PerlRegEx.h"
#include "RIVUravu.h"
#include "StdCtrls.h"
#include "TypInfo.h"
#include "heardEvents.h"
#include "baseUnits.h"
#include "vclUnits.h"

using namespace vcl;

namespace {

// The form the streams are read into: each handler a stream names is bound to one that
// notes the handler's name when it runs.
class TBaseFormsHost : public TForm, public testsupport::HeardEvents {
  VCL_CLASS(TBaseFormsHost, TForm)
 public:
  using TForm::TForm;

  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    if (type == "TNotifyEvent") return Put<TNotifyEvent>(event, method);
    if (type == "TPerlRegExReplaceEvent") return Put<base::TPerlRegExReplaceEvent>(event, method);
    if (type == "TFilterRecordEvent") return Put<TFilterRecordEvent>(event, method);
    return TForm::BindMethod(method, type, event);
  }
};

// The units start as the module starts them: nothing is registered by hand.
class BaseFormClasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vcl::StartupUnits();
    vcl::StartupDBUnits();
    base::StartupUnits();
  }

  // The form of the resource read into a new host; the reader's message in the failure.
  TBaseFormsHost* Read(const char* resource) {
    Fresh();
    try {
      if (!ReadComponentResource(GetModuleHandleA(nullptr), resource, host_)) ADD_FAILURE() << "no resource " << resource;
    } catch (const Exception& e) {
      ADD_FAILURE() << resource << ": " << e.Message();
      return nullptr;
    }
    return host_;
  }
  // The host's form as the writer writes it, read into a new host that takes the old one's
  // place (the old one is freed first: a database name is the process's).
  TBaseFormsHost* ReadWrittenBack() {
    std::string bytes;
    try {
      bytes = WriteComponentStream(host_);
    } catch (const Exception& e) {
      ADD_FAILURE() << "written: " << e.Message();
      return nullptr;
    }
    Fresh();
    try {
      ReadComponentStreamInto(bytes, host_);
    } catch (const Exception& e) {
      ADD_FAILURE() << "read again: " << e.Message();
      return nullptr;
    }
    return host_;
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

  TBaseFormsHost* host_ = nullptr;

 private:
  void Fresh() {
    if (host_) host_->Free();
    host_ = Create<TBaseFormsHost>(nullptr);
    host_->SetName("Host");
  }
};

std::string Lines(const TStrings* list) { return list ? list->Text() : "(none)"; }

TEST_F(BaseFormClasses, TheRegularExpressionTakesItsOptionsByName) {
  const unsigned options = base::preCaseLess | base::preMultiLine | base::preExtended | base::preUnGreedy;
  auto check = [&](bool again) {
    SCOPED_TRACE(again ? "written and read again" : "the designer's form");
    auto* r = Find<base::TPerlRegEx>("RegEx1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Options(), options);
    EXPECT_EQ(GetPropValue(r, "Options").AsInteger(), static_cast<int>(options));
    EXPECT_EQ(r->RegEx(), "^ab (c+)");
    EXPECT_EQ(r->Replacement(), "<\\1>");
    // The options reach the matcher: the second line, without case, the blank of the pattern
    // ignored, the group as short as it can be.
    r->SetSubject("xx\nABcccc");
    ASSERT_TRUE(r->Match());
    EXPECT_EQ(r->MatchedExpressionOffset(), 4);
    EXPECT_EQ(r->Groups(1), "c");
  };
  ASSERT_NE(Read("PERLREGEX"), nullptr);
  check(false);
  auto* r = Find<base::TPerlRegEx>("RegEx1");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(host_->Runs(r->OnMatch), "RegExMatch");
  EXPECT_EQ(host_->Runs(r->OnReplace), "RegExReplace");
  // The handler of the form runs on a match.
  host_->heard.clear();
  r->SetSubject("ABc");
  EXPECT_TRUE(r->Match());
  EXPECT_EQ(host_->heard, std::vector<std::string>{"RegExMatch"});

  ASSERT_NE(ReadWrittenBack(), nullptr);
  check(true);
}

// A regular expression made by code goes into a stream too, its options by their names.
TEST_F(BaseFormClasses, ARegularExpressionMadeByCodeIsWritten) {
  host_ = Create<TBaseFormsHost>(nullptr);
  host_->SetName("Host");
  auto* r = Create<base::TPerlRegEx>(host_);
  r->SetName("Made");
  r->SetOptions(base::preSingleLine | base::preDollarEndOnly | base::preExtra | base::preAnchored);
  r->SetRegEx("a.b");
  std::string bytes;
  ASSERT_NO_THROW(bytes = WriteComponentStream(host_));
  const std::string set = std::string("\x0b\x0d", 2) + "preSingleLine" + "\x0b" + "preAnchored" + "\x10" +
                          "preDollarEndOnly" + "\x08" + "preExtra" + std::string(1, '\0');
  EXPECT_NE(bytes.find(set), std::string::npos);
  ASSERT_NE(ReadWrittenBack(), nullptr);
  auto* again = Find<base::TPerlRegEx>("Made");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Options(), base::preSingleLine | base::preDollarEndOnly | base::preExtra | base::preAnchored);
  EXPECT_EQ(again->RegEx(), "a.b");
}

TEST_F(BaseFormClasses, TheAttachedLabelSitsBelowItsEditAndFollowsIt) {
  auto check = [&](bool again) {
    SCOPED_TRACE(again ? "written and read again" : "the designer's form");
    auto* edit = Find<TEdit>("Edit1");
    auto* label = Find<base::VOVUVezoz>("Label1");
    ASSERT_TRUE(edit && label);
    EXPECT_EQ(label->AttachedTo(), edit);
    EXPECT_EQ(label->FocusControl(), edit);
    EXPECT_EQ(label->Position(), base::VOVUVezoz::kBelow);
    EXPECT_EQ(label->Spacing(), 10);
    EXPECT_EQ(GetPropValue(label, "Position").AsInteger(), 2);
    EXPECT_EQ(label->Alignment(), taLeftJustify);
    EXPECT_EQ(label->Left(), edit->Left());
    EXPECT_EQ(label->Top(), edit->Top() + edit->Height() + 10);
  };
  ASSERT_NE(Read("ATTACHEDLABEL"), nullptr);
  check(false);
  auto* edit = Find<TEdit>("Edit1");
  auto* label = Find<base::VOVUVezoz>("Label1");
  ASSERT_TRUE(edit && label);
  EXPECT_EQ(label->Caption(), "&Nome:");
  EXPECT_EQ(label->Left(), 200);
  // The label follows its edit's window.
  edit->Handle();
  edit->SetBounds(220, 100, 120, 22);
  EXPECT_EQ(label->Left(), 220);
  EXPECT_EQ(label->Top(), 132);
  // A position outside the four is refused, the label keeping its own.
  try {
    SetPropValue(label, "Position", Variant(4));
    ADD_FAILURE() << "taken";
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), "Valor de Position fora da faixa de 0 a 3: 4");
  }
  EXPECT_EQ(label->Position(), base::VOVUVezoz::kBelow);

  ASSERT_NE(ReadWrittenBack(), nullptr);
  check(true);
}

TEST_F(BaseFormClasses, ThePhoneEditTakesItsFieldColourAndTabOrder) {
  auto check = [&](bool again) {
    SCOPED_TRACE(again ? "written and read again" : "the designer's form");
    auto* fone = Find<base::TDBFone>("Fone1");
    auto* other = Find<TEdit>("Other1");
    ASSERT_TRUE(fone && other);
    EXPECT_EQ(fone->DataField(), "FONE");
    EXPECT_EQ(fone->DataSource(), host_->FindComponent("Source1"));
    EXPECT_TRUE(fone->ReadOnly());
    EXPECT_FALSE(fone->Enabled());
    EXPECT_EQ(fone->Color(), clYellow);
    EXPECT_EQ(fone->TabOrder(), 0);
    EXPECT_EQ(other->TabOrder(), 1);
    for (TCustomMaskEdit* e : {fone->AreaEdit(), fone->PrefixEdit(), fone->NumberEdit()}) {
      EXPECT_TRUE(e->ReadOnly());
      EXPECT_FALSE(e->Enabled());
      EXPECT_EQ(e->Color(), clYellow);
    }
    // The link reached the open dataset's 13-character field: a five-digit prefix.
    EXPECT_EQ(fone->PrefixEdit()->EditMask(), "!99999;0; ");
    for (const char* name : {"DataField", "DataSource", "ReadOnly", "TabOrder", "Color", "Enabled"})
      EXPECT_TRUE(IsStoredProp(fone, name)) << name;
  };
  ASSERT_NE(Read("DBFONE"), nullptr);
  check(false);
  // The phone shows the dataset's record.
  auto* data = Find<base::TJnMemoryData>("Memory1");
  auto* fone = Find<base::TDBFone>("Fone1");
  ASSERT_TRUE(data && fone);
  data->Append();
  data->FieldByName("FONE")->SetAsString("0081555551234");
  data->Post();
  EXPECT_EQ(fone->AreaEdit()->Text(), "0081");
  EXPECT_EQ(fone->PrefixEdit()->Text(), "55555");
  EXPECT_EQ(fone->NumberEdit()->Text(), "1234");

  ASSERT_NE(ReadWrittenBack(), nullptr);
  check(true);
}

TEST_F(BaseFormClasses, TheMemoryDataOpensWithItsFieldsAndFilter) {
  auto check = [&](bool again) {
    SCOPED_TRACE(again ? "written and read again" : "the designer's form");
    auto* data = Find<base::TJnMemoryData>("Memory1");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Capacity(), 50);
    EXPECT_TRUE(data->Active());
    EXPECT_TRUE(data->Filtered());
    ASSERT_EQ(data->FieldCount(), 2);
    EXPECT_EQ(data->Fields().Fields(0), host_->FindComponent("Memory1CODIGO"));
    EXPECT_EQ(data->Fields().Fields(1), host_->FindComponent("Memory1NOME"));
    EXPECT_EQ(data->Fields().Fields(1)->Size(), 20);
  };
  ASSERT_NE(Read("MEMORYDATA"), nullptr);
  check(false);
  auto* data = Find<base::TJnMemoryData>("Memory1");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(host_->Runs(data->OnFilterRecord()), "MemoryFilter");
  TFilterRecordEvent* bound = GetEventProp<TFilterRecordEvent>(data, "OnFilterRecord", "TFilterRecordEvent");
  ASSERT_NE(bound, nullptr);
  EXPECT_TRUE(*bound);
  // The form's filter handler is asked about each record the dataset moves to.
  data->Append();
  data->FieldByName("CODIGO")->SetAsInteger(7);
  data->FieldByName("NOME")->SetAsString("Ana");
  data->Post();
  host_->heard.clear();
  data->First();
  EXPECT_FALSE(host_->heard.empty());
  EXPECT_EQ(data->FieldByName("NOME")->AsString(), "Ana");

  ASSERT_NE(ReadWrittenBack(), nullptr);
  check(true);
}

TEST_F(BaseFormClasses, TheDatabaseLayersComponentsLoad) {
  auto check = [&](bool again) {
    SCOPED_TRACE(again ? "written and read again" : "the designer's form");
    auto* db = Find<base::TDBDataBase>("Database1");
    auto* q = Find<base::TDBQuery>("Query1");
    auto* p = Find<base::TDBStoredProc>("StoredProc1");
    ASSERT_TRUE(db && q && p);
    EXPECT_EQ(db->DatabaseName(), "FORMSDB");
    EXPECT_EQ(db->AliasName(), "FORMSALIAS");
    EXPECT_FALSE(db->LoginPrompt());
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(q->DatabaseName(), "FORMSDB");
    EXPECT_EQ(Lines(&q->SQL()), "SELECT C.CODIGO, C.NOME\r\nFROM CLIENTE C\r\n");
    EXPECT_FALSE(q->Translated());
    EXPECT_EQ(q->cdNomeTabela(), "CLIENTE");
    EXPECT_EQ(q->cdAliasTabela(), "C");
    EXPECT_FALSE(q->podeCachedUpdateDinamico());
    EXPECT_EQ(Lines(q->camposIgnorar()), "NOME\r\nOBS\r\n");
    EXPECT_EQ(p->DatabaseName(), "FORMSDB");
    EXPECT_EQ(p->StoredProcName(), "GRAVA_CLIENTE");
  };
  ASSERT_NE(Read("DATALAYER"), nullptr);
  check(false);
  ASSERT_NE(ReadWrittenBack(), nullptr);
  check(true);
}

}  // namespace
