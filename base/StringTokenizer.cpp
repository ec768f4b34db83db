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

// Splits at the delimiter alone: line breaks inside the text stay inside their token.
void TStringTokenizer::Tokenize() {
  tokens_->Clear();
  if (text_.empty()) return;
  size_t from = 0;
  for (;;) {
    size_t at = text_.find(delimiter_, from);
    std::string token = text_.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (keepEmpty_ || !token.empty()) tokens_->Add(token);
    if (at == std::string::npos) break;
    from = at + delimiter_.size();
  }
}

std::string TStringTokenizer::NextToken() {
  if (!HasMoreTokens())
    throw vcl::Exception("N\xE3o h\xE1 mais itens a ler: o texto tem " + std::to_string(tokens_->Count()) +
                         " itens.");
  return tokens_->Get(++index_);
}

bool TStringTokenizer::HasMoreTokens() const {
  return index_ + 1 < tokens_->Count();
}

int TStringTokenizer::Count() const {
  return tokens_->Count();
}

}  // namespace base
