// The statement rewrite of each server kind and the SQL functions registered for it.
#include <gtest/gtest.h>

#include "bdeDialect.h"
#include "bdeFixtures.h"

using bde::ServerKind;

namespace {

// The whole output text is compared, so spacing is part of the contract. "A+B" must give
// "BDE_ADD(A,B)" but "X + Y" gives "BDE_ADD(X , Y", because the comma takes the place of the plus
// and the blanks around it stay.
struct RewriteCase {
  ServerKind kind;
  const char* in;
  const char* out;
};

// A row limit moves to the end of its own SELECT, inside the parentheses for a subquery. The bound
// is inclusive, so "ROWNUM <= 5" gives LIMIT 5 and "ROWNUM < 3" gives LIMIT 2. Literals, hints and
// qualified names such as T.SYSDATE pass unchanged. For SqlServer a binary plus becomes BDE_ADD,
// nested from the left: A + B + C gives BDE_ADD(BDE_ADD(A , B) , C). Multiplication binds tighter
// and stays inside an argument, a following minus stays outside, and a unary plus is left alone.
// For Oracle the plus is kept.
const RewriteCase kRewrites[] = {
    {ServerKind::Oracle, "SELECT * FROM V$VERSION WHERE ROWNUM = 1", "SELECT * FROM V$VERSION LIMIT 1"},
    {ServerKind::Oracle, "SELECT * FROM (SELECT A FROM T ORDER BY A) WHERE ROWNUM = 1",
     "SELECT * FROM (SELECT A FROM T ORDER BY A) LIMIT 1"},
    {ServerKind::Oracle, "SELECT A FROM T WHERE ROWNUM <= 5 AND B = 1", "SELECT A FROM T WHERE B = 1 LIMIT 5"},
    {ServerKind::Oracle, "SELECT A FROM T WHERE B = 1 AND ROWNUM < 3", "SELECT A FROM T WHERE B = 1 LIMIT 2"},
    {ServerKind::Oracle, "SELECT (SELECT X FROM U WHERE ROWNUM = 1) FROM T",
     "SELECT (SELECT X FROM U LIMIT 1) FROM T"},
    {ServerKind::Oracle, "SELECT SYSDATE, STP_GET_CODUSULOGADO FROM DUAL", "SELECT SYSDATE(), STP_GET_CODUSULOGADO() FROM DUAL"},
    {ServerKind::Oracle, "SELECT /*+ INDEX(T) */ A FROM T", "SELECT /*+ INDEX(T) */ A FROM T"},
    {ServerKind::Oracle, "SELECT SANKHYA.VTX_F(1) FROM DUAL", "SELECT VTX_F(1) FROM DUAL"},
    {ServerKind::Oracle, "SELECT 'ROWNUM = 1', T.SYSDATE FROM T", "SELECT 'ROWNUM = 1', T.SYSDATE FROM T"},
    {ServerKind::SqlServer, "SELECT TOP 1 A FROM T ORDER BY A", "SELECT A FROM T ORDER BY A LIMIT 1"},
    {ServerKind::SqlServer, "SELECT DISTINCT TOP (10) A FROM T", "SELECT DISTINCT A FROM T LIMIT 10"},
    {ServerKind::SqlServer, "SELECT A FROM T (NOLOCK) WHERE A = 1", "SELECT A FROM T WHERE A = 1"},
    {ServerKind::SqlServer, "SELECT A FROM T WITH (NOLOCK)", "SELECT A FROM T "},
    {ServerKind::SqlServer, "SELECT APP.VTX_F(1), dbo.HR2DEC(A) FROM T", "SELECT VTX_F(1), HR2DEC(A) FROM T"},
    {ServerKind::SqlServer, "SELECT .VTX_F(1), ( .STP_G(),.HR2DEC(A)) FROM T", "SELECT VTX_F(1), ( STP_G(),HR2DEC(A)) FROM T"},
    {ServerKind::SqlServer, "SELECT A+B, X + Y * 2 - Z, F(A) + T.B TOTAL FROM T",
     "SELECT BDE_ADD(A,B), BDE_ADD(X , Y * 2) - Z, BDE_ADD(F(A) , T.B) TOTAL FROM T"},
    {ServerKind::SqlServer, "SELECT A + B + C, -A + (B + 1), +A WHERE D = E + 1 AND 1 = +1",
     "SELECT BDE_ADD(BDE_ADD(A , B) , C), BDE_ADD(-A , (BDE_ADD(B , 1))), +A WHERE D = BDE_ADD(E , 1) AND 1 = +1"},
    {ServerKind::SqlServer, "SELECT TOP 1 NOME + ' ' + SOBRENOME", "SELECT BDE_ADD(BDE_ADD(NOME , ' ') , SOBRENOME) LIMIT 1"},
    {ServerKind::Oracle, "SELECT A + B FROM T", "SELECT A + B FROM T"},
    {ServerKind::SqlServer, "SELECT SUBSTRING(@@VERSION,1,46)", "SELECT SUBSTRING(BDE_GLOBAL('VERSION'),1,46)"},
    {ServerKind::SqlServer, "SELECT ISNULL(A, 0) FROM T", "SELECT BDE_ISNULL(A, 0) FROM T"},
    {ServerKind::SqlServer, "SELECT CONVERT(VARCHAR(10), D, 103)", "SELECT CONVERT('VARCHAR', D, 103)"},
    {ServerKind::SqlServer, "SELECT DATEADD(mm, DATEDIFF(mm,0,A.DT), 0)", "SELECT DATEADD('MM', DATEDIFF('MM',0,A.DT), 0)"},
    {ServerKind::SqlServer, "SELECT CAST(CAST(A.DT AS DATE) AS DATETIME)", "SELECT BDE_CAST(BDE_CAST(A.DT , 'DATE') , 'DATETIME')"},
    {ServerKind::SqlServer, "SELECT CAST(A AS INTEGER)", "SELECT CAST(A AS INTEGER)"},
    {ServerKind::SqlServer, "SELECT NAME FROM SYS.COLUMNS C, information_schema.tables T",
     "SELECT NAME FROM SYS_COLUMNS C, INFORMATION_SCHEMA_TABLES T"},
};

TEST(Dialect, RewriteTable) {
  for (const RewriteCase& c : kRewrites) {
    // The rows share one assertion, so the input statement in the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bde::dialect::Rewrite(c.in, c.kind), c.out);
  }
}

// "@" opens a marker or a server value; it is no character of a name, as in SQLite.
TEST(Dialect, AtStartsAMarkerOrAServerValue) {
  using bde::dialect::Token;
  // A word ends where "@" begins, so "X@Y" is two tokens, while "$" and "#" continue a word, as in
  // "A$#1". A doubled "@@" with its name is one Word, and a lone "@" with no name after it is
  // Punct.
  const struct {
    const char* sql;
    std::vector<std::pair<Token::Kind, std::string>> tokens;  // spaces left out
  } cases[] = {
      {"B=@P1", {{Token::Word, "B"}, {Token::Punct, "="}, {Token::Param, "@P1"}}},
      {"X@Y", {{Token::Word, "X"}, {Token::Param, "@Y"}}},
      {"@@ROWCOUNT", {{Token::Word, "@@ROWCOUNT"}}},
      {"A$#1 @", {{Token::Word, "A$#1"}, {Token::Punct, "@"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::pair<Token::Kind, std::string>> got;
    // Space tokens are dropped here because the expected lists hold none: "A$#1 @" would otherwise
    // give an extra token between the Word and the Punct.
    for (const Token& t : bde::dialect::Tokenize(c.sql))
      if (t.kind != Token::Space) got.emplace_back(t.kind, t.text);
    // Comparing the vectors checks number, order, kind and text at once, so a token split in two
    // fails even if its pieces join to the same text.
    EXPECT_EQ(got, c.tokens);
  }
}

// The expression is evaluated against the TGFCAB row with NUNOTA 1, so it may name columns of that
// row as well as constants.
struct FnCase {
  ServerKind kind;
  const char* expr;
  const char* result;  // "ERROR" when the statement must fail
};

// Some rows show how the kinds differ: LENGTH counts a trailing blank and LEN does not, and a cast
// to DATE keeps the time for Oracle but drops it for SqlServer. In the month idiom, day 0 is
// 1900-01-01, so March 2024 is 124 * 12 + 2 = 1490 months on, and adding these back to day 0 gives
// 2024-03-01. Adding a month to 31 January stops at 29 February. HR2DEC reads the fraction as
// sixtieths: 1.30 is 1 + 30/60 = 1.5. The plus adds when text is numeric ('5' + 1 is 6) and fails
// for OBS + 1.
const FnCase kFunctions[] = {
    {ServerKind::Oracle, "NVL(NULL, 5)", "5"},
    {ServerKind::Oracle, "NVL('a', 5)", "a"},
    {ServerKind::Oracle, "SUBSTR('ABCDEF', 2, 3)", "BCD"},
    {ServerKind::Oracle, "TRUNC(DTNEG)", "2024-03-15 00:00:00"},
    {ServerKind::Oracle, "TRUNC(DTNEG, 'MM')", "2024-03-01 00:00:00"},
    {ServerKind::Oracle, "TRUNC(DTNEG, 'YYYY')", "2024-01-01 00:00:00"},
    {ServerKind::Oracle, "TRUNC(12.789)", "12"},
    {ServerKind::Oracle, "TRUNC(12.789, 1)", "12.7"},
    {ServerKind::Oracle, "CEIL(2.1)", "3"},
    {ServerKind::Oracle, "LENGTH('abc ')", "4"},
    {ServerKind::Oracle, "SYSDATE", "2025-06-07 08:09:10"},
    {ServerKind::Oracle, "CAST(DTNEG AS DATE)", "2024-03-15 10:30:00"},
    {ServerKind::Oracle, "CAST(VLRNOTA AS NUMBER(10))", "100.5"},
    {ServerKind::Oracle, "DECODE(CODEMP, 1, 'um', 2, 'dois', 'outro')", "um"},
    {ServerKind::Oracle, "TO_CHAR(DTNEG, 'DD/MM/YYYY HH24:MI')", "15/03/2024 10:30"},
    {ServerKind::Oracle, "TO_DATE('05/02/2024', 'DD/MM/YYYY')", "2024-02-05 00:00:00"},
    {ServerKind::Oracle, "VTX_TRUNC_DATE(DTNEG, 'MM')", "2024-03-01 00:00:00"},
    {ServerKind::Oracle, "ISNULL(NULL, 1)", "ERROR"},
    {ServerKind::SqlServer, "ISNULL(NULL, 'x')", "x"},
    {ServerKind::SqlServer, "SUBSTRING('ABCDEF', 2, 3)", "BCD"},
    {ServerKind::SqlServer, "LEN('abc  ')", "3"},
    {ServerKind::SqlServer, "GETDATE()", "2025-06-07 08:09:10"},
    {ServerKind::SqlServer, "CEILING(-2.5)", "-2"},
    {ServerKind::SqlServer, "DATEADD(mm, DATEDIFF(mm,0,DTNEG), 0)", "2024-03-01 00:00:00"},
    {ServerKind::SqlServer, "DATEADD(dd, 1, DTNEG)", "2024-03-16 10:30:00"},
    {ServerKind::SqlServer, "DATEADD(mm, 1, '2024-01-31')", "2024-02-29 00:00:00"},
    {ServerKind::SqlServer, "DATEDIFF(dd, '2024-01-01', DTNEG)", "74"},
    {ServerKind::SqlServer, "CAST(CAST(DTNEG AS DATE) AS DATETIME)", "2024-03-15 00:00:00"},
    {ServerKind::SqlServer, "CAST(DATEFROMPARTS(YEAR(DTNEG), 1, 1) AS DATETIME)", "2024-01-01 00:00:00"},
    {ServerKind::SqlServer, "DATEFROMPARTS(2024, 2, 30)", "ERROR"},
    {ServerKind::SqlServer, "CONVERT(VARCHAR, DTNEG, 103)", "15/03/2024"},
    {ServerKind::SqlServer, "CONVERT(VARCHAR, NUNOTA)", "1"},
    {ServerKind::SqlServer, "YEAR(DTNEG)", "2024"},
    {ServerKind::SqlServer, "HR2DEC(1.30)", "1.5"},
    {ServerKind::SqlServer, "DEC2HR(1.5)", "1.3"},
    {ServerKind::SqlServer, "NVL(NULL, 1)", "ERROR"},
    {ServerKind::SqlServer, "OBS + ' (' + CONVERT(VARCHAR, NUNOTA) + ')'", "primeira (1)"},
    {ServerKind::SqlServer, "NUNOTA + CODEMP * 2", "3"},
    {ServerKind::SqlServer, "VLRNOTA + 0.25", "100.75"},
    {ServerKind::SqlServer, "'5' + 1", "6"},
    {ServerKind::SqlServer, "DTNEG + 1", "2024-03-16 10:30:00"},
    {ServerKind::SqlServer, "OBS + NULL", ""},
    {ServerKind::SqlServer, "OBS + 1", "ERROR"},
};

TEST(Dialect, FunctionsOfEachKind) {
  // Declared before the databases so that it is destroyed after them, as locals go in reverse
  // order.
  bdefix::FixtureDb fx;
  // The SYSDATE and GETDATE() rows expect exactly this time, so the clock has to be fixed before
  // the loop runs.
  bde::PinNow("2025-06-07 08:09:10");
  std::unique_ptr<bde::Database> ora = fx.Open(ServerKind::Oracle), mss = fx.Open(ServerKind::SqlServer);
  for (const FnCase& c : kFunctions) {
    SCOPED_TRACE(c.expr);
    bde::Database& db = c.kind == ServerKind::Oracle ? *ora : *mss;
    // The key condition narrows the query to one row, which lets QueryText's single text stand for
    // the result.
    std::string sql = std::string("SELECT ") + c.expr + " FROM TGFCAB WHERE NUNOTA = 1";
    // The conversion to std::string makes this a comparison of characters; comparing the two
    // pointers would not do that.
    if (std::string(c.result) == "ERROR") {
      EXPECT_THROW(db.QueryText(sql), bde::EngineError);
    } else {
      EXPECT_EQ(db.QueryText(sql), c.result);
    }
  }
  // PinNow takes no database, so its setting is not bound to the life of fx, ora or mss. This call
  // has to stay after the loop, whose clock rows depend on the earlier one.
  bde::PinNow("");
}

TEST(Dialect, RegisteredFunctionsOnBothKinds) {
  // The second argument is the argument count, here exactly one, so a[0] can be read without a
  // size check.
  bde::RegisterFunction("VTX_DOBRO", 1, [](const std::vector<bde::Value>& a) {
    // NULL is tested before AsInt, so it ends in this error text, which the test later expects
    // back from the query.
    if (a[0].IsNull()) throw bde::EngineError(bde::ErrSql, "VTX_DOBRO sem valor");
    return bde::Value::Int(a[0].AsInt() * 2);
  });
  // A count of -1 accepts a varying number of arguments; the calls below pass two and then three.
  bde::RegisterFunction("VTX_NOME", -1, [](const std::vector<bde::Value>& a) {
    // The byte E3 is "ã" in Windows-1252, the encoding in which text crosses this interface. The
    // escape ends at "o", which is not a hex digit.
    return bde::Value::Text("n\xE3o " + std::to_string(a.size()));
  });
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> ora = fx.Open(ServerKind::Oracle), mss = fx.Open(ServerKind::SqlServer);
  EXPECT_EQ(ora->QueryText("SELECT VTX_DOBRO(NUNOTA) FROM TGFCAB WHERE NUNOTA = 3"), "6");
  // The statement selects two columns, but QueryText returns the first: 21 * 2 = 42. The APP.
  // prefix is removed by the rewrite before the function is looked up.
  EXPECT_EQ(mss->QueryText("SELECT APP.VTX_DOBRO(21), APP.VTX_NOME(1, 2)"), "42");
  EXPECT_EQ(mss->QueryText("SELECT VTX_NOME(1, 2, 3)"), "n\xE3o 3");
  try {
    ora->QueryText("SELECT VTX_DOBRO(NULL) FROM DUAL");
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // does not see it.
    FAIL();
  } catch (const bde::EngineError& e) {
    // The text must come back exactly as the callback threw it, with nothing added on the way
    // through the SQL engine.
    EXPECT_STREQ(e.what(), "VTX_DOBRO sem valor");
  }
  // Removal uses the same name and argument count as the registration.
  bde::UnregisterFunction("VTX_DOBRO", 1);
  bde::UnregisterFunction("VTX_NOME", -1);
  // The check uses a database opened after the removal. It says nothing about ora and mss, which
  // were opened while the functions were registered.
  std::unique_ptr<bde::Database> later = fx.Open(ServerKind::Oracle);
  EXPECT_THROW(later->QueryText("SELECT VTX_DOBRO(1) FROM DUAL"), bde::EngineError);
}

TEST(Dialect, TextIsCp1252AtTheInterface) {
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> db = fx.Open(ServerKind::SqlServer);
  // Ten characters, one byte each in Windows-1252, four of them outside ASCII. In UTF-8 the same
  // text takes 17 bytes, so a missed conversion shows up in the length.
  const std::string name = "Jo\xE3o \x80 \x93x\x94";
  db->Execute("INSERT INTO TSIUSU (CODUSU, NOMEUSU) VALUES (:C, :N)",
              {{"C", bde::Value::Int(9)}, {"N", bde::Value::Text(name)}});
  EXPECT_EQ(db->QueryText("SELECT NOMEUSU FROM TSIUSU WHERE CODUSU = 9"), name);
  // LEN counts characters, hence 10 and not the 17 bytes stored.
  EXPECT_EQ(db->QueryText("SELECT LEN(NOMEUSU) FROM TSIUSU WHERE CODUSU = 9"), "10");
  // SQLite holds UTF-8.
  EXPECT_EQ(db->QueryText("SELECT HEX(SUBSTRING(NOMEUSU, 3, 1)) FROM TSIUSU WHERE CODUSU = 9"), "C3A3");
  // The euro sign maps to byte 80. The second character has no place in Windows-1252 and becomes a
  // single "?", not one for each of its three bytes.
  EXPECT_EQ(bde::Utf8ToAnsi("\xE2\x82\xAC\xE4\xB8\xAD"), "\x80?");
}

TEST(Dialect, ErrorsCarryTexts) {
  bdefix::FixtureDb fx;
  std::unique_ptr<bde::Database> db = fx.Open(ServerKind::Oracle);
  try {
    db->QueryText("SELECT NOPE FROM TSIPAR");
    FAIL();
  } catch (const bde::EngineError& e) {
    EXPECT_EQ(e.Code(), bde::ErrSql);
    EXPECT_NE(std::string(e.what()).find("NOPE"), std::string::npos);
  }
  try {
    // The fixture already holds this CHAVE, so the insert breaks the key and must report its own
    // code, not the general ErrSql.
    db->Execute("INSERT INTO TSIPAR (CHAVE) VALUES ('VERSAOATUALDB')");
    FAIL();
  } catch (const bde::EngineError& e) {
    EXPECT_EQ(e.Code(), bde::ErrKeyViolation);
  }
  try {
    // The statement is valid but no value is given for :K. The error names the parameter without
    // its colon.
    db->QueryText("SELECT * FROM TSIPAR WHERE CHAVE = :K");
    FAIL();
  } catch (const bde::EngineError& e) {
    EXPECT_EQ(e.Code(), bde::ErrParameter);
    EXPECT_STREQ(e.what(), "No value for parameter 'K'");
  }
  bde::Session s("Default");
  // Opening an alias that is not defined must throw an EngineError too, as the failing statements
  // above do.
  EXPECT_THROW(s.OpenDatabase("NOALIAS"), bde::EngineError);
}

}  // namespace
