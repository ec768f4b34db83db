// SMTP send of a 5 MB attachment to a loopback sink in this process: our mail client
// against Debian's curl command-line tool sending the same message bytes. Each round is
// timed from its start to the moment the sink has seen the conversation end (QUIT and the
// connection closed); the curl side includes starting the curl process, ours does not
// start a process. Our side also reads and Base64-encodes the file and sends in pieces of
// at most 64 KB (each a socket call); curl uploads the message as already encoded by
// our first send, in writes of its own size.
#include <winsock.h>

#include <cstdio>
#include <string>

#include "benchClock.h"
#include "zelSmtp.h"

namespace {

HANDLE g_done;
std::string g_firstData;  // the DATA bytes of the first conversation
bool g_keep = true;

bool ReadLine(SOCKET s, std::string& buf, std::string& line) {
  for (;;) {
    size_t at = buf.find("\r\n");
    if (at != std::string::npos) {
      line = buf.substr(0, at);
      buf.erase(0, at + 2);
      return true;
    }
    char chunk[65536];
    int got = recv(s, chunk, sizeof(chunk), 0);
    if (got <= 0) return false;
    buf.append(chunk, static_cast<size_t>(got));
  }
}

void Say(SOCKET s, const char* text) { send(s, text, static_cast<int>(strlen(text)), 0); }

DWORD WINAPI Sink(void* param) {
  SOCKET listener = reinterpret_cast<SOCKET>(param);
  for (;;) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return 0;
    std::string buf, line;
    Say(s, "220 sink\r\n");
    while (ReadLine(s, buf, line)) {
      if (line.compare(0, 4, "EHLO") == 0 || line.compare(0, 4, "ehlo") == 0) {
        Say(s, "250-sink\r\n250 8BITMIME\r\n");
      } else if (line == "DATA") {
        Say(s, "354 go\r\n");
        // Each search starts where the last one could not have found the end: the
        // sink's work grows with the message, not with its square.
        size_t from = 0;
        for (;;) {
          size_t end = buf.find("\r\n.\r\n", from);
          if (end != std::string::npos) {
            if (g_keep) {
              g_firstData = buf.substr(0, end + 2);
              g_keep = false;
            }
            buf.erase(0, end + 5);
            break;
          }
          from = buf.size() >= 4 ? buf.size() - 4 : 0;
          char chunk[65536];
          int got = recv(s, chunk, sizeof(chunk), 0);
          if (got <= 0) break;
          buf.append(chunk, static_cast<size_t>(got));
        }
        Say(s, "250 queued\r\n");
      } else if (line == "QUIT") {
        Say(s, "221 bye\r\n");
        break;
      } else {
        Say(s, "250 ok\r\n");
      }
    }
    closesocket(s);
    SetEvent(g_done);
  }
}

}  // namespace

int main() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(1, 1), &wsa);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = inet_addr("127.0.0.1");
  bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  listen(listener, 4);
  int len = sizeof(sa);
  getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  int port = ntohs(sa.sin_port);
  g_done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CreateThread(nullptr, 0, Sink, reinterpret_cast<void*>(listener), 0, nullptr);

  // File names of this run's own (curl reads the message by its Linux path).
  const std::string stem = "zel-smtp-bench-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount());
  // A 5 MB attachment of mixed bytes.
  std::string attachment = "Z:\\tmp\\" + stem + ".bin";
  {
    std::string bytes(5 * 1024 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    HANDLE f = CreateFileA(attachment.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD w = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &w, nullptr);
    CloseHandle(f);
  }
  zel::SmtpMail mail;
  mail.server = "127.0.0.1";
  mail.port = port;
  mail.sender = "bench@x.test";
  mail.subject = "bug report";
  mail.body = "please find the bug report attached";
  mail.paths = {attachment};
  mail.sendAs = {"report.bin"};
  bool ok = true;
  auto ours = [&] {
    ok = zel::SendSmtpMail("dev@x.test", mail) && ok;
    ok = WaitForSingleObject(g_done, 60000) == WAIT_OBJECT_0 && ok;
  };
  ours();
  // The same message bytes for curl (it ends DATA itself).
  std::string message = "Z:\\tmp\\" + stem + ".eml";
  {
    HANDLE f = CreateFileA(message.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD w = 0;
    WriteFile(f, g_firstData.data(), static_cast<DWORD>(g_firstData.size()), &w, nullptr);
    CloseHandle(f);
  }
  std::string curl = "/usr/bin/curl -s smtp://127.0.0.1:" + std::to_string(port) +
                     " --mail-from bench@x.test --mail-rcpt dev@x.test --upload-file /tmp/" + stem + ".eml";
  auto theirs = [&] {
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::string line = curl;
    // Wine starts the Linux program without a process handle to wait on: the sink's
    // end-of-conversation event is the finish line for both sides.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ok = false;
      return;
    }
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    ok = WaitForSingleObject(g_done, 60000) == WAIT_OBJECT_0 && ok;
  };
  bench::Comparison c = bench::Compare(ours, theirs, 9);
  std::printf("SMTP send of a 5 MB attachment (%zu message bytes) to a loopback sink; "
              "ours reads and encodes the file in 57-byte lines and sends in pieces of at "
              "most 64 KB, curl uploads the encoded message in its own larger writes "
              "and includes its process start\n",
              g_firstData.size());
  bench::Print("smtp 5 MB attachment", "ours", "curl", c);
  std::printf("ratio below 1: ours is faster%s\n", ok ? "" : " (A SEND FAILED: figures invalid)");
  DeleteFileA(attachment.c_str());
  DeleteFileA(message.c_str());
  closesocket(listener);
  return ok ? 0 : 1;
}
