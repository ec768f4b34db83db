// Two small stacks of the filter-expression parser: strings (the grammar's symbols) and
// pointers (the nodes of the expression being built). Neither owns what it holds.
#pragma once
#include <string>
#include <vector>

namespace kx {

class TStackStr {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void Push(const std::string& s) { items_.push_back(s); }
  // The last string, removed; "" when the stack is empty.
  std::string Pop();

 private:
  std::vector<std::string> items_;
};

class TStackPtr {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void Push(void* p) { items_.push_back(p); }
  // The last pointer, removed; nullptr when the stack is empty.
  void* Pop();

 private:
  std::vector<void*> items_;
};

}  // namespace kx
