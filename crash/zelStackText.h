// The calling thread's call stack as text, as the database layer's log asks for it.
#pragma once
#include <string>

namespace zel {

// One line per call, newest first, lines joined with CR LF. Returns an empty text until the
// stack tracer is in place.
std::string CurrentThreadStackText();

}  // namespace zel
