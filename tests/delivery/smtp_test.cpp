// SMTP client against the scripted loopback recorders of servers.py and against
// aiosmtpd; the DNS reply reader on hand-made packets.
#include <winsock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "deliveryTest.h"
#include "testSupport.h"
#include "zelByteOrder.h"
#include "zelSmtp.h"

using namespace zel;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using deliverytest::Ports;

namespace {

using deliverytest::Records;

// A conversation's client bytes. The recorder puts the file in place once the connection
// has closed on its side, which can come a little after the client's send returned.
std::string Record(const std::string& name) { return deliverytest::WaitFile(Records() + name + ".txt"); }

// The conversation's client bytes, with the date, the message id and the computer name
// masked.
std::string Transcript(const std::string& name) {
  std::string text = Record(name);
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof(host);
  GetComputerNameA(host, &size);
  for (const char* key : {"Date: ", "Message-ID: "}) {
    size_t at = text.find(std::string("\r\n") + key);
    if (at == std::string::npos) continue;
    at += 2 + strlen(key);
    size_t end = text.find("\r\n", at);
    text.replace(at, end - at, "*");
  }
  for (const char* cmd : {"EHLO ", "HELO "}) {
    std::string full = std::string(cmd) + host + "\r\n";
    size_t at = text.find(full);
    if (at != std::string::npos) text.replace(at, full.size(), std::string(cmd) + "<host>\r\n");
  }
  return text;
}

class SmtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = Ports();
    ASSERT_FALSE(ports_.empty()) << "run under servers.py";
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &wsa));
    const std::string& dir = folder_.path();
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i);
    WriteFileBytes(dir + "data.bin", bytes);
    WriteFileBytes(dir + "empty.txt", "");
    WriteFileBytes(dir + "shot.png", std::string("\x89PNG\r\n\x1a\n", 8) + "picture");
    mail_.port = 0;
    mail_.server = "127.0.0.1";
    mail_.account = "user";
    mail_.password = "secret";
    mail_.sender = "Ann <ann@x.test>";
    mail_.subject = "Crash: \xE9 100%";
    mail_.body = ".first\r\nline\r\n.\r\nend";
    mail_.paths = {dir + "data.bin", dir + "empty.txt", dir + "shot.png", dir + "missing.bin"};
    mail_.sendAs = {"data.bin", "empty.txt", "screenshot.png", "missing.bin"};
  }
  void TearDown() override { WSACleanup(); }
  bool Send(const std::string& server, const std::string& recipients) {
    mail_.port = ports_[server];
    DeleteFileA((Records() + server + ".txt").c_str());
    return SendSmtpMail(recipients, mail_);
  }

  std::map<std::string, int> ports_;
  testsupport::TempFolder folder_;
  SmtpMail mail_;
};

TEST_F(SmtpTest, RelayConversationIsByteExact) {
  ASSERT_TRUE(Send("relay", "a@x.test; refuse@x.test"));
  std::string golden = ReadFileBytes(testsupport::Env("ZEL_SOURCE_DIR") +
                                     "/tests/delivery/golden/relay.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(golden, Transcript("relay"));
}

TEST_F(SmtpTest, ConversationsEndAsTheRepliesSay) {
  struct Case {
    const char* server;
    const char* account;
    const char* subject;
    const char* body;
    const char* mustEndWith;  // the client's last bytes, "" for no check
    const char* mustNotHold;
    bool sent;
  } cases[] = {
      // An account on a server without AUTH LOGIN: QUIT before any MAIL FROM.
      {"noauth", "user", "s", "b", "QUIT\r\n", "MAIL FROM", false},
      // A password the server refuses: QUIT before any MAIL FROM.
      {"authrelay", "user", "s", "b", "QUIT\r\n", "MAIL FROM", false},
      // The data end went out but no 221 came back.
      {"no221", "", "s", "b", "QUIT\r\n", "", false},
      // Nothing to send: RSET and QUIT, both taken, and the conversation went as asked.
      {"relay", "", "", "", "RSET\r\nQUIT\r\n", "DATA", true},
      // The same where QUIT gets no 221.
      {"no221", "", "", "", "RSET\r\nQUIT\r\n", "DATA", false},
      // A greeting of 10 KB, and one without a line end: no EHLO follows.
      {"bigreply", "", "s", "b", "", "EHLO", false},
      {"nocrlf", "", "s", "b", "", "EHLO", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + (*c.subject ? "" : ", nothing to send"));
    mail_.account = c.account;
    mail_.password = c.account;
    mail_.subject = c.subject;
    mail_.body = c.body;
    EXPECT_EQ(c.sent, Send(c.server, "a@x.test"));
    std::string t = Record(c.server);
    if (*c.mustEndWith) {
      ASSERT_GE(t.size(), strlen(c.mustEndWith));
      EXPECT_EQ(c.mustEndWith, t.substr(t.size() - strlen(c.mustEndWith)));
    }
    if (*c.mustNotHold) {
      EXPECT_EQ(std::string::npos, t.find(c.mustNotHold));
    }
  }
}

// An empty account or password is answered with an empty line: the server reads it as
// the answer, and says at once whether the login holds (not QUIT read as the password).
TEST_F(SmtpTest, EmptyLoginAnswersAreSentAsEmptyLines) {
  const std::string account = "cmVwb3J0ZXJAeC50ZXN0\r\n";  // reporter@x.test
  struct Case {
    const char* server;
    const char* account;
    const char* password;
    std::string login;  // the client's bytes from AUTH LOGIN on
    bool sent;
  } cases[] = {
      // A server that takes the empty password: the mail follows.
      {"authempty", "reporter@x.test", "", "AUTH LOGIN\r\n" + account + "\r\nMAIL FROM:", true},
      // A server that wants another password: 535 comes for the empty line, then QUIT.
      {"authrelay", "reporter@x.test", "", "AUTH LOGIN\r\n" + account + "\r\nQUIT\r\n", false},
      // An empty account with a password.
      {"authnoname", "", "s3cret", "AUTH LOGIN\r\n\r\nczNjcmV0\r\nMAIL FROM:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    mail_.account = c.account;
    mail_.password = c.password;
    mail_.paths.clear();
    mail_.sendAs.clear();
    EXPECT_EQ(c.sent, Send(c.server, "a@x.test"));
    const std::string t = Record(c.server);
    const size_t at = t.find("AUTH LOGIN\r\n");
    ASSERT_NE(std::string::npos, at) << t;
    EXPECT_EQ(c.login, t.substr(at, c.login.size()));
    if (c.sent) {
      ASSERT_GE(t.size(), 6u);
      EXPECT_EQ("QUIT\r\n", t.substr(t.size() - 6));
    }
  }
}

// Servers that trickle a reply one byte every 2 s or stop reading in the middle of the
// mail: each conversation fails within the time of one wait (7 s) and a margin.
TEST_F(SmtpTest, HostileServersEndTheSendInTime) {
  // More than the sockets' buffers on both sides can hold.
  std::string big(32 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 >> 3);
  WriteFileBytes(folder_.path() + "big.bin", big);
  big.clear();
  struct Case {
    const char* server;
    bool attachment;
  } cases[] = {
      {"slowgreeting", false},
      {"slowdataend", false},
      {"deafdata", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    if (c.attachment) {
      mail_.paths = {folder_.path() + "big.bin"};
      mail_.sendAs = {"big.bin"};
    }
    const DWORD start = GetTickCount();
    EXPECT_FALSE(Send(c.server, "a@x.test"));
    EXPECT_LT(GetTickCount() - start, 15000u);
  }
}

TEST_F(SmtpTest, MailParsesWithEachAttachmentEqualToItsFile) {
  ASSERT_TRUE(ports_.count("aiosmtpd"));
  mail_.account = "";
  mail_.password = "";
  ASSERT_TRUE(Send("aiosmtpd", "a@x.test"));
  std::string dir = Records() + "aiosmtpd\\";
  std::string parsed;
  testsupport::WaitUntil([&] { return !(parsed = ReadFileBytes(dir + "parsed.txt")).empty(); });
  EXPECT_NE(std::string::npos, parsed.find("attachments=2\n")) << parsed;
  EXPECT_NE(std::string::npos, parsed.find("multipart=1\n")) << parsed;
  EXPECT_EQ(ReadFileBytes(mail_.paths[0]), ReadFileBytes(dir + "data.bin"));
  EXPECT_EQ(ReadFileBytes(mail_.paths[2]), ReadFileBytes(dir + "screenshot.png"));
}

TEST(SmtpText, AddressesSubjectAndBody) {
  EXPECT_EQ("a@x,b@y,c@z", TidyAddressList(" a@x ;b@y,, c@z;"));
  EXPECT_EQ("a@xb@y", TidyAddressList("a@x\r\nb@y"));
  EXPECT_EQ("<a@b>", AngleAddress("Ann <a@b>"));
  EXPECT_EQ("<a@b>", AngleAddress("a@b"));
  EXPECT_EQ("Ann <a@b>", HeaderAddress("Ann <a@b>"));
  EXPECT_EQ("a@bRCPT TO:<c@d>", HeaderAddress("a@b\r\nRCPT TO:<c@d>"));
  EXPECT_EQ("=?ISO-8859-1?Q?a=20b=3D=E9?=", EncodeSubject("a b=\xE9"));
  struct {
    const char* in;
    const char* out;
  } bodies[] = {
      {".", ". "},
      {"a\r\n.\r\nb", "a\r\n. \r\nb"},
      {".x\r\n..y", "..x\r\n...y"},
      {"a\r\n.", "a\r\n. "},
      {"a.b\r\n", "a.b\r\n"},
  };
  for (auto& b : bodies) EXPECT_EQ(b.out, StuffBody(b.in)) << b.in;
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 7;
  t.wMinute = 8;
  t.wSecond = 9;
  EXPECT_EQ("5 Mar 2026 07:08:09 UT", SmtpDate(t));
}

// A reply to the MX query for "x.test": header, the question as sent, then records.
std::string Reply(uint16_t answers, const std::string& records) {
  uint8_t q[512];
  size_t n = DnsBuildQuery("x.test", 15, q);
  std::string p(reinterpret_cast<char*>(q), n);
  p[2] = '\x81';
  p[3] = '\x80';
  zel::PutBE16(&p[6], answers);
  return p + records;
}

std::string MxRecord(const std::string& exchanger) {
  // Owner: pointer to the question name (offset 12); type 15, class 1, TTL, length.
  std::string data = std::string("\0\x0a", 2) + exchanger;
  std::string r("\xc0\x0c\0\x0f\0\x01\0\0\0\x3c", 10);
  zel::AppendBE16(r, uint16_t(data.size()));
  return r + data;
}

TEST(DnsReply, NamesAreDecodedInsideThePacketOnly) {
  std::string mailLabel("\x04mail\xc0\x0c", 7);  // "mail" + pointer into the question
  struct Case {
    const char* what;
    std::string packet;
    const char* first;  // "" for an empty answer
  } cases[] = {
      {"pointer into the question", Reply(1, MxRecord(mailLabel)), "mail.x.test"},
      {"two records in reply order",
       Reply(2, MxRecord(std::string("\x02mx\0", 4)) + MxRecord(mailLabel)), "mx"},
      {"pointer loop", "", ""},
      {"pointer to itself", "", ""},
      {"count past the packet", Reply(3, MxRecord(mailLabel)), ""},
      {"cut inside a record", Reply(1, MxRecord(mailLabel)).substr(0, 30), ""},
      {"length past the end", Reply(1, MxRecord(std::string("\x3fmail", 5))), ""},
  };
  // A pointer that points at itself.
  std::string self = Reply(1, MxRecord(std::string("\0\0", 2)));
  size_t at = self.size() - 2;
  self[at] = static_cast<char>(0xC0 | (at >> 8));
  self[at + 1] = static_cast<char>(at & 0xFF);
  cases[3].packet = self;
  // Two pointers that point at each other.
  std::string loop2 = Reply(1, MxRecord(std::string(4, '\0')));
  size_t a = loop2.size() - 4, b = loop2.size() - 2;
  loop2[a] = static_cast<char>(0xC0 | (b >> 8));
  loop2[a + 1] = static_cast<char>(b & 0xFF);
  loop2[b] = static_cast<char>(0xC0 | (a >> 8));
  loop2[b + 1] = static_cast<char>(a & 0xFF);
  cases[2].packet = loop2;
  uint8_t q[512];
  size_t questionEnd = DnsBuildQuery("x.test", 15, q);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> answers, authorities;
    DnsReadReply(reinterpret_cast<const uint8_t*>(c.packet.data()), c.packet.size(),
                 questionEnd, 15, answers, authorities);
    if (*c.first) {
      ASSERT_FALSE(answers.empty());
      EXPECT_EQ(c.first, answers[0]);
    } else {
      EXPECT_TRUE(answers.empty());
    }
  }
}

}  // namespace
