// Writes filter-expression blocks by hand for the engine's tests: nodes in any order, the root
// moved to the first slot, then the header, the node slots and the literal area.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bdeFilterBlock.h"
#include "zelByteOrder.h"

namespace blocks {

using namespace bde::filterblock;

// Collects nodes and literal bytes, then lays them out as one binary block. Each adding method
// returns the index of its node, which the caller passes to Bin as an operand and finally to Build
// as the root. Build changes nothing in the builder, so one set of nodes can be built with
// different roots.
class Builder {
 public:
  int Field(const std::string& name) {
    int off = Lit(name + std::string(1, '\0'));
    return Add({kNodeField, kField, 0, static_cast<uint16_t>(off), 0, false});
  }
  // The offset counts from the start of the literal area and is stored in 16 bits, as is the
  // length, so both must stay below 65536.
  int Const(uint16_t type, const std::string& bytes) {
    int off = Lit(bytes);
    return Add({kNodeConst, kConst, type, static_cast<uint16_t>(bytes.size()), static_cast<uint16_t>(off), true});
  }
  // The terminating zero counts in the length: "AB" is stored as 3 bytes.
  int Text(const std::string& s) { return Const(kZString, s + std::string(1, '\0')); }
  int Int(int32_t v) { return Const(kInt32, Raw(&v, 4)); }
  int Float(double v) { return Const(kFloat, Raw(&v, 8)); }
  int Bin(uint32_t op, int left, int right) { return Add({kNodeBinary, op, 0, 0, 0, false, left, right}); }

  // The block with `root` in the first slot.
  std::string Build(int root) const {
    // slot maps a node to its place in the block, and at is the reverse. With three nodes and root
    // 2, slot becomes 2, 1, 0. The root must be a valid index, so at least one node is needed.
    std::vector<int> slot(nodes_.size());
    for (size_t k = 0; k < nodes_.size(); ++k) slot[k] = static_cast<int>(k);
    std::swap(slot[0], slot[root]);  // node root takes slot 0, node 0 takes root's slot
    std::vector<int> at(nodes_.size());
    for (size_t k = 0; k < nodes_.size(); ++k) at[slot[k]] = static_cast<int>(k);
    size_t n = nodes_.size();
    std::string b(kHeaderSize + n * kNodeSize, '\0');
    auto put16 = [&](size_t p, uint32_t v) { zel::PutLE16(&b[p], static_cast<uint16_t>(v)); };
    auto put32 = [&](size_t p, uint32_t v) { zel::PutLE32(&b[p], v); };
    put16(0, kVersion);
    put16(2, static_cast<uint32_t>(kHeaderSize + n * kNodeSize + lit_.size()));
    put16(4, static_cast<uint32_t>(n));
    put16(6, kHeaderSize);
    put16(8, static_cast<uint32_t>(kHeaderSize + n * kNodeSize));
    for (size_t s = 0; s < n; ++s) {
      const Node& x = nodes_[at[s]];
      size_t p = kHeaderSize + s * kNodeSize;
      put32(p, x.cls);
      put32(p + 4, x.op);
      if (x.cls == kNodeBinary) {
        // Operands are byte offsets within the node area, not indexes, and go through slot because
        // the swap may have moved them.
        put16(p + 8, static_cast<uint32_t>(slot[x.left] * kNodeSize));
        put16(p + 10, static_cast<uint32_t>(slot[x.right] * kNodeSize));
      } else {
        put16(p + 8, x.a);
        put16(p + 10, x.b);
        // Other nodes leave these bytes at the zero the block was filled with.
        if (x.three) put16(p + 12, x.c);
      }
    }
    return b + lit_;
  }

  static std::string Raw(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

 private:
  struct Node {
    uint32_t cls, op;
    uint16_t a, b, c;
    bool three;
    int left = -1, right = -1;
  };
  int Add(Node n) {
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size() - 1);
  }
  int Lit(const std::string& bytes) {
    int off = static_cast<int>(lit_.size());
    lit_ += bytes;
    return off;
  }
  std::vector<Node> nodes_;
  std::string lit_;
};

}  // namespace blocks
