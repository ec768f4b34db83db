// General utilities of the base library: padding and replication, S/N Booleans,
// replacement, accent removal, digit filtering, file versions and e-mail address checks.
// Texts are 8-bit Windows-1252 strings.
#pragma once
#include <string>

namespace vcl {
class TStrings;
class TControl;
class TWinControl;
}

namespace base {

// Fill characters in front until the length is reached; a longer text keeps its first
// `length` characters.
std::string PadLeft(const std::string& text, int length, char fill = ' ');
// The text followed by fill characters up to the length; a longer text is cut to it.
std::string PadRight(const std::string& text, int length, char fill = ' ');
std::string Replicate(char c, int count);
std::string Spaces(int count);
// Two-way choice: one of the two values.
std::string IIf(bool condition, const std::string& whenTrue, const std::string& whenFalse);

// Every occurrence of oldText replaced by newText (case-sensitive); the text is returned
// unchanged when oldText is empty or equal to newText.
std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText);
// The same replacement in every line of the list.
void ReplaceInStrings(const std::string& oldText, vcl::TStrings& lines, const std::string& newText);

std::string BoolToSN(bool value);                 // "S" or "N"
bool SNToBool(const std::string& text);           // first character 1, S, T or V (any case)

// Accented letters of the accent table become their plain letters; with blankSpecials,
// every character outside "!".."~" that is not a blank becomes a blank.
std::string RemoveAccents(const std::string& text, bool blankSpecials);
std::string OnlyDigits(const std::string& text);

// "major.minor.release.build" of the file's fixed version information; empty when the
// file cannot be read or carries no version information.
std::string GetFileVersionText(const std::string& fileName);

// Brings the tab sheets that hold the control to the front: walks up the parents until a
// form or a frame, and makes the first sheet met that is not its page control's active page
// the active page.
void ShowControlPage(vcl::TControl* control);
// ShowControlPage, then focuses the control when it can take the focus (it and every
// control above it visible, enabled, showing and not being destroyed); then raises
// VtxException with the message when it is not empty, whether the focus moved or not.
void FocusAndRaise(vcl::TWinControl* control, const std::string& message);

// Raise VtxException with "E-Mail: " + address + LF CR + the reason on the first failed check.
void ValidateEmail(const std::string& address);
// Addresses separated by ";"; the first bad one raises.
void ValidateEmailList(const std::string& text);

}  // namespace base
