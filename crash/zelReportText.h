// Bug report text layout and the clipboard.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace zel {

using ReportLine = std::pair<std::string, std::string>;  // name, value (or title, text)

// Header lines (name padded to the longest name plus one, ": ", value on one line),
// then each section after an empty line, its lines split at CR, LF or CR LF.
std::string LayoutBugReport(const std::vector<ReportLine>& header,
                            const std::vector<ReportLine>& sections);

// Puts the text on the clipboard as CF_TEXT; nothing happens when it cannot be opened.
void CopyTextToClipboard(const std::string& text);

}  // namespace zel
