#include "zelStackText.h"

#include "zelThreadSections.h"

namespace zel {

// The database log's entry: hidden unnamed items, relative addresses, plain lines.
std::string CurrentThreadStackText() {
  return CurrentThreadStackText(true, true, false, 0, nullptr, true, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zel
