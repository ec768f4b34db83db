#include "kxrichUnits.h"

#include "FormReader.h"
#include "kxRichText.h"
#include "kxSearch.h"
#include "kxriched.h"

namespace kx {

// The data-aware rich edit is registered by class name, for the forms a host reads from
// streams; the record search reads rich-text memos through the editor's plain text.
void StartupRichUnits() {
  kxSetRichTextToPlainTextHook(kxRichTextToPlainText);
  vcl::RegisterComponentClass<TkxDBRichEdit>();
}

// OLE, when the rich edit started it, is given back here (on the thread that took it).
void ShutdownRichUnits() {
  kxRichShutdownOle();
  kxSetRichTextToPlainTextHook(nullptr);
}

}  // namespace kx
