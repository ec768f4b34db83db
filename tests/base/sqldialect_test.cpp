// SQL dialect translation: every replacement row of both server kinds, the date-truncation
// rewrite, repeated translation, and translated statements run on the engine of their kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "DBVortaxa.h"
#include "DBVortaxaSql.h"

namespace {

using base::skOracle;
using base::skSqlServer;
using base::skUnknown;

// One expected translation. The tables fill it by position, so a field added or moved here shifts
// the values of each initialiser. The pointers refer to string literals, which live for the whole
// run, so rows can be copied or referenced freely.
struct Row {
  // The server the text is translated to, not the one it was written for: skOracle turns ISNULL(
  // into NVL(, skSqlServer turns NVL( into ISNULL(, and skUnknown returns the text as it came.
  uint8_t kind;
  // Put before called VTX_, STP_, HR2DEC and DEC2HR names on SQL Server, joined by a dot: with
  // "APP", VTX_F(1) becomes APP.VTX_F(1). When it is empty the names stay bare, with no leading
  // dot.
  const char* owner;
  // Decides what becomes of VTX_TRUNC_DATE on SQL Server. For "WHERE D >= VTX_TRUNC_DATE(A.DT,
  // 'MM')", false gives the DATEADD expression, while true keeps the call and only puts the owner
  // before it.
  bool sql2005;
  // Names are found in either case, but what replaces them is written in upper case and the rest
  // keeps its own: "select isnull(len(s), 0)" becomes "select NVL(LENGTH(s), 0)".
  const char* in;
  // Compared character by character, so odd blanks are part of the expectation. Removing
  // "(NOLOCK)" leaves the blanks on both sides of it, and ",VTX_F(1)" becomes " ,APP.VTX_F(1)"
  // with a new blank before the comma, while ",HR2DEC(H)" becomes ",APP.HR2DEC(H)" without one.
  // Tidying these texts breaks the match.
  const char* out;
};

// Used for the failure traces alone. It returns std::string and not const char* because the
// callers append ": " and the statement with +, which two plain character pointers do not support.
std::string KindName(uint8_t kind) {
  // Any value other than the two server kinds gets "unknown", so a trace can be built for each
  // row, the skUnknown one included.
  return kind == skOracle ? "Oracle" : kind == skSqlServer ? "SQL Server" : "unknown";
}

// One case per replacement row, in the tables' order, then cases of order, case and context.
const Row kRows[] = {
    // Oracle.
    {skOracle, "", false, "SELECT VTX_TRUNC_DATE(DT, 'MM') FROM T", "SELECT TRUNC(DT, 'MM') FROM T"},
    {skOracle, "", false, "SELECT CEILING(V) FROM T", "SELECT CEIL(V) FROM T"},
    {skOracle, "", false, "SELECT ISNULL(V, 0) FROM T", "SELECT NVL(V, 0) FROM T"},
    {skOracle, "", false, "SELECT SUBSTRING(S, 1, 2) FROM T", "SELECT SUBSTR(S, 1, 2) FROM T"},
    {skOracle, "", false, "SELECT A FROM T (NOLOCK) WHERE B = 1", "SELECT A FROM T  WHERE B = 1"},
    {skOracle, "", false, "SELECT LEN(S) FROM T", "SELECT LENGTH(S) FROM T"},
    {skOracle, "", false, "WHERE D < GETDATE()", "WHERE D < SYSDATE"},
    {skOracle, "", false, "CAST(D AS DATETIME)", "CAST(D AS DATE)"},
    {skOracle, "", false, "CAST(N AS INTEGER)", "CAST(N AS NUMBER(10))"},
    {skOracle, "", false, "CAST(N AS SMALLINT)", "CAST(N AS NUMBER(5))"},
    {skOracle, "", false, "select isnull(len(s), 0), vtx_trunc_date(d, 'dd') from t (nolock)",
     "select NVL(LENGTH(s), 0), TRUNC(d, 'dd') from t "},
    {skOracle, "", false, "ISNULL(A,0) + ISNULL(B,0)", "NVL(A,0) + NVL(B,0)"},
    {skOracle, "APP", false, "SELECT NVL(A, 0), SUBSTR(S, 1), X||Y FROM T",
     "SELECT NVL(A, 0), SUBSTR(S, 1), X||Y FROM T"},
    // SQL Server, owner APP.
    {skSqlServer, "APP", false, "WHERE D >= VTX_TRUNC_DATE(A.DT, 'MM')",
     "WHERE D >= DATEADD(mm, DATEDIFF(mm,0,A.DT), 0)"},
    {skSqlServer, "APP", false, "SELECT CEIL(V) FROM T", "SELECT CEILING(V) FROM T"},
    {skSqlServer, "APP", false, "SELECT NVL(V, 0) FROM T", "SELECT ISNULL(V, 0) FROM T"},
    {skSqlServer, "APP", false, "SELECT SUBSTR(S, 1, 2) FROM T", "SELECT SUBSTRING(S, 1, 2) FROM T"},
    {skSqlServer, "APP", false, "CAST(N AS VARCHAR2(10))", "CAST(N AS VARCHAR(10))"},
    {skSqlServer, "APP", false, "CAST(N AS NUMBER(10))", "CAST(N AS INTEGER)"},
    {skSqlServer, "APP", false, "CAST(N AS NUMBER(5))", "CAST(N AS SMALLINT)"},
    {skSqlServer, "APP", false, "SELECT A||B||C FROM T", "SELECT A+B+C FROM T"},
    {skSqlServer, "APP", false, "SELECT VTX_F(1) FROM T", "SELECT APP.VTX_F(1) FROM T"},
    {skSqlServer, "APP", false, "SELECT 1,VTX_F(1) FROM T", "SELECT 1 ,APP.VTX_F(1) FROM T"},
    {skSqlServer, "APP", false, "SELECT MAX(VTX_F(1)) FROM T", "SELECT MAX (APP.VTX_F(1)) FROM T"},
    {skSqlServer, "APP", false, "SELECT 1+VTX_F(1) FROM T", "SELECT 1 +APP.VTX_F(1) FROM T"},
    {skSqlServer, "APP", false, "WHERE C = STP_G()", "WHERE C = APP.STP_G()"},
    {skSqlServer, "APP", false, "SELECT 1,STP_G() FROM T", "SELECT 1 ,APP.STP_G() FROM T"},
    {skSqlServer, "APP", false, "WHERE C IN(STP_G())", "WHERE C IN (APP.STP_G())"},
    {skSqlServer, "APP", false, "WHERE C = 1+STP_G()", "WHERE C = 1 +APP.STP_G()"},
    {skSqlServer, "APP", false, "SELECT LENGTH(S) FROM T", "SELECT LEN(S) FROM T"},
    {skSqlServer, "APP", false, "WHERE D < SYSDATE", "WHERE D < GETDATE()"},
    {skSqlServer, "APP", false, "SELECT TO_CHAR(N) FROM T", "SELECT CONVERT(VARCHAR, N) FROM T"},
    {skSqlServer, "APP", false, "SELECT HR2DEC(H) FROM T", "SELECT APP.HR2DEC(H) FROM T"},
    {skSqlServer, "APP", false, "SELECT 1,HR2DEC(H) FROM T", "SELECT 1,APP.HR2DEC(H) FROM T"},
    {skSqlServer, "APP", false, "SELECT MAX(HR2DEC(H)) FROM T", "SELECT MAX(APP.HR2DEC(H)) FROM T"},
    {skSqlServer, "APP", false, "SELECT 1+HR2DEC(H) FROM T", "SELECT 1+APP.HR2DEC(H) FROM T"},
    {skSqlServer, "APP", false, "SELECT DEC2HR(H) FROM T", "SELECT APP.DEC2HR(H) FROM T"},
    {skSqlServer, "APP", false, "SELECT 1,DEC2HR(H) FROM T", "SELECT 1,APP.DEC2HR(H) FROM T"},
    {skSqlServer, "APP", false, "SELECT MAX(DEC2HR(H)) FROM T", "SELECT MAX(APP.DEC2HR(H)) FROM T"},
    {skSqlServer, "APP", false, "SELECT 1+DEC2HR(H) FROM T", "SELECT 1+APP.DEC2HR(H) FROM T"},
    // Order and case: "||" becomes "+" before the "+VTX_" row; the truncation comes first.
    {skSqlServer, "APP", false, "SELECT X||VTX_F(1) FROM T", "SELECT X +APP.VTX_F(1) FROM T"},
    {skSqlServer, "APP", false, "SELECT VTX_TRUNC_DATE(D, 'YY') FROM T",
     "SELECT CAST(DATEFROMPARTS(YEAR(D), 1, 1) AS DATETIME) FROM T"},
    {skSqlServer, "APP", false, "select nvl(a, 0), vtx_f(1), to_char(sysdate) from t",
     "select ISNULL(a, 0), APP.VTX_f(1), CONVERT(VARCHAR, GETDATE()) from t"},
    // The Part's examples.
    {skOracle, "", false, "SELECT ISNULL(A, 0) FROM T (NOLOCK)", "SELECT NVL(A, 0) FROM T "},
    {skSqlServer, "APP", false, "SELECT VTX_F(1), X||Y FROM T", "SELECT APP.VTX_F(1), X+Y FROM T"},
    {skSqlServer, "APP", false, "APP.VTX_TRUNC_DATE(A.DT, 'dd')", "CAST(CAST(A.DT AS DATE) AS DATETIME)"},
    {skSqlServer, "APP", true, "WHERE D >= VTX_TRUNC_DATE(A.DT, 'MM')",
     "WHERE D >= APP.VTX_TRUNC_DATE(A.DT, 'MM')"},
    // Only SQL code is replaced: never inside a string literal, a quoted name or a parameter
    // name, nor where the match would begin or end inside a longer name; the maker's functions
    // get the owner only where they are called (a column or alias of that name is no call).
    {skOracle, "", false, "SELECT XLEN(A), LEN(A) FROM T", "SELECT XLEN(A), LENGTH(A) FROM T"},
    {skOracle, "", false, "UPDATE T SET OBS = 'sem ISNULL(obs)' WHERE ISNULL(A, 0) = 0",
     "UPDATE T SET OBS = 'sem ISNULL(obs)' WHERE NVL(A, 0) = 0"},
    {skOracle, "", false, "WHERE A = :XGETDATE() OR B < GETDATE()", "WHERE A = :XGETDATE() OR B < SYSDATE"},
    {skSqlServer, "APP", false, "UPDATE T SET OBS = 'sem NVL(obs)' WHERE NVL(A, 0) = 0",
     "UPDATE T SET OBS = 'sem NVL(obs)' WHERE ISNULL(A, 0) = 0"},
    {skSqlServer, "APP", false, "WHERE OBS LIKE '%SYSDATE%' AND D < SYSDATE",
     "WHERE OBS LIKE '%SYSDATE%' AND D < GETDATE()"},
    {skSqlServer, "APP", false, "WHERE A = 'it''s NVL(' AND NVL(B,0) = 1 AND C = ''",
     "WHERE A = 'it''s NVL(' AND ISNULL(B,0) = 1 AND C = ''"},
    {skSqlServer, "APP", false, "SELECT NVL(A,0) -- it's\r\nFROM T /* don't */ WHERE NVL(B,0) = 1",
     "SELECT ISNULL(A,0) -- it's\r\nFROM T /* don't */ WHERE ISNULL(B,0) = 1"},
    {skSqlServer, "APP", false, "SELECT 'a||b', A||B, \"SYSDATE\", [NVL(] FROM T",
     "SELECT 'a||b', A+B, \"SYSDATE\", [NVL(] FROM T"},
    {skSqlServer, "APP", false, "WHERE DTNEG < :DTSYSDATE AND D < SYSDATE AND E = :SYSDATE",
     "WHERE DTNEG < :DTSYSDATE AND D < GETDATE() AND E = :SYSDATE"},
    {skSqlServer, "APP", false, "SELECT SYSDATEX, XSYSDATE, SYSDATE, XNVL(A), SUBSTR_X(B) FROM T",
     "SELECT SYSDATEX, XSYSDATE, GETDATE(), XNVL(A), SUBSTR_X(B) FROM T"},
    {skSqlServer, "APP", false, "SELECT NOME AS STP_USUARIO, STP_G() AS X,VTX_COL FROM T",
     "SELECT NOME AS STP_USUARIO, APP.STP_G() AS X,VTX_COL FROM T"},
    {skSqlServer, "APP", false, "SELECT HR2DECIMAL(H), X AS HR2DEC, HR2DEC (H),DEC2HRS FROM T",
     "SELECT HR2DECIMAL(H), X AS HR2DEC, APP.HR2DEC (H),DEC2HRS FROM T"},
    {skSqlServer, "APP", false, "WHERE OBS = ' VTX_F(1)' AND X = VTX_F (1) AND Y = :VTX_P",
     "WHERE OBS = ' VTX_F(1)' AND X = APP.VTX_F (1) AND Y = :VTX_P"},
    {skSqlServer, "APP", false, "WHERE OBS = 'VTX_TRUNC_DATE(D, ''MM'')' OR D = VTX_TRUNC_DATE(D, 'MM')",
     "WHERE OBS = 'VTX_TRUNC_DATE(D, ''MM'')' OR D = DATEADD(mm, DATEDIFF(mm,0,D), 0)"},
    {skSqlServer, "APP", false, "SELECT CODAPP,VTX_TRUNC_DATE(DTNEG,'MM') FROM TGFCAB",
     "SELECT CODAPP,DATEADD(mm, DATEDIFF(mm,0,DTNEG), 0) FROM TGFCAB"},
    // A procedure run by EXEC or EXECUTE takes its arguments without parentheses and still
    // gets the owner (row 9 or 13, the blank before the name); a status variable may stand
    // between; a column, an alias or a variable of such a name stays alone.
    {skSqlServer, "APP", false, "EXEC STP_GERA_NOTA :NUNOTA", "EXEC APP.STP_GERA_NOTA :NUNOTA"},
    {skSqlServer, "APP", false, "EXECUTE VTX_PROC 1", "EXECUTE APP.VTX_PROC 1"},
    {skSqlServer, "APP", false, "exec stp_x", "exec APP.STP_x"},
    {skSqlServer, "APP", false, "EXEC STP_A 1; EXEC  VTX_B; EXECUTE STP_C(1)",
     "EXEC APP.STP_A 1; EXEC  APP.VTX_B; EXECUTE APP.STP_C(1)"},
    {skSqlServer, "APP", false, "EXEC @RET = STP_GERA_NOTA :NUNOTA", "EXEC @RET = APP.STP_GERA_NOTA :NUNOTA"},
    {skSqlServer, "APP", false, "EXECUTE @RET= STP_X", "EXECUTE @RET= APP.STP_X"},
    {skSqlServer, "APP", false, "EXEC HR2DEC 1", "EXEC APP.HR2DEC 1"},
    {skSqlServer, "APP", false, "SELECT EXEC_ID AS STP_X, OBS FROM T WHERE A = 'EXEC' AND B = @EXEC",
     "SELECT EXEC_ID AS STP_X, OBS FROM T WHERE A = 'EXEC' AND B = @EXEC"},
    {skSqlServer, "APP", false, "SELECT XEXEC STP_X, 'EXEC' STP_Y, :EXEC STP_Z, @EXEC STP_W FROM T",
     "SELECT XEXEC STP_X, 'EXEC' STP_Y, :EXEC STP_Z, @EXEC STP_W FROM T"},
    {skSqlServer, "APP", false, "SELECT A = STP_X, @B = STP_Y FROM T", "SELECT A = STP_X, @B = STP_Y FROM T"},
    {skSqlServer, "APP", false, "EXEC APP.STP_X 1", "EXEC APP.STP_X 1"},
    // Oracle has no owner rows: its procedure calls keep their text.
    {skOracle, "", false, "BEGIN STP_GERA_NOTA(:NUNOTA); END;", "BEGIN STP_GERA_NOTA(:NUNOTA); END;"},
    {skOracle, "", false, "EXEC STP_GERA_NOTA :NUNOTA", "EXEC STP_GERA_NOTA :NUNOTA"},
    {skOracle, "", false, "CALL VTX_PROC(1)", "CALL VTX_PROC(1)"},
    // Without an owner the maker's functions stay unqualified.
    {skSqlServer, "", false, "SELECT VTX_F(1), (STP_G()), HR2DEC(H) FROM T",
     "SELECT VTX_F(1), (STP_G()), HR2DEC(H) FROM T"},
    {skSqlServer, "", false, "WHERE D = VTX_TRUNC_DATE(D, 'DD')", "WHERE D = CAST(CAST(D AS DATE) AS DATETIME)"},
    {skSqlServer, "", false, "EXEC STP_GERA_NOTA :NUNOTA", "EXEC STP_GERA_NOTA :NUNOTA"},
    // Unknown kind: no change.
    {skUnknown, "APP", false, "SELECT NVL(A, 0), ISNULL(B, 0) FROM T (NOLOCK)",
     "SELECT NVL(A, 0), ISNULL(B, 0) FROM T (NOLOCK)"},
};

// Owner and flag come from the row and go in as arguments, so the same loop covers both servers, a
// missing owner and the 2005 variant without touching the layer's state.
TEST(SqlDialect, EveryRowOfBothKinds) {
  for (const Row& r : kRows) {
    // Many rows differ by a few characters only, so the trace names the one that failed. It lasts
    // until the end of the iteration and does not leak into the next row's messages.
    SCOPED_TRACE(KindName(r.kind) + ": " + r.in);
    // The replacements build on each other. "SELECT X||VTX_F(1)" first becomes "SELECT
    // X+VTX_F(1)", and only then does the row for "+VTX_" match and give "SELECT X +APP.VTX_F(1)".
    // Moving a table row can therefore change results of rows that look unrelated. A mismatch does
    // not stop the loop, so one run lists all failing rows.
    EXPECT_EQ(base::TranslateSqlText(r.in, r.kind, r.owner, r.sql2005), r.out);
  }
}

// A translated text must come out of a second pass unchanged, so that a statement passing through
// the translator twice is not damaged. This holds when no output matches a row again: in
// "APP.STP_G()" the name follows a dot, so no second owner is added, and Oracle's LENGTH( is not
// taken for LEN(.
TEST(SqlDialect, TranslatingTwiceKeepsTheText) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(KindName(r.kind) + ": " + r.in);
    // The first pass uses the real result instead of r.out, so a wrong expectation in the table
    // fails the test above and not this one too.
    const std::string once = base::TranslateSqlText(r.in, r.kind, r.owner, r.sql2005);
    // The second pass needs the same arguments. "APP.VTX_TRUNC_DATE(A.DT, 'MM')", produced with
    // sql2005 true, would be rewritten to DATEADD, prefix removed, if the flag were false this
    // time.
    EXPECT_EQ(base::TranslateSqlText(once, r.kind, r.owner, r.sql2005), once);
  }
}

// Covers the truncation step by itself. There is no kind, because the function takes none, and no
// flag, because the loop below runs each text with both values.
struct TruncCase {
  // Compared with its case, unlike the function name: with owner "APP" the prefix "app." stays in
  // the text, while "Vtx_Trunc_Date" is still recognised. An empty owner removes no prefix at all.
  const char* owner;
  // May hold calls that cannot be rewritten. A parenthesis inside a string literal does not close
  // the call, so in "NVL(A.DT, ')')" the argument runs on to the real end.
  const char* in;
  // The result with the flag false. The argument is carried over as written, apart from truncation
  // calls nested in it: NVL( stays NVL(, since the other replacement rows are not applied by this
  // function.
  const char* out;
};

// Each unit has its own expression. 'DD' casts to DATE and back, which drops the time. 'MM' counts
// the months since SQL Server's day 0, 1900-01-01, and adds them back to it: for 2024-03-15 that
// is 124 * 12 + 2 = 1490 months, giving 2024-03-01. 'YY' and 'YYYY' both build 1 January of the
// date's year.
TEST(SqlDialect, TruncDateRewrite) {
  // The unit has to be a quoted literal: the letters DD in the column DDATA are not taken for one,
  // and a parameter such as :UNIT leaves the call alone. A call left alone does not end the
  // search, so in "VTX_TRUNC_DATE(A.DT, :U) + VTX_TRUNC_DATE(B.DT, 'DD')" the second one is still
  // rewritten.
  const TruncCase cases[] = {
      {"APP", "VTX_TRUNC_DATE(A.DT, 'DD')", "CAST(CAST(A.DT AS DATE) AS DATETIME)"},
      {"APP", "VTX_TRUNC_DATE(A.DT, 'MM')", "DATEADD(mm, DATEDIFF(mm,0,A.DT), 0)"},
      {"APP", "VTX_TRUNC_DATE(A.DT, 'YY')", "CAST(DATEFROMPARTS(YEAR(A.DT), 1, 1) AS DATETIME)"},
      {"APP", "VTX_TRUNC_DATE(A.DT, 'YYYY')", "CAST(DATEFROMPARTS(YEAR(A.DT), 1, 1) AS DATETIME)"},
      {"APP", "Vtx_Trunc_Date(a.dt, 'mm')", "DATEADD(mm, DATEDIFF(mm,0,a.dt), 0)"},
      // The owner prefix goes with the call; another owner's stays.
      {"APP", "X = APP.VTX_TRUNC_DATE(D, 'MM')", "X = DATEADD(mm, DATEDIFF(mm,0,D), 0)"},
      {"APP", "X = DBO.VTX_TRUNC_DATE(D, 'MM')", "X = DBO.DATEADD(mm, DATEDIFF(mm,0,D), 0)"},
      {"APP", "X = app.VTX_TRUNC_DATE(D, 'MM')", "X = app.DATEADD(mm, DATEDIFF(mm,0,D), 0)"},
      // Only the owner's whole name followed by the dot is the prefix.
      {"APP", "SELECT CODAPP,VTX_TRUNC_DATE(DTNEG,'MM') FROM TGFCAB",
       "SELECT CODAPP,DATEADD(mm, DATEDIFF(mm,0,DTNEG), 0) FROM TGFCAB"},
      {"APP", "X = XAPP.VTX_TRUNC_DATE(D, 'MM')", "X = XAPP.DATEADD(mm, DATEDIFF(mm,0,D), 0)"},
      {"APP", "X = APP VTX_TRUNC_DATE(D, 'MM')", "X = APP DATEADD(mm, DATEDIFF(mm,0,D), 0)"},
      {"", "X = APP.VTX_TRUNC_DATE(D, 'MM')", "X = APP.DATEADD(mm, DATEDIFF(mm,0,D), 0)"},
      // Calls inside the argument and after each other.
      {"APP", "VTX_TRUNC_DATE(NVL(A.DT, B.DT), 'DD')", "CAST(CAST(NVL(A.DT, B.DT) AS DATE) AS DATETIME)"},
      {"APP", "VTX_TRUNC_DATE(VTX_TRUNC_DATE(D, 'DD'), 'MM')",
       "DATEADD(mm, DATEDIFF(mm,0,CAST(CAST(D AS DATE) AS DATETIME)), 0)"},
      {"APP", "A = VTX_TRUNC_DATE(D1, 'DD') AND B = VTX_TRUNC_DATE(D2, 'YY')",
       "A = CAST(CAST(D1 AS DATE) AS DATETIME) AND B = CAST(DATEFROMPARTS(YEAR(D2), 1, 1) AS DATETIME)"},
      // The unit is the last one before the closing parenthesis.
      {"APP", "VTX_TRUNC_DATE(A.DDATA, 'MM')", "DATEADD(mm, DATEDIFF(mm,0,A.DDATA), 0)"},
      // Left as written: no unit, no comma after the argument, no closing parenthesis,
      // another function whose name begins the same way.
      {"APP", "VTX_TRUNC_DATE(A.DT, :UNIT)", "VTX_TRUNC_DATE(A.DT, :UNIT)"},
      {"APP", "VTX_TRUNC_DATE(DDMMYY)", "VTX_TRUNC_DATE(DDMMYY)"},
      {"APP", "VTX_TRUNC_DATE(A.DT, 'MM'", "VTX_TRUNC_DATE(A.DT, 'MM'"},
      {"APP", "VTX_TRUNC_DATEX(A.DT, 'MM')", "VTX_TRUNC_DATEX(A.DT, 'MM')"},
      {"APP", "XVTX_TRUNC_DATE(A.DT, 'MM')", "XVTX_TRUNC_DATE(A.DT, 'MM')"},
      {"APP", "D = 'VTX_TRUNC_DATE(A.DT, ''MM'')'", "D = 'VTX_TRUNC_DATE(A.DT, ''MM'')'"},
      {"APP", "VTX_TRUNC_DATE(NVL(A.DT, ')'), 'DD')", "CAST(CAST(NVL(A.DT, ')') AS DATE) AS DATETIME)"},
      {"APP", "VTX_TRUNC_DATE(A.DT, :U) + VTX_TRUNC_DATE(B.DT, 'DD')",
       "VTX_TRUNC_DATE(A.DT, :U) + CAST(CAST(B.DT AS DATE) AS DATETIME)"},
      {"APP", "SELECT 1 FROM DUAL", "SELECT 1 FROM DUAL"},
      {"APP", "", ""},
  };
  for (const TruncCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::TranslateTruncDate(c.in, c.owner, false), c.out);
    // With the flag true the text comes back untouched, and that includes a bare call, which gets
    // no owner here. Qualifying it is the work of the owner rows in TranslateSqlText, as the
    // sql2005 row of kRows shows.
    EXPECT_EQ(base::TranslateTruncDate(c.in, c.owner, true), c.in);
  }
}

// The overload with one argument takes owner and flag from the layer's shared state, so this test
// has to set that state itself instead of passing values.
TEST(SqlDialect, TruncDateUsesTheLayersOwnerAndFlag) {
  // Comes before the assignments below. The first expectation also relies on sql2005 being false
  // after this call, since the test does not set it to false.
  base::DBLayerStartup();
  // Must stay a reference: the assignments have to reach the object that the translator reads, and
  // a copy would leave it unchanged.
  base::TDBLayerState& st = base::DBLayerState();
  st.ownerName = "APP";
  // The missing "APP." in the result proves that ownerName was read. With an empty owner the
  // prefix would remain in front of the CAST.
  EXPECT_EQ(base::TranslateTruncDate("APP.VTX_TRUNC_DATE(A.DT, 'dd')"), "CAST(CAST(A.DT AS DATE) AS DATETIME)");
  // Only the flag changes between the two calls, so the different result can come from nothing
  // else.
  st.sql2005 = true;
  EXPECT_EQ(base::TranslateTruncDate("APP.VTX_TRUNC_DATE(A.DT, 'dd')"), "APP.VTX_TRUNC_DATE(A.DT, 'dd')");
  // Owner and flag outlive this test because the state is shared. The checks above are EXPECT and
  // not ASSERT for a reason worth keeping: a failed ASSERT returns at once and would skip this
  // call.
  base::DBLayerStartup();
}

// Statements written for the other server, translated and run on the engine of the kind.
struct RunCase {
  // Selects both the translation and the engine that runs the result. Only the two real servers
  // occur here, as the loop opens SQL Server for anything that is not skOracle.
  uint8_t kind;
  // When true the statement still calls VTX_TRUNC_DATE under its owner, so the engine itself must
  // know that function, where false needs only built-in ones.
  bool sql2005;
  const char* in;
  // Spells the owner out as "APP.", although the test asks the connection for it. The fixture's
  // user name and these texts therefore have to change together.
  const char* translated;
  // The first column of the first row; null: the statement runs, its value is not compared.
  const char* value;
};

// The values depend on the fixture's data and functions. HR2DEC reads the digits after the point
// as minutes, so 1.30 is 1.5 hours, and DEC2HR goes the other way, so 0.75 is 0.45.
// MAX(DEC2HR(1.5)+HR2DEC(0.30)) is thus 1.3 + 0.5 = 1.8. Each statement is a SELECT, so no row
// relies on data written by an earlier one and new rows can go anywhere.
const RunCase kRuns[] = {
    {skOracle, false, "SELECT ISNULL(VLRNOTA, 0) FROM TGFCAB (NOLOCK) WHERE NUNOTA = 3",
     "SELECT NVL(VLRNOTA, 0) FROM TGFCAB  WHERE NUNOTA = 3", "0"},
    {skOracle, false, "SELECT CEILING(VLRNOTA) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT CEIL(VLRNOTA) FROM TGFCAB WHERE NUNOTA = 1", "101"},
    {skOracle, false, "SELECT SUBSTRING(OBS, 1, 4) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT SUBSTR(OBS, 1, 4) FROM TGFCAB WHERE NUNOTA = 1", "prim"},
    {skOracle, false, "SELECT LEN(OBS) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT LENGTH(OBS) FROM TGFCAB WHERE NUNOTA = 1", "8"},
    {skOracle, false, "SELECT VTX_TRUNC_DATE(DTNEG, 'MM') FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT TRUNC(DTNEG, 'MM') FROM TGFCAB WHERE NUNOTA = 1", "2024-03-01 00:00:00"},
    {skOracle, false, "SELECT COUNT(1) FROM TGFCAB WHERE DTNEG < GETDATE()",
     "SELECT COUNT(1) FROM TGFCAB WHERE DTNEG < SYSDATE", "3"},
    {skOracle, false, "SELECT CAST(DTNEG AS DATETIME) FROM TGFCAB WHERE NUNOTA = 2",
     "SELECT CAST(DTNEG AS DATE) FROM TGFCAB WHERE NUNOTA = 2", "2024-01-31 00:00:00"},
    {skOracle, false, "SELECT CAST(NUNOTA AS INTEGER) + CAST(CODEMP AS SMALLINT) FROM TGFCAB WHERE NUNOTA = 3",
     "SELECT CAST(NUNOTA AS NUMBER(10)) + CAST(CODEMP AS NUMBER(5)) FROM TGFCAB WHERE NUNOTA = 3", "5"},
    {skSqlServer, false, "SELECT NVL(VLRNOTA, 0) FROM TGFCAB WHERE NUNOTA = 3",
     "SELECT ISNULL(VLRNOTA, 0) FROM TGFCAB WHERE NUNOTA = 3", "0"},
    {skSqlServer, false, "SELECT CEIL(VLRNOTA) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT CEILING(VLRNOTA) FROM TGFCAB WHERE NUNOTA = 1", "101"},
    {skSqlServer, false, "SELECT SUBSTR(OBS, 1, 4) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT SUBSTRING(OBS, 1, 4) FROM TGFCAB WHERE NUNOTA = 1", "prim"},
    {skSqlServer, false, "SELECT CAST(NUNOTA AS VARCHAR2(10)) FROM TGFCAB WHERE NUNOTA = 2",
     "SELECT CAST(NUNOTA AS VARCHAR(10)) FROM TGFCAB WHERE NUNOTA = 2", "2"},
    {skSqlServer, false, "SELECT CAST(NUNOTA AS NUMBER(10)) + CAST(CODEMP AS NUMBER(5)) FROM TGFCAB WHERE NUNOTA = 3",
     "SELECT CAST(NUNOTA AS INTEGER) + CAST(CODEMP AS SMALLINT) FROM TGFCAB WHERE NUNOTA = 3", "5"},
    {skSqlServer, false, "SELECT OBS||'-'||OBS FROM TGFCAB WHERE NUNOTA = 2",
     "SELECT OBS+'-'+OBS FROM TGFCAB WHERE NUNOTA = 2", "segunda-segunda"},
    {skSqlServer, false, "SELECT COUNT(1) FROM TGFCAB WHERE DTNEG > VTX_TRUNC_DATE(DTNEG, 'DD')",
     "SELECT COUNT(1) FROM TGFCAB WHERE DTNEG > CAST(CAST(DTNEG AS DATE) AS DATETIME)", "2"},
    {skSqlServer, false, "SELECT VTX_TRUNC_DATE(DTNEG, 'MM') FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT DATEADD(mm, DATEDIFF(mm,0,DTNEG), 0) FROM TGFCAB WHERE NUNOTA = 1", "2024-03-01 00:00:00"},
    {skSqlServer, false, "SELECT APP.VTX_TRUNC_DATE(DTNEG, 'DD') FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT CAST(CAST(DTNEG AS DATE) AS DATETIME) FROM TGFCAB WHERE NUNOTA = 1", "2024-03-15 00:00:00"},
    {skSqlServer, false, "SELECT VTX_TRUNC_DATE(DTNEG, 'YY') FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT CAST(DATEFROMPARTS(YEAR(DTNEG), 1, 1) AS DATETIME) FROM TGFCAB WHERE NUNOTA = 1", "2024-01-01 00:00:00"},
    {skSqlServer, true, "SELECT VTX_TRUNC_DATE(DTNEG, 'MM') FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT APP.VTX_TRUNC_DATE(DTNEG, 'MM') FROM TGFCAB WHERE NUNOTA = 1", "2024-03-01 00:00:00"},
    {skSqlServer, false, "SELECT CODUSU FROM TSIUSU WHERE CODUSU = STP_GET_CODUSULOGADO()",
     "SELECT CODUSU FROM TSIUSU WHERE CODUSU = APP.STP_GET_CODUSULOGADO()", "0"},
    {skSqlServer, false, "SELECT COUNT(1) FROM TSIUSU WHERE CODUSU IN(STP_GET_CODUSULOGADO(),7)",
     "SELECT COUNT(1) FROM TSIUSU WHERE CODUSU IN (APP.STP_GET_CODUSULOGADO(),7)", "2"},
    {skSqlServer, false, "SELECT LENGTH(OBS) FROM TGFCAB WHERE NUNOTA = 2",
     "SELECT LEN(OBS) FROM TGFCAB WHERE NUNOTA = 2", "7"},
    {skSqlServer, false, "SELECT COUNT(1) FROM TGFCAB WHERE DTNEG < SYSDATE",
     "SELECT COUNT(1) FROM TGFCAB WHERE DTNEG < GETDATE()", "3"},
    {skSqlServer, false, "SELECT TO_CHAR(NUNOTA) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT CONVERT(VARCHAR, NUNOTA) FROM TGFCAB WHERE NUNOTA = 1", "1"},
    {skSqlServer, false, "SELECT HR2DEC(1.30) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT APP.HR2DEC(1.30) FROM TGFCAB WHERE NUNOTA = 1", "1.5"},
    {skSqlServer, false, "SELECT MAX(DEC2HR(1.5)+HR2DEC(0.30)) FROM TGFCAB",
     "SELECT MAX(APP.DEC2HR(1.5)+APP.HR2DEC(0.30)) FROM TGFCAB", "1.8"},
    {skSqlServer, false, "SELECT NUNOTA,DEC2HR(2.25) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT NUNOTA,APP.DEC2HR(2.25) FROM TGFCAB WHERE NUNOTA = 1", "1"},
    {skSqlServer, false, "SELECT COALESCE(NULL,HR2DEC(2.15)) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT COALESCE(NULL,APP.HR2DEC(2.15)) FROM TGFCAB WHERE NUNOTA = 1", "2.25"},
    {skSqlServer, false, "SELECT ROUND(HR2DEC(0.45), 2) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT ROUND(APP.HR2DEC(0.45), 2) FROM TGFCAB WHERE NUNOTA = 1", "0.75"},
    {skSqlServer, false, "SELECT DEC2HR(0.75) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT APP.DEC2HR(0.75) FROM TGFCAB WHERE NUNOTA = 1", "0.45"},
    {skSqlServer, false, "SELECT 1+DEC2HR(0.5) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT 1+APP.DEC2HR(0.5) FROM TGFCAB WHERE NUNOTA = 1", "1.3"},
    {skSqlServer, false, "SELECT COALESCE(NULL,STP_GET_CODUSULOGADO()) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT COALESCE(NULL ,APP.STP_GET_CODUSULOGADO()) FROM TGFCAB WHERE NUNOTA = 1", "0"},
    {skSqlServer, false, "SELECT 1+STP_GET_CODUSULOGADO() FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT 1 +APP.STP_GET_CODUSULOGADO() FROM TGFCAB WHERE NUNOTA = 1", "1"},
    // The maker's VTX_ functions stay calls on SQL Server 2005: rows 10 to 12.
    {skSqlServer, true, "SELECT COALESCE(NULL,VTX_TRUNC_DATE(DTNEG, 'MM')) FROM TGFCAB WHERE NUNOTA = 1",
     "SELECT COALESCE(NULL ,APP.VTX_TRUNC_DATE(DTNEG, 'MM')) FROM TGFCAB WHERE NUNOTA = 1", "2024-03-01 00:00:00"},
    {skSqlServer, true, "SELECT MAX(VTX_TRUNC_DATE(DTNEG, 'YY')) FROM TGFCAB",
     "SELECT MAX (APP.VTX_TRUNC_DATE(DTNEG, 'YY')) FROM TGFCAB", "2024-01-01 00:00:00"},
    {skSqlServer, true, "SELECT COUNT(1) FROM TGFCAB WHERE OBS+VTX_TRUNC_DATE(DTNEG, 'DD') IS NOT NULL",
     "SELECT COUNT(1) FROM TGFCAB WHERE OBS +APP.VTX_TRUNC_DATE(DTNEG, 'DD') IS NOT NULL", "2"},
};

// Matching the expected text does not prove that a server accepts it, so each statement is also
// executed and its value compared. That catches an expectation which is itself invalid SQL.
TEST(SqlDialect, TranslatedStatementsRunOnTheirServer) {
  // Two rows count the notes dated before SYSDATE or GETDATE() and expect 3. A fixed time later
  // than those notes keeps the count independent of the day the test runs.
  bde::PinNow("2026-12-01 12:00:00");
  // One fixture serves all rows. It is declared outside the loop, so it outlives each database
  // opened from it.
  bdefix::FixtureDb fx;
  for (const RunCase& r : kRuns) {
    SCOPED_TRACE(KindName(r.kind) + ": " + r.in);
    // Opened anew for each row because the kind may change. The pointer releases it at the end of
    // the iteration, also when the statement failed.
    std::unique_ptr<bde::Database> db =
        fx.Open(r.kind == skOracle ? bde::ServerKind::Oracle : bde::ServerKind::SqlServer);
    // Taken from the connection, so the qualified calls name the user under which the engine was
    // opened. Oracle gets an empty owner, having no owner rows.
    const std::string owner = r.kind == skSqlServer ? db->Param("USER NAME") : "";
    const std::string sql = base::TranslateSqlText(r.in, r.kind, owner, r.sql2005);
    // A mismatch is recorded but does not stop the row: the statement still runs, and the report
    // shows both the wrong text and what the engine makes of it.
    EXPECT_EQ(sql, r.translated);
    // Repeats the check for a stable second pass with the connection's own owner, on statements
    // that kRows does not contain.
    EXPECT_EQ(base::TranslateSqlText(sql, r.kind, owner, r.sql2005), sql);
    // An engine error must stay within its row. If it left the test body, the remaining statements
    // would not run and the clock would not be reset below.
    try {
      // Gives the first column of the first row as text. For "SELECT NUNOTA,APP.DEC2HR(2.25)" that
      // is NUNOTA, "1"; the function after the comma only has to execute.
      const std::string got = db->QueryText(sql);
      // The guard is required, since comparing a std::string with a null character pointer is
      // undefined behaviour.
      if (r.value) {
        EXPECT_EQ(got, r.value);
      }
    } catch (const std::exception& e) {
      // Records the failure without returning, so the loop goes on. The translated statement is
      // printed here because the trace shows only the original.
      ADD_FAILURE() << sql << ": " << e.what();
    }
  }
  // Belongs to the pin at the top. It has to follow the loop, because rows throughout the table
  // compare dates with the current time.
  bde::PinNow("");
}

}  // namespace
