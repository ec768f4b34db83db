// HTTP upload of a bug report as multipart/form-data.
#include "zelHttp.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "zelCrypt.h"
#include "zelScoped.h"
#include "zelSmtp.h"

namespace zel {

namespace {

// The proxy information record of WinINet.
struct ProxyInfo {
  // Never read here, but it keeps the two pointers at the offsets where WinINet writes them.
  DWORD accessType;
  const char* proxy;
  const char* proxyBypass;
};
const DWORD kOptionProxy = 38;

// Returns the offset of the first match, or npos, also for an empty search text. BrowserUrl relies
// on the offset: only a result of 0 means that the text starts with the scheme.
size_t FindNoCase(const std::string& text, const std::string& what, size_t from = 0) {
  if (what.empty() || text.size() < what.size()) return std::string::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i)
    if (_strnicmp(text.c_str() + i, what.c_str(), what.size()) == 0) return i;
  return std::string::npos;
}

// Takes the text between the first and the second blank, or up to the line's end: "HTTP/1.1 200
// OK" gives "200". A reply cut off early gives a shorter text, such as "20", and one without a
// blank gives an empty one; the caller uses this to see whether a status has arrived whole.
std::string StatusField(const std::string& reply) {
  size_t blank = reply.find(' ');
  if (blank == std::string::npos) return "";
  size_t end = reply.find_first_of(" \r\n", blank + 1);
  if (end == std::string::npos) end = reply.size();
  return reply.substr(blank + 1, end - blank - 1);
}

// Waits up to seven seconds for data and appends one chunk, so repeated calls build up the reply
// in the same buffer. A timeout, an error and a connection closed by the server all return false.
bool ReadSome(SOCKET s, std::string& buffer) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv{7, 0};
  if (select(0, &set, nullptr, nullptr, &tv) != 1) return false;
  char chunk[5120];
  int got = recv(s, chunk, sizeof(chunk), 0);
  if (got <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(got));
  return true;
}

// Sends one file part; an empty or missing file sends nothing.
bool SendFilePart(SOCKET s, const std::string& path, const std::string& field,
                  const std::string& sendAs, IDeliveryProgress& progress) {
  const ZHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A file that cannot be opened counts as success, so one absent attachment does not stop the
  // rest of the report.
  if (!file) return true;
  HANDLE f = file.get();
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(f, &size) != 0;
  if (ok && size.QuadPart > 0) {
    std::string head = std::string("\r\n--") + kMultipartBoundary +
                       "\r\nContent-Disposition: form-data; name=\"" + field +
                       "\"; filename=\"" + sendAs +
                       "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    ok = SendText(s, head);
    LONGLONG done = 0;
    while (ok && done < size.QuadPart) {
      char block[1024];
      // The last block is cut to what remains: 2500 bytes go out as 1024, 1024 and 452.
      DWORD want = static_cast<DWORD>(std::min<LONGLONG>(sizeof(block), size.QuadPart - done));
      DWORD got = 0;
      // A short read is a failure, since the Content-Length already sent has promised the server
      // the full size.
      ok = ReadFile(f, block, want, &got, nullptr) && got == want && SendBytes(s, block, got);
      done += got;
      // Scaled to the 0 to 1000 of one area: 1024 of 2048 bytes gives 500. The 64-bit product
      // keeps large files from overflowing.
      progress.SetPosition(static_cast<int>(done * 1000 / size.QuadPart));
    }
  }
  return ok;
}

}  // namespace

std::string ParseServerText(const std::string& text) {
  std::string t = text;
  size_t at = FindNoCase(t, "://");
  if (at != std::string::npos) t.erase(0, at + 3);
  at = t.find("http=");
  if (at != std::string::npos) {
    t.erase(0, at + 5);
    size_t blank = t.find(' ');
    if (blank != std::string::npos) t.resize(blank);
  }
  return t;
}

std::string SystemProxyText() {
  HMODULE lib = LoadLibraryA("wininet.dll");
  if (!lib) return "";
  using QueryFn = BOOL(WINAPI*)(void*, DWORD, void*, DWORD*);
  // Looked up at run time, so that a missing library or function merely means no proxy text
  // instead of keeping the program from starting.
  auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(lib, "InternetQueryOptionA")));
  std::string out;
  if (query) {
    DWORD size = 0;
    // The first call has no buffer and only asks for the size. The strings lie behind the record
    // in the same block, so the size is larger than the record itself.
    query(nullptr, kOptionProxy, nullptr, &size);
    if (size >= sizeof(ProxyInfo) && size < (1u << 20)) {
      std::vector<char> buf(size, 0);
      if (query(nullptr, kOptionProxy, buf.data(), &size)) {
        auto* info = reinterpret_cast<ProxyInfo*>(buf.data());
        // The pointer leads into WinINet's data for this query, so the text is copied before the
        // buffer goes away.
        if (info->proxy) out = info->proxy;
      }
    }
  }
  FreeLibrary(lib);
  return out;
}

void SplitServerText(const std::string& server, std::string& host, std::string& path) {
  std::string t = ParseServerText(server);
  size_t slash = t.find('/');
  if (slash == std::string::npos) {
    host = t;
    path = "/";
  } else {
    host = t.substr(0, slash);
    path = t.substr(slash);
  }
}

std::string BrowserUrl(const std::string& location) {
  size_t b = 0, e = location.size();
  while (b < e && (location[b] == ' ' || location[b] == '\t')) ++b;
  while (e > b && (location[e - 1] == ' ' || location[e - 1] == '\t')) --e;
  const std::string url = location.substr(b, e - b);
  size_t at;
  if (FindNoCase(url, "http://") == 0) at = 7;
  else if (FindNoCase(url, "https://") == 0) at = 8;
  else return "";
  // The authority: a host name or dotted address, or an IPv6 address in brackets, and
  // an optional decimal port. Anything else there is no web address.
  const size_t end = std::min(url.find_first_of("/?#", at), url.size());
  std::string host = url.substr(at, end - at);
  // The last colon starts a port only if no "]" follows it. In "[::1]" it belongs to the address,
  // while in "[::1]:80" it separates the port.
  size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    const std::string port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return "";
    host.resize(colon);
  }
  if (host.empty()) return "";
  const bool bracketed = host.front() == '[';
  if (bracketed && (host.size() < 3 || host.back() != ']')) return "";
  // For an address in brackets the loop leaves out the first and last character. An "@" is not
  // accepted, so an address with a user name before the host is refused.
  for (size_t i = bracketed ? 1 : 0; i < host.size() - (bracketed ? 1 : 0); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    const bool ok = isalnum(c) || (bracketed ? c == ':' || c == '.' : c == '-' || c == '.');
    if (!ok || c >= 0x80) return "";
  }
  // The rest: characters that may stand in an address as they are; every other printable
  // byte is escaped, so that nothing can end the browser's argument (quotes, blanks,
  // angle brackets, "^", "|" and the like), and a control character refuses the text.
  static const char kept[] = "-._~:/?#@!$&()*+,;=";
  static const char hex[] = "0123456789ABCDEF";
  std::string out = url.substr(0, end);
  for (size_t i = end; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    // This must come before the strchr below, which would find a zero byte as the end of the kept
    // characters and let it through.
    if (c < 0x20 || c == 0x7F) return "";
    // A percent sign stays only if two hex digits follow, so that existing escapes are not escaped
    // twice: "%20" is kept, "%zz" becomes "%25zz".
    const bool escape = c == '%' && i + 2 < url.size() && isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                        isxdigit(static_cast<unsigned char>(url[i + 2]));
    if (c < 0x80 && (isalnum(c) || strchr(kept, c) || escape)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Adds up the body's length first, because Content-Length goes out ahead of the files, then
// connects, sends and reads the reply. After the connection is made there is no early return, so
// the socket is closed on each path.
bool HttpUploadReport(const HttpUpload& up) {
  IDeliveryProgress& progress = up.progress ? *up.progress : NoDeliveryProgress();
  const std::string boundary = kMultipartBoundary;
  std::string fields;
  for (const auto& f : up.fields)
    fields += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
              WithoutLineBreaks(f.first) + "\"\r\n\r\n" + f.second;
  // Only files that go out count: a missing or empty file sends no part.
  std::vector<LONGLONG> partLengths;
  // The 39 is the closing boundary line less two bytes. With a boundary of 33 characters that line
  // has 41, but the first line break after the headers ends the head and is not part of the body.
  // A change to the boundary's length must be followed here and in the 135 below.
  LONGLONG total = static_cast<LONGLONG>(fields.size()) + 39;
  progress.AddArea(up.texts.connMsg, 100);
  progress.AddArea("", 100);
  progress.AddArea(up.texts.fieldMsg, static_cast<int>(std::min<size_t>(fields.size() + 100, 0x7FFFFFFF)));
  for (size_t i = 0; i < up.paths.size(); ++i) {
    LONGLONG size = FileSizeOf(up.paths[i]);
    LONGLONG part = 0;
    if (size > 0) {
      // The 135 is the fixed text of a part's head in SendFilePart, boundary included. The names
      // are counted after WithoutLineBreaks, just as they are sent; any change to that head has to
      // be made here too.
      part = 135 + static_cast<LONGLONG>(WithoutLineBreaks(i < up.fieldNames.size() ? up.fieldNames[i] : "").size() +
                                         WithoutLineBreaks(i < up.sendAs.size() ? up.sendAs[i] : "").size()) + size;
      progress.AddArea(up.texts.sendAttMsg, static_cast<int>(std::min<LONGLONG>(part / 16, 0x7FFFFFFF)));
    }
    partLengths.push_back(part);
    total += part;
  }
  progress.AddArea("", 100);
  progress.AddArea(up.texts.sendFinalMsg, 500);
  // On a run that reaches the end, the AreaDone calls from here on match the areas added above,
  // one for each.
  progress.AreaDone();

  std::string host, path;
  SplitServerText(up.server, host, path);
  std::string connectHost = host;
  int connectPort = up.port;
  std::string proxy = SystemProxyText();
  bool viaProxy = false;
  if (!proxy.empty()) {
    std::string p = ParseServerText(proxy);
    // Entries after the first are other protocols' proxies (Wine hands the list back
    // without the "http=" of its first entry).
    size_t blank = p.find(' ');
    if (blank != std::string::npos) p.resize(blank);
    size_t colon = p.find(':');
    std::string proxyHost = p.substr(0, colon);
    if (colon != std::string::npos) {
      std::string portText = p.substr(colon + 1);
      size_t end = portText.find(':');
      if (end != std::string::npos) portText.resize(end);
      // At most five digits reach atoi, so it cannot overflow. A missing or malformed port leaves
      // the upload's own port in place.
      if (!portText.empty() &&
          std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          portText.size() <= 5)
        connectPort = atoi(portText.c_str());
    }
    if (!proxyHost.empty()) {
      connectHost = proxyHost;
      viaProxy = true;
    }
  }
  SOCKET s = ConnectTcp(connectHost, connectPort);
  if (s == INVALID_SOCKET) return false;
  progress.AreaDone();
  // Names the target server and its port even when the connection goes to a proxy.
  std::string hostPort = host + ":" + std::to_string(up.port);
  // A proxy needs the whole address in the request line.
  std::string target = viaProxy ? "http://" + hostPort + path : path;
  // The head ends with a single line break. The blank line that closes it comes from the break at
  // the start of whatever follows: the first field, else the first file part, else the closing
  // boundary.
  std::string head = "POST " + target + " HTTP/1.1\r\nHost: " + hostPort +
                     "\r\nConnection: close\r\nPragma: no-cache\r\nUser-Agent: zelExcept/3.0\r\n"
                     "Content-Type: multipart/form-data; boundary=" + boundary +
                     "\r\nContent-Length: " + std::to_string(total) + "\r\n";
  if (!up.sender.empty()) head += "From: " + AngleAddress(up.sender) + "\r\n";
  if (!up.account.empty() || !up.password.empty())
    head += "Authorization: Basic " + Base64EncodeStr(up.account + ":" + up.password) + "\r\n";
  bool ok = SendText(s, head + fields);
  progress.AreaDone();
  for (size_t i = 0; ok && i < up.paths.size(); ++i) {
    if (partLengths[i] == 0) continue;
    ok = SendFilePart(s, up.paths[i], WithoutLineBreaks(i < up.fieldNames.size() ? up.fieldNames[i] : ""),
                      WithoutLineBreaks(i < up.sendAs.size() ? up.sendAs[i] : ""), progress);
    progress.AreaDone();
  }
  if (ok) ok = SendText(s, "\r\n--" + boundary + "--\r\n");
  progress.AreaDone();
  bool success = false;
  if (ok) {
    // A reply that keeps going without ending its head is given up after a few reads.
    const int kMaxReads = 16;
    std::string reply;
    int reads = 0;
    bool have = ReadSome(s, reply);
    ++reads;
    // Skips interim "100" replies. In "HTTP/1.1 100 Continue", a blank line, then "HTTP/1.1 200
    // OK", the first head is dropped and the loop ends at "200". The drop waits until the next
    // status has its three digits; until then more is read.
    while (have && StatusField(reply) == "100") {
      size_t end = reply.find("\r\n\r\n");
      if (end != std::string::npos && StatusField(reply.substr(end + 4)).size() == 3) {
        reply.erase(0, end + 4);
        continue;
      }
      if (reads >= kMaxReads || reply.size() > 64 * 1024) {
        have = false;
        break;
      }
      have = ReadSome(s, reply);
      ++reads;
    }
    if (have) {
      std::string status = StatusField(reply);
      if (status == "200") {
        success = true;
      } else if (status == "302") {
        size_t at = FindNoCase(reply, "Location: ");
        if (at != std::string::npos) {
          size_t end = reply.find("\r\n", at);
          if (end != std::string::npos) {
            // The 10 is the length of "Location: ", so the address runs from there to the end of
            // that line.
            std::string url = reply.substr(at + 10, end - at - 10);
            // Only a web address is opened: a redirect must not start a program, nor
            // hand the browser more than the one address.
            const std::string web = BrowserUrl(url);
            if (!web.empty())
              ShellExecuteA(nullptr, "open", web.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            // The redirect itself counts as delivery, even if BrowserUrl refused the address and
            // nothing was opened. Without a complete Location line the upload counts as failed, as
            // it does for a status other than 200 and 302.
            success = true;
          }
        }
      }
    }
  }
  progress.AreaDone();
  closesocket(s);
  return success;
}

}  // namespace zel
