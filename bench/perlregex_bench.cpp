// Walking every match over 10 MB of text: the regular-expression component (Match in a
// loop: 1-based offsets, the moving start, the recursion limit it sets from the calling
// thread's stack) against a plain pcre_exec loop of the same PCRE build (no limit set), with
// the same compiled options, character tables, exec flags and start steps. Both sides count the matches and add up their
// lengths; the totals must agree.
#include <pcre.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PerlRegEx.h"
#include "benchClock.h"

namespace {

std::string MakeText(size_t size) {
  static const char* words[] = {"pedido",  "cliente", "1234",  "ana@ex.com", "R$",  "99,90",
                                "S\xE3o",  "Paulo",   "2026-12-12", "nota", "fiscal", "x",
                                "bob@corp.com", "(11)", "5555-1234", "CNPJ", "\n"};
  std::string text;
  text.reserve(size + 32);
  unsigned seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % (sizeof words / sizeof *words)];
    text += ' ';
  }
  text.resize(size);
  return text;
}

struct Totals {
  long matches = 0;
  long long length = 0;
};

Totals WalkComponent(base::TPerlRegEx& re, const std::string& text) {
  Totals t;
  re.SetSubject(text);
  while (re.Match()) {
    ++t.matches;
    t.length += re.MatchedExpressionLength();
  }
  return t;
}

Totals WalkPlain(pcre* re, const std::string& text) {
  Totals t;
  int ovector[300];
  int start = 0;
  const int length = static_cast<int>(text.size());
  while (start <= length) {
    int n = pcre_exec(re, nullptr, text.data(), length, start, PCRE_NOTEMPTY, ovector, 300);
    if (n < 0) break;
    ++t.matches;
    t.length += ovector[1] - ovector[0];
    start = ovector[1] + (ovector[0] == ovector[1] ? 1 : 0);
  }
  return t;
}

}  // namespace

int main() {
  const std::string text = MakeText(10u << 20);
  const char* patterns[] = {"\\d+", "(\\w+)@(\\w+)\\.com", "\\b[A-Z][a-z]+\\b"};
  std::printf("10 MB of text, every match walked; A = TPerlRegEx.Match loop, B = plain pcre_exec loop\n");
  int rc = 0;
  for (const char* p : patterns) {
    base::TPerlRegEx* re = vcl::Create<base::TPerlRegEx>();
    re->SetRegEx(p);
    re->Compile();
    const char* error = nullptr;
    int offset = 0;
    const unsigned char* tables = pcre_maketables();
    pcre* plain = pcre_compile(p, 0, &error, &offset, tables);
    if (!plain) {
      std::printf("%s: %s\n", p, error);
      return 1;
    }
    Totals a, b;
    bench::Comparison c = bench::Compare([&] { a = WalkComponent(*re, text); }, [&] { b = WalkPlain(plain, text); });
    if (a.matches != b.matches || a.length != b.length) {
      std::printf("%s: totals differ (%ld/%lld against %ld/%lld)\n", p, a.matches, a.length, b.matches, b.length);
      rc = 1;
    }
    std::string label = std::string(p) + " (" + std::to_string(a.matches) + " matches)";
    bench::Print(label.c_str(), "TPerlRegEx", "pcre_exec", c);
    pcre_free(plain);
    pcre_free(const_cast<unsigned char*>(tables));
    re->Free();
  }
  return rc;
}
