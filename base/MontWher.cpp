/*
 * Finds the WHERE clause and the trailing GROUP BY or ORDER BY of an SQL text held as lines, and
 * can move that tail into a second list. Each search first reduces the text to its top-level words
 * with their positions, then looks only after the last FROM. Nothing is kept between calls, so the
 * text is scanned again every time.
 */
#include "MontWher.h"

#include "Classes.h"
#include "bdeSqlNames.h"

namespace base {

namespace {

// A server variable such as "@FROM" is one word here, not the keyword it ends with.
bool IsWordChar(char c) { return c == '@' || bde::IsSqlNameChar(c); }

struct Word {
  // Zero-based line index and byte offset of the word's first character, so a caller can cut the
  // original text there.
  size_t line, column;
  std::string upper;
};

// The words of the statement outside parentheses, quotes and comments, upper-cased,
// in order.
std::vector<Word> TopLevelWords(const std::vector<std::string>& lines) {
  std::vector<Word> words;
  // Depth, quote and block comment are declared outside the line loop because each may span
  // several lines.
  int depth = 0;
  char quote = 0;
  bool blockComment = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& s = lines[i];
    for (size_t j = 0; j < s.size();) {
      char c = s[j];
      if (blockComment) {
        if (s.compare(j, 2, "*/") == 0) {
          blockComment = false;
          j += 2;
        } else {
          ++j;
        }
      } else if (quote) {
        if (c == quote) {
          if (j + 1 < s.size() && s[j + 1] == quote) ++j;  // doubled quote inside the text
          else quote = 0;
        }
        ++j;
      } else if (s.compare(j, 2, "--") == 0) {
        break;
      } else if (s.compare(j, 2, "/*") == 0) {
        blockComment = true;
        j += 2;
      } else if (c == '\'' || c == '"') {
        quote = c;
        ++j;
      } else if (c == '(') {
        ++depth;
        ++j;
      } else if (c == ')') {
        --depth;
        ++j;
      } else if (IsWordChar(c)) {
        size_t k = j;
        while (k < s.size() && IsWordChar(s[k])) ++k;
        // Words inside parentheses are stepped over but not kept, so the FROM or WHERE of a
        // subquery is never matched.
        if (depth <= 0) {
          Word w{i, j, s.substr(j, k - j)};
          for (char& u : w.upper)
            if (u >= 'a' && u <= 'z') u = char(u - 'a' + 'A');
          words.push_back(std::move(w));
        }
        j = k;
      } else {
        ++j;
      }
    }
  }
  return words;
}

// Index just past the last top-level FROM (0 when there is none); *found tells which.
size_t AfterLastFrom(const std::vector<Word>& words, bool* found) {
  for (size_t k = words.size(); k-- > 0;) {
    if (words[k].upper == "FROM") {
      *found = true;
      return k + 1;
    }
  }
  *found = false;
  return 0;
}

std::vector<std::string> LinesOf(vcl::TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

}  // namespace

bool SqlFindTail(const std::vector<std::string>& lines, size_t* line, size_t* column) {
  std::vector<Word> words = TopLevelWords(lines);
  bool hasFrom;
  // Without a FROM the search starts at word 0, so a fragment holding just "order by X" is still
  // found. Writing k + 1 < size also copes with an empty list.
  for (size_t k = AfterLastFrom(words, &hasFrom); k + 1 < words.size(); ++k) {
    if ((words[k].upper == "GROUP" || words[k].upper == "ORDER") && words[k + 1].upper == "BY") {
      *line = words[k].line;
      *column = words[k].column;
      return true;
    }
  }
  return false;
}

bool SqlFindWhere(const std::vector<std::string>& lines, size_t* line, size_t* column) {
  std::vector<Word> words = TopLevelWords(lines);
  bool hasFrom;
  // Unlike the tail search, this one finds nothing when there is no FROM.
  for (size_t k = AfterLastFrom(words, &hasFrom); hasFrom && k < words.size(); ++k) {
    if (words[k].upper == "WHERE") {
      *line = words[k].line;
      *column = words[k].column;
      return true;
    }
  }
  return false;
}

bool SqlHasWhere(const std::vector<std::string>& lines) {
  size_t line, column;
  return SqlFindWhere(lines, &line, &column);
}

void SqlTailSplit(vcl::TStrings& sql, vcl::TStrings& tail) {
  tail.Clear();
  std::vector<std::string> lines = LinesOf(sql);
  size_t line, column;
  if (!SqlFindTail(lines, &line, &column)) return;
  const std::string& first = lines[line];
  // True when only blanks precede the keyword; the line then moves whole, indentation included.
  // Otherwise it is cut: "from T order by X" has column 7, leaving "from T " and moving "order by
  // X".
  bool blankBefore = first.find_first_not_of(" \t") >= column;
  tail.Add(blankBefore ? first : first.substr(column));
  for (size_t i = line + 1; i < lines.size(); ++i) tail.Add(lines[i]);
  // Deleting from the end keeps the remaining indexes valid; first stays usable because lines is a
  // copy.
  for (size_t i = lines.size(); i-- > line + 1;) sql.Delete(int(i));
  if (blankBefore) sql.Delete(int(line));
  else sql.Put(int(line), first.substr(0, column));
}

bool SqlHasWhere(vcl::TStrings& sql) {
  return SqlHasWhere(LinesOf(sql));
}

}  // namespace base
