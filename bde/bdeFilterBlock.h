// The codes of the filter expression block: the engine reads blocks in this form
// (Cursor::AddFilter), the filter compiler of the data-aware datasets writes them, and the
// engine's tests build them by hand. The layout is described in bde/README.md.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bde {
namespace filterblock {

constexpr uint16_t kVersion = 1;
// The header: five 16-bit words (version, total size, node count, node start, literal start).
constexpr size_t kHeaderSize = 10;
// A node slot: 32-bit class and operator, then three 16-bit words.
constexpr size_t kNodeSize = 14;

// Node classes.
enum NodeClass {
  kNodeBinary = 2,  // an operator over two nodes
  kNodeField = 4,   // a field, named in the literal area
  kNodeConst = 5,   // a constant in the literal area
};

// Operators: of binary nodes, and the one operator of each leaf class.
enum Operator {
  kEq = 3,
  kNe = 4,
  kGt = 5,
  kLt = 6,
  kGe = 7,
  kLe = 8,
  kAnd = 10,
  kOr = 11,
  kField = 13,  // of field nodes
  kConst = 14,  // of constant nodes
  kAdd = 16,
  kSub = 17,
  kMul = 18,
  kDiv = 19,
};

// Types of constants.
enum ConstType {
  kZString = 1,    // zero-terminated text
  kDate = 2,       // 32-bit day number, 0001-01-01 is day 1
  kBool = 4,       // 16 bits, -1 true
  kInt16 = 5,
  kInt32 = 6,
  kFloat = 7,      // double
  kBcd = 8,        // packed decimal, 34 bytes
  kTime = 10,      // 32-bit milliseconds since midnight
  kTimeStamp = 11, // double: milliseconds, days counted as for dates
};

}  // namespace filterblock
}  // namespace bde
