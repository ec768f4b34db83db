/*
 * Removes and returns the newest item of each stack, giving an empty value when none is left.
 */
#include "kxStacks.h"

namespace kx {

std::string TStackStr::Pop() {
  if (items_.empty()) return std::string();
  std::string s = std::move(items_.back());
  items_.pop_back();
  return s;
}

void* TStackPtr::Pop() {
  if (items_.empty()) return nullptr;
  void* p = items_.back();
  items_.pop_back();
  return p;
}

}  // namespace kx
