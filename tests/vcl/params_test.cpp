// Parameters read from SQL text, and their values.
#include <gtest/gtest.h>

#include "DBParams.h"

using namespace vcl;

namespace {

TEST(ParseSQL, Table) {
  // One entry of order stands for each marker, in text order and spelled as written, while params
  // holds a name once whatever its case: ":ID" and ":id" give two markers but the single parameter
  // "ID". Quoted text and comments pass through untouched, "::" shrinks to one colon and ":=" is
  // no marker.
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
  // With false the text's A is not added and KEEP is not dropped.
  p.ParseSQL("SELECT :A", false);
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"KEEP"}));
}

TEST(Params, ValuesTypesAndLookups) {
  TParams p;
  p.ParseSQL("SELECT * FROM T WHERE A = :A AND B = :B AND C = :C", true);
  // The parameter was written as A, so finding it as "a" shows that lookups ignore case.
  EXPECT_TRUE(p.ParamByName("a")->IsNull());
  EXPECT_EQ(p.ParamByName("a")->DataType(), ftUnknown);
  p.ParamByName("A")->SetAsString("x'y");
  p.ParamByName("B")->SetAsInteger(5);
  // SetValue takes the type from the Variant, here a double, so the parameter becomes ftFloat.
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
    // The accented letters are spelled as single-byte escapes, so the comparison does not depend
    // on the encoding of the source.
    EXPECT_EQ(e.Message(), "Par\xE2metro 'Z' n\xE3o encontrado");
  }
  // saving and restoring values across a re-parse (what a change of SQL text needs)
  TParams saved(p);
  // Parsing again makes new, null parameters even for names that were there before. AssignValues
  // then fills those found in saved by name: A and C get their values back, and D, unknown to
  // saved, stays null.
  p.ParseSQL("SELECT :C, :D, :A", true);
  EXPECT_TRUE(p.ParamByName("A")->IsNull());
  p.AssignValues(saved);
  EXPECT_EQ(p.ParamByName("A")->AsString(), "x'y");
  EXPECT_EQ(p.ParamByName("C")->AsFloat(), 2.5);
  EXPECT_TRUE(p.ParamByName("D")->IsNull());
  EXPECT_FALSE(p.IsEqual(saved));
  // The names are split at the semicolon and the values come as an array in that order, so v[1] is
  // C.
  Variant v = p.ParamValues("A;C");
  EXPECT_EQ(v[1].AsDouble(), 2.5);
}

// A statement holder in the manner of a query: its SQL list re-creates the parameters at
// each change, keeping the values of the names that stay.
struct Statement {
  TStringList sql;
  TParams params;
  std::string text;
  int parses = 0;
  Statement() {
    // The handler captures this, so a Statement has to stay where it was constructed.
    sql.OnChange = [this](TObject*) {
      ++parses;
      // The text is parsed into a separate list because the old values must still be in params
      // when AssignValues reads them. Replacing params first would lose them.
      TParams fresh;
      text = fresh.ParseSQL(sql.Text(), true);
      fresh.AssignValues(params);
      params = fresh;
    };
  }
};

TEST(Params, AssigningSqlRecreatesParameters) {
  Statement st;
  st.sql.SetText("SELECT * FROM T\r\nWHERE A = :A AND B = :B");
  EXPECT_EQ(st.parses, 1) << "one change for the whole text";
  EXPECT_EQ(st.params.Names(), (std::vector<std::string>{"A", "B"}));
  st.params.ParamByName("A")->SetAsInteger(1);
  TStringList other;
  other.Add("SELECT * FROM T WHERE A = :A AND C = :C");
  // Replacing the whole list must also count as one change, hence parses goes from 1 to 2.
  st.sql.Assign(&other);
  EXPECT_EQ(st.parses, 2);
  EXPECT_EQ(st.params.Names(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(st.params.ParamByName("A")->AsInteger(), 1);
  EXPECT_EQ(st.params.FindParam("B"), nullptr);
  // Text() ends the last line with a line break too, and the parser keeps it.
  EXPECT_EQ(st.text, "SELECT * FROM T WHERE A = ? AND C = ?\r\n");
  st.sql.Clear();
  // Clearing fires the handler as well, and an empty text yields no parameters.
  EXPECT_EQ(st.params.Count(), 0);
}

}  // namespace
