// SMTP conversation, MIME layout of attachments and the mail exchanger lookup.
#include "zelSmtp.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zelByteOrder.h"
#include "zelCrypt.h"
#include "zelScoped.h"
#include "zelThreads.h"

namespace zel {

// Delivers a mail directly over SMTP and, when no server is named, finds the recipient's mail
// exchanger with its own DNS queries. SendSmtpMail runs the conversation in protocol order and
// checks the reply code after each command; header, body and attachments then follow inside DATA.
// ConnectTcp hands out a non-blocking socket, so SendBytes and ReadSmtpReply do the waiting
// themselves. The lookup goes from DnsMxLookup through DnsQuery, which sends what DnsBuildQuery
// wrote and has DnsReadReply take the names out. The lookup starts the socket library itself, but
// SendSmtpMail needs it already started.
const char kMultipartBoundary[] = "quillonmarkers_multipart_boundary";
// ReadSmtpReply spends this on one whole reply, while SendBytes starts it afresh for each piece of
// at most kSendPiece bytes, so a large mail may take much longer in total.
const DWORD kWaitMs = 7000;
const size_t kSendPiece = 64 * 1024;

// Addresses and attachment names pass through here before they enter a command or header; a line
// break left in them would begin a new line of the protocol.
std::string WithoutLineBreaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// -1 means missing or a directory and is kept apart from 0 for an empty file. High part 1 and low
// part 5 give 4294967301.
LONGLONG FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

class NullProgress : public IDeliveryProgress {};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool HasPrefixNoCase(const std::string& s, const char* prefix) {
  size_t n = strlen(prefix);
  return s.size() >= n && _strnicmp(s.c_str(), prefix, n) == 0;
}

// The name this computer greets the server with.
std::string GreetingName() {
  const std::string name = ComputerName();
  return name.empty() ? "localhost" : name;
}

bool ResolveHost(const std::string& host, in_addr& out) {
  if (host.empty()) return false;
  unsigned long a = inet_addr(host.c_str());
  if (a != INADDR_NONE) {
    out.s_addr = a;
    return true;
  }
  hostent* he = gethostbyname(host.c_str());
  if (!he || he->h_addrtype != AF_INET || !he->h_addr_list || !he->h_addr_list[0]) return false;
  // Only the first address is used. The AF_INET check above makes sure it has the four bytes
  // copied here.
  memcpy(&out, he->h_addr_list[0], sizeof(out));
  return true;
}

// Waits up to ms milliseconds until the socket can be read (or written).
bool WaitSocket(SOCKET s, DWORD ms, bool forWrite = false) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // 1250 ms become 1 second and 250000 microseconds.
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  // A timeout gives 0 and an error -1, so both read as false. Winsock ignores the first argument.
  return select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &tv) == 1;
}

// Sends one attachment part. An empty file sends nothing and counts as sent.
bool SendAttachmentPart(SOCKET s, const std::string& path, const std::string& sendAs,
                        IDeliveryProgress& progress) {
  const ZHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  HANDLE f = file.get();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f, &size)) return false;
  // AddSmtpAreas adds no area for an empty file, so this return must come before AreaDone to keep
  // the areas in step.
  if (size.QuadPart == 0) return true;
  std::string name = WithoutLineBreaks(sendAs);
  bool png = path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".png") == 0;
  std::string head = std::string("--") + kMultipartBoundary + "\r\nContent-Type: " +
                     (png ? "image/png" : "application/octet-stream") + "; name=\"" + name +
                     "\"\r\nContent-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
  bool ok = SendText(s, head);
  LONGLONG done = 0;
  bool anyLine = false;
  // The file is read in blocks of whole 57-byte chunks (few reads, never the whole
  // file); each chunk becomes one Base64 line, and lines gather into sends of up to one
  // send piece. The bytes on the wire are those of one line per chunk.
  const DWORD kBlock = 57 * 1024;
  std::vector<unsigned char> block(kBlock);
  std::string out;
  out.reserve(kSendPiece + 80);
  while (ok && done < size.QuadPart) {
    // The size taken at the start rules: bytes appended meanwhile are not sent, and a file that
    // shrank gives a short read and fails.
    DWORD want = static_cast<DWORD>(std::min<LONGLONG>(kBlock, size.QuadPart - done));
    DWORD got = 0;
    if (!ReadFile(f, block.data(), want, &got, nullptr) || got != want) {
      if (anyLine) out += "\r\n";
      SendText(s, out);
      ok = false;
      break;
    }
    for (DWORD at = 0; ok && at < got; at += 57) {
      Base64AppendBuf(out, block.data() + at, std::min<DWORD>(57, got - at));
      out += "\r\n";
      anyLine = true;
      // A full line takes 78 bytes with its CRLF. Sending as soon as more than 65458 bytes are
      // gathered keeps the next line from pushing a send past 65536.
      if (out.size() > kSendPiece - 78) {
        ok = SendText(s, out);
        out.clear();
      }
    }
    done += got;
    // The position counts in thousandths of this file: 58368 of 116736 bytes gives 500.
    progress.SetPosition(static_cast<int>(done * 1000 / size.QuadPart));
  }
  if (ok && !out.empty()) ok = SendText(s, out);
  if (ok) progress.AreaDone();
  return ok;
}

// An empty command sends nothing and only reads a reply. The auth flag is passed on and is only
// ever set to true, so the caller initialises it.
bool Command(SOCKET s, const std::string& command, const char* code, bool* auth = nullptr) {
  if (!command.empty() && !SendText(s, command + "\r\n")) return false;
  return ReadSmtpReply(s, code, auth);
}

// The answer to a server's prompt goes out as a line even when it is empty (an empty
// account or password): the server waits for the line.
bool Answer(SOCKET s, const std::string& answer, const char* code) {
  return SendText(s, answer + "\r\n") && ReadSmtpReply(s, code);
}

}  // namespace

IDeliveryProgress& NoDeliveryProgress() {
  static NullProgress none;
  return none;
}

std::string TidyAddressList(const std::string& list) {
  std::string out;
  for (const std::string& a : SplitAddressList(list)) {
    if (!out.empty()) out += ',';
    out += a;
  }
  return out;
}

std::vector<std::string> SplitAddressList(const std::string& list) {
  std::vector<std::string> out;
  std::string clean = WithoutLineBreaks(list);
  size_t start = 0;
  // The last entry ends at size(), which moves start to size() + 1 and stops the loop. "a@b;
  // c@d,," gives two entries, and an empty list gives none.
  while (start <= clean.size()) {
    size_t end = clean.find_first_of(",;", start);
    if (end == std::string::npos) end = clean.size();
    std::string entry = TrimBlanks(clean.substr(start, end - start));
    if (!entry.empty()) out.push_back(entry);
    start = end + 1;
  }
  return out;
}

// The envelope commands take the bare address, so a display name is cut off: "Ann <a@b>" and "a@b"
// both become "<a@b>".
std::string AngleAddress(const std::string& address) {
  std::string a = WithoutLineBreaks(address);
  size_t lt = a.find('<');
  if (lt != std::string::npos) return a.substr(lt);
  return "<" + a + ">";
}

// Unlike AngleAddress this keeps the display name, which a To or From header may show.
std::string HeaderAddress(const std::string& address) {
  std::string a = WithoutLineBreaks(address);
  if (a.find('<') != std::string::npos) return a;
  return "<" + a + ">";
}

// Everything but ASCII letters and digits is escaped: "Hi!" becomes "=?ISO-8859-1?Q?Hi=21?=". Line
// breaks become =0D and =0A, so a subject cannot end its header line.
std::string EncodeSubject(const std::string& subject) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "=?ISO-8859-1?Q?";
  for (unsigned char c : subject) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "?=";
}

// A line with a single dot would end DATA, and the receiver strips one leading dot from other
// lines. So ".x" goes out as "..x" and "." as ". "; a last line without CRLF is treated the same
// way.
std::string StuffBody(const std::string& body) {
  std::string out;
  out.reserve(body.size() + 16);
  size_t start = 0;
  for (;;) {
    size_t end = body.find("\r\n", start);
    std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line == ".")
      out += ". ";
    else if (!line.empty() && line[0] == '.')
      out += "." + line;
    else
      out += line;
    if (end == std::string::npos) break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

std::string SmtpDate(const SYSTEMTIME& t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 falls back to the first entry, so the index stays within the table.
  int m = (t.wMonth >= 1 && t.wMonth <= 12) ? t.wMonth - 1 : 0;
  char buf[64];
  snprintf(buf, sizeof(buf), "%u %s %u %02u:%02u:%02u UT", t.wDay, months[m], t.wYear, t.wHour,
           t.wMinute, t.wSecond);
  return buf;
}

// The areas must match the AreaDone calls of SendSmtpMail in number and order: nine up to the
// body, one for each non-empty attachment and two for the end. Pass mxLookup as true exactly when
// the mail names no server, since only then is the extra area ended.
int AddSmtpAreas(IDeliveryProgress& p, const DeliveryTexts& texts, bool mxLookup,
                 const std::vector<std::string>& paths) {
  int count = 0;
  if (mxLookup) {
    p.AddArea(texts.mxLookMsg, 500);
    ++count;
  }
  p.AddArea(texts.connMsg, 100);
  p.AddArea("", 100);
  p.AddArea("", 200);
  p.AddArea(texts.authMsg, 200);
  p.AddArea(texts.sendMailMsg, 100);
  for (int i = 0; i < 4; ++i) p.AddArea("", 100);
  count += 9;
  for (const std::string& path : paths) {
    LONGLONG size = FileSizeOf(path);
    if (size > 0) {
      // The weight is 3 for each Base64 line, rounded up: 100 bytes make two lines and weigh 6.
      // The cap below keeps a huge file within an int.
      LONGLONG w = (size + 56) / 57 * 3;
      p.AddArea(texts.sendAttMsg, static_cast<int>(std::min<LONGLONG>(w, 0x7FFFFFFF)));
      ++count;
    }
  }
  p.AddArea(texts.sendFinalMsg, 500);
  p.AddArea("", 100);
  return count + 2;
}

SOCKET ConnectTcp(const std::string& host, int port) {
  in_addr addr;
  if (port <= 0 || port > 65535 || !ResolveHost(host, addr)) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(port));
  sa.sin_addr = addr;
  // The connect still runs on a blocking socket, so its result is final at once; from then on send
  // and recv report WSAEWOULDBLOCK instead of waiting. The caller owns the returned socket.
  u_long nonBlocking = 1;
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
      ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool SendBytes(SOCKET s, const char* data, size_t size) {
  while (size > 0) {
    const int piece = static_cast<int>(std::min<size_t>(size, kSendPiece));
    const DWORD start = GetTickCount();
    for (int left = piece; left > 0;) {
      const int sent = send(s, data, left, 0);
      if (sent > 0) {
        data += sent;
        size -= static_cast<size_t>(sent);
        left -= sent;
        continue;
      }
      // The unsigned difference stays right when the tick count wraps. Only a full send buffer is
      // waited for, and only for the time this piece has left; on false an unknown part of the
      // data is already out, so the stream cannot be taken up again.
      const DWORD used = GetTickCount() - start;
      if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && used < kWaitMs &&
          WaitSocket(s, kWaitMs - used, true))
        continue;
      return false;
    }
  }
  return true;
}

// The expected code is compared with the start of the first line only; the later lines just decide
// where the reply ends. Bytes after the last line are lost with the buffer, which is fine while
// one command at a time awaits its answer.
bool ReadSmtpReply(SOCKET s, const char* code, bool* offersAuthLogin) {
  // A reply longer than this is no SMTP reply: it fails rather than grow without end.
  const size_t kMaxReply = 8192;
  size_t codeLen = strlen(code);
  std::string buffer;
  size_t pos = 0;
  // The whole reply has the time of one wait: a server that trickles it byte by byte
  // cannot hold the conversation longer.
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD used = GetTickCount() - start;
    if (used >= kWaitMs || !WaitSocket(s, kWaitMs - used)) return false;
    char chunk[1024];
    int got = recv(s, chunk, sizeof(chunk), 0);
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
    if (buffer.size() > kMaxReply) return false;
    // A reply may arrive in fragments, so nothing is compared until more bytes than the code
    // itself are there.
    if (buffer.size() <= codeLen) continue;
    if (buffer.compare(0, codeLen, code) != 0) return false;
    // Some servers write "250-AUTH=LOGIN"; with the blank it reads like "250-AUTH LOGIN". Starting
    // at pos covers the lines not parsed yet.
    std::replace(buffer.begin() + static_cast<std::ptrdiff_t>(pos), buffer.end(), '=', ' ');
    for (;;) {
      size_t end = buffer.find("\r\n", pos);
      if (end == std::string::npos) break;  // the line is not complete yet: read on
      std::string line = buffer.substr(pos, end - pos);
      pos = end + 2;
      bool continued = line.size() > 3 && line[3] == '-';
      if (offersAuthLogin && line.size() > 4) {
        std::string rest = line.substr(4);
        if (HasPrefixNoCase(rest, "AUTH ")) {
          // The blank after AUTH is kept and another is added at the end, so " LOGIN " matches the
          // whole word in any position but not a longer name such as XLOGIN.
          std::string mechs = rest.substr(4) + " ";
          for (char& c : mechs) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
          if (mechs.find(" LOGIN ") != std::string::npos) *offersAuthLogin = true;
        }
      }
      // A hyphen after the code announces another line: "250-SIZE" reads on, "250 OK" ends the
      // reply.
      if (!continued) return true;
    }
  }
}

bool SendSmtpMail(const std::string& recipients, const SmtpMail& mail) {
  IDeliveryProgress& progress = mail.progress ? *mail.progress : NoDeliveryProgress();
  std::vector<std::string> list = SplitAddressList(recipients);
  std::string tidy = TidyAddressList(recipients);
  std::string server = mail.server;
  if (server.empty()) {
    // A failed lookup gives an empty name, which ConnectTcp refuses, so the mail fails there
    // without a check of its own.
    server = DnsMxLookup(tidy);
    progress.AreaDone();
  }
  progress.AreaDone();
  SOCKET s = ConnectTcp(server, mail.port);
  if (s == INVALID_SOCKET) return false;
  progress.AreaDone();
  bool ok = false;
  // This also closes the socket and ends an area, so it runs once and nothing may use s
  // afterwards.
  auto quit = [&]() {
    bool q = Command(s, "QUIT", "221");
    progress.AreaDone();
    closesocket(s);
    return q;
  };
  if (!ReadSmtpReply(s, "220")) {
    closesocket(s);
    return false;
  }
  std::string host = GreetingName();
  bool authLogin = false;
  // Only the EHLO reply lists the login methods. A server that refuses it gets HELO, and authLogin
  // then stays false.
  if (!Command(s, "EHLO " + host, "250", &authLogin) && !Command(s, "HELO " + host, "250")) {
    closesocket(s);
    return false;
  }
  progress.AreaDone();
  std::string sender = WithoutLineBreaks(mail.sender.empty() ? tidy : mail.sender);
  if (!mail.account.empty() || !mail.password.empty()) {
    // With an account or password set, a server that does not offer LOGIN ends the attempt; the
    // mail is not sent without the login.
    if (!authLogin || !Command(s, "AUTH LOGIN", "334") ||
        !Answer(s, Base64EncodeStr(mail.account), "334") ||
        !Answer(s, Base64EncodeStr(mail.password), "235")) {
      quit();
      return false;
    }
  }
  progress.AreaDone();
  if (!Command(s, "MAIL FROM:" + AngleAddress(sender), "250")) {
    quit();
    return false;
  }
  progress.AreaDone();
  // One accepted recipient is enough to go on. Refused ones are not reported and still appear in
  // the To header.
  bool anyAccepted = false;
  for (const std::string& r : list)
    if (Command(s, "RCPT TO:" + AngleAddress(r), "250")) anyAccepted = true;
  if (!anyAccepted) {
    quit();
    return false;
  }
  progress.AreaDone();
  if (mail.subject.empty() && mail.body.empty()) {
    // Nothing to send: the server is reset and the conversation ends; it went as asked
    // when the server took both.
    const bool reset = Command(s, "RSET", "250");
    const bool quitOk = quit();
    return reset && quitOk;
  }
  std::string body = StuffBody(mail.body);
  if (!Command(s, "DATA", "354")) {
    quit();
    return false;
  }
  progress.AreaDone();
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME ft;
  SystemTimeToFileTime(&now, &ft);
  char id[40];
  // The id is the current time in 100-nanosecond units as 16 hex digits, so it is only as unique
  // as the clock.
  snprintf(id, sizeof(id), "<%08lx%08lx@zelExcept>", static_cast<unsigned long>(ft.dwHighDateTime),
           static_cast<unsigned long>(ft.dwLowDateTime));
  std::string to;
  for (const std::string& r : list) {
    if (!to.empty()) to += ',';
    to += HeaderAddress(r);
  }
  std::string head = "To: " + to + "\r\nFrom: " + HeaderAddress(sender) +
                     "\r\nSubject: " + EncodeSubject(mail.subject) + "\r\nDate: " +
                     SmtpDate(now) + "\r\nMessage-ID: " + id + "\r\n";
  // After the 354 reply the server takes every line as mail text, so a failure from here on closes
  // the socket without a QUIT.
  if (!SendText(s, head)) {
    closesocket(s);
    return false;
  }
  progress.AreaDone();
  bool sent;
  if (mail.paths.empty()) {
    // The leading CRLF is the empty line that ends the header; without it the body's first lines
    // would be read as header fields.
    sent = SendText(s, "\r\n" + body);
    progress.AreaDone();
  } else {
    // The empty line after the boundary parameter ends the mail header. The CRLF behind the body
    // makes the next boundary start a line, as a boundary must to be recognised.
    std::string pre = std::string("MIME-Version: 1.0\r\n") +
                      "Content-Type: multipart/mixed; boundary=\"" + kMultipartBoundary +
                      "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" +
                      kMultipartBoundary +
                      "\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n";
    sent = SendText(s, pre);
    progress.AreaDone();
    for (size_t i = 0; sent && i < mail.paths.size(); ++i) {
      if (FileSizeOf(mail.paths[i]) < 0) continue;  // a missing file is left out
      sent = SendAttachmentPart(s, mail.paths[i], i < mail.sendAs.size() ? mail.sendAs[i] : "",
                                progress);
    }
    if (sent) sent = SendText(s, std::string("--") + kMultipartBoundary + "--\r\n");
  }
  if (!sent) {
    // A part that failed must not end DATA: the server drops the cut mail with the
    // connection.
    closesocket(s);
    return false;
  }
  // Command adds the CRLF, so "\r\n.\r\n" goes out. The leading CRLF puts the dot on its own line
  // even when the text before it did not end one.
  ok = Command(s, "\r\n.", "250");
  progress.AreaDone();
  bool quitOk = quit();
  return ok && quitOk;
}

// ---- DNS ----

std::vector<std::string> GetDnsServers() {
  std::vector<std::string> out;
  HMODULE lib = LoadLibraryA("IpHlpApi.dll");
  if (!lib) return out;
  // The record layouts of the helper library, declared here to keep its header out.
  struct IpAddrString {
    IpAddrString* next;
    char address[16];
    char mask[16];
    DWORD context;
  };
  struct FixedInfo {
    char hostName[132];
    char domainName[132];
    IpAddrString* currentDnsServer;
    IpAddrString dnsServerList;
  };
  using GetNetworkParamsFn = DWORD(WINAPI*)(void*, ULONG*);
  auto fn = reinterpret_cast<GetNetworkParamsFn>(
      reinterpret_cast<void*>(GetProcAddress(lib, "GetNetworkParams")));
  if (fn) {
    ULONG size = 0;
    // The call without a buffer only reports the size needed. The buffer is then made twice as
    // large, so a list that grew in between still fits.
    fn(nullptr, &size);
    if (size > 0 && size < (1u << 20)) {
      std::vector<char> buf(size * 2, 0);
      ULONG size2 = static_cast<ULONG>(buf.size());
      if (fn(buf.data(), &size2) == 0) {
        auto* info = reinterpret_cast<FixedInfo*>(buf.data());
        // The server in use comes first, or the head of the list when none is marked; the loop
        // below skips further copies of it.
        std::string first;
        if (info->currentDnsServer) first.assign(info->currentDnsServer->address, strnlen(info->currentDnsServer->address, 16));
        else first.assign(info->dnsServerList.address, strnlen(info->dnsServerList.address, 16));
        if (!first.empty()) out.push_back(first);
        int guard = 0;
        // The counter bounds the walk at 64 entries, even if the list were to run in a circle.
        for (IpAddrString* a = &info->dnsServerList; a && guard < 64; a = a->next, ++guard) {
          std::string s(a->address, strnlen(a->address, 16));
          if (!s.empty() && s != first) out.push_back(s);
        }
      }
    }
  }
  FreeLibrary(lib);
  return out;
}

// Returns the query's length, or 0 when the name does not fit. "a.bc" is written as 1 a 2 b c 0
// after the 12-byte header; with two bytes each for type and class that makes 22. The type must
// fit in one byte.
size_t DnsBuildQuery(const std::string& name, int type, uint8_t (&p)[512]) {
  memset(p, 0, sizeof(p));
  p[1] = 1;     // id 1
  p[2] = 0x01;  // recursion desired
  p[5] = 1;     // one question
  size_t at = 12;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    size_t len = dot - start;
    // Empty labels are skipped, since a zero length would end the name early; a trailing dot
    // therefore changes nothing.
    if (len > 0) {
      // Lengths above 63 would set the two top bits that mark a pointer. The 5 spare bytes are for
      // the closing zero, the type and the class.
      if (len > 63 || at + 1 + len + 5 > sizeof(p)) return 0;
      p[at++] = static_cast<uint8_t>(len);
      memcpy(p + at, name.data() + start, len);
      at += len;
    }
    start = dot + 1;
  }
  p[at++] = 0;
  p[at++] = 0;
  p[at++] = static_cast<uint8_t>(type);
  p[at++] = 0;
  p[at++] = 1;
  return at;
}

namespace {

// Decodes the name at offset; false for a name cut short or a pointer loop.
bool DecodeName(const uint8_t* p, size_t size, size_t at, std::string& out) {
  out.clear();
  int jumps = 0;
  for (;;) {
    if (at >= size) return false;
    uint8_t len = p[at];
    if (len == 0) return true;
    if ((len & 0xC0) == 0xC0) {
      // A pointer that leads back to itself adds no text, so the jump count stops it; a loop that
      // passes through labels is stopped by the 255-character limit below.
      if (at + 1 >= size || ++jumps > 64) return false;
      // The offset is the low 14 bits, counted from the packet's start: C0 0C points to byte 12,
      // right behind the header.
      at = static_cast<size_t>((len & 0x3F) << 8 | p[at + 1]);
      continue;
    }
    if (len & 0xC0) return false;
    if (at + 1 + len > size) return false;
    if (!out.empty()) out += '.';
    out.append(reinterpret_cast<const char*>(p + at + 1), len);
    if (out.size() > 255) return false;
    at += 1 + len;
  }
}

// Moves past the name at offset; false when it runs past the packet.
bool SkipName(const uint8_t* p, size_t size, size_t& at) {
  for (;;) {
    if (at >= size) return false;
    uint8_t len = p[at];
    if (len == 0) {
      ++at;
      return true;
    }
    if ((len & 0xC0) == 0xC0) {
      // A pointer is the last part of a name, so two bytes are passed and its target is not
      // followed.
      at += 2;
      return at <= size;
    }
    if (len & 0xC0) return false;
    at += 1 + len;
  }
}

}  // namespace

// The offset must be where the question ends; DnsQuery passes its query's length because the reply
// repeats the question. One damaged record empties both lists, so a caller never gets part of a
// reply.
bool DnsReadReply(const uint8_t* p, size_t size, size_t at, int type,
                  std::vector<std::string>& answers, std::vector<std::string>& authorities) {
  answers.clear();
  authorities.clear();
  if (size > 512 || size < 12) return false;
  unsigned anCount = GetBE16(p + 6);
  unsigned nsCount = GetBE16(p + 8);
  unsigned total = anCount + (type == 2 ? nsCount : 0);
  for (unsigned i = 0; i < total; ++i) {
    if (!SkipName(p, size, at) || at + 10 > size) {
      answers.clear();
      authorities.clear();
      return false;
    }
    // Behind the name come type (2), class (2), time to live (4) and data length (2), so the
    // length is at offset 8 and the data at 10.
    size_t dataLen = GetBE16(p + at + 8);
    size_t data = at + 10;
    size_t end = data + dataLen;
    if (end > size) {
      answers.clear();
      authorities.clear();
      return false;
    }
    std::string name;
    // A mail exchanger record (type 15) starts with a two-byte preference, and its name follows
    // that.
    size_t nameAt = type == 15 ? data + 2 : data;
    if (nameAt >= end || !DecodeName(p, size, nameAt, name)) {
      answers.clear();
      authorities.clear();
      return false;
    }
    (i < anCount ? answers : authorities).push_back(name);
    at = end;
  }
  return true;
}

// All servers are asked at once and the first reply with names wins. True may mean authorities
// only, so callers check answers themselves. The server list must be a different vector from both
// results, which are cleared before it is read.
bool DnsQuery(const std::string& name, const std::vector<std::string>& servers, int type,
              std::vector<std::string>& answers, std::vector<std::string>& authorities) {
  answers.clear();
  authorities.clear();
  uint8_t packet[512];
  size_t len = DnsBuildQuery(name, type, packet);
  if (len == 0) return false;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  std::vector<in_addr> asked;
  for (const std::string& server : servers) {
    in_addr a;
    if (!ResolveHost(server, a)) continue;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr = a;
    if (sendto(s, reinterpret_cast<const char*>(packet), static_cast<int>(len), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof(to)) == static_cast<int>(len))
      asked.push_back(a);
  }
  size_t awaited = asked.size();
  // Stray datagrams (not from a server asked, or with another id) use up no awaited
  // reply, but they are bounded too.
  int strays = 0;
  // The 5 seconds below apply to each datagram, not to the whole query.
  while (awaited > 0 && strays < 32) {
    if (!WaitSocket(s, 5000)) break;
    uint8_t reply[512];
    sockaddr_in from{};
    int fromLen = sizeof(from);
    int got = recvfrom(s, reinterpret_cast<char*>(reply), sizeof(reply), 0,
                       reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0) {
      // A reply larger than the buffer reads as an error on this socket: it is cut, so
      // it counts as an empty answer.
      if (WSAGetLastError() == WSAEMSGSIZE) {
        --awaited;
        continue;
      }
      break;
    }
    bool known = false;
    for (const in_addr& a : asked)
      if (a.s_addr == from.sin_addr.s_addr) known = true;
    // The id bytes 0 and 1 are the ones DnsBuildQuery writes.
    if (!known || got < 12 || reply[0] != 0 || reply[1] != 1) {
      ++strays;
      continue;
    }
    if ((reply[3] & 0x0F) != 0 || (reply[2] & 0x02)) {  // error code, or truncated
      --awaited;
      continue;
    }
    // A reply without names, or one that cannot be read, uses up one awaited reply and leaves the
    // other servers their chance.
    DnsReadReply(reply, static_cast<size_t>(got), len, type, answers, authorities);
    if (!answers.empty() || !authorities.empty()) break;
    --awaited;
  }
  closesocket(s);
  return !answers.empty() || !authorities.empty();
}

std::string DnsMxLookup(const std::string& address) {
  return DnsMxLookupWith(address, GetDnsServers(), {"a.root-servers.net", "b.root-servers.net"});
}

std::string DnsMxLookupWith(const std::string& address, const std::vector<std::string>& servers,
                            const std::vector<std::string>& roots) {
  std::string domain;
  size_t at = address.find('@');
  if (at == std::string::npos) return "";
  domain = address.substr(at + 1);
  size_t comma = domain.find_first_of(",;");
  if (comma != std::string::npos) domain.resize(comma);
  domain = TrimBlanks(domain);
  if (!domain.empty() && domain.back() == '>') domain.pop_back();
  if (domain.empty()) return "";
  std::string shortDomain = domain;
  {
    // Counting dots from the end keeps the last three labels: "mail.eu.example.com" gives
    // "eu.example.com". With fewer than three dots both names stay equal, and the second query to
    // known servers is skipped.
    size_t dots = 0, pos = domain.size();
    while (pos > 0) {
      --pos;
      if (domain[pos] == '.' && ++dots == 3) {
        shortDomain = domain.substr(pos + 1);
        break;
      }
    }
  }
  WSADATA wsa;
  // Startups are counted, so this one, paired with the cleanup at the end, does not disturb a
  // caller that started the library too.
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) return "";
  std::string result;
  std::vector<std::string> answers, auth;
  if (!servers.empty()) {
    if (DnsQuery(domain, servers, 15, answers, auth) && !answers.empty())
      result = answers[0];
    else if (shortDomain != domain && DnsQuery(shortDomain, servers, 15, answers, auth) &&
             !answers.empty())
      result = answers[0];
  } else {
    // A root server does not know the domain but names the servers of the next zone as
    // authorities. Each round asks those, until one answers with the domain's name servers, none
    // are left or the ten rounds of the loop are used up.
    DnsQuery(shortDomain, roots, 2, answers, auth);
    if (!auth.empty()) {
      // The copy is needed because DnsQuery clears auth before it reads its server list.
      std::vector<std::string> next = auth;
      DnsQuery(shortDomain, next, 2, answers, auth);
      for (int i = 0; i < 10 && answers.empty() && !auth.empty(); ++i) {
        next = auth;
        DnsQuery(shortDomain, next, 2, answers, auth);
      }
      // When no round gave a direct answer, the servers named last are asked for the mail
      // exchanger instead.
      if (answers.empty() && !auth.empty()) answers = auth;
      std::vector<std::string> mxServers = answers;
      if (!mxServers.empty()) {
        if (DnsQuery(domain, mxServers, 15, answers, auth) && !answers.empty())
          result = answers[0];
        else if (DnsQuery(shortDomain, mxServers, 15, answers, auth) && !answers.empty())
          result = answers[0];
      }
    }
  }
  WSACleanup();
  return result;
}

}  // namespace zel
