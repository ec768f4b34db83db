// Dialects of the two server kinds over SQLite.
#include "bdeDialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zelScoped.h"

#include "bdeSqlNames.h"

namespace bde {
namespace dialect {

namespace {

// Lets statements written for Oracle or SQL Server run on SQLite. Rewrite cuts the text into
// tokens, edits them through Editor and joins them again, turning what SQLite would not take into
// calls of helper functions or names of temporary views. Install puts those functions and views
// into a database, so it comes before any rewritten statement that uses them. For plans,
// IsExplainPlan strips the prefix and StorePlan fills the table that a rewritten
// TABLE(DBMS_XPLAN...) reads. Functions added through RegisterFunctionForAll wait in one locked,
// process-wide list until Install copies them.
bool IsWordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordChar(char c) { return IsSqlNameChar(c); }

}  // namespace

std::vector<Token> Tokenize(const std::string& sql) {
  std::vector<Token> out;
  size_t i = 0, n = sql.size();
  while (i < n) {
    char c = sql[i];
    size_t j = i + 1;
    Token::Kind kind = Token::Punct;
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (j < n && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
      kind = Token::Space;
    } else if (c == '-' && j < n && sql[j] == '-') {
      while (j < n && sql[j] != '\n') ++j;
      kind = Token::Comment;
    } else if (c == '/' && j < n && sql[j] == '*') {
      size_t e = sql.find("*/", j + 1);
      j = e == std::string::npos ? n : e + 2;
      kind = Token::Comment;
    } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
      char close = c == '[' ? ']' : c;
      while (j < n) {
        if (sql[j] == close) {
          // A doubled quote stays inside its token: 'it''s' is one String token, not two. A
          // bracketed name has no such escape and ends at its first "]". An unclosed quote takes
          // the rest of the text.
          if (close != ']' && j + 1 < n && sql[j + 1] == close) { j += 2; continue; }
          ++j;
          break;
        }
        ++j;
      }
      kind = c == '\'' ? Token::String : Token::Quoted;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && j < n && std::isdigit(static_cast<unsigned char>(sql[j])))) {
      while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '.')) ++j;
      kind = Token::Number;
    } else if (IsWordStart(c)) {
      while (j < n && IsWordChar(sql[j])) ++j;
      kind = Token::Word;
    } else if (c == '@' && j < n && sql[j] == '@') {
      // The scan restarts behind both signs, so that "@@ROWCOUNT" is a single Word that Rewrite
      // can recognise by its prefix. This branch stands before the one for parameters, which takes
      // a single "@".
      j = i + 2;
      while (j < n && IsWordChar(sql[j])) ++j;
      kind = Token::Word;
    } else if ((c == ':' || c == '@') && j < n && IsWordChar(sql[j])) {
      while (j < n && IsWordChar(sql[j])) ++j;
      kind = Token::Param;
    } else if (c == '?') {
      while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      kind = Token::Param;
    } else if (j < n) {
      std::string two = sql.substr(i, 2);
      // Two-character operators stay whole, so that RewriteRownum can compare the token after
      // ROWNUM with "<=" directly.
      if (two == "||" || two == "<=" || two == ">=" || two == "<>" || two == "!=" || two == "==") j = i + 2;
    }
    out.push_back(Token{kind, sql.substr(i, j - i)});
    i = j;
  }
  return out;
}

std::string Join(const std::vector<Token>& tokens) {
  std::string s;
  for (const Token& t : tokens) s += t.text;
  return s;
}

namespace {

// A token list under rewrite: removed tokens become empty, insertions go in front of a token.
class Editor {
 public:
  // t_ and before_ have the same length and never grow or shrink after this. Edits only change
  // texts, so an index taken before an edit still points at the same token afterwards, and the
  // rewriting passes rely on that.
  explicit Editor(const std::string& sql) : t_(Tokenize(sql)), before_(t_.size()) {}
  int Size() const { return static_cast<int>(t_.size()); }
  // Significant means neither blank, nor comment, nor removed. The range check comes first, so a
  // -1 from Next or Prev can be passed on without a test; Text and Kind have no such check and
  // need a valid index.
  bool Sig(int i) const { return i >= 0 && i < Size() && t_[i].kind != Token::Space && t_[i].kind != Token::Comment && !t_[i].text.empty(); }
  // The search begins behind i, so Next(-1) finds the first significant token of the statement.
  int Next(int i) const {
    for (++i; i < Size(); ++i)
      if (Sig(i)) return i;
    return -1;
  }
  int Prev(int i) const {
    for (--i; i >= 0; --i)
      if (Sig(i)) return i;
    return -1;
  }
  const std::string& Text(int i) const { return t_[i].text; }
  Token::Kind Kind(int i) const { return t_[i].kind; }
  // The comparison ignores case on the token's side only: word has to be given in capitals. A
  // quoted name keeps its quotes in the text, so "TOP" in double quotes never matches TOP.
  bool Is(int i, const char* word) const { return i >= 0 && i < Size() && Sig(i) && AsciiUpper(t_[i].text) == word; }
  bool IsWord(int i) const { return i >= 0 && Sig(i) && t_[i].kind == Token::Word; }
  // The kind stays what the tokenizer found. A word rewritten to BDE_GLOBAL('SPID') thus still
  // counts as one Word, and RewritePlus takes the whole call as a single operand.
  void Set(int i, const std::string& text) { t_[i].text = text; }
  // Removes tokens from..to (inclusive) and one of the blanks around them.
  void Remove(int from, int to) {
    // Insertions waiting in front of the removed tokens go with them, so text meant to survive
    // must be attached outside the range.
    for (int k = from; k <= to; ++k) { t_[k].text.clear(); before_[k].clear(); }
    int b = from - 1;
    while (b >= 0 && t_[b].text.empty()) --b;
    // With a blank left on both sides the right one is dropped: removing "ROWNUM = 1 AND" from
    // "WHERE ROWNUM = 1 AND X = 2" leaves "WHERE X = 2". Tokens emptied earlier are stepped over
    // to find the blank on the left.
    if (b >= 0 && t_[b].kind == Token::Space && to + 1 < Size() && t_[to + 1].kind == Token::Space)
      t_[to + 1].text.clear();
  }
  // front: in front of what was inserted there before (closings of inner expressions).
  void InsertBefore(int i, const std::string& text, bool front = false) {
    // An index at or past the end goes to tail_, since there is no token to stand in front of.
    // That is how a LIMIT gets behind the last token.
    std::string& at = i >= Size() ? tail_ : before_[i];
    at = front ? text + at : at + text;
  }
  // The matching ")" of the "(" at i, or -1.
  int Close(int i) const {
    int depth = 0;
    for (int k = i; k < Size(); ++k) {
      if (!Sig(k) || t_[k].kind != Token::Punct) continue;
      if (t_[k].text == "(") ++depth;
      else if (t_[k].text == ")" && --depth == 0) return k;
    }
    return -1;
  }
  // The matching "(" of the ")" at i, or -1.
  int Open(int i) const {
    int depth = 0;
    for (int k = i; k >= 0; --k) {
      if (!Sig(k) || t_[k].kind != Token::Punct) continue;
      if (t_[k].text == ")") ++depth;
      else if (t_[k].text == "(" && --depth == 0) return k;
    }
    return -1;
  }
  // Where the statement level of token i ends: its closing ")" or ";" or the end.
  int LevelEnd(int i) const {
    // Counts from behind i, so i itself may lie inside parentheses. Pairs opened later are
    // skipped; the first ")" without a partner closes the subquery that holds i, and a ";" counts
    // only outside such pairs.
    int depth = 0;
    for (int k = i + 1; k < Size(); ++k) {
      if (!Sig(k) || t_[k].kind != Token::Punct) continue;
      if (t_[k].text == "(") ++depth;
      else if (t_[k].text == ")" && depth-- == 0) return k;
      else if (t_[k].text == ";" && depth == 0) return k;
    }
    return Size();
  }
  std::string Result() const {
    std::string s;
    // Inserted text may begin with a blank of its own, as " LIMIT 1" does. That blank is left out
    // where the result already ends in one, so no double blanks arise.
    auto add = [&s](const std::string& insert) {
      if (!insert.empty() && insert[0] == ' ' && !s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s += insert.substr(1);
      else
        s += insert;
    };
    for (int k = 0; k < Size(); ++k) {
      add(before_[k]);
      s += t_[k].text;
    }
    add(tail_);
    return s;
  }

 private:
  std::vector<Token> t_;
  std::vector<std::string> before_;
  std::string tail_;
};

bool IsDateType(const std::string& upper) {
  return upper == "DATE" || upper == "DATETIME" || upper == "TIMESTAMP" || upper == "SMALLDATETIME" ||
         upper == "DATETIME2";
}

// "ROWNUM = 1", "ROWNUM <= n", "ROWNUM < n" become a LIMIT of their statement level.
void RewriteRownum(Editor& e) {
  for (int r = 0; r < e.Size(); ++r) {
    if (!e.Is(r, "ROWNUM")) continue;
    int o = e.Next(r), n = o < 0 ? -1 : e.Next(o);
    // Only a literal number can be turned into a LIMIT here. ROWNUM in a select list, or compared
    // with a parameter, is left as written.
    if (n < 0 || e.Kind(n) != Token::Number) continue;
    long v = std::atol(e.Text(n).c_str());
    long limit;
    // ROWNUM counts rows as they are accepted, so "= 1" gives the first row while "= 5" can never
    // be reached and becomes LIMIT 0. "< 10" becomes LIMIT 9, and a result below zero is raised to
    // 0, because SQLite reads a negative LIMIT as no limit.
    if (e.Text(o) == "=") limit = v == 1 ? 1 : 0;
    else if (e.Text(o) == "<=") limit = v;
    else if (e.Text(o) == "<") limit = v - 1;
    else continue;
    if (limit < 0) limit = 0;
    // The end is looked up from the number, so a ROWNUM in a subquery puts its LIMIT before that
    // subquery's ")" and not at the end of the whole statement.
    int end = e.LevelEnd(n);
    int after = e.Next(n), before = e.Prev(r);
    // The condition takes one neighbour with it so that the rest stays valid: the AND behind it,
    // else the AND before it, else the WHERE when it was the only condition. "WHERE A = 1 AND
    // ROWNUM <= 5" becomes "WHERE A = 1 LIMIT 5".
    if (e.Is(after, "AND")) {
      e.Remove(r, after);
    } else if (e.Is(before, "AND")) {
      e.Remove(before, n);
    } else if (e.Is(before, "WHERE")) {
      e.Remove(before, n);
    } else {
      e.Remove(r, n);
    }
    e.InsertBefore(end, " LIMIT " + std::to_string(limit));
  }
}

// "SELECT [DISTINCT] TOP n" and "TOP (n)" become a LIMIT of their statement level.
void RewriteTop(Editor& e) {
  for (int t = 0; t < e.Size(); ++t) {
    if (!e.Is(t, "TOP")) continue;
    int p = e.Prev(t);
    if (e.Is(p, "DISTINCT") || e.Is(p, "ALL")) p = e.Prev(p);
    // TOP counts as the keyword only behind SELECT, with DISTINCT or ALL allowed between them. A
    // column named TOP elsewhere is not touched.
    if (!e.Is(p, "SELECT")) continue;
    int n = e.Next(t), last = n;
    // For "TOP (10)" n moves on to the number while last stays on the closing parenthesis, so the
    // removal below takes the parentheses too. A count that is not a literal number leaves the
    // clause unchanged.
    if (n >= 0 && e.Text(n) == "(") {
      last = e.Close(n);
      n = e.Next(n);
    }
    if (n < 0 || last < 0 || e.Kind(n) != Token::Number) continue;
    std::string count = e.Text(n);
    int end = e.LevelEnd(last);
    e.Remove(t, last);
    e.InsertBefore(end, " LIMIT " + count);
  }
}

// Words that end an operand of "+".
bool IsClauseWord(const std::string& upper) {
  // Without this list a keyword would pass for a column name, since both are Word tokens: in
  // "SELECT +1" the "+" would seem to have SELECT as its left operand.
  static const char* const kWords[] = {
      "SELECT", "FROM",  "WHERE", "AND",  "OR",     "NOT",   "ON",     "WHEN",    "THEN",   "ELSE", "END",
      "CASE",   "AS",    "SET",   "BY",   "ORDER",  "GROUP", "HAVING", "LIKE",    "IN",     "IS",   "BETWEEN",
      "UNION",  "ALL",   "DISTINCT", "TOP", "VALUES", "INTO", "JOIN",  "LEFT",    "RIGHT",  "INNER", "OUTER",
      "LIMIT",  "ESCAPE", "COLLATE", "ASC", "DESC",   "EXISTS", "WITH", "RETURN", "CROSS", "FULL",  "GLOB"};
  for (const char* w : kWords)
    if (upper == w) return true;
  return false;
}

bool IsValueToken(const Editor& e, int k) {
  switch (e.Kind(k)) {
    case Token::Word: return !IsClauseWord(AsciiUpper(e.Text(k)));
    case Token::Number: case Token::String: case Token::Quoted: case Token::Param: return true;
    default: return false;
  }
}

// The dot is listed because a qualified name is three tokens: with it, T.A is walked over as one
// operand, just like a product.
bool IsTighterOperator(const std::string& t) { return t == "*" || t == "/" || t == "%" || t == "."; }

// SQL Server's "+" adds numbers and joins texts: every binary "+" becomes BDE_ADD(a, b),
// left-associative, with "*", "/" and "%" binding tighter.
void RewritePlus(Editor& e) {
  // Runs from right to left so that the last "+" of a chain becomes the outermost call. In "a+b+c"
  // the second "+" wraps everything from a to c, then the first wraps a and b, and the openings
  // pile up before a: BDE_ADD(BDE_ADD(a,b),c).
  for (int i = e.Size() - 1; i >= 0; --i) {
    if (!e.Sig(i) || e.Kind(i) != Token::Punct || e.Text(i) != "+") continue;
    int p = e.Prev(i);
    if (p < 0 || !(IsValueToken(e, p) || e.Text(p) == ")")) continue;  // unary
    // Left operand: back over values, parenthesised groups and tighter operators, and over
    // earlier "+" and "-" of the same chain.
    int first = -1;
    // The walk alternates between expecting a value and expecting an operator, and stops at the
    // first token that fits neither. first always holds the start of the longest complete operand
    // found so far.
    bool wantValue = true;
    for (int k = p; k >= 0;) {
      const std::string& t = e.Text(k);
      if (wantValue) {
        if (t == ")") {
          int o = e.Open(k);
          if (o < 0) break;
          first = o;
          int f = e.Prev(o);
          // The name before the parenthesis belongs to the operand, so F(x) + 1 becomes
          // BDE_ADD(F(x) , 1). A clause word there, as in "IN (...)", is not a function name and
          // stays outside.
          if (f >= 0 && e.Kind(f) == Token::Word && !IsClauseWord(AsciiUpper(e.Text(f)))) first = f;  // a call
          k = e.Prev(first);
        } else if (IsValueToken(e, k)) {
          first = k;
          k = e.Prev(k);
        } else {
          break;
        }
        wantValue = false;
      } else if (e.Kind(k) == Token::Punct && (IsTighterOperator(t) || t == "+" || t == "-")) {
        int before = e.Prev(k);
        // A plus or minus with no value before it is a sign and not a link of the chain. It is
        // taken into the operand and ends the walk: "-a + b" becomes BDE_ADD(-a , b).
        if ((t == "-" || t == "+") && (before < 0 || !(IsValueToken(e, before) || e.Text(before) == ")"))) {
          first = k;  // a sign
          break;
        }
        wantValue = true;
        k = before;
      } else {
        break;
      }
    }
    // Right operand: forward over an optional sign, values, groups and tighter operators.
    int last = -1;
    wantValue = true;
    for (int k = e.Next(i); k >= 0;) {
      const std::string& t = e.Text(k);
      if (wantValue) {
        // Signs are skipped only while no value has been found. A "+" or "-" after the first value
        // ends the right operand, which keeps "a + b - c" as BDE_ADD(a , b) - c.
        if (e.Kind(k) == Token::Punct && (t == "-" || t == "+") && last < 0) {
          k = e.Next(k);
          continue;
        }
        if (t == "(") {
          int c = e.Close(k);
          if (c < 0) break;
          last = c;
          k = e.Next(c);
        } else if (IsValueToken(e, k)) {
          last = k;
          k = e.Next(k);
          if (k >= 0 && e.Text(k) == "(" && e.Kind(last) == Token::Word) {  // a call
            int c = e.Close(k);
            if (c < 0) break;
            last = c;
            k = e.Next(c);
          }
        } else {
          break;
        }
        wantValue = false;
      } else if (e.Kind(k) == Token::Punct && IsTighterOperator(t)) {
        wantValue = true;
        k = e.Next(k);
      } else {
        break;
      }
    }
    // If either side has no operand this scan can recognise, the "+" keeps its place and SQLite's
    // own meaning.
    if (first < 0 || last < 0) continue;
    e.InsertBefore(first, "BDE_ADD(");
    e.Set(i, ",");
    // The closing goes in front of anything already waiting there. RewriteTop has run by now, so
    // "SELECT TOP 5 a+b" has " LIMIT 5" at its end, and the parenthesis must come first: "SELECT
    // BDE_ADD(a,b) LIMIT 5".
    e.InsertBefore(last + 1, ")", true);
  }
}

// These are called without parentheses in Oracle, whereas SQLite would read the bare word as a
// column name.
const char* const kNiladicOracle[] = {"SYSDATE", "SYSTIMESTAMP", "STP_GET_CODUSULOGADO"};

}  // namespace

std::string Rewrite(const std::string& sql, ServerKind kind) {
  // One pass from left to right handles each construct where it starts and continues with the next
  // token. Later tokens it has emptied fail Sig and are skipped. The passes for row limits and "+"
  // come afterwards, because they need the names and calls in their final form.
  Editor e(sql);
  const bool ora = kind == ServerKind::Oracle;
  for (int i = 0; i < e.Size(); ++i) {
    if (!e.Sig(i)) continue;
    // Dictionary views of a schema: SYS.X and INFORMATION_SCHEMA.X.
    if ((e.Is(i, "SYS") || e.Is(i, "INFORMATION_SCHEMA")) && e.Next(i) >= 0 && e.Text(e.Next(i)) == "." &&
        e.IsWord(e.Next(e.Next(i)))) {
      int d = e.Next(i), w = e.Next(d);
      // SYS.TABLES becomes SYS_TABLES, the name of a view that Install creates. The capitals match
      // the way those views are declared.
      e.Set(i, AsciiUpper(e.Text(i)) + "_" + AsciiUpper(e.Text(w)));
      e.Remove(d, w);
      continue;
    }
    // Lock hints: "(NOLOCK)" and "WITH (NOLOCK)".
    if (e.Text(i) == "(" && e.Is(e.Next(i), "NOLOCK") && e.Next(e.Next(i)) >= 0 &&
        e.Text(e.Next(e.Next(i))) == ")") {
      // SQLite has no lock hints, so the parenthesised hint goes, together with a WITH directly
      // before it. "FROM T WITH (NOLOCK)" becomes "FROM T ".
      int from = e.Is(e.Prev(i), "WITH") ? e.Prev(i) : i;
      e.Remove(from, e.Next(e.Next(i)));
      continue;
    }
    if (e.Kind(i) == Token::Word && e.Text(i).compare(0, 2, "@@") == 0) {
      // The name travels as a text in capitals, the form FnGlobal compares with: @@identity
      // becomes BDE_GLOBAL('IDENTITY').
      e.Set(i, "BDE_GLOBAL('" + AsciiUpper(e.Text(i).substr(2)) + "')");
      continue;
    }
    // Oracle's plan output: TABLE(DBMS_XPLAN.DISPLAY(...)).
    if (ora && e.Is(i, "TABLE") && e.Next(i) >= 0 && e.Text(e.Next(i)) == "(" && e.Is(e.Next(e.Next(i)), "DBMS_XPLAN")) {
      // The whole call is replaced by the table that StorePlan fills. This happens at the word
      // TABLE, before the loop reaches the dot in DBMS_XPLAN.DISPLAY, which the owner rule below
      // would otherwise strip.
      int close = e.Close(e.Next(i));
      if (close > 0) {
        e.Set(i, "BDE_PLAN_OUTPUT");
        e.Remove(i + 1, close);
        continue;
      }
    }
    // Owner-qualified function names: OWNER.F( and DB.OWNER.F( call F; so does .F( (an
    // empty owner). The dot touches both names.
    if (e.Kind(i) == Token::Punct && e.Text(i) == "." && i + 1 < e.Size() && e.IsWord(i + 1)) {
      int p = e.Next(i + 1);
      // A dot straight after ")" follows an expression, not an owner's name, so there is nothing
      // to remove before it.
      bool afterValue = i > 0 && e.Sig(i - 1) && e.Text(i - 1) == ")";
      if (p >= 0 && e.Text(p) == "(" && !afterValue) {
        int from = i;
        // Walks back over name and dot pairs. For DB.OWNER.F( it steps over OWNER, its dot and DB,
        // and the removal takes all of that with the last dot, leaving F(. Only neighbouring
        // tokens count, so a blank ends the walk.
        while (from > 0 && e.Sig(from - 1) && (e.IsWord(from - 1) || e.Kind(from - 1) == Token::Quoted)) {
          --from;  // the name before the dot
          if (from > 0 && e.Sig(from - 1) && e.Text(from - 1) == ".") {
            --from;
            continue;
          }
          break;
        }
        e.Remove(from, i);
        continue;
      }
    }
    // CAST(x AS DATE|DATETIME|...) keeps the kind's date semantics.
    if (e.Is(i, "CAST") && e.Next(i) >= 0 && e.Text(e.Next(i)) == "(") {
      int open = e.Next(i), close = e.Close(open);
      if (close > 0) {
        // Only an AS directly inside this CAST counts. One that belongs to a CAST nested in the
        // argument lies at depth 2 and is handled when the loop arrives there.
        int as = -1, depth = 0;
        for (int k = open; k < close; ++k) {
          if (!e.Sig(k)) continue;
          if (e.Text(k) == "(") ++depth;
          else if (e.Text(k) == ")") --depth;
          else if (depth == 1 && e.Is(k, "AS")) as = k;
        }
        int type = as < 0 ? -1 : e.Next(as);
        if (type > 0 && IsDateType(AsciiUpper(e.Text(type)))) {
          // SQLite's own CAST to DATE would make a number of the text, 2024 out of '2024-05-01'.
          // "CAST(x AS DATETIME2(7))" therefore becomes "BDE_CAST(x , 'DATETIME2')", with the
          // precision dropped. Casts to other types stay as they are.
          e.Set(i, "BDE_CAST");
          e.Set(as, ",");
          e.Set(type, "'" + AsciiUpper(e.Text(type)) + "'");
          if (type + 1 < close) e.Remove(type + 1, close - 1);
        }
      }
      continue;
    }
    if (ora) {
      for (const char* name : kNiladicOracle) {
        // A name that already has parentheses is complete, and one behind a dot is taken for a
        // column, as in T.SYSDATE. Both are left alone.
        int nx = e.Next(i);
        if (e.Is(i, name) && !(nx >= 0 && e.Text(nx) == "(") && !(e.Prev(i) >= 0 && e.Text(e.Prev(i)) == "."))
          e.Set(i, e.Text(i) + "()");
      }
    } else {
      int open = e.Next(i);
      bool call = open >= 0 && e.Text(open) == "(";
      if (call && e.Is(i, "ISNULL")) {
        // ISNULL is an operator word in SQLite's grammar ("x ISNULL"), so the function needs
        // another name.
        e.Set(i, "BDE_ISNULL");
      } else if (call && (e.Is(i, "CONVERT") || e.Is(i, "DATEADD") || e.Is(i, "DATEDIFF") ||
                          e.Is(i, "DATEPART") || e.Is(i, "DATENAME"))) {
        // The first argument is a bare word such as DAY or VARCHAR, which SQLite would look up as
        // a column. It is quoted, and a length behind a CONVERT type is removed:
        // CONVERT(VARCHAR(10), D, 103) becomes CONVERT('VARCHAR', D, 103).
        int w = e.Next(open);
        if (e.IsWord(w)) {
          int after = e.Next(w);
          if (e.Is(i, "CONVERT") && after >= 0 && e.Text(after) == "(") {
            int c = e.Close(after);
            if (c > 0) e.Remove(after, c);
          }
          e.Set(w, "'" + AsciiUpper(e.Text(w)) + "'");
        }
      }
    }
  }
  if (ora) {
    RewriteRownum(e);
  } else {
    // RewriteTop goes before RewritePlus, whose closing parentheses are put in front of a LIMIT
    // that already waits at the same place.
    RewriteTop(e);
    RewritePlus(e);
  }
  return e.Result();
}

bool IsExplainPlan(const std::string& sql, std::string& statement) {
  Editor e(sql);
  // Blanks and comments between the three words do not matter, and an empty text gives -1 for all
  // three, which Is answers with false. On false, statement keeps its old value.
  int a = e.Next(-1), b = a < 0 ? -1 : e.Next(a), c = b < 0 ? -1 : e.Next(b);
  if (!e.Is(a, "EXPLAIN") || !e.Is(b, "PLAN") || !e.Is(c, "FOR")) return false;
  e.Remove(0, c);
  statement = e.Result();
  return true;
}

// ---- SQL functions -------------------------------------------------------------------------

namespace {

// What a registered built-in function carries: its database and its body.
struct Bound {
  // The object is handed to SQLite as the function's user data and deleted by SQLite's destructor
  // callback. It holds a plain pointer, so the Database has to outlive its connection.
  Database* db;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

Database& Db(sqlite3_context* ctx) { return *static_cast<Bound*>(sqlite3_user_data(ctx))->db; }

void ResultError(sqlite3_context* ctx, const std::string& s);

// Every built-in runs here: no exception crosses back into SQLite.
void FnGuarded(sqlite3_context* ctx, int n, sqlite3_value** a) {
  try {
    // SQLite is C code and cannot pass a C++ exception through its frames. A throw from a function
    // body becomes an SQL error of the running statement, with its text converted to UTF-8, which
    // SQLite expects.
    static_cast<Bound*>(sqlite3_user_data(ctx))->fn(ctx, n, a);
  } catch (const std::exception& e) {
    ResultError(ctx, AnsiToUtf8(e.what()));
  } catch (...) {
    ResultError(ctx, "SQL function failed");
  }
}

std::string TextArg(sqlite3_value* v) {
  // SQLite returns a null pointer for SQL NULL, which becomes an empty text here. Callers that
  // must tell the two apart test the type first.
  const unsigned char* t = sqlite3_value_text(v);
  return t ? reinterpret_cast<const char*>(t) : std::string();
}

// Looks at how the value is stored, not at what it contains: the text '12' is not numeric here.
// FnAdd depends on this to join '1' and '2' into '12'.
bool IsNumeric(sqlite3_value* v) {
  int t = sqlite3_value_type(v);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, as s is often a
  // temporary.
  sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void ResultError(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_error(ctx, s.c_str(), static_cast<int>(s.size()));
}

struct Civil {
  int y = 1900, m = 1, d = 1, h = 0, mi = 0, s = 0, ms = 0;
};

Civil ToCivil(double v) {
  Civil c;
  std::string t = FormatDateTime(v);
  // Splits the engine's own text form instead of computing the calendar from the day number.
  // Fields the text does not supply keep the defaults of Civil, that is midnight.
  std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d.%d", &c.y, &c.m, &c.d, &c.h, &c.mi, &c.s, &c.ms);
  return c;
}

int DaysInMonth(int y, int m) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // m must be from 1 to 12, as it indexes the table. FnToDate and FnDateFromParts test the month
  // first and rely on the short circuit of their "||". By the leap rule 2000 has 29 days in
  // February and 1900 has 28.
  return m == 2 && leap ? 29 : k[m - 1];
}

double FromCivil(const Civil& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.y, c.m, c.d, c.h, c.mi, c.s, c.ms);
  double v = 0;
  ParseDateTime(buf, v);
  return v;
}

// A date argument: engine text, or a SQL Server day number (0 = 1900-01-01).
bool DateArg(sqlite3_value* v, double& out) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return false;
  if (IsNumeric(v)) {
    // The engine's day count has 1900-01-01 as day 2, where SQL Server has it as day 0. The number
    // 1 thus becomes 3, which is 1900-01-02. NULL and texts that are no date give false, and the
    // caller decides between NULL and an error.
    out = sqlite3_value_double(v) + 2;
    return true;
  }
  return ParseDateTime(TextArg(v), out);
}

std::string DateText(double v, bool dateOnly) {
  std::string t = FormatDateTime(v);
  return dateOnly ? t.substr(0, 10) : t;
}

void ResultDate(sqlite3_context* ctx, double v, bool dateOnly = false) { ResultText(ctx, DateText(v, dateOnly)); }

// Truncation of a date to a unit ("DD", "MM", "YY", "YYYY", "YEAR", "MONTH", "Q").
bool TruncDate(double v, std::string unit, double& out) {
  unit = AsciiUpper(unit);
  Civil c = ToCivil(v);
  // Each unit drops the time of day; the branches then only move the day and month back. An empty
  // unit means the day, and an unknown one returns false without touching out.
  c.h = c.mi = c.s = c.ms = 0;
  if (unit.empty() || unit == "DD" || unit == "DDD" || unit == "J" || unit == "DAY") {
  } else if (unit == "MM" || unit == "MON" || unit == "MONTH") {
    c.d = 1;
  } else if (unit == "YY" || unit == "YYYY" || unit == "YEAR" || unit == "RR" || unit == "Y") {
    c.d = 1;
    c.m = 1;
  } else if (unit == "Q") {
    c.d = 1;
    // Integer division finds the quarter's first month: August gives (8 - 1) / 3 * 3 + 1 = 7.
    c.m = (c.m - 1) / 3 * 3 + 1;
  } else {
    return false;
  }
  out = FromCivil(c);
  return true;
}

void AddMonths(Civil& c, int64_t n) {
  // Counts months from year 0 with January as 0, so that one division gives both year and month.
  // November 2023 plus 3 is 24278 + 3 = 24281, which splits into 2023 and a remainder of 5 only if
  // the count is 24281 / 12.
  int64_t total = static_cast<int64_t>(c.y) * 12 + (c.m - 1) + n;
  c.y = static_cast<int>(total / 12);
  c.m = static_cast<int>(total % 12) + 1;
  // The day is cut to the length of the new month: 31 January 2024 plus one month gives 29
  // February.
  c.d = std::min(c.d, DaysInMonth(c.y, c.m));
}

std::string DatePart(const std::string& p) {
  // Folds the spellings of a date part into one two-letter code, so that the date functions
  // compare against a single form. An unknown spelling gives an empty text, which matches none of
  // their branches and ends in their error.
  std::string u = AsciiUpper(p);
  if (u == "YEAR" || u == "YY" || u == "YYYY") return "YY";
  if (u == "QUARTER" || u == "QQ" || u == "Q") return "QQ";
  if (u == "MONTH" || u == "MM" || u == "M") return "MM";
  if (u == "DAY" || u == "DD" || u == "D" || u == "DAYOFYEAR" || u == "DY" || u == "Y") return "DD";
  if (u == "WEEK" || u == "WK" || u == "WW") return "WK";
  if (u == "HOUR" || u == "HH") return "HH";
  if (u == "MINUTE" || u == "MI" || u == "N") return "MI";
  if (u == "SECOND" || u == "SS" || u == "S") return "SS";
  return std::string();
}

// ---- Oracle kind ----

void FnNvl(sqlite3_context* ctx, int, sqlite3_value** a) {
  sqlite3_result_value(ctx, sqlite3_value_type(a[0]) == SQLITE_NULL ? a[1] : a[0]);
}

void FnNvl2(sqlite3_context* ctx, int, sqlite3_value** a) {
  sqlite3_result_value(ctx, sqlite3_value_type(a[0]) == SQLITE_NULL ? a[2] : a[1]);
}

void FnDecode(sqlite3_context* ctx, int n, sqlite3_value** a) {
  // Walks the search and result pairs behind the first argument. k + 1 < n ensures that a result
  // exists, so a single trailing argument is left over as the default.
  for (int k = 1; k + 1 < n; k += 2) {
    bool bothNull = sqlite3_value_type(a[0]) == SQLITE_NULL && sqlite3_value_type(a[k]) == SQLITE_NULL;
    bool eq = false;
    if (!bothNull && sqlite3_value_type(a[0]) != SQLITE_NULL && sqlite3_value_type(a[k]) != SQLITE_NULL) {
      // NULL equals NULL here, unlike with "=" in SQL. Two numbers are compared as numbers; any
      // other mix is compared as text, so 1 matches '1' but not '1.0'.
      eq = IsNumeric(a[0]) && IsNumeric(a[k]) ? sqlite3_value_double(a[0]) == sqlite3_value_double(a[k])
                                               : TextArg(a[0]) == TextArg(a[k]);
    }
    if (bothNull || eq) {
      sqlite3_result_value(ctx, a[k + 1]);
      return;
    }
  }
  // An even count means a default is present: DECODE(X, 1, 'A', 'Z') has four arguments and
  // returns 'Z' when X is not 1. Without a default the answer is NULL.
  if (n % 2 == 0) sqlite3_result_value(ctx, a[n - 1]);
  else sqlite3_result_null(ctx);
}

void FnCeil(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Integers are returned untouched, because a trip through double would lose digits above 2^53.
  // The numeric type is asked for, so a text such as '5' takes this way too.
  if (sqlite3_value_numeric_type(a[0]) == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]));
  double v = std::ceil(sqlite3_value_double(a[0]));
  // Below 9e15, which is under 2^53, a double holds whole numbers exactly, so the result can be
  // given as an integer. Larger values stay floating.
  if (std::fabs(v) < 9e15) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(v));
  else sqlite3_result_double(ctx, v);
}

void FnTrunc(sqlite3_context* ctx, int n, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  double d;
  // One name serves dates and numbers, so the argument decides: a text that reads as a date is
  // truncated to the unit, and everything else is handled as a number.
  if (!IsNumeric(a[0]) && ParseDateTime(TextArg(a[0]), d)) {
    double out;
    if (!TruncDate(d, n > 1 ? TextArg(a[1]) : std::string(), out)) return ResultError(ctx, "TRUNC: invalid date format");
    return ResultDate(ctx, out);
  }
  int digits = n > 1 ? sqlite3_value_int(a[1]) : 0;
  if (sqlite3_value_numeric_type(a[0]) == SQLITE_INTEGER && digits >= 0)
    return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]));
  // Scales, cuts toward zero and scales back: 3.149 with 2 digits goes 314.9, 314, 3.14. Negative
  // digits cut before the point, so 1234 with -2 gives 1200. Integers with digits of zero or more
  // have already left unchanged.
  double scale = std::pow(10.0, digits);
  double v = std::trunc(sqlite3_value_double(a[0]) * scale) / scale;
  if (digits <= 0 && std::fabs(v) < 9e15) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(v));
  else sqlite3_result_double(ctx, v);
}

void FnNow(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, NowText()); }

void FnAddMonths(sqlite3_context* ctx, int, sqlite3_value** a) {
  double d;
  if (!DateArg(a[0], d)) return sqlite3_result_null(ctx);
  Civil c = ToCivil(d);
  AddMonths(c, sqlite3_value_int64(a[1]));
  ResultDate(ctx, FromCivil(c));
}

// TO_CHAR(x [, format]): dates by the usual format elements, numbers as text.
void FnToChar(sqlite3_context* ctx, int n, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  double d;
  // Numbers, and texts that are no date, come back as text, and the format is not applied to them.
  if (IsNumeric(a[0]) || !ParseDateTime(TextArg(a[0]), d)) return ResultText(ctx, TextArg(a[0]));
  std::string fmt = n > 1 ? TextArg(a[1]) : "DD/MM/YYYY HH24:MI:SS";
  Civil c = ToCivil(d);
  std::string out, u = AsciiUpper(fmt);
  char buf[16];
  for (size_t k = 0; k < fmt.size();) {
    // Tries one format element at position k. The capitals in u are used for matching and fmt for
    // copying, so both must have equal length. On a match it writes the value padded with zeros
    // and moves k behind the element.
    auto take = [&](const char* el, int value, int width) {
      size_t len = std::strlen(el);
      if (u.compare(k, len, el) != 0) return false;
      std::snprintf(buf, sizeof buf, "%0*d", width, value);
      out += buf;
      k += len;
      return true;
    };
    // Longer elements are tried before their own beginnings, YYYY before YY and HH24 before HH;
    // otherwise YYYY would print two digits twice. HH runs from 1 to 12, so 0 shows as 12 and 13
    // as 01. Whatever matches no element is copied as it stands.
    if (take("YYYY", c.y, 4) || take("YY", c.y % 100, 2) || take("MM", c.m, 2) || take("DD", c.d, 2) ||
        take("HH24", c.h, 2) || take("HH", c.h % 12 == 0 ? 12 : c.h % 12, 2) || take("MI", c.mi, 2) ||
        take("SS", c.s, 2))
      continue;
    out += fmt[k++];
  }
  ResultText(ctx, out);
}

// TO_DATE(text [, format]): the format's elements read the digits at their places.
void FnToDate(sqlite3_context* ctx, int n, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string text = TextArg(a[0]);
  double d;
  if (n < 2 && ParseDateTime(text, d)) return ResultDate(ctx, d);
  std::string u = AsciiUpper(n > 1 ? TextArg(a[1]) : "DD/MM/YYYY HH24:MI:SS");
  Civil c;
  size_t p = 0;
  // k runs over the format and p over the text. With the default format, '05/03/2024' is used up
  // after YYYY; the blank that follows moves p past the end and stops the loop, so the time stays
  // at midnight.
  for (size_t k = 0; k < u.size() && p <= text.size();) {
    auto take = [&](const char* el, int& field) {
      size_t len = std::strlen(el);
      if (u.compare(k, len, el) != 0) return false;
      // HH24 is four characters long but stands for two digits; for the other elements the length
      // is the digit count. Fewer digits are accepted, so '1/2/2024' with DD/MM/YYYY reads as 1
      // February.
      size_t digits = std::strcmp(el, "HH24") == 0 ? 2 : len;
      size_t q = p;
      while (q < text.size() && q - p < digits && std::isdigit(static_cast<unsigned char>(text[q]))) ++q;
      // With no digit at this place the field becomes 0, which for a day or month is caught by the
      // check after the loop.
      field = std::atoi(text.substr(p, q - p).c_str());
      p = q;
      k += len;
      return true;
    };
    if (take("YYYY", c.y) || take("HH24", c.h) || take("MM", c.m) || take("DD", c.d) || take("HH", c.h) ||
        take("MI", c.mi) || take("SS", c.s))
      continue;
    // A separator in the format skips one character of the text, whatever that character is.
    ++k;
    ++p;
  }
  if (c.m < 1 || c.m > 12 || c.d < 1 || c.d > DaysInMonth(c.y, c.m)) return ResultError(ctx, "TO_DATE: invalid date");
  ResultDate(ctx, FromCivil(c));
}

// ---- SQL Server kind ----

void FnLen(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // SQL Server's LEN leaves trailing blanks out of the count, so they are removed before counting.
  std::string s = TextArg(a[0]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  sqlite3_int64 count = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped.
  // A letter stored as C3 A9 counts once.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++count;
  sqlite3_result_int64(ctx, count);
}

void FnDateAdd(sqlite3_context* ctx, int, sqlite3_value** a) {
  double d;
  if (sqlite3_value_type(a[1]) == SQLITE_NULL || !DateArg(a[2], d)) return sqlite3_result_null(ctx);
  std::string part = DatePart(TextArg(a[0]));
  sqlite3_int64 n = sqlite3_value_int64(a[1]);
  Civil c = ToCivil(d);
  // Years and quarters are turned into months and go through the calendar, because their length
  // varies. Weeks and shorter parts have a fixed length and are added to the day number directly,
  // so 36 hours add 1.5.
  if (part == "YY") AddMonths(c, n * 12);
  else if (part == "QQ") AddMonths(c, n * 3);
  else if (part == "MM") AddMonths(c, n);
  else if (part == "DD") return ResultDate(ctx, d + n);
  else if (part == "WK") return ResultDate(ctx, d + 7.0 * n);
  else if (part == "HH") return ResultDate(ctx, d + n / 24.0);
  else if (part == "MI") return ResultDate(ctx, d + n / 1440.0);
  else if (part == "SS") return ResultDate(ctx, d + n / 86400.0);
  else return ResultError(ctx, "DATEADD: invalid date part");
  ResultDate(ctx, FromCivil(c));
}

void FnDateDiff(sqlite3_context* ctx, int, sqlite3_value** a) {
  double d1, d2;
  if (!DateArg(a[1], d1) || !DateArg(a[2], d2)) return sqlite3_result_null(ctx);
  std::string part = DatePart(TextArg(a[0]));
  Civil c1 = ToCivil(d1), c2 = ToCivil(d2);
  sqlite3_int64 r;
  // Differences count the boundaries crossed, not full units elapsed: from 31 December to 1
  // January is one YEAR and one DAY. Days therefore compare whole day numbers, with the time of
  // day cut off.
  double days1 = std::floor(d1), days2 = std::floor(d2);
  if (part == "YY") r = c2.y - c1.y;
  else if (part == "QQ") r = (c2.y * 4 + (c2.m - 1) / 3) - (c1.y * 4 + (c1.m - 1) / 3);
  else if (part == "MM") r = (static_cast<sqlite3_int64>(c2.y) * 12 + c2.m) - (static_cast<sqlite3_int64>(c1.y) * 12 + c1.m);
  else if (part == "DD") r = static_cast<sqlite3_int64>(days2 - days1);
  else if (part == "WK") r = static_cast<sqlite3_int64>(std::floor((days2 - 1) / 7) - std::floor((days1 - 1) / 7));
  else if (part == "HH") r = static_cast<sqlite3_int64>(std::floor(d2 * 24 + 1e-7) - std::floor(d1 * 24 + 1e-7));
  else if (part == "MI") r = static_cast<sqlite3_int64>(std::floor(d2 * 1440 + 1e-7) - std::floor(d1 * 1440 + 1e-7));
  else if (part == "SS") r = static_cast<sqlite3_int64>(std::llround(d2 * 86400) - std::llround(d1 * 86400));
  else return ResultError(ctx, "DATEDIFF: invalid date part");
  sqlite3_result_int64(ctx, r);
}

void FnDatePart(sqlite3_context* ctx, int, sqlite3_value** a) {
  double d;
  if (!DateArg(a[1], d)) return sqlite3_result_null(ctx);
  Civil c = ToCivil(d);
  std::string part = DatePart(TextArg(a[0]));
  // -1 marks a part without a branch here and leads to the error below.
  int v = part == "YY" ? c.y : part == "QQ" ? (c.m - 1) / 3 + 1 : part == "MM" ? c.m : part == "DD" ? c.d
        : part == "HH" ? c.h : part == "MI" ? c.mi : part == "SS" ? c.s : -1;
  if (v < 0) return ResultError(ctx, "DATEPART: invalid date part");
  sqlite3_result_int(ctx, v);
}

void FnDateFromParts(sqlite3_context* ctx, int, sqlite3_value** a) {
  for (int k = 0; k < 3; ++k)
    if (sqlite3_value_type(a[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  Civil c;
  c.y = sqlite3_value_int(a[0]);
  c.m = sqlite3_value_int(a[1]);
  c.d = sqlite3_value_int(a[2]);
  // The check comes before the conversion, so month 13 or 30 February raises an error instead of
  // rolling over into another date. The result carries no time of day.
  if (c.m < 1 || c.m > 12 || c.d < 1 || c.d > DaysInMonth(c.y, c.m))
    return ResultError(ctx, "Cannot construct data type date, some of the arguments have values which are not valid.");
  ResultDate(ctx, FromCivil(c), true);
}

// The field is a template argument because SQLite takes a plain function pointer: each value of
// Part makes a separate function that the table can name for YEAR, MONTH and DAY.
template <int Part>
void FnDateField(sqlite3_context* ctx, int, sqlite3_value** a) {
  double d;
  if (!DateArg(a[0], d)) return sqlite3_result_null(ctx);
  Civil c = ToCivil(d);
  sqlite3_result_int(ctx, Part == 0 ? c.y : Part == 1 ? c.m : c.d);
}

// CONVERT('type', x [, style]): to text with the date styles 103 (dd/mm/yyyy), 108 (hh:mi:ss),
// 112 (yyyymmdd) and 120 (yyyy-mm-dd hh:mi:ss); to numbers and dates by the type.
void FnConvert(sqlite3_context* ctx, int n, sqlite3_value** a) {
  if (sqlite3_value_type(a[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string type = AsciiUpper(TextArg(a[0]));
  if (type == "INT" || type == "INTEGER" || type == "SMALLINT" || type == "BIGINT" || type == "TINYINT")
    return sqlite3_result_int64(ctx, sqlite3_value_int64(a[1]));
  if (type == "FLOAT" || type == "REAL" || type == "NUMERIC" || type == "DECIMAL" || type == "MONEY")
    return sqlite3_result_double(ctx, sqlite3_value_double(a[1]));
  double d;
  // d holds a date only when this is true, so the code below uses it only after testing isDate. A
  // stored number is never taken for a date here.
  bool isDate = !IsNumeric(a[1]) && ParseDateTime(TextArg(a[1]), d);
  if (IsDateType(type)) {
    if (!isDate) return ResultError(ctx, "Conversion failed when converting date and/or time from character string.");
    return ResultDate(ctx, d, type == "DATE");
  }
  // Type names not handled above count as text types. A value that is no date is returned as text,
  // and the style plays no part.
  if (!isDate) return ResultText(ctx, TextArg(a[1]));
  int style = n > 2 ? sqlite3_value_int(a[2]) : 0;
  Civil c = ToCivil(d);
  char buf[40];
  // For 1 May 2024, style 103 gives 01/05/2024 and style 112 gives 20240501. Any other style gives
  // the engine's own full date text.
  switch (style) {
    case 103: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.d, c.m, c.y); break;
    case 108: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.h, c.mi, c.s); break;
    case 112: std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.y, c.m, c.d); break;
    default: return ResultText(ctx, DateText(d, false));
  }
  ResultText(ctx, buf);
}

void FnIsNull(sqlite3_context* ctx, int, sqlite3_value** a) { FnNvl(ctx, 2, a); }

// a + b: numbers add, texts join, a date and a number add days; a text that is not a number
// cannot be added to one.
void FnAdd(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  bool n0 = IsNumeric(a[0]), n1 = IsNumeric(a[1]);
  // Two texts are joined even when both look like numbers: '1' + '2' is '12'.
  if (!n0 && !n1) return ResultText(ctx, TextArg(a[0]) + TextArg(a[1]));
  if (n0 != n1) {
    sqlite3_value* text = n0 ? a[1] : a[0];
    sqlite3_value* num = n0 ? a[0] : a[1];
    double d;
    // With exactly one number, a text that reads as a date is moved by that many days:
    // '2024-01-31' + 1 gives 1 February 2024. This is tried before the numeric test, which would
    // refuse such a text.
    if (ParseDateTime(TextArg(text), d)) return ResultDate(ctx, d + sqlite3_value_double(num));
    // sqlite3_value_numeric_type reports a number type for a text that is wholly numeric, so '5' +
    // 3 goes on to the sum and gives 8, while 'abc' + 3 stops here.
    if (sqlite3_value_numeric_type(text) != SQLITE_INTEGER && sqlite3_value_numeric_type(text) != SQLITE_FLOAT)
      return ResultError(ctx, "Conversion failed when converting the varchar value '" + TextArg(text) +
                                  "' to data type int.");
  }
  // Two integers stay an integer; one floating operand makes the sum floating.
  if (sqlite3_value_numeric_type(a[0]) == SQLITE_INTEGER && sqlite3_value_numeric_type(a[1]) == SQLITE_INTEGER)
    return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]) + sqlite3_value_int64(a[1]));
  sqlite3_result_double(ctx, sqlite3_value_double(a[0]) + sqlite3_value_double(a[1]));
}

void FnServerProperty(sqlite3_context* ctx, int, sqlite3_value** a) {
  std::string p = AsciiUpper(TextArg(a[0]));
  Database& db = Db(ctx);
  if (p == "PRODUCTVERSION") {
    // The connection's parameters can set the reported version; the fixed text is only for when
    // that is empty. A property not listed here gives NULL, not an error.
    std::string v = db.Param("SERVER VERSION");
    return ResultText(ctx, v.empty() ? "10.50.1600.1" : v);
  }
  if (p == "PRODUCTLEVEL") return ResultText(ctx, "RTM");
  if (p == "EDITION") return ResultText(ctx, "SQLite Edition");
  if (p == "SERVERNAME" || p == "MACHINENAME") return ResultText(ctx, AnsiToUtf8(db.Param("SERVER NAME")));
  sqlite3_result_null(ctx);
}

// ---- Both kinds ----

std::string ServerBanner(Database& db) {
  if (db.Kind() == ServerKind::Oracle)
    return std::string("Oracle-like engine on SQLite ") + sqlite3_libversion() + " - Production";
  std::string v = db.Param("SERVER VERSION");
  return "SQL Server-like engine " + (v.empty() ? std::string("10.50.1600.1") : v) + " on SQLite " +
         sqlite3_libversion();
}

void FnBanner(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, ServerBanner(Db(ctx))); }

void FnGlobal(sqlite3_context* ctx, int, sqlite3_value** a) {
  std::string name = TextArg(a[0]);
  if (name == "VERSION") return ResultText(ctx, ServerBanner(Db(ctx)));
  // Row count and last identity are read from the connection that runs the statement, so they
  // describe the changes made through that connection.
  if (name == "ROWCOUNT") return sqlite3_result_int64(ctx, sqlite3_changes(sqlite3_context_db_handle(ctx)));
  if (name == "IDENTITY") return sqlite3_result_int64(ctx, sqlite3_last_insert_rowid(sqlite3_context_db_handle(ctx)));
  if (name == "SPID") return sqlite3_result_int(ctx, 51);
  ResultError(ctx, "Unknown global variable @@" + name);
}

// CAST(x AS <date type>): Oracle's DATE keeps the time; SQL Server's DATE drops it.
void FnCast(sqlite3_context* ctx, int, sqlite3_value** a) {
  double d;
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // NULL has been answered already, so a false from DateArg can only mean a text that is no date,
  // and that is an error here.
  if (!DateArg(a[0], d)) return ResultError(ctx, "Conversion failed when converting date and/or time from character string.");
  std::string type = AsciiUpper(TextArg(a[1]));
  ResultDate(ctx, d, type == "DATE" && Db(ctx).Kind() == ServerKind::SqlServer);
}

void FnObjectId(sqlite3_context* ctx, int, sqlite3_value** a) {
  std::string name = TextArg(a[0]);
  size_t dot = name.rfind('.');
  // Only the part behind the last dot is looked up, so 'dbo.T' and 'T' find the same table.
  if (dot != std::string::npos) name = name.substr(dot + 1);
  sqlite3* h = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* st = nullptr;
  // The rowid of the schema entry serves as the object id. The SYS_ views show the same rowid as
  // OBJECT_ID, so a query may filter them by OBJECT_ID('T'); changing one side means changing the
  // other.
  sqlite3_prepare_v2(h, "SELECT rowid FROM main.sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE",
                     -1, &st, nullptr);
  if (!st) return sqlite3_result_null(ctx);
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW) sqlite3_result_int64(ctx, sqlite3_column_int64(st, 0));
  else sqlite3_result_null(ctx);
  sqlite3_finalize(st);
}

// The primary key's constraint name: "CONSTRAINT <name> PRIMARY KEY" of the table's text,
// else "PK_" + table.
void FnPkName(sqlite3_context* ctx, int, sqlite3_value** a) {
  std::string table = AsciiUpper(TextArg(a[0]));
  // The table's CREATE text is searched by tokens, not by substring, so words within comments or
  // string literals cannot match and line breaks do not matter.
  std::vector<Token> t = Tokenize(TextArg(a[1]));
  std::vector<std::string> sig;
  for (const Token& k : t)
    if (k.kind != Token::Space && k.kind != Token::Comment) sig.push_back(k.text);
  for (size_t k = 0; k + 3 < sig.size(); ++k) {
    if (AsciiUpper(sig[k]) == "CONSTRAINT" && AsciiUpper(sig[k + 2]) == "PRIMARY" && AsciiUpper(sig[k + 3]) == "KEY") {
      std::string name = sig[k + 1];
      // The quotes or brackets around the name are cut off: [Pk_A] gives PK_A.
      if (name.size() >= 2 && (name[0] == '"' || name[0] == '[' || name[0] == '`')) name = name.substr(1, name.size() - 2);
      return ResultText(ctx, AsciiUpper(name));
    }
  }
  ResultText(ctx, "PK_" + table);
}

// The logged user of the suite: the connection's CODUSULOGADO parameter (0 when unset).
void FnLoggedUser(sqlite3_context* ctx, int, sqlite3_value**) {
  std::string v = Db(ctx).Param("CODUSULOGADO");
  sqlite3_result_int64(ctx, v.empty() ? 0 : std::strtoll(v.c_str(), nullptr, 10));
}

// VTX_TRUNC_DATE(x, 'DD'|'MM'|'YY').
void FnVtxTruncDate(sqlite3_context* ctx, int, sqlite3_value** a) {
  double d, out;
  if (!DateArg(a[0], d)) return sqlite3_result_null(ctx);
  if (!TruncDate(d, TextArg(a[1]), out)) return ResultError(ctx, "VTX_TRUNC_DATE: invalid unit");
  ResultDate(ctx, out);
}

// HR2DEC(h.mm) -> decimal hours; DEC2HR(decimal hours) -> h.mm.
void FnHr2Dec(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  double v = sqlite3_value_double(a[0]);
  // Rounding removes the binary noise of the fraction, since (1.30 - 1) * 100 is not exactly 30.
  // 1.30 becomes 1 + 30 / 60 = 1.5. As trunc cuts toward zero, hours and minutes share their sign,
  // and -1.30 gives -1.5.
  double h = std::trunc(v), m = std::round((v - h) * 100.0);
  sqlite3_result_double(ctx, h + m / 60.0);
}

void FnDec2Hr(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  double v = sqlite3_value_double(a[0]);
  double h = std::trunc(v), m = std::round((v - h) * 60.0);
  // Rounding can yield a full hour: 1.999 gives 60 minutes, which is carried over so that the
  // result is 2.00 and not 1.60. The carry follows the sign.
  if (std::fabs(m) >= 60) { h += m > 0 ? 1 : -1; m = 0; }
  sqlite3_result_double(ctx, h + m / 100.0);
}

struct Fn {
  const char* name;
  // The number of arguments SQLite accepts, with -1 for any number. SQLite tells functions apart
  // by name and count, so a name with an optional argument has one row for each count.
  int args;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

const Fn kOracle[] = {
    {"NVL", 2, FnNvl},         {"NVL2", 3, FnNvl2},       {"DECODE", -1, FnDecode},  {"CEIL", 1, FnCeil},
    {"TRUNC", 1, FnTrunc},     {"TRUNC", 2, FnTrunc},     {"SYSDATE", 0, FnNow},     {"SYSTIMESTAMP", 0, FnNow},
    {"ADD_MONTHS", 2, FnAddMonths}, {"TO_CHAR", 1, FnToChar}, {"TO_CHAR", 2, FnToChar}, {"TO_DATE", 1, FnToDate},
    {"TO_DATE", 2, FnToDate},
};

const Fn kSqlServer[] = {
    {"BDE_ISNULL", 2, FnIsNull},   {"BDE_ADD", 2, FnAdd},   {"LEN", 1, FnLen},          {"GETDATE", 0, FnNow},
    {"CEILING", 1, FnCeil},        {"DATEADD", 3, FnDateAdd},  {"DATEDIFF", 3, FnDateDiff},
    {"DATEPART", 2, FnDatePart},   {"DATEFROMPARTS", 3, FnDateFromParts}, {"YEAR", 1, FnDateField<0>},
    {"MONTH", 1, FnDateField<1>},  {"DAY", 1, FnDateField<2>}, {"CONVERT", 2, FnConvert},
    {"CONVERT", 3, FnConvert},     {"SERVERPROPERTY", 1, FnServerProperty},
};

const Fn kBoth[] = {
    {"BDE_CAST", 2, FnCast},        {"BDE_GLOBAL", 1, FnGlobal},   {"BDE_BANNER", 0, FnBanner},
    {"OBJECT_ID", 1, FnObjectId},   {"BDE_PK_NAME", 2, FnPkName},  {"STP_GET_CODUSULOGADO", 0, FnLoggedUser},
    {"VTX_TRUNC_DATE", 2, FnVtxTruncDate}, {"HR2DEC", 1, FnHr2Dec}, {"DEC2HR", 1, FnDec2Hr},
};

// Dictionary views over SQLite's catalogue; names upper-cased as the servers show them.
const char* const kTableCondition = "m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

const char* const kOracleViews[] = {
    "CREATE TEMP VIEW DUAL AS SELECT 'X' AS DUMMY",
    "CREATE TEMP VIEW V$VERSION AS SELECT BDE_BANNER() AS BANNER",
    "CREATE TEMP VIEW USER_TABLES AS SELECT upper(m.name) AS TABLE_NAME FROM %M WHERE %W",
    "CREATE TEMP VIEW USER_TAB_COLUMNS AS SELECT upper(m.name) AS TABLE_NAME, upper(c.name) AS COLUMN_NAME, "
    "upper(c.type) AS DATA_TYPE, c.cid + 1 AS COLUMN_ID, CASE WHEN c.\"notnull\" THEN 'N' ELSE 'Y' END AS NULLABLE, "
    "c.dflt_value AS DATA_DEFAULT FROM %M, pragma_table_info(m.name) c WHERE %W",
    "CREATE TEMP VIEW USER_CONSTRAINTS AS SELECT BDE_PK_NAME(m.name, m.sql) AS CONSTRAINT_NAME, "
    "'P' AS CONSTRAINT_TYPE, upper(m.name) AS TABLE_NAME FROM %M WHERE %W "
    "AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) k WHERE k.pk > 0) "
    "UNION ALL SELECT upper(i.name), 'U', upper(m.name) FROM %M, pragma_index_list(m.name) i WHERE %W AND i.origin = 'u'",
    "CREATE TEMP VIEW USER_CONS_COLUMNS AS SELECT BDE_PK_NAME(m.name, m.sql) AS CONSTRAINT_NAME, "
    "upper(m.name) AS TABLE_NAME, upper(c.name) AS COLUMN_NAME, c.pk AS POSITION "
    "FROM %M, pragma_table_info(m.name) c WHERE %W AND c.pk > 0 "
    "UNION ALL SELECT upper(i.name), upper(m.name), upper(x.name), x.seqno + 1 "
    "FROM %M, pragma_index_list(m.name) i, pragma_index_info(i.name) x WHERE %W AND i.origin = 'u'",
    "CREATE TEMP VIEW USER_INDEXES AS SELECT CASE i.origin WHEN 'pk' THEN BDE_PK_NAME(m.name, m.sql) "
    "ELSE upper(i.name) END AS INDEX_NAME, upper(m.name) AS TABLE_NAME, "
    "CASE WHEN i.\"unique\" THEN 'UNIQUE' ELSE 'NONUNIQUE' END AS UNIQUENESS "
    "FROM %M, pragma_index_list(m.name) i WHERE %W",
    "CREATE TEMP VIEW USER_IND_COLUMNS AS SELECT CASE i.origin WHEN 'pk' THEN BDE_PK_NAME(m.name, m.sql) "
    "ELSE upper(i.name) END AS INDEX_NAME, upper(m.name) AS TABLE_NAME, upper(x.name) AS COLUMN_NAME, "
    "x.seqno + 1 AS COLUMN_POSITION FROM %M, pragma_index_list(m.name) i, pragma_index_info(i.name) x WHERE %W",
    "CREATE TEMP TABLE BDE_PLAN_OUTPUT (PLAN_TABLE_OUTPUT TEXT)",
};

// SQL Server's dictionary. The names have to equal what Rewrite makes of SYS.X and
// INFORMATION_SCHEMA.X, or the rewritten query finds no view. Index ids are built alike, seq + 1,
// in SYS_INDEXES and SYS_INDEX_COLUMNS, so that the two can be joined on OBJECT_ID and INDEX_ID.
const char* const kSqlServerViews[] = {
    "CREATE TEMP VIEW SYS_OBJECTS AS SELECT m.rowid AS OBJECT_ID, upper(m.name) AS NAME, "
    "CASE m.type WHEN 'view' THEN 'V' ELSE 'U' END AS TYPE FROM main.sqlite_schema m "
    "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
    "CREATE TEMP VIEW SYS_TABLES AS SELECT m.rowid AS OBJECT_ID, upper(m.name) AS NAME FROM %M WHERE %W",
    "CREATE TEMP VIEW SYS_COLUMNS AS SELECT m.rowid AS OBJECT_ID, upper(c.name) AS NAME, c.cid + 1 AS COLUMN_ID, "
    "CASE WHEN c.\"notnull\" THEN 0 ELSE 1 END AS IS_NULLABLE FROM %M, pragma_table_info(m.name) c WHERE %W",
    "CREATE TEMP VIEW SYS_INDEXES AS SELECT m.rowid AS OBJECT_ID, CASE i.origin WHEN 'pk' THEN "
    "BDE_PK_NAME(m.name, m.sql) ELSE upper(i.name) END AS NAME, i.seq + 1 AS INDEX_ID, i.\"unique\" AS IS_UNIQUE, "
    "CASE i.origin WHEN 'pk' THEN 1 ELSE 0 END AS IS_PRIMARY_KEY FROM %M, pragma_index_list(m.name) i WHERE %W",
    "CREATE TEMP VIEW SYS_INDEX_COLUMNS AS SELECT m.rowid AS OBJECT_ID, i.seq + 1 AS INDEX_ID, "
    "x.seqno + 1 AS INDEX_COLUMN_ID, x.cid + 1 AS COLUMN_ID, x.seqno + 1 AS KEY_ORDINAL "
    "FROM %M, pragma_index_list(m.name) i, pragma_index_info(i.name) x WHERE %W",
    "CREATE TEMP VIEW INFORMATION_SCHEMA_TABLES AS SELECT 'dbo' AS TABLE_SCHEMA, upper(m.name) AS TABLE_NAME, "
    "'BASE TABLE' AS TABLE_TYPE FROM %M WHERE %W",
    "CREATE TEMP VIEW INFORMATION_SCHEMA_COLUMNS AS SELECT 'dbo' AS TABLE_SCHEMA, upper(m.name) AS TABLE_NAME, "
    "upper(c.name) AS COLUMN_NAME, c.cid + 1 AS ORDINAL_POSITION, upper(c.type) AS DATA_TYPE, "
    "CASE WHEN c.\"notnull\" THEN 'NO' ELSE 'YES' END AS IS_NULLABLE FROM %M, pragma_table_info(m.name) c WHERE %W",
    "CREATE TEMP VIEW INFORMATION_SCHEMA_TABLE_CONSTRAINTS AS SELECT 'dbo' AS CONSTRAINT_SCHEMA, "
    "BDE_PK_NAME(m.name, m.sql) AS CONSTRAINT_NAME, 'dbo' AS TABLE_SCHEMA, upper(m.name) AS TABLE_NAME, "
    "'PRIMARY KEY' AS CONSTRAINT_TYPE FROM %M WHERE %W AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) k WHERE k.pk > 0) "
    "UNION ALL SELECT 'dbo', upper(i.name), 'dbo', upper(m.name), 'UNIQUE' "
    "FROM %M, pragma_index_list(m.name) i WHERE %W AND i.origin = 'u'",
    "CREATE TEMP VIEW INFORMATION_SCHEMA_CONSTRAINT_COLUMN_USAGE AS SELECT 'dbo' AS TABLE_SCHEMA, "
    "upper(m.name) AS TABLE_NAME, upper(c.name) AS COLUMN_NAME, BDE_PK_NAME(m.name, m.sql) AS CONSTRAINT_NAME "
    "FROM %M, pragma_table_info(m.name) c WHERE %W AND c.pk > 0 "
    "UNION ALL SELECT 'dbo', upper(m.name), upper(x.name), upper(i.name) "
    "FROM %M, pragma_index_list(m.name) i, pragma_index_info(i.name) x WHERE %W AND i.origin = 'u'",
};

std::string Expand(const char* text) {
  std::string s = text;
  // Each loop runs until no placeholder is left, so the text put in must never contain the
  // placeholder itself, or the loop would not end.
  for (size_t p; (p = s.find("%M")) != std::string::npos;) s.replace(p, 2, "main.sqlite_schema m");
  for (size_t p; (p = s.find("%W")) != std::string::npos;) s.replace(p, 2, kTableCondition);
  return s;
}

void Register(Database& db, const Fn* fns, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    int flags = SQLITE_UTF8;
    // A deterministic function lets SQLite reuse the answer for equal arguments within a
    // statement. These four depend on the clock, the connection's state or the schema, so they go
    // without the flag; a new function of that sort has to be added here.
    if (fns[k].fn != FnNow && fns[k].fn != FnLoggedUser && fns[k].fn != FnGlobal && fns[k].fn != FnObjectId)
      flags |= SQLITE_DETERMINISTIC;
    // Ownership of the Bound passes to SQLite with the call. SQLite runs the destructor when the
    // connection closes and also when the registration fails, so the throw leaks nothing.
    if (sqlite3_create_function_v2(db.Handle(), fns[k].name, fns[k].args, flags, new Bound{&db, fns[k].fn},
                                   FnGuarded, nullptr, nullptr,
                                   [](void* p) { delete static_cast<Bound*>(p); }) != SQLITE_OK)
      throw EngineError(ErrGeneral, std::string("Cannot register the SQL function ") + fns[k].name);
  }
}

struct Extra {
  std::string name;
  int args;
  SqlFunction fn;
};

zel::ZLock& ExtraLock() {
  // A function-local static is built on first use, so a registration made while other static
  // objects are still being set up finds the lock ready. Extras() works the same way and may be
  // used only with this lock held.
  static zel::ZLock m{zel::ZLockLife::Process};
  return m;
}
std::vector<Extra>& Extras() {
  static std::vector<Extra> v;
  return v;
}

Value ArgValue(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value::Int(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Value::Real(sqlite3_value_double(v));
    // Registered functions see texts in the ANSI code page, while SQLite stores UTF-8. FnExtra
    // converts their text results back.
    case SQLITE_TEXT: return Value::Text(Utf8ToAnsi(TextArg(v)));
    case SQLITE_BLOB: {
      const char* b = static_cast<const char*>(sqlite3_value_blob(v));
      // SQLite gives a null pointer for a blob of length zero, and std::string must not be built
      // from null.
      return Value::Bytes(std::string(b ? b : "", static_cast<size_t>(sqlite3_value_bytes(v))));
    }
    default: return Value::Null();
  }
}

// Calls a registered function; no exception leaves the engine's callback.
void FnExtra(sqlite3_context* ctx, int n, sqlite3_value** a) {
  // The user data is the copy of the function made by Install for this database, so the shared
  // list and its lock are not needed during a call.
  const SqlFunction& fn = *static_cast<const SqlFunction*>(sqlite3_user_data(ctx));
  try {
    std::vector<Value> args;
    for (int k = 0; k < n; ++k) args.push_back(ArgValue(a[k]));
    Value r = fn(args);
    switch (r.type) {
      case ValueType::Null: sqlite3_result_null(ctx); break;
      case ValueType::Integer: sqlite3_result_int64(ctx, r.i); break;
      case ValueType::Float: sqlite3_result_double(ctx, r.f); break;
      case ValueType::Text: ResultText(ctx, AnsiToUtf8(r.s)); break;
      case ValueType::Blob: sqlite3_result_blob(ctx, r.s.data(), static_cast<int>(r.s.size()), SQLITE_TRANSIENT); break;
    }
  } catch (const std::exception& e) {
    ResultError(ctx, AnsiToUtf8(e.what()));
  } catch (...) {
    ResultError(ctx, "SQL function failed");
  }
}

}  // namespace

void RegisterFunctionForAll(const std::string& name, int args, SqlFunction fn) {
  zel::ZLockGuard g(ExtraLock());
  // Name and argument count together identify an entry, and names are compared case-sensitively. A
  // second registration replaces the first. Databases already installed keep the copy they have;
  // the change reaches those installed later.
  for (Extra& x : Extras())
    if (x.name == name && x.args == args) {
      x.fn = std::move(fn);
      return;
    }
  Extras().push_back(Extra{name, args, std::move(fn)});
}

void UnregisterFunctionForAll(const std::string& name, int args) {
  zel::ZLockGuard g(ExtraLock());
  auto& v = Extras();
  // An entry that does not exist is ignored. Only the list changes: a database that has been
  // installed still holds its own copy and can go on calling it.
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Extra& x) { return x.name == name && x.args == args; }), v.end());
}

// Meant to run once for a connection: a second run would fail at the first CREATE TEMP VIEW, since
// the name exists by then. Any failure throws and leaves what was registered before it in place.
void Install(Database& db) {
  Register(db, kBoth, sizeof kBoth / sizeof kBoth[0]);
  const bool ora = db.Kind() == ServerKind::Oracle;
  if (ora) Register(db, kOracle, sizeof kOracle / sizeof kOracle[0]);
  else Register(db, kSqlServer, sizeof kSqlServer / sizeof kSqlServer[0]);
  {
    zel::ZLockGuard g(ExtraLock());
    for (const Extra& x : Extras()) {
      // Each database gets its own copy, owned and deleted by SQLite. The deterministic flag is
      // not set, because nothing is known about what a registered function depends on.
      auto* fn = new SqlFunction(x.fn);
      if (sqlite3_create_function_v2(db.Handle(), x.name.c_str(), x.args, SQLITE_UTF8, fn, FnExtra, nullptr, nullptr,
                                     [](void* p) { delete static_cast<SqlFunction*>(p); }) != SQLITE_OK)
        throw EngineError(ErrGeneral, "Cannot register the SQL function " + x.name);
    }
  }
  const char* const* views = ora ? kOracleViews : kSqlServerViews;
  size_t n = ora ? sizeof kOracleViews / sizeof kOracleViews[0] : sizeof kSqlServerViews / sizeof kSqlServerViews[0];
  for (size_t k = 0; k < n; ++k) {
    char* err = nullptr;
    if (sqlite3_exec(db.Handle(), Expand(views[k]).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied before sqlite3_free releases SQLite's buffer, and only then is the
      // exception raised.
      std::string msg = err ? err : "";
      sqlite3_free(err);
      throw EngineError(ErrGeneral, "Cannot create the dictionary views: " + Utf8ToAnsi(msg));
    }
  }
}

void StorePlan(Database& db, const std::string& statement) {
  sqlite3* h = db.Handle();
  // The table holds one plan at a time, so the previous plan is cleared first. It stays empty when
  // the new statement cannot be prepared.
  sqlite3_exec(h, "DELETE FROM temp.BDE_PLAN_OUTPUT", nullptr, nullptr, nullptr);
  std::vector<std::string> lines;
  sqlite3_stmt* st = nullptr;
  // SQLite only describes the statement and does not run it, so explaining a DELETE removes no
  // rows.
  std::string sql = "EXPLAIN QUERY PLAN " + statement;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw EngineError(ErrSql, Utf8ToAnsi(sqlite3_errmsg(h)));
  std::vector<std::pair<int, int>> parents;  // id, depth
  std::vector<std::string> steps;
  while (sqlite3_step(st) == SQLITE_ROW) {
    int id = sqlite3_column_int(st, 0), parent = sqlite3_column_int(st, 1);
    const unsigned char* d = sqlite3_column_text(st, 3);
    int depth = 0;
    // A step lies one level below its parent, which SQLite lists earlier. A top-level step has
    // parent 0, which is not among the recorded ids, so it keeps depth 0. Each level indents the
    // text by two blanks.
    for (auto& p : parents)
      if (p.first == parent) depth = p.second + 1;
    parents.emplace_back(id, depth);
    steps.push_back(std::string(depth * 2, ' ') + (d ? reinterpret_cast<const char*>(d) : ""));
  }
  sqlite3_finalize(st);
  const std::string rule(60, '-');
  // From here on the text follows the layout of Oracle's plan output, with fixed headings and the
  // steps numbered from 0, for callers that read the plan line by line.
  lines.push_back("Plan hash value: 0");
  lines.push_back("");
  lines.push_back(rule);
  lines.push_back("| Id  | Operation");
  lines.push_back(rule);
  for (size_t k = 0; k < steps.size(); ++k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "| %3u | ", static_cast<unsigned>(k));
    lines.push_back(buf + steps[k]);
  }
  lines.push_back(rule);
  lines.push_back("");
  lines.push_back("Query Block Name / Object Alias (identified by operation id):");
  lines.push_back(rule);
  // One prepared INSERT serves all lines: bind, step, then reset, without which it could not take
  // the next binding. Rows go in by order of the plan, one for each line.
  sqlite3_prepare_v2(h, "INSERT INTO temp.BDE_PLAN_OUTPUT (PLAN_TABLE_OUTPUT) VALUES (?1)", -1, &st, nullptr);
  for (const std::string& l : lines) {
    sqlite3_bind_text(st, 1, l.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

}  // namespace dialect
}  // namespace bde
