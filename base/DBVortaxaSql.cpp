#include "DBVortaxaSql.h"

#include <vector>

#include "DBVortaxa.h"
#include "SysUtils.h"
#include "bdeSqlNames.h"

namespace base {

namespace {

struct TReplaceRow {
  const char* from;
  const char* to;
};

// Oracle, in order.
const TReplaceRow kOracleRows[] = {
    {"VTX_TRUNC_DATE(", "TRUNC("},
    {"CEILING(", "CEIL("},
    {"ISNULL(", "NVL("},
    {"SUBSTRING(", "SUBSTR("},
    {"(NOLOCK)", ""},
    {"LEN(", "LENGTH("},
    {"GETDATE()", "SYSDATE"},
    {"AS DATETIME)", "AS DATE)"},
    {"AS INTEGER)", "AS NUMBER(10))"},
    {"AS SMALLINT)", "AS NUMBER(5))"},
};

// SQL Server, in order, after the date truncation. A row with a name is an owner row: the
// text found becomes head + owner + "." + name.
struct TServerRow {
  const char* from;
  const char* to;    // plain rows
  const char* head;  // owner rows
  const char* name;
};
const TServerRow kSqlServerRows[] = {
    {"CEIL(", "CEILING(", nullptr, nullptr},
    {"NVL(", "ISNULL(", nullptr, nullptr},
    {"SUBSTR(", "SUBSTRING(", nullptr, nullptr},
    {"VARCHAR2(", "VARCHAR(", nullptr, nullptr},
    {"AS NUMBER(10))", "AS INTEGER)", nullptr, nullptr},
    {"AS NUMBER(5))", "AS SMALLINT)", nullptr, nullptr},
    {"||", "+", nullptr, nullptr},
    {" VTX_", nullptr, " ", "VTX_"},
    {",VTX_", nullptr, " ,", "VTX_"},
    {"(VTX_", nullptr, " (", "VTX_"},
    {"+VTX_", nullptr, " +", "VTX_"},
    {" STP_", nullptr, " ", "STP_"},
    {",STP_", nullptr, " ,", "STP_"},
    {"(STP_", nullptr, " (", "STP_"},
    {"+STP_", nullptr, " +", "STP_"},
    {"LENGTH(", "LEN(", nullptr, nullptr},
    {"SYSDATE", "GETDATE()", nullptr, nullptr},
    {"TO_CHAR(", "CONVERT(VARCHAR, ", nullptr, nullptr},
    {" HR2DEC", nullptr, " ", "HR2DEC"},
    {",HR2DEC", nullptr, ",", "HR2DEC"},
    {"(HR2DEC", nullptr, "(", "HR2DEC"},
    {"+HR2DEC", nullptr, "+", "HR2DEC"},
    {" DEC2HR", nullptr, " ", "DEC2HR"},
    {",DEC2HR", nullptr, ",", "DEC2HR"},
    {"(DEC2HR", nullptr, "(", "DEC2HR"},
    {"+DEC2HR", nullptr, "+", "DEC2HR"},
};

const char kTruncName[] = "VTX_TRUNC_DATE";
const size_t kTruncNameLen = sizeof kTruncName - 1;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Which characters of the text are SQL code: not inside a quoted string literal, a quoted name
// ("..." or [...]), a comment (-- to the line's end, /* ... */) or the name of a parameter
// (":NAME"). A quote inside a comment starts no literal.
std::vector<bool> CodeMask(const std::string& s) {
  std::vector<bool> code(s.size(), true);
  size_t k = 0;
  while (k < s.size()) {
    const char c = s[k];
    if ((c == '-' && k + 1 < s.size() && s[k + 1] == '-') || (c == '/' && k + 1 < s.size() && s[k + 1] == '*')) {
      size_t e;
      if (c == '-') {
        e = s.find_first_of("\r\n", k);
        if (e == std::string::npos) e = s.size();
      } else {
        e = s.find("*/", k + 2);
        e = e == std::string::npos ? s.size() : e + 2;
      }
      for (size_t j = k; j < e; ++j) code[j] = false;
      k = e;
    } else if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t e = k + 1;
      for (;;) {
        while (e < s.size() && s[e] != close) ++e;
        // A doubled quote stands for one quote inside the literal.
        if (e + 1 < s.size() && c != '[' && s[e + 1] == close) {
          e += 2;
          continue;
        }
        break;
      }
      const size_t end = e < s.size() ? e + 1 : s.size();
      for (size_t j = k; j < end; ++j) code[j] = false;
      k = end;
    } else if (c == ':' && k + 1 < s.size() && bde::IsSqlNameChar(s[k + 1]) && (k == 0 || s[k - 1] != ':')) {
      size_t e = k + 1;
      while (e < s.size() && bde::IsSqlNameChar(s[e])) ++e;
      for (size_t j = k; j < e; ++j) code[j] = false;
      k = e;
    } else {
      ++k;
    }
  }
  return code;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the name starting at `name` is the procedure of an EXEC or EXECUTE statement, which
// takes its arguments without parentheses: "EXEC name", or "EXEC @status = name". The
// keyword is a whole word of SQL code.
bool IsExecTarget(const std::string& s, const std::vector<bool>& code, size_t name) {
  size_t k = name;
  while (k > 0 && IsBlank(s[k - 1])) --k;
  if (k > 0 && s[k - 1] == '=' && code[k - 1]) {
    // The return status of the procedure, kept in a variable: "@name =".
    --k;
    while (k > 0 && IsBlank(s[k - 1])) --k;
    const size_t varEnd = k;
    while (k > 0 && bde::IsSqlNameChar(s[k - 1])) --k;
    if (k == varEnd || k == 0 || s[k - 1] != '@') return false;
    --k;
    while (k > 0 && IsBlank(s[k - 1])) --k;
  }
  const size_t end = k;
  while (k > 0 && bde::IsSqlNameChar(s[k - 1])) --k;
  if (k > 0 && s[k - 1] == '@') return false;  // a variable, not the keyword
  for (size_t j = k; j < end; ++j)
    if (!code[j]) return false;
  const std::string word = bde::AsciiUpper(s.substr(k, end - k));
  return word == "EXEC" || word == "EXECUTE";
}

// Whether `from` matches at `at` (letters without regard to case), all in SQL code, neither
// starting nor ending in the middle of a longer name. A call (the owner rows) matches only
// where a routine is called: the name, or the name it begins when it ends with "_" (as
// " VTX_" does), is followed by an opening parenthesis, or is the procedure of an EXEC
// statement; a column or an alias of that name is left alone.
bool MatchAt(const std::string& s, const std::vector<bool>& code, size_t at, const std::string& from, bool call) {
  const size_t n = from.size();
  if (n == 0 || at + n > s.size()) return false;
  for (size_t j = 0; j < n; ++j)
    if (!code[at + j] || Upper(s[at + j]) != Upper(from[j])) return false;
  if (bde::IsSqlNameChar(from[0]) && at > 0 && bde::IsSqlNameChar(s[at - 1])) return false;
  const size_t end = at + n;
  if (call) {
    size_t e = end;
    if (from[n - 1] == '_') {
      while (e < s.size() && bde::IsSqlNameChar(s[e])) ++e;
    } else if (e < s.size() && bde::IsSqlNameChar(s[e])) {
      return false;
    }
    while (e < s.size() && IsBlank(s[e])) ++e;
    if (e < s.size() && s[e] == '(') return true;
    return IsExecTarget(s, code, bde::IsSqlNameChar(from[0]) ? at : at + 1);
  }
  return !(bde::IsSqlNameChar(from[n - 1]) && end < s.size() && bde::IsSqlNameChar(s[end]));
}

// Every occurrence of `from` in SQL code replaced by `to`, left to right; the replaced text is
// not searched again.
std::string ReplaceCode(const std::string& s, const std::string& from, const std::string& to, bool call) {
  const std::vector<bool> code = CodeMask(s);
  std::string out;
  size_t copied = 0;
  for (size_t at = 0; at + from.size() <= s.size();) {
    if (MatchAt(s, code, at, from, call)) {
      out.append(s, copied, at - copied);
      out += to;
      at += from.size();
      copied = at;
    } else {
      ++at;
    }
  }
  if (copied == 0) return s;
  out.append(s, copied, std::string::npos);
  return out;
}

}  // namespace

std::string TranslateTruncDate(const std::string& text, const std::string& owner, bool sql2005) {
  if (sql2005) return text;
  std::string s = text;
  std::string upper = vcl::AnsiUpperCase(s);
  size_t p = upper.find("VTX_TRUNC_DATE(");
  if (p == std::string::npos) return s;
  while (p < s.size()) {
    upper = vcl::AnsiUpperCase(s);
    p = upper.find(kTruncName, p);
    if (p == std::string::npos) break;
    size_t start = p;
    size_t open = start + kTruncNameLen;
    // Only a call of the function itself in SQL code: its name followed directly by the
    // parenthesis (a longer name that begins or ends the same way is another function; a
    // string literal or a parameter name is no call).
    const std::vector<bool> code = CodeMask(s);
    if (open >= s.size() || s[open] != '(' || !code[start] || (start > 0 && bde::IsSqlNameChar(s[start - 1]))) {
      p = start + 1;
      continue;
    }
    // The closing parenthesis of the call.
    size_t close = std::string::npos;
    int depth = 0;
    for (size_t k = open; k < s.size(); ++k) {
      if (!code[k]) continue;  // a parenthesis inside a literal counts for nothing
      if (s[k] == '(') ++depth;
      else if (s[k] == ')' && --depth == 0) {
        close = k;
        break;
      }
    }
    if (close == std::string::npos) {
      p = start + 1;
      continue;
    }
    // The unit: the last "DD", "MM" or "YY" before the closing parenthesis.
    std::string unit;
    size_t at = close;
    while (at > open + 1) {
      --at;
      std::string w = upper.substr(at, 2);
      if (w == "DD" || w == "MM" || w == "YY") {
        unit = w;
        break;
      }
    }
    if (unit.empty()) {
      p = start + 1;
      continue;
    }
    // The comma that ends the date argument.
    size_t comma = std::string::npos;
    for (size_t k = at; k > open; --k) {
      if (s[k] == ',') {
        comma = k;
        break;
      }
    }
    if (comma == std::string::npos) {
      p = start + 1;
      continue;
    }
    const std::string head = s.substr(0, start);
    const std::string arg = s.substr(open, comma - open);  // "(" + x
    const std::string x = arg.substr(1);
    const std::string tail = s.substr(close + 1);
    if (unit == "DD")
      s = head + "CAST(CAST" + arg + " AS DATE) AS DATETIME)" + tail;
    else if (unit == "MM")
      s = head + "DATEADD(mm, DATEDIFF(mm,0," + x + "), 0)" + tail;
    else
      s = head + "CAST(DATEFROMPARTS(YEAR" + arg + "), 1, 1) AS DATETIME)" + tail;
    // The owner prefix written in front of the call goes with it: the owner's name as a whole
    // name, followed by the dot.
    const size_t n = owner.size() + 1;
    if (!owner.empty() && start >= n && s[start - 1] == '.' && s.compare(start - n, owner.size(), owner) == 0 &&
        (start == n || !bde::IsSqlNameChar(s[start - n - 1]))) {
      s.erase(start - n, n);
      start -= n;
    }
    p = start + 1;
  }
  return s;
}

std::string TranslateTruncDate(const std::string& text) {
  const TDBLayerState& st = DBLayerState();
  return TranslateTruncDate(text, st.ownerName, st.sql2005);
}

std::string TranslateSqlText(const std::string& sql, uint8_t kind, const std::string& owner, bool sql2005) {
  std::string s = sql;
  if (kind == skOracle) {
    for (const TReplaceRow& r : kOracleRows) s = ReplaceCode(s, r.from, r.to, false);
  } else if (kind == skSqlServer) {
    s = TranslateTruncDate(s, owner, sql2005);
    for (const TServerRow& r : kSqlServerRows) {
      if (r.name) {
        if (!owner.empty()) s = ReplaceCode(s, r.from, std::string(r.head) + owner + "." + r.name, true);
      } else {
        s = ReplaceCode(s, r.from, r.to, false);
      }
    }
  }
  return s;
}

}  // namespace base
