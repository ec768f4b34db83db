// E-mail dispatch: a message with a 5 MB attachment sent over STARTTLS to an aiosmtpd server
// on loopback, by the module's dispatcher (libcurl on Schannel, our MIME builder) against
// Debian's curl command-line tool (OpenSSL) sending the very bytes of the same message to
// the same server. A second comparison sends the same bytes without TLS or login to a
// minimal SMTP sink that reads as fast as the socket delivers, which shows the clients
// without the server's own pace. Run by bench/email_bench.sh, which starts the servers and
// a loopback runner that starts the curl tool on the Linux side when asked.
//
//   email_bench.exe STATE_DIR RUNNER_PORT SINK_PORT
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "SysUtils.h"
#include "basdEmail.h"
#include "benchClock.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

bool WriteAll(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

int Port(const std::string& state, const std::string& name) {
  std::string text = ReadAll(state + "/servers.txt");
  size_t at = text.find(name + "=");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + name.size() + 1);
}

// Asks the runner to send the message file with the curl tool; true when curl succeeded.
bool RunCurl(int runnerPort, const char* request) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  DWORD timeout = 120000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(runnerPort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  const int len = static_cast<int>(std::strlen(request));
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && send(s, request, len, 0) == len) {
    char reply[16] = {};
    int n = recv(s, reply, sizeof reply - 1, 0);
    ok = n > 0 && reply[0] == '0';
  }
  closesocket(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: email_bench STATE_DIR RUNNER_PORT SINK_PORT (run bench/email_bench.sh)\n");
    return 2;
  }
  const std::string state = argv[1];
  const int runner = std::atoi(argv[2]);
  const int sink = std::atoi(argv[3]);
  const int port = Port(state, "starttls");
  if (port <= 0) {
    std::fprintf(stderr, "no STARTTLS server in %s/servers.txt\n", state.c_str());
    return 1;
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);

  // The attachment: 5 MB of pseudo-random bytes (a fixed seed), and the TLS library files
  // the dispatcher looks for beside the program.
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string attachment = std::string(tmp) + "email_bench_5mb.bin";
  std::string data(5 * 1024 * 1024, '\0');
  unsigned x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  if (!WriteAll(attachment, data)) return 1;
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const std::string folder = vcl::ExtractFilePath(exe);
  for (const char* f : {"libeay32.dll", "ssleay32.dll"})
    if (!vcl::FileExists(folder + f)) WriteAll(folder + f, "");

  vcl::ResponderScope quiet(vcl::TResponder{[](const vcl::TMessageRequest&) { return 1; }, nullptr, nullptr});
  base::TdmEmail* dm = vcl::Create<base::TdmEmail>();
  dm->TestTrustedCertificates = state + "/trusted.pem";
  dm->ShowSuccess = false;
  base::TInfoEmail job;
  job.Subject = "Relat\xF3rio com anexo de 5 MB";
  job.Sender = "fulano@empresa.com.br";
  job.Recipients = "destino@cliente.com.br";
  job.Server = "localhost";
  job.Port = port;
  job.AuthLetter = "L";
  job.SecurityLetter = "S";
  job.Account = "fulano@empresa.com.br";
  job.Password = "segredo";
  job.Body->Add("Segue o anexo.");
  job.Attachments->Add(attachment);

  bool failed = false;
  auto ours = [&] {
    try {
      dm->SendEmail(job);
    } catch (const vcl::Exception& e) {
      std::fprintf(stderr, "dispatcher: %s\n", e.Message().c_str());
      failed = true;
    }
  };
  // One send first: its message bytes are what the curl tool sends.
  ours();
  if (failed || !WriteAll(state + "/bench-message.eml", dm->LastMessage())) return 1;
  auto tool = [&] {
    if (!RunCurl(runner, "send\n")) {
      std::fprintf(stderr, "curl tool failed\n");
      failed = true;
    }
  };
  std::printf("e-mail: %zu message bytes (5 MB attachment) over STARTTLS with login to aiosmtpd on loopback;\n"
              "A = dispatcher (MIME build + libcurl on Schannel under Wine), B = curl tool (OpenSSL, native)\n"
              "sending the same message bytes from a file\n",
              dm->LastMessage().size());
  bench::Comparison c = bench::Compare(ours, tool, 9);
  if (failed) return 1;
  bench::Print("send 5 MB over STARTTLS", "dispatcher", "curl", c);

  job.Server = "127.0.0.1";
  job.Port = sink;
  job.SecurityLetter = "N";
  job.AuthLetter = "";
  auto toolPlain = [&] {
    if (!RunCurl(runner, "plain\n")) {
      std::fprintf(stderr, "curl tool failed (sink)\n");
      failed = true;
    }
  };
  bench::Comparison p = bench::Compare(ours, toolPlain, 15);
  if (failed) return 1;
  bench::Print("send 5 MB plain to a sink", "dispatcher", "curl", p);
  // Where the dispatcher's time goes: the same job in test mode reads the attachment and
  // builds the message, and sends nothing.
  dm->TestMode = true;
  std::vector<double> build;
  for (int i = 0; i < 15; ++i) build.push_back(bench::Time(ours));
  dm->TestMode = false;
  if (failed) return 1;
  std::printf("of which reading the attachment and building the message: median %.3f ms\n",
              bench::Comparison::Median(build) * 1e3);
  dm->Free();
  DeleteFileA(attachment.c_str());
  return 0;
}
