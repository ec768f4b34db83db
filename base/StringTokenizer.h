// Splits a text at a delimiter into tokens read one after another.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "System.h"

namespace vcl {
class TStringList;
}

namespace base {

class TStringTokenizer : public vcl::TObject {
  VCL_CLASS(TStringTokenizer, vcl::TObject)

 public:
  // An empty delimiter raises Exception "Delimitador inválido.".
  TStringTokenizer(const std::string& text, bool keepEmpty, const std::string& delimiter);
  // Empty tokens are dropped.
  TStringTokenizer(const std::string& text, const std::string& delimiter);
  ~TStringTokenizer() override;

  // The next token; reading past the last one raises Exception (and reads nothing).
  std::string NextToken();
  bool HasMoreTokens() const;
  int Count() const;
  // The split, run by the constructors: the text with every delimiter read as a line
  // break, taken as lines (CR, LF or CR LF end a line; a break at the end adds no line).
  void Tokenize();

 private:
  int32_t index_ = -1;  // the last token read
  std::string text_;
  std::string delimiter_;
  std::unique_ptr<vcl::TStringList> tokens_;
  bool keepEmpty_ = false;
};

}  // namespace base
