/*
 * Supplies the stack text, which is empty for every caller.
 */
#include "zelStackText.h"

namespace zel {

std::string CurrentThreadStackText() {
  return std::string();
}

}  // namespace zel
