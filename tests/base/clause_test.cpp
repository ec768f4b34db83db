// Cutting off the GROUP BY / ORDER BY tail of a statement and finding its WHERE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "MontWher.h"

namespace {

using Lines = std::vector<std::string>;

// Copies the list through Count and Get into a plain vector, so that EXPECT_EQ compares whole
// lists by value and gtest can print both sides when they differ.
Lines LinesOf(const vcl::TStrings& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

// One statement with the two lists it must come apart into. SqlTailSplit works in place: kept is
// what the input list holds after the call, tail is what was moved to the second list.
struct SplitCase {
  const char* name;
  Lines sql;
  Lines kept;
  Lines tail;
};

// The cut falls at the first GROUP BY or ORDER BY, in either letter case, that stands outside
// parentheses, quoted text and comments. A line holding the clause further in is divided there,
// and the blank before it stays behind: "SELECT A FROM T ORDER BY A" gives "SELECT A FROM T " and
// "ORDER BY A". A line that starts with the clause moves whole, indentation included, and leaves
// no empty line in the kept part.
TEST(SqlTailSplit, CutsTheStatementsOwnTail) {
  const SplitCase cases[] = {
      {"order by on its own line after a sub-select",
       {"SELECT A FROM T WHERE X IN (SELECT Y FROM U WHERE Z = 1)", "ORDER BY A"},
       {"SELECT A FROM T WHERE X IN (SELECT Y FROM U WHERE Z = 1)"},
       {"ORDER BY A"}},
      {"group by, having and order by move together",
       {"SELECT A, COUNT(*)", "FROM T", "WHERE B = 1", "GROUP BY A", "HAVING COUNT(*) > 1", "ORDER BY 2"},
       {"SELECT A, COUNT(*)", "FROM T", "WHERE B = 1"},
       {"GROUP BY A", "HAVING COUNT(*) > 1", "ORDER BY 2"}},
      {"group by without where",
       {"SELECT A", "FROM T", "  GROUP BY A"},
       {"SELECT A", "FROM T"},
       {"  GROUP BY A"}},
      {"no tail", {"SELECT A", "FROM T", "WHERE B = 1"}, {"SELECT A", "FROM T", "WHERE B = 1"}, {}},
      {"one line without a tail", {"SELECT A FROM T"}, {"SELECT A FROM T"}, {}},
      {"one line with order by", {"SELECT A FROM T ORDER BY A"}, {"SELECT A FROM T "}, {"ORDER BY A"}},
      {"one line, lower case, group by and order by",
       {"select a, count(*) from t where b = 1 group by a order by a"},
       {"select a, count(*) from t where b = 1 "},
       {"group by a order by a"}},
      {"clause in the middle of a later line",
       {"SELECT A", "FROM T WHERE B = 1 ORDER BY A,", "  B DESC"},
       {"SELECT A", "FROM T WHERE B = 1 "},
       {"ORDER BY A,", "  B DESC"}},
      {"keywords inside parentheses are not the statement's",
       {"SELECT A, ROW_NUMBER() OVER (ORDER BY B) N,", "  (SELECT MAX(C) FROM U GROUP BY D) M", "FROM T"},
       {"SELECT A, ROW_NUMBER() OVER (ORDER BY B) N,", "  (SELECT MAX(C) FROM U GROUP BY D) M", "FROM T"},
       {}},
      {"sub-select spread over lines",
       {"SELECT A FROM T WHERE X IN (", "  SELECT Y FROM U", "  ORDER BY Y)", "ORDER BY A"},
       {"SELECT A FROM T WHERE X IN (", "  SELECT Y FROM U", "  ORDER BY Y)"},
       {"ORDER BY A"}},
      {"words that only contain the keywords",
       {"SELECT GROUPO, ORDERNUM FROM T", "WHERE NOWHERE = 'ORDER BY' -- ORDER BY X", "/* GROUP BY */ ORDER BY GROUPO"},
       {"SELECT GROUPO, ORDERNUM FROM T", "WHERE NOWHERE = 'ORDER BY' -- ORDER BY X", "/* GROUP BY */ "},
       {"ORDER BY GROUPO"}},
      {"order and by on different lines",
       {"SELECT A FROM T ORDER", "BY A"},
       {"SELECT A FROM T "},
       {"ORDER", "BY A"}},
      {"an empty statement", {}, {}, {}},
  };
  for (const SplitCase& c : cases) {
    // Names the case in each failure message. The checks are EXPECT, so one failing case does not
    // stop the following ones.
    SCOPED_TRACE(c.name);
    vcl::TStringList sql, tail;
    sql.AddStrings(c.sql);
    // The output list starts with a stale line, so each case also proves that the call replaces
    // the old content instead of appending to it. This matters most where the expected tail is
    // empty.
    tail.Add("left over");
    base::SqlTailSplit(sql, tail);
    EXPECT_EQ(LinesOf(sql), c.kept);
    EXPECT_EQ(LinesOf(tail), c.tail);
  }
}

// One statement and whether a condition can be appended to it with AND (true) or needs its own
// WHERE (false).
struct WhereCase {
  const char* name;
  Lines sql;
  bool hasWhere;
};

// What counts is a WHERE that follows the last FROM outside parentheses. In the UNION case the
// first select has a WHERE, but the last FROM comes after it, so the answer is false. The @FROM
// cases guard the reverse: if the variable were taken for the keyword, it would become the last
// FROM, no WHERE would follow it, and the result would wrongly be false.
TEST(SqlHasWhere, WhereAfterTheLastFrom) {
  const WhereCase cases[] = {
      {"plain", {"SELECT A", "FROM T", "WHERE B = 1"}, true},
      {"one line", {"SELECT A FROM T WHERE B = 1"}, true},
      {"lower case", {"select a", "from t", "where b = 1"}, true},
      {"mixed case on one line", {"Select a From t Where b = 1 Order By a"}, true},
      {"no where", {"SELECT A", "FROM T", "ORDER BY A"}, false},
      {"no from", {"SELECT 1"}, false},
      {"empty", {}, false},
      {"sub-select in the column list, own line",
       {"SELECT (SELECT MAX(X) FROM U WHERE U.A = T.A) M", "FROM T"}, false},
      {"sub-select in the column list, one line",
       {"SELECT (SELECT MAX(X) FROM U WHERE U.A = T.A) M FROM T"}, false},
      {"where only inside a joined sub-select",
       {"SELECT A", "FROM T JOIN (SELECT Y FROM U WHERE Z = 1) V ON V.Y = T.A"}, false},
      {"where with a sub-select", {"SELECT A FROM T WHERE X IN (SELECT Y FROM U)"}, true},
      {"where only in a text", {"SELECT 'WHERE' FROM T"}, false},
      {"column named like the keyword", {"SELECT A FROM T", "ORDER BY NOWHERE"}, false},
      {"union: only the last select counts",
       {"SELECT A FROM T WHERE B = 1", "UNION", "SELECT A FROM U"}, false},
      {"function with FROM in parentheses",
       {"SELECT EXTRACT(YEAR FROM D) FROM T", "WHERE B = 1"}, true},
      {"server variable named like the keyword", {"SELECT A FROM T WHERE B = @FROM"}, true},
      {"server variable on the last line", {"SELECT A", "FROM T", "WHERE B = @FROM"}, true},
  };
  for (const WhereCase& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::TStringList sql;
    sql.AddStrings(c.sql);
    EXPECT_EQ(base::SqlHasWhere(sql), c.hasWhere);
  }
}

TEST(SqlClauses, ProbeConditionLandsInTheRightPlace) {
  // The way the cached-update probe builds a query that returns no rows.
  const struct {
    Lines sql;
    std::string probe;
  } cases[] = {
      {{"SELECT A FROM T ORDER BY A"}, "SELECT A FROM T \nWHERE 0 = 1\n"},
      {{"select a from t where b = 1 order by a"}, "select a from t where b = 1 \nAND 0 = 1\n"},
      {{"SELECT A", "FROM T", "where B = 1", "GROUP BY A"}, "SELECT A\nFROM T\nwhere B = 1\nAND 0 = 1\n"},
  };
  for (const auto& c : cases) {
    vcl::TStringList sql, tail;
    sql.AddStrings(c.sql);
    // The split has to come first: a condition added behind ORDER BY or GROUP BY would not be
    // valid SQL. The tail is then left out of the probe.
    base::SqlTailSplit(sql, tail);
    // The argument is evaluated before Add changes the list, so SqlHasWhere sees only the kept
    // part. For "SELECT A FROM T " it finds none and WHERE is added; for "... where b = 1 " it
    // adds AND.
    sql.Add(base::SqlHasWhere(sql) ? "AND 0 = 1" : "WHERE 0 = 1");
    std::string joined;
    // Ending each line with a line feed keeps the line borders visible in the comparison,
    // including the blank left before a cut clause.
    for (const std::string& line : LinesOf(sql)) joined += line + "\n";
    EXPECT_EQ(joined, c.probe);
  }
}

}  // namespace
