// The data link's window of record buffers as the grid relies on it: BufferCount sets how
// many records the dataset keeps around the current one, ActiveRecord is the current
// record's row in that window, DataSetScrolled reports how far the window moved, and MoveBy
// moves the dataset. Checked on the in-memory dataset and on the query dataset over SQLite.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "gridFixture.h"
#include "kxQuery.h"

using namespace vcl;

namespace {

class TWindowLink : public TDataLink {
  VCL_CLASS(TWindowLink, TDataLink)
 public:
  std::vector<int> scrolls;
  int changes = 0;

 protected:
  void DataSetScrolled(int distance) override { scrolls.push_back(distance); }
  void DataSetChanged() override { ++changes; }
};

struct Step {
  const char* what;
  std::function<void(TDataSet&, TWindowLink&)> act;
  int activeRecord;
  int recNo;  // the dataset's record number after the step
  std::vector<int> scrolls;
};

// Ten records, a window of four.
void WalkWindow(TDataSet& ds) {
  TDataSource src;
  src.SetDataSet(&ds);
  TWindowLink link;
  link.SetDataSource(&src);
  ASSERT_TRUE(link.Active());
  link.SetBufferCount(4);
  EXPECT_EQ(link.BufferCount(), 4);
  EXPECT_EQ(link.RecordCount(), 4);
  EXPECT_GE(ds.BufferCount(), 4);
  const std::vector<Step> steps = {
      {"next inside the window", [](TDataSet& d, TWindowLink&) { d.Next(); }, 1, 2, {0}},
      {"next to the last row", [](TDataSet& d, TWindowLink&) { d.MoveBy(2); }, 3, 4, {0}},
      {"next past the window", [](TDataSet& d, TWindowLink&) { d.Next(); }, 3, 5, {1}},
      {"two further", [](TDataSet& d, TWindowLink&) { d.MoveBy(2); }, 3, 7, {2}},
      {"back inside", [](TDataSet& d, TWindowLink&) { d.MoveBy(-3); }, 0, 4, {0}},
      {"back past the top", [](TDataSet& d, TWindowLink&) { d.Prior(); }, 0, 3, {-1}},
      {"the link's MoveBy", [](TDataSet&, TWindowLink& l) { l.MoveBy(2); }, 2, 5, {0}},
      {"last", [](TDataSet& d, TWindowLink&) { d.Last(); }, 3, 10, {}},
      {"first", [](TDataSet& d, TWindowLink&) { d.First(); }, 0, 1, {}},
  };
  for (const auto& s : steps) {
    link.scrolls.clear();
    int changes = link.changes;
    s.act(ds, link);
    EXPECT_EQ(link.ActiveRecord(), s.activeRecord) << s.what;
    EXPECT_EQ(ds.RecNo(), s.recNo) << s.what;
    if (s.scrolls.empty()) {
      // Last and First reload the window: a data-set change, not a scroll.
      EXPECT_GT(link.changes + static_cast<int>(link.scrolls.size()), changes) << s.what;
    } else {
      EXPECT_EQ(link.scrolls, s.scrolls) << s.what;
    }
  }
  // The window follows a new count; the record shown at each row is the dataset's.
  ds.First();
  ds.MoveBy(5);
  link.SetBufferCount(7);
  EXPECT_EQ(link.RecordCount(), 7);
  int active = link.ActiveRecord();
  std::vector<std::string> rows;
  for (int i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    rows.push_back(ds.Fields()[0]->AsString());
  }
  link.SetActiveRecord(active);
  EXPECT_EQ(ds.RecNo(), 6);
  EXPECT_EQ(rows[static_cast<size_t>(active)], "6");
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(std::stoi(rows[i]), std::stoi(rows[i - 1]) + 1);
  link.SetDataSource(nullptr);
}

TEST(DataLinkWindow, InMemoryDataset) {
  auto ds = gridfix::People(10);
  WalkWindow(*ds);
}

TEST(DataLinkWindow, QueryDataset) {
  bdefix::FixtureDb fx;
  auto raw = fx.Open(bde::ServerKind::SqlServer);
  raw->Execute("CREATE TABLE W (ID INTEGER PRIMARY KEY, NOME VARCHAR(10))");
  for (int k = 1; k <= 10; ++k) raw->Execute("INSERT INTO W VALUES (?, 'n')", {{"", bde::Value::Int(k)}});
  TStringList p;
  p.Add("DATABASE FILE=" + fx.File());
  Session()->AddAlias("KXWIN", "MSSQL", p);
  {
    TDatabase db(nullptr);
    db.SetDatabaseName("KXWINDB");
    db.SetAliasName("KXWIN");
    kx::TkxQuery q(nullptr);
    q.SetDatabaseName("KXWINDB");
    q.SQL().SetText("SELECT ID, NOME FROM W ORDER BY ID");
    q.Open();
    WalkWindow(q);
    q.Close();
  }
  Session()->DeleteAlias("KXWIN");
}

}  // namespace
