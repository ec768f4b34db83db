// The calling thread's call stack as text, as the database layer's log asks for it.
#pragma once
#include <string>

namespace zel {

// One line per call, newest first, lines joined with CR LF, starting at the caller (or at
// the thread's current exception); calls without a procedure name and a line number are
// left out. Empty when the thread's stack cannot be read.
std::string CurrentThreadStackText();

}  // namespace zel
