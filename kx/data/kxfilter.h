// The filter-expression compiler: a filter text such as 'Name = "Smith" AND (Qty > 10 OR
// Paid = T)' becomes the engine's expression block, installed on a table's cursor; and the
// per-record callback filters of the datasets.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "DBTables.h"
#include "bdeEngine.h"
#include "kxStacks.h"

namespace kx {

using vcl::TDataSet;
using vcl::TDBDataSet;
using vcl::TField;

// One node of a parsed expression. Kind: 0 comparison, 1 logical, 2 arithmetic, 3 operand.
// LiteralKind (operands): 0 field reference, else the literal kind of the compared field's
// type (1 string, 2 float, 3 timestamp, 4 date, 5 time, 6 boolean, 7 integer, 8 BCD, 9 small
// integer).
struct TNode {
  uint8_t Kind = 0;
  uint8_t LiteralKind = 0;
  int32_t Scale = 0;
  std::string Text;
  int32_t Offset = 0;
  std::unique_ptr<TNode> Left, Right;
};

// Compiles filter texts for one dataset. All state is the object's own: two compilers may
// work at once on different threads.
class TkxFilterCompiler {
 public:
  explicit TkxFilterCompiler(TDataSet* dataSet) : dataSet_(dataSet) {}
  // The block for Text; false when the text does not parse (nothing left over after the
  // expression, no token over 64 characters, literals within the 1000-byte area, at most 200
  // levels of parentheses or of factors grouped to the right). A literal
  // that does not convert raises the library's conversion error.
  bool Compile(const std::string& text, std::string& block);

 private:
  std::string NextToken();
  bool Shift(const std::string& token);
  bool ReduceSymbols(int count, const char* tag);
  bool Reduce(int kind, const std::string& text);
  bool ParseL();
  bool ParseR();
  bool ParseE();
  bool ParseT();
  bool ParseP();
  // Parses one level deeper (inside a parenthesis, or a factor grouped to the right); a text
  // nested beyond the limit does not parse, so no filter text can exhaust the caller's stack.
  bool Nested(bool (TkxFilterCompiler::*rule)());
  bool FieldExists(const std::string& name, TField** field) const;
  bool Emit(TNode& node);
  bool WriteLiteral(const TNode& node, uint16_t& type, std::string& bytes) const;

  TDataSet* dataSet_;
  std::string input_;
  bool keywords_ = false;
  bool tooLong_ = false;
  int depth_ = 0;
  size_t leaves_ = 0;
  TStackStr symbols_;
  std::vector<std::unique_ptr<TNode>> operands_;
  std::string block_;
  size_t nodePos_ = 0;
  size_t litStart_ = 0;
  int remaining_ = 0;
  uint16_t litOffset_ = 0;
  int fieldNodes_ = 0;
};

// The block for Text compiled for DataSet (see TkxFilterCompiler::Compile).
bool kxCompileFilter(TDataSet* dataSet, const std::string& text, std::string& block);

// Compiles Text for DataSet and installs it in place of the filter whose handle is in
// FilterHandle: activated, the dataset refreshed. Force works on a dataset not open yet (its
// cursor being prepared). An empty text drops the filter. A text that does not parse, or a
// block the engine refuses, gives False and leaves the installed filter and its handle as
// they were. DataSet must be a TTable (EInvalidCast otherwise).
bool kxSetFilterExpression(const std::string& text, TDBDataSet* dataSet, bde::FilterHandle& filterHandle, bool force);
// Deactivates and drops the filter of the handle (when not 0) and clears the handle.
void kxDropFilter(TDBDataSet* dataSet, bde::FilterHandle& filterHandle);
// Installs Callback as a per-record filter with the dataset as client data (nil removes the
// one of the handle), then re-reads the open dataset.
bool kxSetRecordFilterCallback(bde::RecordFilterFunction callback, TDBDataSet* dataSet, bde::FilterHandle& filterHandle);

}  // namespace kx
