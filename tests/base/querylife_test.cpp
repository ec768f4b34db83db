// The query's life cycle: a new query, its published properties, the redeclared SQL that
// clears the translated flag, the order of the steps that a descendant shaped like the
// component set's query inherits (open, edit and post, delete, cancel), errors of the data
// event, a failed open, and the destructor's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DB.h"
#include "JnMemDS.h"
#include "TypInfo.h"
#include "queryFixture.h"

namespace {

using queryfix::Fixture;
using bde::ServerKind;

// Null outside the span from SetUp to TearDown, which makes Note do nothing for queries that are
// closed or destroyed later.
std::vector<std::string>* g_trace = nullptr;

void Note(const std::string& step) {
  if (g_trace) g_trace->push_back(step);
}

// A descendant shaped like the component set's query: its constructor runs the base one
// first and then makes its own lists; its destructor frees them and runs the base one last;
// it extends DoAfterOpen, DataEvent and DoBeforePost after the inherited step. The other
// steps only note that they were reached and what the database layer had done by then.
class TProbeQuery : public base::TDBQuery {
  VCL_CLASS(TProbeQuery, base::TDBQuery)
 public:
  explicit TProbeQuery(vcl::TComponent* owner = nullptr) : base::TDBQuery(owner) {
    Note("Create: camposIgnorar " + std::string(camposIgnorar() ? "made" : "missing"));
    pictureMasks_ = vcl::Create<vcl::TStringList>();
  }
  // The base destructor runs after this body, so "Destroy" marks the point from which the base can
  // no longer reach the probe's overrides.
  ~TProbeQuery() override {
    vcl::FreeAndNil(pictureMasks_);
    Note("Destroy");
  }
  // The number of pending updates the database saw, read by a second connection.
  std::function<std::string()> dbState;

  // Noted before the inherited call, because the open or close runs inside it and its steps must
  // follow in the trace.
  void SetActive(bool value) override {
    Note(std::string("SetActive(") + (value ? "true" : "false") + ")");
    base::TDBQuery::SetActive(value);
  }
  void DataEvent(vcl::TDataEvent event, intptr_t info) override {
    base::TDBQuery::DataEvent(event, info);
    if (event == vcl::deUpdateState) Note("DataEvent state " + vcl::DataSetStateName(State()));
  }

 protected:
  // The inherited step raises the user's BeforeOpen and then does the set-up, so the two notes
  // bracket it: the automatic mode is off in the event and on here.
  void DoBeforeOpen() override {
    base::TDBQuery::DoBeforeOpen();
    Note(std::string("DoBeforeOpen done: translated ") + (Translated() ? "1" : "0") + ", auto " +
         (AutoCachedUpdates() ? "1" : "0"));
  }
  void InternalOpen() override {
    Note("InternalOpen");
    base::TDBQuery::InternalOpen();
  }
  void DoAfterOpen() override {
    base::TDBQuery::DoAfterOpen();
    Note("filter installed");
  }
  void InternalEdit() override {
    Note("InternalEdit");
    base::TDBQuery::InternalEdit();
    Note(std::string("record copy ") + (RecordCopy() && RecordCopy()->Active() ? "open" : "closed"));
  }
  // The inherited step raises the user's event and then writes to the database: the count is 0 in
  // the event and 1 after the step, before InternalPost has run. Whatever a descendant adds after
  // it finds the statement already sent.
  void DoBeforePost() override {
    Note("DoBeforePost");
    base::TDBQuery::DoBeforePost();
    Note("mask check, database: " + dbState());
  }
  // The update is still pending in the cache after this step, although the database has it. The
  // inherited DoAfterPost clears it before the user's AfterPost runs.
  void InternalPost() override {
    Note("InternalPost");
    base::TDBQuery::InternalPost();
    Note(std::string("pending ") + (UpdatesPending() ? "1" : "0"));
  }
  void DoAfterPost() override {
    Note("DoAfterPost");
    base::TDBQuery::DoAfterPost();
  }
  void DoBeforeDelete() override {
    Note("DoBeforeDelete");
    base::TDBQuery::DoBeforeDelete();
  }
  // Deleting sends its statement later than posting does: the count has not moved after this step.
  // The inherited DoAfterDelete sends the statement before it raises the user's AfterDelete.
  void InternalDelete() override {
    Note("InternalDelete");
    base::TDBQuery::InternalDelete();
    Note("database: " + dbState());
  }
  void DoAfterDelete() override {
    Note("DoAfterDelete");
    base::TDBQuery::DoAfterDelete();
    Note(std::string("pending ") + (UpdatesPending() ? "1" : "0"));
  }
  void DoAfterCancel() override {
    Note("DoAfterCancel");
    base::TDBQuery::DoAfterCancel();
  }
  void DoAfterClose() override {
    Note("DoAfterClose");
    base::TDBQuery::DoAfterClose();
    Note(std::string("auto ") + (AutoCachedUpdates() ? "1" : "0"));
  }

 private:
  vcl::TStringList* pictureMasks_ = nullptr;
};

class QueryLife : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override { g_trace = &trace_; }
  // trace_ is declared after fx_ and so is destroyed first, while the form in fx_ may still own a
  // probe that notes its closing. With the pointer left set, that note would go into a dead
  // vector.
  void TearDown() override { g_trace = nullptr; }

  // A probe needs its dbState before the first post or delete, because calling an empty
  // std::function throws; tests should therefore make their probes here.
  TProbeQuery* Probe(const std::string& sql) {
    TProbeQuery* q = fx_.Query<TProbeQuery>("qryProbe", sql);
    q->dbState = [this] {
      // Triggers on TGFCAB fill STMTLOG and the second connection reads it, so the count shows
      // what reached the database, not what waits in the query's cache.
      return fx_.Text("SELECT COUNT(*) FROM STMTLOG") + " statements";
    };
    // The user's events note themselves with what they see.
    q->BeforeOpen = [this](vcl::TDataSet* d) {
      auto* q = static_cast<TProbeQuery*>(d);
      Note(std::string("user BeforeOpen: translated ") + (q->Translated() ? "1" : "0") + ", auto " +
           (q->AutoCachedUpdates() ? "1" : "0"));
    };
    q->AfterOpen = [](vcl::TDataSet*) { Note("user AfterOpen"); };
    q->BeforePost = [this](vcl::TDataSet*) { Note("user BeforePost, database: " + fx_.Text("SELECT COUNT(*) FROM STMTLOG") + " statements"); };
    q->AfterPost = [](vcl::TDataSet* d) {
      Note(std::string("user AfterPost: pending ") + (static_cast<TProbeQuery*>(d)->UpdatesPending() ? "1" : "0"));
    };
    q->BeforeDelete = [](vcl::TDataSet*) { Note("user BeforeDelete"); };
    q->AfterDelete = [this](vcl::TDataSet*) { Note("user AfterDelete, database: " + fx_.Text("SELECT COUNT(*) FROM STMTLOG") + " statements"); };
    q->AfterCancel = [](vcl::TDataSet*) { Note("user AfterCancel"); };
    q->AfterClose = [](vcl::TDataSet*) { Note("user AfterClose"); };
    return q;
  }

  Fixture fx_{GetParam()};
  std::vector<std::string> trace_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, QueryLife, ::testing::Values(ServerKind::Oracle, ServerKind::SqlServer),
                         queryfix::KindName);

std::string Joined(const std::vector<std::string>& steps) {
  std::string s;
  for (const std::string& step : steps) s += step + "\n";
  return s;
}

// One probe goes through its whole life, and the stages build on each other: the statement count
// goes from 0 to 1 with the post and to 2 with the delete, so the order of the blocks matters.
TEST_P(QueryLife, InheritedStepsRunInTheirOrder) {
  TProbeQuery* q = Probe("SELECT NUNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
  EXPECT_EQ(Joined(trace_), "Create: camposIgnorar made\n");

  trace_.clear();
  q->Open();
  EXPECT_EQ(Joined(trace_),
            "SetActive(true)\n"
            "user BeforeOpen: translated 0, auto 0\n"
            "DoBeforeOpen done: translated 0, auto 1\n"  // the set-up read the SQL: translated again next time
            "InternalOpen\n"
            "DataEvent state dsBrowse\n"
            "user AfterOpen\n"
            "filter installed\n");

  trace_.clear();
  q->Edit();
  q->FieldByName("OBS")->SetValue("sonda");
  q->Post();
  EXPECT_EQ(Joined(trace_),
            "InternalEdit\n"
            "record copy open\n"
            "DataEvent state dsEdit\n"
            "DoBeforePost\n"
            "user BeforePost, database: 0 statements\n"
            "mask check, database: 1 statements\n"
            "InternalPost\n"
            "pending 1\n"
            "DataEvent state dsBrowse\n"
            "DoAfterPost\n"
            "user AfterPost: pending 0\n");

  trace_.clear();
  q->Delete();
  EXPECT_EQ(Joined(trace_),
            "DoBeforeDelete\n"
            "user BeforeDelete\n"
            "InternalDelete\n"
            "database: 1 statements\n"
            "DoAfterDelete\n"
            "user AfterDelete, database: 2 statements\n"
            "pending 0\n");

  trace_.clear();
  q->Edit();
  q->Cancel();
  EXPECT_EQ(Joined(trace_),
            "InternalEdit\nrecord copy open\nDataEvent state dsEdit\nDataEvent state dsBrowse\nDoAfterCancel\nuser AfterCancel\n");

  trace_.clear();
  q->Close();
  EXPECT_EQ(Joined(trace_), "SetActive(false)\nDataEvent state dsInactive\nDoAfterClose\nuser AfterClose\nauto 0\n");
  // Closing also takes back what the automatic set-up had put on the query.
  EXPECT_FALSE(q->CachedUpdates());
  EXPECT_EQ(q->UpdateObject(), nullptr);

  // Destroyed while open: the implicit close runs while the lists are there, quietly.
  q->Open();
  trace_.clear();
  q->Free();
  // The close comes ahead of Destroy, so it happens before the probe's destructor body; a virtual
  // call from the base destructor would not reach the overrides. DoAfterClose and the user's
  // AfterClose do not run on this path.
  EXPECT_EQ(Joined(trace_), "SetActive(false)\nDataEvent state dsInactive\nDestroy\n");
}

TEST_P(QueryLife, ANewQuery) {
  base::TDBQuery* q = vcl::Create<base::TDBQuery>(nullptr);
  EXPECT_TRUE(q->podeCachedUpdateDinamico());
  ASSERT_NE(q->camposIgnorar(), nullptr);
  EXPECT_EQ(q->camposIgnorar()->Count(), 0);
  EXPECT_FALSE(q->AutoCachedUpdates());
  EXPECT_FALSE(q->Translated());
  // Unlike the ignore list, these two are null on a query that has not been opened, so code that
  // reads them must test first.
  EXPECT_EQ(q->ColumnList(), nullptr);
  EXPECT_EQ(q->KeyList(), nullptr);
  // Published by name.
  EXPECT_TRUE(vcl::GetPropValue(q, "podeCachedUpdateDinamico").AsBoolean());
  // Its default (true) stays out of a form; false goes with it.
  EXPECT_FALSE(vcl::IsStoredProp(q, "podeCachedUpdateDinamico"));
  q->SetpodeCachedUpdateDinamico(false);
  EXPECT_TRUE(vcl::IsStoredProp(q, "podeCachedUpdateDinamico"));
  vcl::SetPropValue(q, "cdNomeTabela", vcl::Variant("TGFCAB"));
  vcl::SetPropValue(q, "cdAliasTabela", vcl::Variant("CAB"));
  EXPECT_EQ(q->cdNomeTabela(), "TGFCAB");
  EXPECT_EQ(vcl::GetStrProp(q, "cdAliasTabela"), "CAB");
  EXPECT_EQ(vcl::GetObjectProp(q, "camposIgnorar"), q->camposIgnorar());
  EXPECT_TRUE(vcl::GetPropInfo(q, "camposIgnorar")->ReadOnly());
  q->Free();
}

// Handing out the SQL list clears the flag, since the caller may change the lines, and the next
// open translates again. The test reads the text through vcl::TQuery::SQL(), which leaves the flag
// alone.
TEST_P(QueryLife, TheSqlPropertyClearsTheTranslatedFlag) {
  base::TDBQuery* q = fx_.Query("qryTexto", "SELECT NVL(OBS, 'x') AS O FROM TGFCAB WHERE NUNOTA = 3");
  q->SetRequestLive(false);
  q->Open();
  EXPECT_TRUE(q->Translated());
  const std::string translated = q->vcl::TQuery::SQL().Text();
  EXPECT_EQ(q->FieldByName("O")->AsString(), "x");
  q->Close();
  EXPECT_TRUE(q->Translated());
  // Reading through the query, directly or by the published property.
  (void)q->SQL();
  EXPECT_FALSE(q->Translated());
  q->Open();
  EXPECT_TRUE(q->Translated());
  EXPECT_EQ(q->vcl::TQuery::SQL().Text(), translated);  // translating again changes nothing
  q->Close();
  (void)vcl::GetObjectProp(q, "SQL");
  EXPECT_FALSE(q->Translated());
  // Opening sets the flag again and closing keeps it, so the false expected below can come only
  // from assigning the property.
  q->Open();
  q->Close();
  vcl::TStringList other;
  other.Add("SELECT OBS FROM TGFCAB");
  vcl::SetObjectProp(q, "SQL", &other);
  EXPECT_FALSE(q->Translated());
  EXPECT_EQ(q->vcl::TQuery::SQL().Text(), "SELECT OBS FROM TGFCAB\r\n");
}

// The second database uses the alias of the main one, so just its name differs. That is enough to
// keep cached updates off while the text is still translated.
TEST_P(QueryLife, AnotherDatabaseIsTranslatedButNeverCached) {
  base::TDBDataBase* outra = vcl::Create<base::TDBDataBase>(fx_.Form());
  outra->SetDatabaseName("OUTRA");
  outra->SetAliasName(fx_.Alias());
  outra->Open();
  base::TDBQuery* q = fx_.Query("qryOutra", "SELECT NUNOTA, SUBSTR(OBS, 1, 3) AS P FROM TGFCAB ORDER BY NUNOTA");
  q->SetDatabaseName("OUTRA");
  q->Open();
  EXPECT_TRUE(q->Translated());
  EXPECT_FALSE(q->AutoCachedUpdates());
  EXPECT_FALSE(q->CachedUpdates());
  EXPECT_EQ(q->FieldByName("P")->AsString(), "pri");
  const bool oracle = GetParam() == ServerKind::Oracle;
  // Oracle takes SUBSTR as it stands, so its text is unchanged although the flag is set; SQL
  // Server needs SUBSTRING.
  EXPECT_EQ(q->vcl::TQuery::SQL().Text(), oracle ? "SELECT NUNOTA, SUBSTR(OBS, 1, 3) AS P FROM TGFCAB ORDER BY NUNOTA\r\n"
                                                 : "SELECT NUNOTA, SUBSTRING(OBS, 1, 3) AS P FROM TGFCAB ORDER BY NUNOTA\r\n");
}

TEST_P(QueryLife, ParamCheckOffRefusesTheOpen) {
  base::TDBQuery* q = fx_.Query("qrySemCheck", "SELECT NUNOTA FROM TGFCAB");
  q->SetParamCheck(false);
  try {
    q->Open();
    FAIL() << "opened";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(),
              "Query: TfrmNotas.qrySemCheck est\xE1 com a propriedade ParamCheck desligado, isso n\xE3o \xE9 permitido");
  }
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(q->AutoCachedUpdates());
}

TEST_P(QueryLife, DataEventErrorsPropagateUnchanged) {
  base::TDBQuery* q = fx_.Query("qryEvento", "SELECT NUNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
  q->Open();
  // The handler throws from inside SetValue, and its message must reach the caller with nothing
  // added by the query.
  q->FieldByName("OBS")->OnChange = [](vcl::TField*) { throw vcl::Exception("campo recusado"); };
  q->Edit();
  try {
    q->FieldByName("OBS")->SetValue("x");
    FAIL() << "no error";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), "campo recusado");
  }
  q->Cancel();
}

// The set-up can turn the automatic mode on before the cursor opens, so a failed open must leave
// the flag, the cached updates and the update object reset. Reusing the query for TGFITE then
// shows that nothing of the first table lingers.
TEST_P(QueryLife, AFailedOpenLeavesTheAutomaticModeOff) {
  base::TDBQuery* q = fx_.Query("qryFalha", "SELECT NUNOTA, NAO_EXISTE FROM TGFCAB");
  EXPECT_ANY_THROW(q->Open());
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(q->AutoCachedUpdates());
  EXPECT_FALSE(q->CachedUpdates());
  EXPECT_EQ(q->UpdateObject(), nullptr);
  // Another table afterwards is set up for itself.
  q->SQL().SetText("SELECT NUNOTA, SEQUENCIA, QTD FROM TGFITE");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  EXPECT_EQ(q->LastTable(), "TGFITE");
  q->Edit();
  q->FieldByName("QTD")->SetValue(9);
  q->Post();
  // Read by the second connection, so the post has gone to the database and does not just sit in
  // the cache.
  EXPECT_EQ(fx_.Text("SELECT QTD FROM TGFITE WHERE NUNOTA = 1 AND SEQUENCIA = 1"), "9");
}

TEST_P(QueryLife, DeletedWhileOpenClosesWithItsStateAlive) {
  base::TDBQuery* q = fx_.Query("qryVivo", "SELECT NUNOTA, OBS FROM TGFCAB ORDER BY NUNOTA");
  q->camposIgnorar()->Add("OBS");
  q->Open();
  ASSERT_TRUE(q->AutoCachedUpdates());
  q->Edit();
  q->Cancel();
  // Made without an owner, so that it outlives the query and can be asked afterwards whether it
  // still points to it.
  vcl::TDataSource* source = vcl::Create<vcl::TDataSource>(nullptr);
  source->SetDataSet(q);
  std::vector<std::string> seen;
  source->OnStateChange = [&](vcl::TObject*) {
    // Only the close is of interest. A destructor that freed the lists before closing would give
    // "<freed>" here, or leave the handler reading dead objects.
    if (q->State() != vcl::dsInactive) return;
    seen.push_back(q->camposIgnorar() ? q->camposIgnorar()->Get(0) : "<freed>");
    seen.push_back(q->KeyList() ? q->KeyList()->Get(0) : "<freed>");
    seen.push_back(q->UpdateObject() == q->OwnUpdateObject() ? "own update object" : "other");
  };
  // The form owns this query as well. Its destruction takes it off the owner's list, so the form
  // does not free it a second time when the fixture ends.
  delete q;
  EXPECT_EQ(seen, (std::vector<std::string>{"OBS", "NUNOTA", "own update object"}));
  EXPECT_EQ(source->DataSet(), nullptr);
  source->Free();
}

}  // namespace
