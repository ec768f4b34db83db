#include "DBVortaxaSql.h"

#include "DBVortaxa.h"
#include "SysUtils.h"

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

std::string ReplaceText(const std::string& text, const std::string& from, const std::string& to) {
  return vcl::StringReplace(text, from, to, true, true);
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
    // Only a call of the function itself: its name followed directly by the parenthesis
    // (a longer name that begins the same way is another function).
    if (open >= s.size() || s[open] != '(') {
      p = start + 1;
      continue;
    }
    // The closing parenthesis of the call.
    size_t close = std::string::npos;
    int depth = 0;
    for (size_t k = open; k < s.size(); ++k) {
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
    // The owner prefix written in front of the call goes with it.
    const size_t n = owner.size() + 1;
    if (!owner.empty() && start >= n && s.compare(start - n, owner.size(), owner) == 0) {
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
    for (const TReplaceRow& r : kOracleRows) s = ReplaceText(s, r.from, r.to);
  } else if (kind == skSqlServer) {
    s = TranslateTruncDate(s, owner, sql2005);
    for (const TServerRow& r : kSqlServerRows) {
      if (r.name) {
        if (!owner.empty()) s = ReplaceText(s, r.from, std::string(r.head) + owner + "." + r.name);
      } else {
        s = ReplaceText(s, r.from, r.to);
      }
    }
  }
  return s;
}

}  // namespace base
