// Parameters read from SQL text, and their values.
#include <gtest/gtest.h>

#include "DBParams.h"

using namespace vcl;

namespace {

TEST(ParseSQL, Table) {
  struct Case {
    const char* sql;
    const char* parsed;
    std::vector<std::string> order;
    std::vector<std::string> params;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B=:B", "SELECT * FROM T WHERE A = ? AND B=?", {"A", "B"}, {"A", "B"}},
      {"WHERE A = :ID OR C = :id", "WHERE A = ? OR C = ?", {"ID", "id"}, {"ID"}},
      {"WHERE D = ':X' AND E = \":Y\"", "WHERE D = ':X' AND E = \":Y\"", {}, {}},
      {"SELECT A::INT FROM T", "SELECT A:INT FROM T", {}, {}},
      {"WHERE A = :\"nome com espa\xE7o\"", "WHERE A = ?", {"nome com espa\xE7o"}, {"nome com espa\xE7o"}},
      {"WHERE X=:P1,:P_2)", "WHERE X=?,?)", {"P1", "P_2"}, {"P1", "P_2"}},
      {"BEGIN X := 1; END;", "BEGIN X := 1; END;", {}, {}},
      {"-- :COMENT\nSELECT /* :B */ :C", "-- :COMENT\nSELECT /* :B */ ?", {"C"}, {"C"}},
      {"WHERE H = 'It''s :Q' AND :R", "WHERE H = 'It''s :Q' AND ?", {"R"}, {"R"}},
      {"UPDATE T SET A = :A WHERE K = :OLD_K", "UPDATE T SET A = ? WHERE K = ?", {"A", "OLD_K"}, {"A", "OLD_K"}},
      {"WHERE C = :C\r\nAND D=:D", "WHERE C = ?\r\nAND D=?", {"C", "D"}, {"C", "D"}},
  };
  for (const Case& c : cases) {
    TParams p;
    std::vector<std::string> order;
    EXPECT_EQ(p.ParseSQL(c.sql, true, &order), c.parsed) << c.sql;
    EXPECT_EQ(order, c.order) << c.sql;
    EXPECT_EQ(p.Names(), c.params) << c.sql;
  }
}

TEST(Params, ParseWithoutCreateKeepsTheList) {
  TParams p;
  p.CreateParam(ftInteger, "KEEP", ptInput);
  p.ParseSQL("SELECT :A", false);
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"KEEP"}));
}

TEST(Params, ValuesTypesAndLookups) {
  TParams p;
  p.ParseSQL("SELECT * FROM T WHERE A = :A AND B = :B AND C = :C", true);
  EXPECT_TRUE(p.ParamByName("a")->IsNull());
  EXPECT_EQ(p.ParamByName("a")->DataType(), ftUnknown);
  p.ParamByName("A")->SetAsString("x'y");
  p.ParamByName("B")->SetAsInteger(5);
  p.ParamByName("C")->SetValue(Variant(2.5));
  EXPECT_EQ(p[0]->DataType(), ftString);
  EXPECT_EQ(p[1]->DataType(), ftInteger);
  EXPECT_EQ(p[2]->DataType(), ftFloat);
  EXPECT_TRUE(p[1]->Bound());
  p[1]->Clear();
  EXPECT_TRUE(p[1]->IsNull());
  EXPECT_EQ(p[1]->DataType(), ftInteger) << "clearing keeps the type";
  try {
    p.ParamByName("Z");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Par\xE2metro 'Z' n\xE3o encontrado");
  }
  // saving and restoring values across a re-parse (what a change of SQL text needs)
  TParams saved(p);
  p.ParseSQL("SELECT :C, :D, :A", true);
  EXPECT_TRUE(p.ParamByName("A")->IsNull());
  p.AssignValues(saved);
  EXPECT_EQ(p.ParamByName("A")->AsString(), "x'y");
  EXPECT_EQ(p.ParamByName("C")->AsFloat(), 2.5);
  EXPECT_TRUE(p.ParamByName("D")->IsNull());
  EXPECT_FALSE(p.IsEqual(saved));
  Variant v = p.ParamValues("A;C");
  EXPECT_EQ(v[1].AsDouble(), 2.5);
}

}  // namespace
