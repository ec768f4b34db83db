#include "basdMime.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "zelCrypt.h"

namespace base {

namespace {

const char kHex[] = "0123456789ABCDEF";

bool IsAsciiText(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80 || c < 0x20) return false;
  return true;
}

// Splits the text into lines at CR LF, a lone CR or a lone LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Lines are folded at 78 characters where the text allows (RFC 5322).
const size_t kFoldAt = 78;

// True when the text cannot stand in a header as it is: 8-bit bytes, or something a reader
// would take for an encoded word ("=?" anywhere, since readers decode words inside others).
bool NeedsWords(const std::string& clean) { return !IsAsciiText(clean) || clean.find("=?") != std::string::npos; }

// A header line "Name: value" with the addresses separated by ", ", folded between them.
void AddAddressHeader(std::string& out, const char* name, const TEmailAddressList& list);

// "name <address>", or the address alone; column: where the item starts on its line.
std::string FormatAddress(const std::string& name, const std::string& address, size_t column) {
  std::string addr = CleanHeaderValue(address);
  std::string nm = CleanHeaderValue(name);
  if (nm.empty() || nm == addr) return addr;
  std::string shown;
  if (NeedsWords(nm)) {
    shown = EncodeHeaderWords(nm, column);
  } else {
    bool plain = true;
    for (char c : nm)
      if (!(isalnum(static_cast<unsigned char>(c)) || strchr(" !#$%&'*+-/=?^_`{|}~", c))) plain = false;
    if (plain) {
      shown = nm;
    } else {
      shown = "\"";
      for (char c : nm) {
        if (c == '"' || c == '\\') shown += '\\';
        shown += c;
      }
      shown += "\"";
    }
  }
  return shown + " <" + addr + ">";
}

void AddAddressHeader(std::string& out, const char* name, const TEmailAddressList& list) {
  if (list.empty()) return;
  std::string line = std::string(name) + ":";
  size_t lineLen = line.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      line += ",";
      ++lineLen;
    }
    std::string item = FormatAddress(list[i].Name, list[i].Address, lineLen + 1);
    size_t firstLine = std::min(item.find("\r\n"), item.size());
    if (lineLen + 1 + firstLine > kFoldAt && lineLen > strlen(name) + 1) {
      line += "\r\n";
      lineLen = 0;
    }
    line += " " + item;
    size_t lastBreak = line.rfind('\n');
    lineLen = lastBreak == std::string::npos ? line.size() : line.size() - lastBreak - 1;
  }
  out += line + "\r\n";
}

// A MIME parameter, written after "; " at the start of a folded line: name="value" for short
// plain ASCII, else the RFC 2231 form name*=charset''%XX, cut into numbered sections
// (name*0*=, name*1*=, ...) one to a line when it would pass the line's room.
std::string Param(const char* name, const std::string& value) {
  if (IsAsciiText(value) && value.find("=?") == std::string::npos) {
    std::string q;
    for (char c : value) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    if (1 + strlen(name) + 3 + q.size() + 1 <= kFoldAt) return std::string(name) + "=\"" + q + "\"";
  }
  // Each character as it goes in the extended value: itself or "%" and two digits.
  std::vector<std::string> chars;
  for (unsigned char c : value) {
    if (c < 0x80 && (isalnum(c) || strchr("!#$&+-.^_`|~", c))) {
      chars.emplace_back(1, static_cast<char>(c));
    } else {
      char enc[4] = {'%', kHex[c >> 4], kHex[c & 15], 0};
      chars.emplace_back(enc);
    }
  }
  const std::string lead = std::string(MimeCharset(value)) + "''";
  size_t total = lead.size();
  for (const auto& c : chars) total += c.size();
  if (1 + strlen(name) + 2 + total + 1 <= kFoldAt) {
    std::string out = std::string(name) + "*=" + lead;
    for (const auto& c : chars) out += c;
    return out;
  }
  std::string out;
  size_t section = 0;
  size_t i = 0;
  while (i < chars.size() || section == 0) {
    std::string head = std::string(name) + "*" + std::to_string(section) + "*=" + (section == 0 ? lead : "");
    std::string line = head;
    // One blank before, ";" after: at most kFoldAt on the line.
    while (i < chars.size() && 1 + line.size() + chars[i].size() + 1 <= kFoldAt) line += chars[i++];
    if (section > 0) out += ";\r\n ";
    out += line;
    ++section;
  }
  return out;
}

std::string ContentTypeOf(const std::string& fileName) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {{".png", "image/png"},        {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
                {".gif", "image/gif"},        {".bmp", "image/bmp"},       {".pdf", "application/pdf"},
                {".zip", "application/zip"},  {".xml", "application/xml"}, {".txt", "text/plain"},
                {".htm", "text/html"},        {".html", "text/html"},      {".csv", "text/csv"}};
  size_t dot = fileName.rfind('.');
  if (dot != std::string::npos) {
    std::string ext;
    for (size_t i = dot; i < fileName.size(); ++i) ext += static_cast<char>(tolower(static_cast<unsigned char>(fileName[i])));
    for (const auto& t : kTypes)
      if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace

const char* MimeCharset(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80 && c <= 0x9F) return "windows-1252";
  return "ISO-8859-1";
}

std::string CleanHeaderValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\t')
      out += ' ';
    else if (u >= 0x20 && u != 0x7F)
      out += c;
  }
  return out;
}

std::string EncodeHeaderWords(const std::string& text, size_t firstLineUsed) {
  std::string clean = CleanHeaderValue(text);
  if (clean.empty()) return clean;
  const std::string open = std::string("=?") + MimeCharset(clean) + "?Q?";
  const size_t kWordMax = 75;  // a whole encoded word (RFC 2047)
  const size_t kLineMax = 76;  // a line that holds encoded words
  std::string out;
  std::string word;
  size_t column = firstLineUsed;
  // A first line too full for a word of one character: the words start on the next line.
  bool fold = column + open.size() + 3 + 2 > kLineMax;
  auto flush = [&]() {
    if (fold) {
      out += "\r\n ";
      column = 1;
    }
    out += open + word + "?=";
    column += open.size() + word.size() + 2;
    word.clear();
    fold = true;
  };
  for (unsigned char c : clean) {
    char enc[4] = {static_cast<char>(c), 0, 0, 0};
    if (c == ' ') {
      enc[0] = '_';
    } else if (!(c < 0x80 && (isalnum(c) || strchr("!*+-/", c)))) {
      enc[0] = '=';
      enc[1] = kHex[c >> 4];
      enc[2] = kHex[c & 15];
    }
    const size_t encLen = strlen(enc);
    // The word's room on its line: a folded line starts with one blank.
    const size_t start = fold ? 1 : column;
    const size_t room = std::min(kWordMax, kLineMax - start) - open.size() - 2;
    if (!word.empty() && word.size() + encLen > room) flush();
    word += enc;
  }
  flush();
  return out;
}

std::string HeaderText(const std::string& value, size_t firstLineUsed) {
  std::string clean = CleanHeaderValue(value);
  // Sections of blanks and the word after them; a fold goes before a section.
  std::vector<std::pair<size_t, size_t>> sections;
  for (size_t i = 0; i < clean.size();) {
    size_t word = clean.find_first_not_of(' ', i);
    size_t end = word == std::string::npos ? clean.size() : std::min(clean.find(' ', word), clean.size());
    sections.emplace_back(i, end - i);
    i = end;
  }
  // Blanks at either end would be lost by readers, and a section longer than a line cannot
  // be folded: such texts, 8-bit ones and those holding "=?" go as encoded words.
  bool plain = !NeedsWords(clean) && (clean.empty() || (clean.front() != ' ' && clean.back() != ' '));
  for (const auto& sec : sections)
    if (firstLineUsed + sec.second > kFoldAt) plain = false;
  if (!plain) return EncodeHeaderWords(clean, firstLineUsed);
  std::string out;
  size_t column = firstLineUsed;
  for (const auto& sec : sections) {
    if (sec.first > 0 && column + sec.second > kFoldAt) {
      out += "\r\n";
      column = 0;
    }
    out.append(clean, sec.first, sec.second);
    column += sec.second;
  }
  return out;
}

std::string EncodeQuotedPrintable(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::vector<std::string> lines = Lines(text);
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string& line = lines[li];
    size_t col = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      bool last = i + 1 == line.size();
      std::string enc;
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
        enc = std::string(1, static_cast<char>(c));
      else {
        enc = "=";
        enc += kHex[c >> 4];
        enc += kHex[c & 15];
      }
      // A dot at the start of a line is encoded, so that no relay changes it.
      if (col == 0 && c == '.') enc = "=2E";
      if (col + enc.size() > 75) {
        out += "=\r\n";
        col = 0;
      }
      out += enc;
      col += enc.size();
    }
    if (li + 1 < lines.size()) out += "\r\n";
  }
  return out;
}

void AppendBase64Lines(std::string& out, const std::string& data) {
  zel::Base64AppendLines(out, data.data(), data.size());
}

std::string EncodeBase64Lines(const std::string& data) {
  std::string out;
  AppendBase64Lines(out, data);
  return out;
}

std::string MailDateNow() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d +0000", kDays[st.wDayOfWeek % 7], st.wDay,
           kMonths[(st.wMonth + 11) % 12], st.wYear, st.wHour, st.wMinute, st.wSecond);
  return buf;
}

std::string NewMessageId(const std::string& domain) {
  static std::atomic<unsigned> counter{0};
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  char buf[96];
  snprintf(buf, sizeof buf, "%08lX%08lX.%lX.%X", ft.dwHighDateTime, ft.dwLowDateTime,
           GetCurrentProcessId(), ++counter);
  std::string dom;
  for (char c : domain)
    if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') dom += c;
  if (dom.empty()) dom = "localhost";
  return std::string("<") + buf + "@" + dom + ">";
}

std::string BuildMimeMessage(const TMimeMessage& m) {
  std::string out;
  size_t dataSize = 0;
  for (const auto& p : m.Parts) dataSize += p.Data.size();
  out.reserve(m.Body.size() * 2 + dataSize * 4 / 3 + dataSize / 38 + 4096);

  out += "X-Unsent: 1\r\n";
  out += "Subject: " + HeaderText(m.Subject, 9) + "\r\n";
  AddAddressHeader(out, "From", {{m.FromName, m.FromAddress}});
  if (!m.ReplyTo.empty()) AddAddressHeader(out, "Reply-To", {{"", m.ReplyTo}});
  if (!m.ReadReceiptTo.empty()) AddAddressHeader(out, "Disposition-Notification-To", {{"", m.ReadReceiptTo}});
  AddAddressHeader(out, "To", m.To);
  AddAddressHeader(out, "Cc", m.Cc);
  out += "Date: " + CleanHeaderValue(m.Date) + "\r\n";
  out += "Message-ID: " + CleanHeaderValue(m.MessageId) + "\r\n";
  out += "MIME-Version: 1.0\r\n";

  // No quoted-printable or base64 text holds "=_", so the boundary never occurs in a part.
  char boundary[64];
  static std::atomic<unsigned> seq{0};
  snprintf(boundary, sizeof boundary, "=_vtx_%08lX_%08lX_%u", GetCurrentProcessId(), GetTickCount(), ++seq);
  out += std::string("Content-Type: multipart/related;\r\n boundary=\"") + boundary + "\"\r\n\r\n";
  out += "This is a multi-part message in MIME format.\r\n";

  out += std::string("--") + boundary + "\r\n";
  out += std::string("Content-Type: ") + (m.Html ? "text/html" : "text/plain") + "; charset=\"" + MimeCharset(m.Body) + "\"\r\n";
  out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  out += EncodeQuotedPrintable(m.Body);
  out += "\r\n";

  for (const auto& p : m.Parts) {
    std::string name = CleanHeaderValue(p.FileName);
    bool inline_ = m.Html && m.Body.find("cid:" + p.ContentId) != std::string::npos;
    out += std::string("--") + boundary + "\r\n";
    out += "Content-Type: " + ContentTypeOf(name) + ";\r\n " + Param("name", name) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += std::string("Content-Disposition: ") + (inline_ ? "inline" : "attachment") + ";\r\n " +
           Param("filename", name) + "\r\n";
    out += "Content-ID: <" + CleanHeaderValue(p.ContentId) + ">\r\n\r\n";
    AppendBase64Lines(out, p.Data);
  }
  out += std::string("--") + boundary + "--\r\n";
  return out;
}

}  // namespace base
