#include "basdMime.h"

#include <windows.h>

#include <atomic>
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

// A header line "Name: value" folded at the separators ", " when longer than 76.
void AddAddressHeader(std::string& out, const char* name, const TEmailAddressList& list);

std::string FormatAddress(const std::string& name, const std::string& address) {
  std::string addr = CleanHeaderValue(address);
  std::string nm = CleanHeaderValue(name);
  if (nm.empty() || nm == addr) return addr;
  std::string shown;
  if (!IsAsciiText(nm)) {
    shown = EncodeHeaderWords(nm, 76);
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
  std::string line = std::string(name) + ": ";
  size_t lineLen = line.size();
  for (size_t i = 0; i < list.size(); ++i) {
    std::string item = FormatAddress(list[i].Name, list[i].Address);
    if (i > 0) {
      if (lineLen + 2 + item.size() > 76) {
        line += ",\r\n ";
        lineLen = 1;
      } else {
        line += ", ";
        lineLen += 2;
      }
    }
    line += item;
    lineLen += item.size();
  }
  out += line + "\r\n";
}

// A MIME parameter: name="value" for plain ASCII, else the RFC 2231 form name*=ISO-8859-1''%XX.
std::string Param(const char* name, const std::string& value) {
  if (IsAsciiText(value)) {
    std::string q;
    for (char c : value) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return std::string(name) + "=\"" + q + "\"";
  }
  std::string enc = std::string(name) + "*=" + MimeCharset(value) + "''";
  for (unsigned char c : value) {
    if (isalnum(c) || strchr("!#$&+-.^_`|~", c)) {
      enc += static_cast<char>(c);
    } else {
      enc += '%';
      enc += kHex[c >> 4];
      enc += kHex[c & 15];
    }
  }
  return enc;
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
  if (IsAsciiText(clean) && firstLineUsed + clean.size() <= 76) return clean;
  // Words of at most 75 characters: "=?ISO-8859-1?Q?" + up to 58 encoded + "?=".
  const std::string open = std::string("=?") + MimeCharset(clean) + "?Q?";
  std::string out;
  std::string word;
  bool first = true;
  auto flush = [&]() {
    if (word.empty()) return;
    if (!first) out += "\r\n ";
    out += open + word + "?=";
    word.clear();
    first = false;
  };
  for (unsigned char c : clean) {
    std::string enc;
    if (c == ' ')
      enc = "_";
    else if (isalnum(c) || strchr("!*+-/", c))
      enc = std::string(1, static_cast<char>(c));
    else {
      enc = "=";
      enc += kHex[c >> 4];
      enc += kHex[c & 15];
    }
    size_t room = first ? (firstLineUsed < 60 ? 75 - firstLineUsed - open.size() - 2 : 20) : 58;
    if (word.size() + enc.size() > room) flush();
    word += enc;
  }
  flush();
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

std::string EncodeBase64Lines(const std::string& data) {
  std::string b64 = zel::Base64EncodeBuf(data.data(), data.size());
  std::string out;
  out.reserve(b64.size() + b64.size() / 38 + 2);
  for (size_t i = 0; i < b64.size(); i += 76) {
    out.append(b64, i, 76);
    out += "\r\n";
  }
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
  out += "Subject: " + EncodeHeaderWords(m.Subject, 9) + "\r\n";
  out += "From: " + FormatAddress(m.FromName, m.FromAddress) + "\r\n";
  if (!m.ReplyTo.empty()) out += "Reply-To: " + CleanHeaderValue(m.ReplyTo) + "\r\n";
  if (!m.ReadReceiptTo.empty())
    out += "Disposition-Notification-To: " + CleanHeaderValue(m.ReadReceiptTo) + "\r\n";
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
    out += EncodeBase64Lines(p.Data);
  }
  out += std::string("--") + boundary + "--\r\n";
  return out;
}

}  // namespace base
