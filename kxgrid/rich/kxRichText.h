// Rich text as plain text, through a hidden rich edit of the set (RICHED20.DLL loaded on first
// use, never under the loader lock).
#pragma once
#include <string>

namespace kx {

// The plain text of an RTF text (paragraphs end in CR LF); a text that is not RTF comes
// back as it is. Empty when the rich-edit control cannot be made.
std::string kxRichTextToPlainText(const std::string& Rtf);

}  // namespace kx
