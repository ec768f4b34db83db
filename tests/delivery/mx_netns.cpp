// Mail exchanger lookup and per-recipient conversations, run by netns.py inside a network
// namespace of its own: dnsmasq on 127.0.0.1:53 answers the mail zones, a hand-made
// responder on 127.0.0.2 the damaged replies, 127.0.0.3 to .5 play the root and zone
// servers, and the recorder takes mail on 127.0.0.1:25.
#include <winsock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deliveryTest.h"
#include "testSupport.h"
#include "zelDelivery.h"
#include "zelSmtp.h"

using namespace zel;
using namespace deliverytest;

namespace {

class Mx : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("1", testsupport::Env("ZEL_NETNS")) << "run under unshare -rnm netns.py";
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &wsa));
  }
  void TearDown() override { WSACleanup(); }
};

TEST_F(Mx, ExchangersOfTheSystemsNameServer) {
  std::vector<std::string> servers = GetDnsServers();
  EXPECT_NE(servers.end(), std::find(servers.begin(), servers.end(), "127.0.0.1"));
  struct {
    const char* address;
    const char* exchanger;
  } cases[] = {
      {"ann@alpha.test", "mx.alpha.test"},
      {"Ann <ann@alpha.test>", "mx.alpha.test"},
      {"bob@deep.sub.beta.test", "mx.sub.beta.test"},  // the last three labels
      {"eve@nowhere.test", ""},
      {"no-at-sign", ""},
  };
  for (auto& c : cases) EXPECT_EQ(c.exchanger, DnsMxLookup(c.address)) << c.address;
}

TEST_F(Mx, DamagedRepliesReadAsEmpty) {
  struct {
    const char* name;
    const char* first;
  } cases[] = {
      {"ptr.test", "mail.ptr.test"},  // a pointer into the question
      {"loop.test", ""},
      {"trunc.test", ""},
      {"wrongid.test", "right"},      // a reply with another id is not taken
  };
  for (auto& c : cases) {
    std::vector<std::string> answers, authorities;
    DnsQuery(c.name, {"127.0.0.2"}, 15, answers, authorities);
    EXPECT_EQ(c.first, answers.empty() ? std::string() : answers[0]) << c.name;
  }
}

TEST_F(Mx, RootWalkWithoutNameServers) {
  EXPECT_EQ("mx.gamma.test",
            DnsMxLookupWith("ann@gamma.test", {}, {"a.root-servers.net", "b.root-servers.net"}));
}

TEST_F(Mx, OneConversationPerRecipient) {
  PreparedAttachments none;
  ASSERT_TRUE(SendViaNetwork("", "me@alpha.test", "ann@alpha.test; bob@beta.test", "s", "b", none,
                             {}, "", "", "", 25, nullptr, nullptr));
  std::string first = WaitFile(Records() + "mx-1.txt");
  std::string second = WaitFile(Records() + "mx-2.txt");
  EXPECT_NE(std::string::npos, first.find("RCPT TO:<ann@alpha.test>\r\n")) << first;
  EXPECT_EQ(std::string::npos, first.find("bob@")) << first;
  EXPECT_NE(std::string::npos, second.find("RCPT TO:<bob@beta.test>\r\n")) << second;
}

}  // namespace
