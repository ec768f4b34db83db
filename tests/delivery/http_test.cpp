// HTTP upload against the loopback recorders of servers.py, which parse the multipart
// body and check its length.
#include <winsock.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deliveryTest.h"
#include "testSupport.h"
#include "zelHttp.h"

using namespace zel;
using namespace deliverytest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = Ports();
    ASSERT_FALSE(ports_.empty()) << "run under servers.py";
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &wsa));
  }
  void TearDown() override { WSACleanup(); }
  // Uploads to the named recorder; returns the result and the recorder's check text.
  bool Upload(const std::string& server, const std::string& path, std::string* check = nullptr,
              int port = 0) {
    up_.server = "http://127.0.0.1" + path;
    up_.port = port ? port : ports_[server];
    DeleteFileA((Records() + server + ".check").c_str());
    bool ok = HttpUploadReport(up_);
    std::string c = WaitFile(Records() + server + ".check");
    if (check) *check = c;
    return ok;
  }
  std::map<std::string, int> ports_;
  testsupport::TempFolder folder_;
  HttpUpload up_;
};

TEST_F(HttpTest, BodyAndLengthAgree) {
  std::string check;
  // No fields and no files: the body is the closing line alone.
  ASSERT_TRUE(Upload("http200", "/upload", &check));
  EXPECT_EQ("length=39 got=39\n", check);
  std::string request = ReadFileBytes(Records() + "http200.txt");
  EXPECT_EQ(0u, request.find("POST /upload HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(ports_["http200"]) +
                             "\r\nConnection: close\r\nPragma: no-cache\r\n"
                             "User-Agent: zelExcept/3.0\r\n"
                             "Content-Type: multipart/form-data; boundary="
                             "quillonmarkers_multipart_boundary\r\nContent-Length: 39\r\n"
                             "\r\n--quillonmarkers_multipart_boundary--\r\n"))
      << request;

  // Fields, a file, an empty file and a missing one; sender and account.
  std::string dir = folder_.path();
  std::string bytes(3000, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFileBytes(dir + "report.txt", bytes);
  WriteFileBytes(dir + "empty.txt", "");
  up_.fields = {{"MailFrom", "ann@x.test"}, {"MailSubject", "bug report"}};
  up_.paths = {dir + "report.txt", dir + "empty.txt", dir + "missing.txt"};
  up_.sendAs = {"bugreport.txt", "empty.txt", "missing.txt"};
  up_.fieldNames = {"BugReport", "Empty", "Missing"};
  up_.sender = "Ann <ann@x.test>";
  up_.account = "user";
  up_.password = "pw";
  ASSERT_TRUE(Upload("http200", "/a/b", &check));
  EXPECT_NE(std::string::npos, check.find("field MailFrom=ann@x.test\n")) << check;
  EXPECT_NE(std::string::npos, check.find("field MailSubject=bug report\n")) << check;
  EXPECT_NE(std::string::npos, check.find("file BugReport bugreport.txt 3000\n")) << check;
  EXPECT_EQ(std::string::npos, check.find("Empty")) << check;
  EXPECT_EQ(std::string::npos, check.find("Missing")) << check;
  std::string first = check.substr(0, check.find('\n'));
  size_t eq = first.find(' ');
  EXPECT_EQ(first.substr(7, eq - 7), first.substr(eq + 5)) << first;
  EXPECT_EQ(bytes, ReadFileBytes(Records() + "upload-bugreport.txt"));
  request = ReadFileBytes(Records() + "http200.txt");
  EXPECT_NE(std::string::npos, request.find("\r\nFrom: <ann@x.test>\r\n"));
  EXPECT_NE(std::string::npos, request.find("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"));
}

TEST_F(HttpTest, RepliesDecideTheResult) {
  struct Case {
    const char* server;
    const char* path;
    bool sent;
  } cases[] = {
      {"http200", "/", true},
      {"http100", "/", true},   // 100 and 200 in one read
      {"http500", "/", false},
      {"httpnever", "/", false},  // a head that never ends
      {"http302", "/nolocation", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(c.sent, Upload(c.server, c.path));
  }
}

TEST_F(HttpTest, RedirectOpensOnlyWebAddresses) {
  ClassCommand handler("http\\shell\\open\\command", "\"" + RecorderPath() + "\" %1");
  std::string opened = Records() + "opened.txt";
  DeleteFileA(opened.c_str());
  // A Location that names a program is no web address: nothing is started.
  std::string program = RecorderPath();
  std::string quoted;
  for (char ch : program) {
    char hex[4];
    wsprintfA(hex, "%%%02X", static_cast<unsigned char>(ch));
    quoted += hex;
  }
  EXPECT_TRUE(Upload("http302", "/302/" + quoted));
  // Nothing may come: a program started would note its line within this time.
  testsupport::WaitUntil([&] { return !ReadFileBytes(opened).empty(); }, 500);
  EXPECT_EQ("", ReadFileBytes(opened));
  EXPECT_TRUE(Upload("http302", "/302/http://127.0.0.1/landing%3Fid%3D7"));
  std::string line = WaitLine(opened);
  EXPECT_NE(std::string::npos, line.find("http://127.0.0.1/landing?id=7")) << line;
}

// A Location with quotes and blanks reaches the browser as one argument, its characters
// escaped; the browser is registered with the quoted "%1" that browsers use.
TEST_F(HttpTest, RedirectHandsTheBrowserOneArgument) {
  ClassCommand handler("http\\shell\\open\\command", "\"" + RecorderPath() + "\" \"%1\"");
  std::string opened = Records() + "opened.txt";
  DeleteFileA(opened.c_str());
  EXPECT_TRUE(Upload("http302", "/302/http://127.0.0.1/a%22%20%22--x%22%20%26%20calc"));
  std::string line = WaitLine(opened);
  EXPECT_EQ("\"" + RecorderPath() + "\" \"http://127.0.0.1/a%22%20%22--x%22%20&%20calc\"\r\n", line);
}

TEST(HttpText, BrowserUrl) {
  struct {
    const char* location;
    const char* opened;  // "" when nothing is opened
  } cases[] = {
      {"http://127.0.0.1/a\" \"--x\" & calc", "http://127.0.0.1/a%22%20%22--x%22%20&%20calc"},
      {"HTTPS://Example.test:8443/p?q=1&r=a%2Fb#top", "HTTPS://Example.test:8443/p?q=1&r=a%2Fb#top"},
      {"  http://h.test/x  ", "http://h.test/x"},
      {"http://[::1]:80/", "http://[::1]:80/"},
      {"http://h.test/<b>^|{}\\`'[]", "http://h.test/%3Cb%3E%5E%7C%7B%7D%5C%60%27%5B%5D"},
      {"http://h.test/100%/\xE9", "http://h.test/100%25/%E9"},
      {"http://h.test", "http://h.test"},
      {"http://h.test/a\tb", ""},
      {"http://h.test/a\x7F", ""},
      {"http:///path", ""},
      {"http://h.test:80x/", ""},
      {"http://h.test:/", ""},
      {"http://user@h.test/", ""},
      {"http://h\"x/", ""},
      {"http://h test/", ""},
      {"http://[::1/", ""},
      {"file:///c:/windows/system32/calc.exe", ""},
      {"javascript:alert(1)", ""},
      {"c:\\windows\\calc.exe", ""},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(c.opened, BrowserUrl(c.location)) << c.location;
}

// A server that takes the request head and then stops reading: the upload fails within
// the time of one wait and a margin, instead of blocking in the send.
TEST_F(HttpTest, ServerThatStopsReadingEndsTheUpload) {
  std::string big(32 * 1024 * 1024, 'u');
  WriteFileBytes(folder_.path() + "big.bin", big);
  big.clear();
  up_.paths = {folder_.path() + "big.bin"};
  up_.sendAs = {"big.bin"};
  up_.fieldNames = {"Big"};
  up_.server = "http://127.0.0.1/upload";
  up_.port = ports_["httpdeaf"];
  const DWORD start = GetTickCount();
  EXPECT_FALSE(HttpUploadReport(up_));
  EXPECT_LT(GetTickCount() - start, 15000u);
}

TEST(HttpText, ServerAndProxyTexts) {
  struct {
    const char* in;
    const char* host;
    const char* path;
  } cases[] = {
      {"HTTP://example.test/up/load", "example.test", "/up/load"},
      {"example.test", "example.test", "/"},
      {"example.test/x", "example.test", "/x"},
  };
  for (auto& c : cases) {
    std::string host, path;
    SplitServerText(c.in, host, path);
    EXPECT_EQ(c.host, host) << c.in;
    EXPECT_EQ(c.path, path) << c.in;
  }
  EXPECT_EQ("127.0.0.1:8080", ParseServerText("ftp=a:1 http=127.0.0.1:8080 https=b:2"));
}

TEST_F(HttpTest, ProxyGetsTheAbsoluteAddress) {
  HKEY k;
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0,
                                           KEY_READ | KEY_WRITE, nullptr, &k, nullptr));
  std::string proxy = "http=127.0.0.1:" + std::to_string(ports_["proxy"]) + " ftp=127.0.0.1:9";
  DWORD one = 1, zero = 0;
  RegSetValueExA(k, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(proxy.c_str()),
                 static_cast<DWORD>(proxy.size() + 1));
  RegSetValueExA(k, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  std::string seen = SystemProxyText();
  // The configured server is another recorder: only the proxy may see the request.
  int configured = ports_["http500"];
  bool sent = Upload("proxy", "/report", nullptr, configured);
  RegSetValueExA(k, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  RegDeleteValueA(k, "ProxyServer");
  RegCloseKey(k);
  ASSERT_NE(std::string::npos, seen.find("127.0.0.1")) << seen;
  EXPECT_TRUE(sent) << seen;
  std::string request = ReadFileBytes(Records() + "proxy.txt");
  std::string hostPort = "127.0.0.1:" + std::to_string(configured);
  EXPECT_EQ(0u, request.find("POST http://" + hostPort + "/report HTTP/1.1\r\nHost: " + hostPort +
                             "\r\n"))
      << request;
}

}  // namespace
