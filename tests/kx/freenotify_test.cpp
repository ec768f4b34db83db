// Free notifications of the datasets: a component that asked to hear when a dataset goes
// hears it once, while the dataset is still whole (its own class, marked as destroying),
// whether the dataset is freed or deleted directly, open or closed.
#include <gtest/gtest.h>

#include <functional>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "DBVortaxa.h"
#include "kxQBE.h"
#include "kxTable.h"

using namespace vcl;

namespace {

// Keeps what it heard of the watched component's end: the class the component had then and
// whether it was marked as destroying.
class TEndWatcher : public TComponent {
  VCL_CLASS(TEndWatcher, TComponent)
 public:
  using TComponent::TComponent;
  TComponent* watched = nullptr;
  int removals = 0;
  std::string classSeen;
  bool destroyingSeen = false;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove || component != watched) return;
    ++removals;
    classSeen = component->ClassName();
    destroyingSeen = component->HasState(csDestroying);
  }
};

class FreeNotify : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;

  void SetUp() override {
    auto raw = fx.Open(bde::ServerKind::SqlServer);
    raw->Execute(
        "CREATE TABLE CUST (ID INTEGER PRIMARY KEY, NAME VARCHAR(20));"
        "INSERT INTO CUST VALUES (1, 'ACME'); INSERT INTO CUST VALUES (2, 'Bolt');");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    Session()->AddAlias("KXFREE", "MSSQL", p);
  }
  void TearDown() override { Session()->DeleteAlias("KXFREE"); }
};

TEST_F(FreeNotify, DatasetsAreWholeWhenTheirEndIsHeard) {
  using Make = std::function<TDBDataSet*()>;
  auto lines = [](TStrings& s, std::initializer_list<const char*> text) {
    s.Clear();
    for (const char* t : text) s.Add(t);
  };
  struct Kind {
    const char* name;
    Make make;
  } kinds[] = {
      {"TTable",
       [] {
         auto* t = Create<TTable>(nullptr);
         t->SetTableName("CUST");
         return t;
       }},
      {"TQuery",
       [&] {
         auto* q = Create<TQuery>(nullptr);
         lines(q->SQL(), {"SELECT ID, NAME FROM CUST"});
         return q;
       }},
      {"TDBQuery",
       [&] {
         auto* q = Create<base::TDBQuery>(nullptr);
         lines(q->SQL(), {"SELECT ID, NAME FROM CUST"});
         return q;
       }},
      {"TkxTable",
       [] {
         auto* t = Create<kx::TkxTable>(nullptr);
         t->SetTableName("CUST");
         return t;
       }},
      {"TkxQBE",
       [&] {
         auto* q = Create<kx::TkxQBE>(nullptr);
         TStringList qbe;
         lines(qbe, {"CUST | NAME |", " | Check |"});
         q->SetQBE(qbe);
         return q;
       }},
  };
  for (const Kind& k : kinds) {
    for (bool open : {false, true}) {
      for (bool direct : {false, true}) {
        SCOPED_TRACE(std::string(k.name) + (open ? ", open" : ", closed") + (direct ? ", deleted" : ", freed"));
        TEndWatcher watcher;
        TDBDataSet* ds = k.make();
        ds->SetDatabaseName("KXFREE");
        if (open) {
          ds->Open();
          ASSERT_TRUE(ds->Active());
        }
        watcher.watched = ds;
        ds->FreeNotification(&watcher);
        if (direct) delete ds;
        else ds->Free();
        EXPECT_EQ(watcher.removals, 1);
        EXPECT_EQ(watcher.classSeen, k.name);
        EXPECT_TRUE(watcher.destroyingSeen);
      }
    }
  }
}

}  // namespace
