#include "VtxUtils.h"

#include <vector>

#include "Classes.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "SysUtils.h"
#include "vuvuDadozavav.h"
#include "zelTools.h"

// After the class library's headers: <windows.h> defines names such as RegisterClass as macros.
#include <windows.h>

namespace base {

namespace {

// Accented letters and their plain letters, paired by position.
const char kAccented[] =
    "\xE0\xE2\xEA\xF4\xFB\xE3\xF5\xE1\xE9\xED\xF3\xFA\xE7\xFC\xF1"
    "\xC0\xC2\xCA\xD4\xDB\xC3\xD5\xC1\xC9\xCD\xD3\xDA\xC7\xDC\xD1";
const char kPlain[] = "aaeouaoaeioucunAAEOUAOAEIOUCUN";
static_assert(sizeof(kAccented) == 31 && sizeof(kPlain) == 31, "30 pairs");

// Characters an address may not hold.
const char kForbidden[] = "+=()*%\\,;><\"?\xAA\xB2!|][#$:";
static_assert(sizeof(kForbidden) == 23, "22 characters");

}  // namespace

std::string PadLeft(const std::string& text, int length, char fill) {
  if (length <= 0) return std::string();
  size_t n = size_t(length);
  if (text.size() >= n) return text.substr(0, n);
  return std::string(n - text.size(), fill) + text;
}

std::string PadRight(const std::string& text, int length, char fill) {
  if (length <= 0) return std::string();
  size_t n = size_t(length);
  if (text.size() >= n) return text.substr(0, n);
  return text + std::string(n - text.size(), fill);
}

std::string Replicate(char c, int count) {
  return count > 0 ? std::string(size_t(count), c) : std::string();
}

std::string Spaces(int count) {
  return Replicate(' ', count);
}

std::string IIf(bool condition, const std::string& whenTrue, const std::string& whenFalse) {
  return condition ? whenTrue : whenFalse;
}

std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText) {
  if (oldText.empty() || oldText == newText) return text;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(oldText, from)) != std::string::npos; from = at + oldText.size()) {
    out.append(text, from, at - from);
    out += newText;
  }
  out.append(text, from, std::string::npos);
  return out;
}

void ReplaceInStrings(const std::string& oldText, vcl::TStrings& lines, const std::string& newText) {
  if (oldText.empty() || oldText == newText) return;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = lines.Get(i);
    if (line.find(oldText) != std::string::npos) lines.Put(i, ReplaceAll(line, oldText, newText));
  }
}

std::string BoolToSN(bool value) {
  return value ? "S" : "N";
}

bool SNToBool(const std::string& text) {
  if (text.empty()) return false;
  switch (text[0]) {
    case '1': case 'S': case 's': case 'T': case 't': case 'V': case 'v':
      return true;
    default:
      return false;
  }
}

std::string RemoveAccents(const std::string& text, bool blankSpecials) {
  std::string out = text;
  for (char& c : out) {
    if (const char* p = std::char_traits<char>::find(kAccented, 30, c)) c = kPlain[p - kAccented];
    unsigned char u = static_cast<unsigned char>(c);
    if (blankSpecials && c != ' ' && (u < 33 || u > 126)) c = ' ';
  }
  return out;
}

std::string OnlyDigits(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

void ShowControlPage(vcl::TControl* control) {
  if (!control) return;
  for (vcl::TWinControl* parent = control->Parent(); parent; parent = parent->Parent()) {
    if (parent->Is<vcl::TCustomForm>() || parent->Is<vcl::TCustomFrame>()) return;
    if (vcl::TTabSheet* sheet = vcl::ObjectAs<vcl::TTabSheet>(parent)) {
      vcl::TPageControl* pages = sheet->PageControl();
      if (pages && pages->ActivePage() != sheet) {
        pages->SetActivePage(sheet);
        return;
      }
    }
  }
}

// The control takes the focus only when it and every control above it can give it (visible,
// enabled, showing, not being destroyed, on a form): a control that cannot is left alone,
// so that the message is what the caller sees.
void FocusAndRaise(vcl::TWinControl* control, const std::string& message) {
  if (control) {
    ShowControlPage(control);
    if (control->CanFocus()) {
      try {
        control->SetFocus();
      } catch (const vcl::Exception&) {
        // The focus is a courtesy; the message below is the point.
      }
    }
  }
  if (!message.empty()) throw VtxException(message);
}

std::string GetFileVersionText(const std::string& fileName) {
  uint64_t version;
  return zel::ReadFileVersion(fileName, version) ? zel::VersionToText(version) : std::string();
}

namespace {

// The reason an address is refused, or null when it passes every check.
const char* EmailFault(const std::string& address) {
  size_t at = address.find('@');
  if (at == std::string::npos) return "Falta @ no E-Mail.";
  if (address.find('@', at + 1) != std::string::npos) return "Tem mais de um @ no E-Mail.";
  const std::string domain = address.substr(at + 1);
  if (domain.empty()) return "Falta informa\xE7\xE3o ap\xF3s o @ no E-Mail.";
  // Tabs, line breaks and other control characters count as blanks: none of them
  // belongs in an address, and a line break would let text into mail headers.
  for (char c : address)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7F') return "Tem espa\xE7o no E-Mail.";
  if (domain.find('.') == std::string::npos) return "Falta ponto (.) ap\xF3s o @ no E-Mail.";
  if (RemoveAccents(address, false) != address) return "N\xE3o pode usar acentos ou cedilha no E-Mail.";
  if (address.find_first_of(kForbidden) != std::string::npos)
    return "Existem caracteres inv\xE1lidos (+, =, (, ), *, %, \\, v\xEDrgula, ;, >, <,  \xAA, \xB2, "
           "\",?,!,|,],[,#,%,$,:";
  if (address.find(".@") != std::string::npos) return ".@ n\xE3o permitido no E-Mail.";
  char first = address[0];
  if (!((first >= '0' && first <= '9') || (first >= 'a' && first <= 'z')))
    return "O primeiro caracter deve ser uma letra do tipo (a - z) ou um n\xFAmero (0 - 9)";
  if (address.back() == '.') return "EMail n\xE3o pode terminar com ponto.";
  return nullptr;
}

}  // namespace

void ValidateEmail(const std::string& address) {
  if (const char* fault = EmailFault(address))
    throw VtxException("E-Mail: " + address + "\n\r" + fault);
}

void ValidateEmailList(const std::string& text) {
  std::string rest = vcl::Trim(text);
  if (rest.empty()) return;
  for (size_t semi; (semi = rest.find(';')) != std::string::npos; rest.erase(0, semi + 1))
    ValidateEmail(vcl::Trim(rest.substr(0, semi)));
  ValidateEmail(vcl::Trim(rest));
}

}  // namespace base
