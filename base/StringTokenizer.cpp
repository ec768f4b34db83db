#include "StringTokenizer.h"

#include "Classes.h"
#include "SysUtils.h"

namespace base {

TStringTokenizer::TStringTokenizer(const std::string& text, bool keepEmpty, const std::string& delimiter)
    : text_(text), tokens_(new vcl::TStringList) {
  if (delimiter.empty()) throw vcl::Exception("Delimitador inv\xE1lido.");
  delimiter_ = delimiter;
  keepEmpty_ = keepEmpty;
  Tokenize();
}

TStringTokenizer::TStringTokenizer(const std::string& text, const std::string& delimiter)
    : TStringTokenizer(text, false, delimiter) {}

TStringTokenizer::~TStringTokenizer() = default;

// Every delimiter becomes a line break and the text is read as lines: a line break already
// in the text also ends a token, and a break at the very end adds no empty token.
void TStringTokenizer::Tokenize() {
  std::string lines;
  lines.reserve(text_.size());
  for (size_t from = 0;;) {
    size_t at = text_.find(delimiter_, from);
    if (at == std::string::npos) {
      lines.append(text_, from, std::string::npos);
      break;
    }
    lines.append(text_, from, at - from);
    lines += '\r';
    from = at + delimiter_.size();
  }
  tokens_->SetText(lines);
  if (!keepEmpty_)
    for (int i = tokens_->Count(); i-- > 0;)
      if (tokens_->Get(i).empty()) tokens_->Delete(i);
}

// Past the last token the list's own index error says which index was asked for.
std::string TStringTokenizer::NextToken() {
  return tokens_->Get(++index_);
}

bool TStringTokenizer::HasMoreTokens() const {
  return index_ + 1 < tokens_->Count();
}

int TStringTokenizer::Count() const {
  return tokens_->Count();
}

}  // namespace base
