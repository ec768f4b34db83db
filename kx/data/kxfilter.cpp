/*
 * Turns a filter text into the engine's binary expression block and installs it, or a record
 * callback, on a dataset's cursor. Compile runs a recursive descent parser whose rules go from AND
 * and OR (ParseL) down to single operands (ParseP), looking ahead with NextToken and consuming
 * with Shift. Reduce builds a tree on operands_ and types each literal by the field to its left;
 * Emit then writes the tree as nodes and literals. The installing functions keep the engine's
 * filter in the caller's handle, where 0 means none.
 */
#include "kxfilter.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "DateTime.h"
#include "Dialogs.h"
#include "SysUtils.h"
#include "bdeFilterBlock.h"
#include "zelByteOrder.h"

namespace kx {

using namespace vcl;
using namespace bde::filterblock;

namespace {

constexpr size_t kMaxToken = 64;
constexpr size_t kLiteralArea = 1000;
// Every operand writes at least one byte into the literal area (a name or a literal and its
// zero byte), so a text with more operands never fits: the parse stops there, which also
// bounds the depth of the tree that is written and freed.
constexpr size_t kMaxOperands = kLiteralArea;
// Levels of parentheses and of factors grouped to the right that a text may nest.
constexpr int kMaxDepth = 200;

bool IsIdentStart(unsigned char c) {
  return c == '!' || c == '#' || c == '$' || c == '*' || c == '+' || c == '-' || c == '/' || (c >= '@' && c <= 'Z') ||
         c == '_' || c == '`' || (c >= 'a' && c <= 'z') || c >= 146;
}
// Blanks and digits may continue a name but not begin it, so Last Name is one token without
// quotes.
bool IsIdentPart(unsigned char c) { return IsIdentStart(c) || c == ' ' || (c >= '0' && c <= '9'); }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsComparisonOperator(const std::string& t) {
  return t == "<" || t == "<>" || t == "<=" || t == ">=" || t == "=" || t == ">";
}

Operator OperatorCode(const std::string& t) {
  std::string u = UpperCase(t);
  if (u == "=") return kEq;
  if (u == "<>") return kNe;
  if (u == ">") return kGt;
  if (u == "<") return kLt;
  if (u == ">=") return kGe;
  if (u == "<=") return kLe;
  if (u == "AND") return kAnd;
  if (u == "OR") return kOr;
  if (u == "+") return kAdd;
  if (u == "-") return kSub;
  if (u == "*") return kMul;
  // The parser passes only operators it has checked, so what is left here is "/".
  return kDiv;
}

// The block's numbers are little-endian, written at a byte offset of the block.
void Put16(std::string& b, size_t at, uint32_t v) { zel::PutLE16(&b[at], uint16_t(v)); }
void Put32(std::string& b, size_t at, uint32_t v) { zel::PutLE32(&b[at], v); }
std::string Bytes32(uint32_t v) {
  std::string s(4, '\0');
  Put32(s, 0, v);
  return s;
}
std::string Bytes16(uint32_t v) {
  std::string s(2, '\0');
  Put16(s, 0, v);
  return s;
}
std::string BytesDouble(double v) {
  uint64_t u;
  // The bits are copied out and shifted into bytes, so the result is little-endian whatever the
  // host's own order.
  std::memcpy(&u, &v, 8);
  std::string s(8, '\0');
  for (int k = 0; k < 8; ++k) s[k] = static_cast<char>((u >> (8 * k)) & 0xFF);
  return s;
}

int CountNodes(const TNode* n) { return n ? 1 + CountNodes(n->Left.get()) + CountNodes(n->Right.get()) : 0; }

}  // namespace

// ---- Lexer ------------------------------------------------------------------------------------

std::string TkxFilterCompiler::NextToken() {
  if (input_.empty()) return std::string();
  size_t lead = input_.find_first_not_of(" \t");
  // Only leading blanks are removed here; the token itself stays in input_ until Shift takes it,
  // so several rules may look at the same text in turn.
  input_.erase(0, lead == std::string::npos ? input_.size() : lead);
  const std::string& s = input_;
  if (s.empty()) return std::string();
  std::string token;
  auto isCmp = [](char c) { return c == '<' || c == '=' || c == '>'; };
  if (s[0] == '(' || s[0] == ')') {
    token = s.substr(0, 1);
  } else if (isCmp(s[0])) {
    // Any two of these signs make one token. In X == 5 the "==" fails IsComparisonOperator and is
    // left over, which makes Compile refuse the text.
    token = s.size() > 1 && isCmp(s[1]) ? s.substr(0, 2) : s.substr(0, 1);
  } else if (keywords_ && UpperCase(s.substr(0, 3)) == "AND") {
    token = s.substr(0, 3);
  } else if (keywords_ && UpperCase(s.substr(0, 2)) == "OR") {
    token = s.substr(0, 2);
  } else if (IsIdentStart(static_cast<unsigned char>(s[0]))) {
    size_t k = 1;
    while (k < s.size() && IsIdentPart(static_cast<unsigned char>(s[k]))) ++k;
    token = s.substr(0, k);
  } else if (IsDecimalDigit(s[0]) || (s[0] == '-' && s.size() > 1 && IsDecimalDigit(s[1]))) {
    size_t k = s[0] == '-' ? 1 : 0;
    while (k < s.size() && IsDecimalDigit(s[k])) ++k;
    if (k < s.size() && s[k] == FormatSettings().DecimalSeparator) ++k;
    while (k < s.size() && IsDecimalDigit(s[k])) ++k;
    token = s.substr(0, k);
  } else if (s[0] == '"') {
    size_t close = s.find('"', 1);
    // An unclosed quote leaves the token empty, and Shift refuses that.
    if (close != std::string::npos) token = s.substr(0, close + 1);
  }
  // A name takes in the blanks behind it, so they are trimmed: "City = " gives "City", and the
  // blank before "=" goes as a leading one at the call after Shift.
  size_t end = token.find_last_not_of(' ');
  token.erase(end == std::string::npos ? 0 : end + 1);
  // A token is never cut: one over 64 characters is no token the parser takes.
  if (token.size() > kMaxToken) {
    tooLong_ = true;
    return std::string();
  }
  return token;
}

// ---- Parser -----------------------------------------------------------------------------------

bool TkxFilterCompiler::Shift(const std::string& token) {
  // The empty token stands for failure throughout the parser. It is refused before comparing, as
  // an empty prefix would match whatever text is left.
  if (token.empty() || input_.compare(0, token.size(), token) != 0) return false;
  input_.erase(0, token.size());
  symbols_.Push(token);
  return true;
}

// symbols_ mirrors the grammar: a rule that succeeds leaves one symbol, so a binary rule pops
// operand, operator and operand and pushes its tag. The tree itself grows on operands_.
bool TkxFilterCompiler::ReduceSymbols(int count, const char* tag) {
  for (int k = 0; k < count; ++k) {
    if (symbols_.Count() == 0) return false;
    symbols_.Pop();
  }
  symbols_.Push(tag);
  return true;
}

bool TkxFilterCompiler::FieldExists(const std::string& name, TField** field) const {
  std::string u = UpperCase(name);
  const TFields& fields = dataSet_->Fields();
  for (int k = 0; k < fields.Count(); ++k)
    if (UpperCase(fields[k]->FieldName()) == u) {
      *field = fields[k];
      return true;
    }
  return false;
}

// Kinds are 0 comparison, 1 AND or OR, 2 arithmetic and 3 operand. An operand is just pushed; the
// others take the two newest nodes, the right one first because it was pushed last, and push their
// parent.
bool TkxFilterCompiler::Reduce(int kind, const std::string& text) {
  auto node = std::make_unique<TNode>();
  node->Kind = static_cast<uint8_t>(kind);
  node->Text = text;
  if (kind == 3) {
    if (++leaves_ > kMaxOperands) return false;
    operands_.push_back(std::move(node));
    return true;
  }
  if (operands_.size() < 2) return false;
  std::unique_ptr<TNode> right = std::move(operands_.back());
  operands_.pop_back();
  std::unique_ptr<TNode> left = std::move(operands_.back());
  operands_.pop_back();
  if (left->Kind == 3) {
    // The left side names a field: the right side is a literal of the field's type.
    TField* field = nullptr;
    if (!FieldExists(left->Text, &field)) {
      MessageDlg(left->Text + "\r" + "Field not found in Table. ", mtWarning, mbOK);
      return false;
    }
    // The kind set here selects the case in WriteLiteral, while Emit reads kind 0 as a field name.
    // For X = 5 with an integer field X, the 5 gets kind 7 and is written as a 32-bit number.
    switch (field->DataType()) {
      case ftString: right->LiteralKind = 1; break;
      case ftFloat: case ftCurrency: right->LiteralKind = 2; break;
      case ftDateTime: right->LiteralKind = 3; break;
      case ftDate: right->LiteralKind = 4; break;
      case ftTime: right->LiteralKind = 5; break;
      case ftBoolean: right->LiteralKind = 6; break;
      case ftInteger: case ftAutoInc: right->LiteralKind = 7; break;
      case ftBCD: right->LiteralKind = 8; right->Scale = field->Size(); break;
      case ftSmallint: case ftWord: right->LiteralKind = 9; break;
      default: break;
    }
  }
  node->Left = std::move(left);
  node->Right = std::move(right);
  operands_.push_back(std::move(node));
  return true;
}

bool TkxFilterCompiler::ParseL() {
  if (!ParseR()) return false;
  for (;;) {
    // AND and OR are recognized only where a connective may stand. With the flag on while an
    // operand is read, a field named ORDERS would be cut to OR.
    keywords_ = true;
    std::string t = NextToken();
    keywords_ = false;
    std::string u = UpperCase(t);
    if (u != "AND" && u != "OR") return true;
    // AND and OR have equal rank and group to the left: A = 1 OR B = 2 AND C = 3 is read as (A = 1
    // OR B = 2) AND C = 3.
    if (!Shift(t) || !ParseR() || !ReduceSymbols(3, "L") || !Reduce(1, t)) return false;
  }
}

bool TkxFilterCompiler::ParseR() {
  if (!ParseE()) return false;
  std::string t = NextToken();
  // One comparison is taken per level. In A < 5 < 9 the second sign stays in the input, and
  // Compile refuses the text.
  if (!IsComparisonOperator(t)) return true;
  return Shift(t) && ParseE() && ReduceSymbols(3, "R") && Reduce(0, t);
}

bool TkxFilterCompiler::ParseE() {
  if (!ParseT()) return false;
  for (;;) {
    std::string t = NextToken();
    if (t != "+" && t != "-") return true;
    if (!Shift(t) || !ParseT() || !ReduceSymbols(3, "E") || !Reduce(2, t)) return false;
  }
}

bool TkxFilterCompiler::ParseT() {
  if (!ParseP()) return false;
  std::string t = NextToken();
  if (t != "*" && t != "/") return true;
  return Shift(t) && Nested(&TkxFilterCompiler::ParseT) && ReduceSymbols(3, "T") && Reduce(2, t);
}

bool TkxFilterCompiler::Nested(bool (TkxFilterCompiler::*rule)()) {
  // Parentheses and right-grouped factors both recurse through here, so they share one limit.
  // depth_ is lowered after a failed rule too.
  if (depth_ >= kMaxDepth) return false;
  ++depth_;
  bool parsed = (this->*rule)();
  --depth_;
  return parsed;
}

bool TkxFilterCompiler::ParseP() {
  std::string t = NextToken();
  if (t == "(") {
    if (!Shift(t) || !Nested(&TkxFilterCompiler::ParseL)) return false;
    // Anything but ")" becomes the empty token, which Shift refuses, so a missing parenthesis
    // fails the parse. Otherwise "(", L and ")" shrink to one P.
    return Shift(NextToken() == ")" ? ")" : std::string()) && ReduceSymbols(3, "P");
  }
  return Shift(t) && ReduceSymbols(1, "P") && Reduce(3, t);
}

// ---- Writing the block ------------------------------------------------------------------------

bool TkxFilterCompiler::WriteLiteral(const TNode& node, uint16_t& type, std::string& bytes) const {
  std::string text = node.Text;
  // NextToken keeps both quotes on a quoted token. Since the field decides the type, 5 and "5"
  // give the same number.
  if (!text.empty() && text[0] == '"') text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  switch (node.LiteralKind) {
    case 1:
      type = kZString;
      if (text.size() > 255) text.resize(255);
      bytes = text + std::string(1, '\0');
      return true;
    case 2:
      type = kFloat;
      bytes = BytesDouble(vcl::StrToFloat(text));
      return true;
    case 3:
      // A blank in the text means a date with a time; without one it is a date alone, which stands
      // for midnight.
      type = kTimeStamp;
      bytes = BytesDouble(vcl::TimeStampToMSecs(vcl::DateTimeToTimeStamp(
          text.find(' ') != std::string::npos ? vcl::StrToDateTime(text) : vcl::StrToDate(text))));
      return true;
    case 4:
      type = kDate;
      bytes = Bytes32(static_cast<uint32_t>(vcl::DateTimeToTimeStamp(std::trunc(vcl::StrToDate(text))).Date));
      return true;
    case 5:
      type = kTime;
      // Time counts milliseconds since midnight, so one o'clock in the morning is written as
      // 3600000.
      bytes = Bytes32(static_cast<uint32_t>(vcl::DateTimeToTimeStamp(vcl::StrToTime(text)).Time));
      return true;
    case 6:
      type = kBool;
      bytes = Bytes16(!text.empty() && (text[0] == 'T' || text[0] == 't') ? 0xFFFF : 0);
      return true;
    case 7:
      type = kInt32;
      bytes = Bytes32(static_cast<uint32_t>(vcl::StrToInt(text)));
      return true;
    case 8: {
      type = kBcd;
      uint8_t bcd[34];
      // The value is packed with up to 32 digits and the field's Size as decimals; a failed
      // conversion ends Emit and with it Compile.
      if (!bde::BcdFromFloat(vcl::StrToFloat(text), 32, node.Scale, bcd)) return false;
      bytes.assign(reinterpret_cast<const char*>(bcd), 34);
      return true;
    }
    default:
      type = kInt16;
      // Only the low 16 bits are kept, so 40000 for a word field is written as 9C40 hex.
      bytes = Bytes16(static_cast<uint32_t>(vcl::StrToInt(text)) & 0xFFFF);
      return true;
  }
}

// Children are written first and slots are filled from the last to the first, so a parent already
// has its children's offsets and the root ends in slot 0. For X = 5, X takes slot 2, the 5 slot 1
// and "=" slot 0. Offsets count from the start of the node area.
bool TkxFilterCompiler::Emit(TNode& node) {
  if (node.Left && !Emit(*node.Left)) return false;
  if (node.Right && !Emit(*node.Right)) return false;
  nodePos_ -= kNodeSize;
  --remaining_;
  node.Offset = remaining_ * static_cast<int32_t>(kNodeSize);
  size_t p = nodePos_;
  if (node.Kind != 3) {
    Put32(block_, p, kNodeBinary);
    Put32(block_, p + 4, OperatorCode(node.Text));
    Put16(block_, p + 8, static_cast<uint32_t>(node.Left->Offset));
    Put16(block_, p + 10, static_cast<uint32_t>(node.Right->Offset));
    return true;
  }
  std::string bytes;
  if (node.LiteralKind == 0) {
    std::string name = node.Text.substr(0, 255);
    bytes = name + std::string(1, '\0');
    if (litOffset_ + bytes.size() > kLiteralArea) return false;
    Put32(block_, p, kNodeField);
    Put32(block_, p + 4, kField);
    Put16(block_, p + 8, static_cast<uint32_t>(++fieldNodes_));
    Put16(block_, p + 10, litOffset_);
  } else {
    uint16_t type = 0;
    if (!WriteLiteral(node, type, bytes) || litOffset_ + bytes.size() > kLiteralArea) return false;
    Put32(block_, p, kNodeConst);
    Put32(block_, p + 4, kConst);
    Put16(block_, p + 8, type);
    Put16(block_, p + 10, static_cast<uint32_t>(bytes.size()));
    Put16(block_, p + 12, litOffset_);
  }
  // As many bytes are replaced as written, so the block keeps its size and litStart_ stays valid.
  // For X = 5 with an integer X, the name and its zero take literal offsets 0 and 1, the number 2
  // to 5.
  block_.replace(litStart_ + litOffset_, bytes.size(), bytes);
  litOffset_ = static_cast<uint16_t>(litOffset_ + bytes.size());
  return true;
}

bool TkxFilterCompiler::Compile(const std::string& text, std::string& block) {
  input_ = text;
  keywords_ = false;
  tooLong_ = false;
  depth_ = 0;
  leaves_ = 0;
  symbols_ = TStackStr();
  operands_.clear();
  bool parsed = ParseL();
  // Text left after a complete expression is no part of any filter: the text does not parse.
  if (parsed) {
    keywords_ = true;
    // NextToken strips trailing blanks, but it also returns an empty token for text it cannot
    // read, so input_ must be tested as well.
    parsed = NextToken().empty() && input_.empty();
    keywords_ = false;
  }
  if (!parsed || tooLong_ || operands_.size() != 1) {
    operands_.clear();
    return false;
  }
  std::unique_ptr<TNode> root = std::move(operands_.back());
  operands_.clear();
  int n = CountNodes(root.get());
  litOffset_ = 0;
  fieldNodes_ = 0;
  remaining_ = n;
  litStart_ = kHeaderSize + static_cast<size_t>(n) * kNodeSize;
  block_.assign(litStart_ + kLiteralArea, '\0');
  nodePos_ = litStart_;
  if (!Emit(*root)) return false;
  Put16(block_, 0, kVersion);
  // The header gives the length in use; the returned string still carries the rest of the literal
  // area as zeros.
  Put16(block_, 2, static_cast<uint32_t>(litStart_ + litOffset_));
  Put16(block_, 4, static_cast<uint32_t>(n));
  Put16(block_, 6, kHeaderSize);
  Put16(block_, 8, static_cast<uint32_t>(litStart_));
  // The caller's string is written only here, so a failed compile leaves it unchanged.
  block = block_;
  block_.clear();
  return true;
}

bool kxCompileFilter(TDataSet* dataSet, const std::string& text, std::string& block) {
  TkxFilterCompiler compiler(dataSet);
  return compiler.Compile(text, block);
}

// ---- Installing -------------------------------------------------------------------------------

void kxDropFilter(TDBDataSet* dataSet, bde::FilterHandle& filterHandle) {
  if (filterHandle == 0) return;
  if (bde::Cursor* c = dataSet->Cursor()) {
    try {
      c->DeactivateFilter(filterHandle);
      c->DropFilter(filterHandle);
    } catch (const bde::EngineError&) {
      // The cursor that had the filter is gone: nothing is left to drop.
    }
  }
  // Cleared even without a cursor or after an engine error, so a stale handle is not dropped a
  // second time.
  filterHandle = 0;
}

namespace {

// The outside xBase engine's filter: its work area selected, the text handed over.
bool OutsideEngineFilter(const std::string& text, bde::Cursor* cursor) {
  HMODULE engine = nullptr;
  for (const char* name : {"SDE32", "SDE3032", "SDE2532"})
    if ((engine = GetModuleHandleA(name)) != nullptr) break;
  // GetModuleHandleA finds the engine only when it is already loaded. The length limit leaves room
  // for the closing zero in the 257-byte buffer.
  if (!engine || text.size() > 256) return false;
  using SelectFn = uint16_t(WINAPI*)(uint16_t);
  using QueryFn = void(WINAPI*)(const char*);
  auto select = reinterpret_cast<SelectFn>(reinterpret_cast<void*>(GetProcAddress(engine, "SX_SELECT")));
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(engine, "SX_QUERY")));
  if (!select || !query) return false;
  uint16_t area = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(cursor) & 0xFFFF);
  uint16_t previous = select(area);
  char buffer[257] = {};
  std::memcpy(buffer, text.data(), text.size());
  query(buffer);
  // The work area selected before the call is put back, so other users of the engine find their
  // own.
  if (previous != area) select(previous);
  return true;
}

}  // namespace

bool kxSetFilterExpression(const std::string& text, TDBDataSet* dataSet, bde::FilterHandle& filterHandle, bool force) {
  // Without force, a dataset that is not active only has its handle cleared, and that counts as
  // success.
  if (!dataSet->Active() && !force) {
    filterHandle = 0;
    return true;
  }
  TTable* table = dynamic_cast<TTable*>(dataSet);
  if (!table) throw EInvalidCast("Invalid class typecast");
  // Table types above ttASCII hand their text to the outside engine uncompiled; filterHandle is
  // left alone there.
  if (table->TableType() > ttASCII) {
    if (text.empty()) {
      if (dataSet->Active()) {
        if (bde::Cursor* c = dataSet->Cursor()) c->DropFilter(0);
        dataSet->Refresh();
      }
      return true;
    }
    bool done = OutsideEngineFilter(text, dataSet->Cursor());
    if (done && dataSet->Active()) dataSet->Refresh();
    return done;
  }
  // Compile refuses an empty text, so removing the filter has to be handled before it.
  if (text.empty()) {
    kxDropFilter(dataSet, filterHandle);
    if (dataSet->Active()) dataSet->Refresh();
    return true;
  }
  std::string block;
  if (!kxCompileFilter(dataSet, text, block)) return false;
  bde::Cursor* c = dataSet->Cursor();
  if (!c) return false;
  // The new filter is added before the old one goes: a block the engine refuses leaves the
  // installed filter in force.
  bde::FilterHandle added = 0;
  try {
    added = c->AddFilter(0, 1, false, block.data(), nullptr);
  } catch (const bde::EngineError&) {
    return false;
  }
  kxDropFilter(dataSet, filterHandle);
  filterHandle = added;
  // The added filter takes effect only once activated, so Refresh comes last and reads the records
  // through it.
  c->ActivateFilter(filterHandle);
  if (dataSet->Active()) dataSet->Refresh();
  return true;
}

bool kxSetRecordFilterCallback(bde::RecordFilterFunction callback, TDBDataSet* dataSet, bde::FilterHandle& filterHandle) {
  // Here the old filter goes first, so a failure below leaves the dataset without one. A null
  // callback only removes.
  kxDropFilter(dataSet, filterHandle);
  // The pointer is captured by value because AfterRead may run this after the function has
  // returned; the dataset must still exist then.
  auto reread = [dataSet] {
    if (!dataSet->Active()) return;
    TTable* table = dynamic_cast<TTable*>(dataSet);
    if (table && table->IndexFieldCount() > 0) {
      dataSet->Refresh();
    } else {
      // Without index fields the cursor is set to the current record and the buffers are rebuilt
      // around it. With no flags, Resync settles for a neighbouring record when the filter hides
      // the current one.
      dataSet->UpdateCursorPos();
      dataSet->Resync(0);
    }
  };
  if (callback) {
    bde::Cursor* c = dataSet->Cursor();
    if (!c) return false;
    try {
      // The dataset's address goes along as client data, from which the callback can tell whose
      // record it is judging.
      filterHandle = c->AddFilter(reinterpret_cast<uintptr_t>(dataSet), 1, false, nullptr, callback);
    } catch (const bde::EngineError&) {
      filterHandle = 0;
      return false;
    }
    c->ActivateFilter(filterHandle);
  }
  // Asked from inside a record read (a callback dropping itself), the re-read waits for the
  // read to return.
  if (bde::Cursor* c = dataSet->Cursor()) c->AfterRead(reread);
  else reread();
  return true;
}

}  // namespace kx
