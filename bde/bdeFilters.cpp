// Cursor filters (expression blocks and record functions), answer tables, the configuration
// nodes and packed decimals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "bdeDialect.h"
#include "bdeEngine.h"
#include "bdeFilterBlock.h"
#include "zelByteOrder.h"
#include "zelDates.h"
#include "bdeSqlNames.h"

namespace bde {

using namespace filterblock;
using zel::kDateDelta;

namespace {

// The block's numbers are little-endian.
uint16_t U16(const uint8_t* p) { return zel::GetLE16(p); }
uint32_t U32(const uint8_t* p) { return zel::GetLE32(p); }

constexpr double kMsPerDay = 86400000.0;

}  // namespace

// A value while a block is evaluated (the cursor's resolved filters keep their literals' kinds).
struct FilterOperand {
  // Null stands for a blank. Value returns a default operand whenever a value can't be read or
  // computed, and Truth turns that into unknown.
  enum Kind { Null, Num, Text } kind = Null;
  double num = 0;
  // Not owned: points at the text of a literal node or of the record being tested, so an operand
  // must not outlive either of them.
  const std::string* text = nullptr;
};

namespace {

// The day number and the milliseconds of the day of a date-time as the class library writes
// it (a day before 30 December 1899 minus its time of day).
void DayAndMs(double dt, double& day, double& ms) {
  int64_t days = 0, msOfDay = 0;
  zel::SplitDateTime(dt, days, msOfDay);
  // Adding kDateDelta moves the count from the class library's day zero, 30 December 1899, to the
  // block's numbering, where 0001-01-01 is day 1. Literals of kDate and kTimeStamp use that
  // numbering, so fields must be shifted before they can be compared.
  day = static_cast<double>(days + kDateDelta);
  ms = static_cast<double>(msOfDay);
}

// Milliseconds of a time text "hh:nn[:ss[.zzz]]" (the time part of a date-time text too).
bool TimeMs(const std::string& s, double& ms) {
  double d, day;
  // A full date-time text is tried first. A bare time such as "06:30" that fails there is tried
  // again behind a fixed date, whose day is then thrown away. On failure ms is left as it was.
  if (ParseDateTime(s, d) || ParseDateTime("2000-01-01 " + s, d)) {
    DayAndMs(d, day, ms);
    return true;
  }
  return false;
}

}  // namespace

// ---- Expression blocks ------------------------------------------------------------------------

struct Cursor::CursorFilter {
  FilterHandle handle = 0;
  uintptr_t clientData = 0;
  int priority = 0;
  bool canAbort = false;
  // A new filter starts inactive and FiltersAccept passes over it until ActivateFilter is called
  // with its handle.
  bool active = false;
  RecordFilterFunction function = nullptr;
  // The block, checked and resolved: nodes by slot, fields as column numbers.
  struct Node {
    int cls = 0;
    int op = 0;
    // Set for binary nodes and left at -1 in leaves, so the class must be checked before these are
    // used as indexes.
    int left = -1, right = -1;  // slots of the operands
    int column = -1;            // field
    int type = 0;               // literal type
    FilterOperand::Kind litKind = FilterOperand::Null;
    double num = 0;
    std::string text;
  };
  // Empty for a filter that is a record function. For a block, slot 0 is the root condition, and
  // LoadBlock has checked the shape, which is why Truth and Value follow the slots without tests
  // of their own.
  std::vector<Node> nodes;

  // The three range tests rely on the operator codes of a group being consecutive: 3 to 8 compare,
  // 16 to 19 calculate. A new code put inside a range joins that group.
  static bool IsCompare(int op) { return op >= kEq && op <= kLe; }
  static bool IsLogic(int op) { return op == kAnd || op == kOr; }
  static bool IsArith(int op) { return op >= kAdd && op <= kDiv; }

  // A value node. `as` is the literal type the value is compared with: a field is read in
  // that literal's terms (dates, times and booleans as numbers).
  FilterOperand Value(int slot, const Record& rec, int as) const {
    const Node& n = nodes[slot];
    FilterOperand r;
    // A literal is returned in its own kind whatever `as` says; it is the field side that gets
    // converted to match.
    if (n.cls == kNodeConst) {
      r.kind = n.litKind;
      r.num = n.num;
      r.text = &n.text;
      return r;
    }
    if (n.cls == kNodeField) {
      const bde::Value& v = rec[n.column];
      switch (v.type) {
        // Blanks leave before the conversions below; otherwise a blank compared with a boolean
        // literal would come out as false instead of unknown.
        case ValueType::Null: return r;
        case ValueType::Integer: r.kind = FilterOperand::Num; r.num = static_cast<double>(v.i); break;
        case ValueType::Float: r.kind = FilterOperand::Num; r.num = v.f; break;
        default: r.kind = FilterOperand::Text; r.text = &v.s; break;
      }
      if (as == kDate || as == kTimeStamp || as == kTime) {
        // A numeric field is taken as a date-time number as it stands, while a text is parsed
        // first. A text that can't be parsed counts as a blank, so the comparison becomes unknown
        // rather than an error.
        double d = r.num;
        if (r.kind == FilterOperand::Text) {
          if (as == kTime) {
            if (!TimeMs(*r.text, d)) return FilterOperand();
            r.kind = FilterOperand::Num;
            r.num = d;
            return r;
          }
          if (!ParseDateTime(*r.text, d)) return FilterOperand();
        }
        r.kind = FilterOperand::Num;
        double day, ms;
        DayAndMs(d, day, ms);
        // A time stamp becomes one count of milliseconds. Day 2 at 06:00 gives 2 * 86400000 +
        // 21600000 = 194400000. For a date the time of day is dropped, so a field holding a date
        // with a time equals the literal of that date.
        r.num = as == kDate ? day : as == kTime ? ms : day * kMsPerDay + ms;
      } else if (as == kBool) {
        bool truth = r.kind == FilterOperand::Num ? r.num != 0 : false;
        if (r.kind == FilterOperand::Text) {
          // The listed words count as true in upper or lower case; other texts are false, not
          // blank.
          std::string u = AsciiUpper(*r.text);
          truth = u == "T" || u == "TRUE" || u == "Y" || u == "S" || u == "1";
        }
        r.kind = FilterOperand::Num;
        // True is -1 here because LoadBlock stores boolean literals as -1 or 0; both sides must
        // use the same pair for kEq to work.
        r.num = truth ? -1 : 0;
      }
      return r;
    }
    // Arithmetic: numbers only; a blank or a text gives a blank.
    FilterOperand a = Value(n.left, rec, as), b = Value(n.right, rec, as);
    if (a.kind != FilterOperand::Num || b.kind != FilterOperand::Num) return FilterOperand();
    r.kind = FilterOperand::Num;
    switch (n.op) {
      case kAdd: r.num = a.num + b.num; break;
      case kSub: r.num = a.num - b.num; break;
      case kMul: r.num = a.num * b.num; break;
      default:
        // Division by zero gives a blank, so the comparison around it is unknown and no infinity
        // reaches the ordering.
        if (b.num == 0) return FilterOperand();
        r.num = a.num / b.num;
        break;
    }
    return r;
  }

  // The literal type that a value subtree carries (0 when none).
  int TypeOf(int slot) const {
    const Node& n = nodes[slot];
    if (n.cls == kNodeConst) return n.type;
    if (n.cls == kNodeBinary) {
      // The left operand is searched first and the first literal type found wins. No constant type
      // has the code 0, so 0 can mean that the subtree holds no literal.
      int t = TypeOf(n.left);
      return t ? t : TypeOf(n.right);
    }
    return 0;
  }

  // A condition: 1 true, 0 false, 2 unknown (a blank took part).
  int Truth(int slot, const Record& rec) const {
    const Node& n = nodes[slot];
    // The operator alone decides here, without a look at the class: LoadBlock lets Truth reach
    // nothing but comparisons and logic nodes.
    if (IsLogic(n.op)) {
      int a = Truth(n.left, rec);
      // A false left side settles an AND and a true left side settles an OR, so the right side is
      // not evaluated. An unknown left side settles neither.
      if (n.op == kAnd && a == 0) return 0;
      if (n.op == kOr && a == 1) return 1;
      int b = Truth(n.right, rec);
      // Unknown survives unless the other side decides: unknown AND false is 0, unknown AND true
      // is 2. In the OR below, unknown OR true is 1 and unknown OR false is 2.
      if (n.op == kAnd) return b == 0 ? 0 : (a == 1 && b == 1) ? 1 : 2;
      return b == 1 ? 1 : (a == 0 && b == 0) ? 0 : 2;
    }
    // The type of the literal on one side sets how fields on both sides are read, the right side
    // being asked first. When two fields are compared there is no literal, `as` stays 0 and the
    // fields keep their stored kinds.
    int as = TypeOf(n.right);
    if (!as) as = TypeOf(n.left);
    FilterOperand a = Value(n.left, rec, as), b = Value(n.right, rec, as);
    // A blank makes each comparison unknown, kNe included, so a record with a blank field does not
    // pass a plain "not equal" condition.
    if (a.kind == FilterOperand::Null || b.kind == FilterOperand::Null) return 2;
    int c;
    if (a.kind == FilterOperand::Num && b.kind == FilterOperand::Num) c = a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
    else if (a.kind == FilterOperand::Num) c = -1;  // numbers sort before texts
    else if (b.kind == FilterOperand::Num) c = 1;
    else {
      // Texts are compared by their bytes: case matters and no locale order is applied.
      int k = a.text->compare(*b.text);
      c = k < 0 ? -1 : k > 0 ? 1 : 0;
    }
    switch (n.op) {
      case kEq: return c == 0;
      case kNe: return c != 0;
      case kGt: return c > 0;
      case kLt: return c < 0;
      case kGe: return c >= 0;
      // Only kLe is left for the default, since the shape check admits no other operator at this
      // point.
      default: return c <= 0;
    }
  }
};

namespace {

// Marked noreturn because LoadBlock carries on after its checks as if they held, for example using
// the pointer that memchr returned.
[[noreturn]] void BadBlock(const std::string& why) {
  throw EngineError(ErrBadFilter, "Invalid filter expression: " + why + ".");
}

}  // namespace

// Reads and checks a block: every offset inside the block, known nodes, operators, literal
// types and fields, a condition at the root. The nodes are kept by slot.
static void LoadBlock(const Cursor& cursor, const uint8_t* b, std::vector<Cursor::CursorFilter::Node>& nodes) {
  using Node = Cursor::CursorFilter::Node;
  // The length of the buffer isn't passed in. The header is read at once and the block's own total
  // size bounds the rest, so the caller must supply at least that many bytes.
  uint16_t ver = U16(b), total = U16(b + 2), count = U16(b + 4), nodeStart = U16(b + 6), litStart = U16(b + 8);
  if (ver != kVersion) BadBlock("unknown version");
  if (count == 0) BadBlock("no nodes");
  // The areas must come in the order header, nodes, literals. With three nodes right after the
  // header, the nodes end at 10 + 3 * 14 = 52, so the literals may start at 52 or later, up to the
  // total size.
  if (nodeStart < kHeaderSize || nodeStart + count * kNodeSize > total || litStart < nodeStart + count * kNodeSize ||
      litStart > total)
    BadBlock("areas outside the block");
  nodes.assign(count, Node());
  const uint8_t* lit = b + litStart;
  size_t litSize = total - litStart;
  // Operand offsets count bytes from the start of the node area, not of the block: 28 is slot 2,
  // while 30 falls inside a slot and is refused.
  auto slotOf = [&](uint16_t offset) {
    if (offset % kNodeSize != 0 || offset / kNodeSize >= count) BadBlock("operand offset outside the node area");
    return static_cast<int>(offset / kNodeSize);
  };
  for (int k = 0; k < count; ++k) {
    const uint8_t* p = b + nodeStart + k * kNodeSize;
    Node& n = nodes[k];
    n.cls = static_cast<int>(U32(p));
    n.op = static_cast<int>(U32(p + 4));
    if (n.cls == kNodeBinary) {
      if (!Cursor::CursorFilter::IsCompare(n.op) && !Cursor::CursorFilter::IsLogic(n.op) &&
          !Cursor::CursorFilter::IsArith(n.op))
        BadBlock("unknown operator " + std::to_string(n.op));
      n.left = slotOf(U16(p + 8));
      n.right = slotOf(U16(p + 10));
    } else if (n.cls == kNodeField) {
      if (n.op != kField) BadBlock("unknown operator " + std::to_string(n.op));
      size_t off = U16(p + 10);
      if (off >= litSize) BadBlock("field name outside the block");
      // The search for the closing zero stops at the end of the literal area, so a name without
      // one is refused instead of being read past the block.
      const void* end = std::memchr(lit + off, 0, litSize - off);
      if (!end) BadBlock("field name outside the block");
      std::string name(reinterpret_cast<const char*>(lit + off), static_cast<const uint8_t*>(end) - (lit + off));
      // Names are resolved once, at load time. From then on the filter knows the column by number,
      // so it fits only cursors with the same column order.
      n.column = cursor.ColumnIndex(name);
      if (n.column < 0) BadBlock("unknown field \"" + name + "\"");
    } else if (n.cls == kNodeConst) {
      if (n.op != kConst) BadBlock("unknown operator " + std::to_string(n.op));
      n.type = U16(p + 8);
      size_t size = U16(p + 10), off = U16(p + 12);
      // The offset is tested first: were it larger than litSize, the unsigned subtraction would
      // wrap and the size test would pass.
      if (off > litSize || size > litSize - off) BadBlock("literal outside the block");
      const uint8_t* v = lit + off;
      auto need = [&](size_t want) {
        if (size != want) BadBlock("literal of a wrong size");
      };
      n.litKind = FilterOperand::Num;
      switch (n.type) {
        case kZString: {
          // The text ends at its first zero and bytes after that, up to the stated size, are
          // ignored. An empty text still needs its zero, so size 0 is refused.
          const void* end = size ? std::memchr(v, 0, size) : nullptr;
          if (!end) BadBlock("text literal without its end");
          n.litKind = FilterOperand::Text;
          n.text.assign(reinterpret_cast<const char*>(v), static_cast<const uint8_t*>(end) - v);
          break;
        }
        case kFloat:
        case kTimeStamp: {
          need(8);
          std::memcpy(&n.num, v, 8);
          break;
        }
        case kDate:
        case kTime:
          need(4);
          n.num = static_cast<int32_t>(U32(v));
          break;
        case kInt32:
          need(4);
          n.num = static_cast<int32_t>(U32(v));
          break;
        case kBool:
        case kInt16:
          need(2);
          n.num = static_cast<int16_t>(U16(v));
          // Any nonzero value is stored as -1, so a block that writes true as 1 still matches the
          // -1 that Value makes from a field.
          if (n.type == kBool) n.num = n.num != 0 ? -1 : 0;
          break;
        case kBcd:
          need(34);
          n.num = BcdToFloat(v);
          break;
        default: BadBlock("unknown literal type " + std::to_string(n.type));
      }
    } else {
      BadBlock("unknown node class " + std::to_string(n.cls));
    }
  }
  // Shapes, walked from the root with a depth limit (a block whose operands loop is refused).
  std::function<void(int, bool, int)> check = [&](int slot, bool condition, int depth) {
    // A path that visits no slot twice has at most count nodes, so going deeper than count proves
    // that some operand leads back to a node above it.
    if (depth > count) BadBlock("operands that loop");
    const Node& n = nodes[slot];
    bool isCondition = n.cls == kNodeBinary &&
                       (Cursor::CursorFilter::IsCompare(n.op) || Cursor::CursorFilter::IsLogic(n.op));
    if (condition != isCondition) BadBlock(condition ? "a value where a condition belongs" : "a condition where a value belongs");
    if (n.cls != kNodeBinary) return;
    // Logic nodes take conditions; comparisons and arithmetic take values. A comparison therefore
    // can't be an operand of another comparison, and a logic node can't have a bare field below
    // it.
    bool sub = Cursor::CursorFilter::IsLogic(n.op);
    check(n.left, sub, depth + 1);
    check(n.right, sub, depth + 1);
  };
  // Slot 0 is the root. Nodes it doesn't reach have had their contents checked above, but not
  // their shape.
  check(0, true, 0);
}

FilterHandle Cursor::AddFilter(uintptr_t clientData, int priority, bool canAbort, const void* block,
                               RecordFilterFunction function) {
  // Both sides of the test are equal when block and function are both given or both missing;
  // exactly one of them must be present.
  if (!block == !function) throw EngineError(ErrBadFilter, "A filter is a block or a record function.");
  auto f = std::make_shared<CursorFilter>();
  f->clientData = clientData;
  f->priority = priority;
  f->canAbort = canAbort;
  f->function = function;
  if (block) {
    LoadBlock(*this, static_cast<const uint8_t*>(block), f->nodes);
  } else if (live_) {
    // On a live cursor a record function is refused if the query has the word WHERE at any level,
    // a subquery included. The text is split into tokens so that the test looks at whole words.
    // Block filters skip this test.
    for (const dialect::Token& t : dialect::Tokenize(sql_))
      if (t.kind == dialect::Token::Word && AsciiUpper(t.text) == "WHERE")
        throw EngineError(ErrFilterRefused, ErrorText(ErrFilterRefused));
  }
  // Numbered after the checks, so a refused filter uses up no handle and leaves the list
  // untouched.
  f->handle = nextFilter_++;
  // The list stays sorted by rising priority, and upper_bound puts a newcomer behind its equals:
  // adding priority 1 to 0, 1, 2 places it after the existing 1. FiltersAccept asks in this order.
  auto at = std::upper_bound(cursorFilters_.begin(), cursorFilters_.end(), f,
                             [](const std::shared_ptr<CursorFilter>& a, const std::shared_ptr<CursorFilter>& b) {
                               return a->priority < b->priority;
                             });
  cursorFilters_.insert(at, f);
  return f->handle;
}

static Cursor::CursorFilter* FindFilter(std::vector<std::shared_ptr<Cursor::CursorFilter>>& list, FilterHandle h) {
  for (auto& f : list)
    if (f->handle == h) return f.get();
  throw EngineError(ErrInvalidHandle, ErrorText(ErrInvalidHandle));
}

void Cursor::ActivateFilter(FilterHandle h) { FindFilter(cursorFilters_, h)->active = true; }
void Cursor::DeactivateFilter(FilterHandle h) { FindFilter(cursorFilters_, h)->active = false; }

void Cursor::DropFilter(FilterHandle h) {
  // Handle 0 means all filters and is not an error, even when the list is empty.
  if (h == 0) {
    cursorFilters_.clear();
    return;
  }
  // Called for its exception: without it, an unknown handle would pass silently, as remove_if
  // would find nothing to erase.
  FindFilter(cursorFilters_, h);
  cursorFilters_.erase(std::remove_if(cursorFilters_.begin(), cursorFilters_.end(),
                                      [&](const std::shared_ptr<CursorFilter>& f) { return f->handle == h; }),
                       cursorFilters_.end());
}

void Cursor::TakeFiltersOf(Cursor& other) {
  // The pointers are copied, not the filters: both cursors then share the same objects, so
  // activating one through either cursor affects both. Filters this cursor had before are dropped
  // from its list.
  cursorFilters_ = other.cursorFilters_;
  // The larger counter is kept so that the next handle given out here can't equal one that came
  // with the taken filters.
  nextFilter_ = std::max(nextFilter_, other.nextFilter_);
}

bool Cursor::FiltersAccept(int row) {
  const Record& rec = rows_[row].values;
  for (size_t k = 0; k < cursorFilters_.size(); ++k) {
    // Holding a shared pointer keeps the filter alive while its function runs, even if that
    // function drops it from the list.
    std::shared_ptr<CursorFilter> f = cursorFilters_[k];
    if (!f->active) continue;
    if (!f->function) {
      // Only a true condition passes; unknown rejects the record just as false does.
      if (f->Truth(0, rec) != 1) return false;
      continue;
    }
    size_t before = cursorFilters_.size();
    // The function gets record numbers that start at 1, while row starts at 0.
    int answer = f->function(f->clientData, &rec, row + 1);
    // A negative answer stops the read only for filters added with canAbort. For the others it is
    // simply nonzero and accepts the record.
    if (answer < 0 && f->canAbort) {
      aborted_ = true;
      return false;
    }
    if (answer == 0) return false;
    // The function changed the filters: the ones left are asked from the start again.
    if (cursorFilters_.size() != before || k >= cursorFilters_.size() || cursorFilters_[k] != f) k = static_cast<size_t>(-1);
  }
  return true;
}

// While a read is in progress the action is queued, otherwise it runs at once, before this call
// returns.
void Cursor::AfterRead(std::function<void()> f) {
  if (reading_ > 0) afterRead_.push_back(std::move(f));
  else f();
}

// ---- Packed decimals --------------------------------------------------------------------------

bool BcdFromFloat(double value, int precision, int places, uint8_t out[34]) {
  std::memset(out, 0, 34);
  if (precision < 1 || precision > 64 || places < 0 || places > precision || !std::isfinite(value)) return false;
  out[0] = static_cast<uint8_t>(precision);
  // The second byte holds the decimal places in its low bits and the sign in the top bit. For
  // -12.5 with precision 6 and 2 places it is 0x82.
  out[1] = static_cast<uint8_t>(places | (value < 0 ? 0x80 : 0));
  char digits[400];
  // The text form does the rounding to the wanted places. The buffer holds the longest finite
  // double, 309 digits, plus the point and 64 places.
  int n = std::snprintf(digits, sizeof digits, "%.*f", places, std::fabs(value));
  if (n <= 0 || n >= static_cast<int>(sizeof digits)) return false;
  std::string all;
  for (int k = 0; k < n; ++k)
    if (digits[k] != '.') all += digits[k];
  while (all.size() > static_cast<size_t>(places) + 1 && all[0] == '0') all.erase(0, 1);
  // Too many digits are refused, not cut: 123.45 needs five, so precision 4 with 2 places fails.
  // The two bytes already written are cleared again, so a refusal leaves all 34 bytes zero.
  if (all.size() > static_cast<size_t>(precision)) {
    std::memset(out, 0, 34);
    return false;
  }
  // Zeros in front fill the number up to the full precision, so the point's position follows from
  // the places alone: 12.5 with precision 6 and 2 places becomes "001250", stored as the bytes 00
  // 12 50.
  all.insert(0, static_cast<size_t>(precision) - all.size(), '0');
  for (int k = 0; k < precision; ++k) {
    uint8_t d = static_cast<uint8_t>(all[k] - '0');
    out[2 + k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? d << 4 : d);
  }
  return true;
}

double BcdToFloat(const uint8_t bcd[34]) {
  // Precision is capped at 64 because 64 digits fill the 32 bytes behind the two header bytes; a
  // larger stated value would read past the array.
  int precision = std::min<int>(bcd[0], 64), places = bcd[1] & 0x3F;
  double v = 0;
  for (int k = 0; k < precision; ++k) {
    int d = k % 2 == 0 ? bcd[2 + k / 2] >> 4 : bcd[2 + k / 2] & 0x0F;
    // Half-bytes above 9 are no decimal digits and count as 9.
    v = v * 10 + (d > 9 ? 9 : d);
  }
  // The digits were gathered as a whole number, so the bytes 00 12 50 give 1250, and 2 places make
  // it 12.5.
  v /= std::pow(10.0, places);
  return (bcd[1] & 0x80) ? -v : v;
}

// ---- Configuration ----------------------------------------------------------------------------

static std::string FolderOf(const std::string& file) {
  size_t p = file.find_last_of("\\/");
  if (p == std::string::npos) return std::string();
  // A file directly on a drive keeps the backslash: "C:\x.db" gives "C:\", since "C:" alone would
  // mean the drive's current folder.
  if (p == 2 && file[1] == ':') return file.substr(0, 3);
  return file.substr(0, p);
}

std::vector<CfgRecord> OpenCfgInfoList(const std::string& path) {
  // "\Databases\<alias>\db info", letters in any case.
  std::string u = AsciiUpper(path);
  const std::string head = "\\DATABASES\\", tail = "\\DB INFO";
  Alias a;
  // The length must exceed both fixed parts together, which leaves at least one character for the
  // alias and keeps the two from overlapping. The alias is cut from the original path, so
  // FindAlias sees the caller's spelling.
  if (u.size() > head.size() + tail.size() && u.compare(0, head.size(), head) == 0 &&
      u.compare(u.size() - tail.size(), tail.size(), tail) == 0 &&
      FindAlias(path.substr(head.size(), path.size() - head.size() - tail.size()), a)) {
    std::vector<CfgRecord> r;
    r.push_back({"TYPE", a.driver});
    std::string folder = a.file;
    while (a.IsLocal() && !folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    r.push_back({"PATH", a.IsLocal() ? folder : FolderOf(a.file)});
    // An alias parameter named PATH is left out because the record above already gives the path; a
    // second one would contradict it or repeat it.
    for (const auto& p : a.params)
      if (AsciiUpper(p.first) != "PATH") r.push_back({p.first, p.second});
    return r;
  }
  throw EngineError(ErrObjectNotFound, ErrorText(ErrObjectNotFound));
}

std::string FolderDatabaseFile(const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
  return f + "tables.db";
}

// ---- Answer tables ----------------------------------------------------------------------------

namespace {

// Splits "C:\Data\result.db" into the folder's database and the table "result".
struct TableName {
  std::string folder;
  std::string table;
};

// A name without a path leaves the folder empty, which OnTableDatabase takes as the current
// database.
TableName SplitName(const std::string& name) {
  TableName r;
  size_t p = name.find_last_of("\\/:");
  r.table = p == std::string::npos ? name : name.substr(p + 1);
  if (p != std::string::npos) r.folder = name.substr(0, p + (name[p] == ':' ? 1 : 0));
  // The ending is cut in any letter case, but a name that is just ".db" is kept whole, as cutting
  // it would leave nothing.
  if (r.table.size() > 3 && AsciiUpper(r.table.substr(r.table.size() - 3)) == ".DB") r.table.resize(r.table.size() - 3);
  if (r.table.empty()) throw EngineError(ErrSql, "A table needs a name.");
  return r;
}

// Doubling inner quotes keeps them part of the name: a"b becomes "a""b". Table and column names
// can't be bound as parameters, so they must pass through here before joining a statement.
std::string QuoteName(const std::string& n) {
  std::string r = "\"";
  for (char c : n) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// For strings the result points into buf, so it is valid only until buf changes or goes away; the
// other types return constants. A string column without a size is declared with 255.
const char* DeclaredType(const Column& c, std::string& buf) {
  switch (c.type) {
    case ColumnType::String: buf = "VARCHAR(" + std::to_string(c.size > 0 ? c.size : 255) + ")"; return buf.c_str();
    case ColumnType::SmallInt: return "SMALLINT";
    case ColumnType::Integer: return "INTEGER";
    case ColumnType::LargeInt: return "BIGINT";
    case ColumnType::Float:
    case ColumnType::Bcd: return "FLOAT";
    case ColumnType::Date: return "DATE";
    case ColumnType::Time: return "TIME";
    case ColumnType::DateTime: return "DATETIME";
    case ColumnType::Memo: return "TEXT";
    case ColumnType::Blob: return "BLOB";
    case ColumnType::Boolean: return "BIT";
    default: return "";
  }
}

// Writes the cursor's records (all of them: filters do not apply) into a new table.
void WriteTable(Database& db, Cursor& c, const std::string& table) {
  std::string cols, marks, buf;
  const auto& columns = c.Columns();
  for (size_t k = 0; k < columns.size(); ++k) {
    cols += (k ? ", " : "") + QuoteName(columns[k].name) + " " + DeclaredType(columns[k], buf);
    marks += k ? ", ?" : "?";
  }
  db.Execute("CREATE TABLE " + QuoteName(table) + " (" + cols + ")");
  std::string insert = "INSERT INTO " + QuoteName(table) + " VALUES (" + marks + ")";
  // Reading the records moves the cursor itself, so its position is remembered here and put back
  // after the last insert.
  int keep = c.Position();
  for (int r = 0; r < c.RecordCount(); ++r) {
    c.MoveTo(r);
    Params p;
    for (const Value& v : c.Current()) p.push_back(Param{"", v});
    db.Execute(insert, p);
  }
  c.MoveTo(keep);
}

// Runs f on the database that holds the named table, in one transaction.
template <class F>
void OnTableDatabase(Database& self, const std::string& name, F f) {
  TableName t = SplitName(name);
  // Owns the second database when the name has a folder and closes it on return; db merely points
  // at whichever of the two is used.
  std::unique_ptr<Database> other;
  Database* db = &self;
  if (!t.folder.empty()) {
    Alias a = self.AliasInfo();
    a.file = FolderDatabaseFile(t.folder);
    other = Database::Open(a);
    db = other.get();
  }
  // If the caller already has a transaction open, the work joins it, and committing or rolling
  // back stays with the caller. The exception is passed on in both cases.
  bool own = !db->InTransaction();
  if (own) db->StartTransaction();
  try {
    f(*db, t.table);
    if (own) db->Commit();
  } catch (...) {
    if (own) db->Rollback();
    throw;
  }
}

bool Exists(Database& db, const std::string& table) {
  // Views are not counted, and names match without regard to ASCII case, as SQLite itself treats
  // table names.
  return !db.QueryText("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                       Params{{"", Value::Text(table)}})
              .empty();
}

}  // namespace

bool Database::TableExists(const std::string& name) {
  bool found = false;
  OnTableDatabase(*this, name, [&](Database& db, const std::string& table) { found = Exists(db, table); });
  return found;
}

void Database::DeleteTable(const std::string& name) {
  OnTableDatabase(*this, name, [&](Database& db, const std::string& table) {
    if (!Exists(db, table)) throw EngineError(ErrNoSuchTable, ErrorText(ErrNoSuchTable));
    db.Execute("DROP TABLE " + QuoteName(table));
  });
}

void Database::CopyTable(Cursor& cursor, const std::string& name) {
  // Nothing is dropped first, so CREATE TABLE fails when the name is taken; ReplaceTable is the
  // variant that overwrites.
  OnTableDatabase(*this, name, [&](Database& db, const std::string& table) { WriteTable(db, cursor, table); });
}

void Database::MakePermanent(Cursor& cursor, const std::string& name) { ReplaceTable(cursor, name); }

void Database::ReplaceTable(Cursor& cursor, const std::string& name) {
  // The copy is written under a passing name first; the old table goes only once it is complete,
  // and the whole change is one transaction.
  OnTableDatabase(*this, name, [&](Database& db, const std::string& table) {
    std::string passing = table + "_NEW_";
    // A table left under the passing name would make the CREATE TABLE in WriteTable fail, so it is
    // removed first.
    if (Exists(db, passing)) db.Execute("DROP TABLE " + QuoteName(passing));
    WriteTable(db, cursor, passing);
    if (Exists(db, table)) db.Execute("DROP TABLE " + QuoteName(table));
    // The rename has to follow the drop, because SQLite refuses to rename a table to a name still
    // in use.
    db.Execute("ALTER TABLE " + QuoteName(passing) + " RENAME TO " + QuoteName(table));
  });
}

}  // namespace bde
