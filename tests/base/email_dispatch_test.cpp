// E-mail dispatcher against real SMTP servers on loopback (aiosmtpd, started by the ctest
// fixture through smtp_servers.py): every security letter against every server set-up,
// the message as Python's email package reads it, the refusals in their order, test mode,
// login and recipient failures, certificate trust, the TLS library files and Outlook.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Dialogs.h"
#include "SysUtils.h"
#include "basdEmail.h"
#include "basdMime.h"
#include "testSupport.h"
#include "vuvuDadozavav.h"

using base::TdmEmail;
using base::TInfoEmail;

namespace {

// The expected texts are written as single Windows-1252 bytes (\xEA is an e with circumflex), so
// the comparisons are byte for byte and do not depend on how this source file is encoded.
const char kPort25Closed[] =
    "O Comit\xEA Gestor da Internet do Brasil fechou a porta 25 para o envio de e-mail. \xC9 preciso "
    "reconfigurar a porta do servidor de e-mail, contate o administrador do sistema.";
const char kNoRecipient[] = "Email do destinat\xE1rio n\xE3o foi informado.";
const char kCancelled[] = "Envio de Email Cancelado.";
// Ends in a line break because the configuration text is joined straight on; the "no sender, empty
// answer" case compares the two together.
const char kNoSender[] = "Mensagem n\xE3o enviada por falta do email do remetente.\r\n";
// Only the fixed part: the tests add the host folder and a closing full stop. The \r before "e" is
// a plain escape, so a carriage return stands between the two words.
const char kDllsMissing[] =
    "Os arquivos libeay32.dll e ssleay32.dll s\xE3o necess\xE1rios\re n\xE3o foram encontrados no diret\xF3rio ";
const char kTestMode[] =
    "Se o par\xE2metro DESLIGASMPTTEST estivesse desligado o email teria sido enviado com a seguinte "
    "configura\xE7\xE3o:\r\n\r\n";
const char kNoServer[] = "Servidor de SMTP n\xE3o foi informado.";
// The letter after \xE7 is written as \x61 because a hex escape takes in every hex digit that
// follows: "\xE7a" would be read as one number too large for a char.
const char kBadSecurity[] = "Tipo de seguran\xE7\x61 do email inv\xE1lido.";
const char kBadUser[] = "Usu\xE1rio SMTP inv\xE1lido.";
const char kAuthFailed[] = "Falha na autentica\xE7\xE3o do usu\xE1rio do email no servidor.";
const char kSent[] = "E-Mail enviado com sucesso!!!";
const char kCannotConnect[] = "N\xE3o foi poss\xEDvel conectar ao servidor de email. \r\n";
// A prefix, not a whole message: the reason follows it, and in the transport cases the
// configuration text comes after that. The d and e are escaped because both are hex digits and
// would otherwise join \xF4.
const char kNotSent[] = "O Email n\xE3o p\xF4\x64\x65 ser enviado.\r\nMotivo: ";

// The login the servers accept. It is also the address in the sender of Job, so by default the
// From header needs no name for a differing account.
const char kUser[] = "fulano@empresa.com.br";
const char kPassword[] = "segredo";

// Folder through which the server process and these tests talk: ports, counters and received
// messages are files in it. Empty when the tests run outside ctest, which SetUpTestSuite checks
// first.
std::string StateDir() { return testsupport::Env("ZEL_EMAIL_SERVERS"); }

// Reads one key=value pair per line. The value may hold line breaks, written as backslash r and
// backslash n; a backslash before another character stands for that character. A repeated key
// keeps its last value.
std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> out;
  std::string text = testsupport::ReadFileBytes(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its line break; its end is then the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Splits at the first equals sign, so a value may contain more of them, as subjects with
    // encoded-word look-alikes do.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value;
    for (size_t i = eq + 1; i < line.size(); ++i) {
      // A backslash that ends the line has nothing to escape and is kept as it is.
      if (line[i] == '\\' && i + 1 < line.size()) {
        char n = line[++i];
        value += n == 'r' ? '\r' : n == 'n' ? '\n' : n;
      } else {
        value += line[i];
      }
    }
    out[line.substr(0, eq)] = value;
  }
  return out;
}

// An empty text counts as 0, so a counter file with nothing in it reads as "none so far".
int ReadNumber(const std::string& path) {
  std::string t = testsupport::ReadFileBytes(path);
  return t.empty() ? 0 : atoi(t.c_str());
}

// The file is read once, on the first call, and kept for the whole run. A set-up missing from it
// gives an empty text and so port 0, which is what SetUp tests for "plain".
int Port(const std::string& setup) {
  static std::map<std::string, std::string> servers = ReadKeyValues(StateDir() + "/servers.txt");
  return atoi(servers[setup].c_str());
}
// Number of the newest message the servers stored. Tests read it before a send and compare
// afterwards: unchanged means nothing was delivered, one more means exactly one message. This only
// holds while no other run uses the same folder.
int LastMessage() { return ReadNumber(StateDir() + "/last"); }
// Connection count of one set-up. Comparing it before and after a send shows that a refusal came
// before any connection, which a missing message alone would not prove.
int Connections(const std::string& setup) { return ReadNumber(StateDir() + "/conn-" + setup); }
std::map<std::string, std::string> Received(int n) {
  return ReadKeyValues(StateDir() + "/msg-" + std::to_string(n) + ".txt");
}

// A job for one of the servers; TLS set-ups are reached by the name their certificate holds.
std::unique_ptr<TInfoEmail> Job(const std::string& setup, const std::string& security, const std::string& auth = "L") {
  // Filled so that it can be sent as it stands; a test then changes only the fields it is about.
  // The port comes from the running servers, so the name of the set-up must be one that
  // servers.txt lists.
  auto job = std::make_unique<TInfoEmail>();
  job->Subject = "Relat\xF3rio mensal";
  job->Sender = "Fulano <fulano@empresa.com.br>";
  job->Recipients = "destino@cliente.com.br";
  job->Server = setup == "plain" ? "127.0.0.1" : "localhost";
  job->Port = Port(setup);
  job->AuthLetter = auth;
  job->SecurityLetter = security;
  job->Account = kUser;
  job->Password = kPassword;
  job->Body->Add("Segue o relat\xF3rio.");
  return job;
}

// The texts the module shows, and the answer of the input box.
struct Screen {
  std::vector<std::string> shown;
  bool acceptInput = false;
  std::string input;
  // Declared last on purpose: members are built in order and destroyed in reverse, so the handlers
  // exist only while the fields they write to do. The lambdas hold the address of this object, so
  // a Screen must not be copied or moved.
  vcl::ResponderScope scope{vcl::TResponder{
      [this](const vcl::TMessageRequest& r) {
        // Every message box is recorded and answered with OK, so a test never waits for a user.
        shown.push_back(r.text);
        return static_cast<int>(vcl::mrOk);
      },
      [this](const std::string&, const std::string&, std::string& value) {
        // The typed text is handed over even when the box is cancelled; the returned flag alone
        // tells the caller whether it counts.
        value = input;
        return acceptInput;
      },
      nullptr}};
};

// How a send ended: raised with the text of the exception, or not raised and an empty text.
struct Outcome {
  bool raised = false;
  std::string text;
};

// Catches only the module's own exception type. Another type passes through: in a test body it is
// reported as a failure, but in a thread of RunTransport it would end the whole program.
Outcome Send(TdmEmail& dm, TInfoEmail& job) {
  Outcome o;
  try {
    dm.SendEmail(job);
  } catch (const base::VtxException& e) {
    o.raised = true;
    o.text = e.Message();
  }
  return o;
}

// The module is released through Free, not delete, hence the deleter of its own. The pointer also
// frees it when an ASSERT leaves the test early.
std::unique_ptr<TdmEmail, void (*)(TdmEmail*)> NewModule() {
  TdmEmail* dm = vcl::Create<TdmEmail>();
  // Trust comes from the fixture's file, so the test servers' certificates can be accepted. The
  // "untrusted" set-up must still be turned down with this file in place.
  dm->TestTrustedCertificates = StateDir() + "/trusted.pem";
  return {dm, [](TdmEmail* p) { p->Free(); }};
}

// Sends the job, which must succeed, and returns what the server read of the one message it got.
std::map<std::string, std::string> SendAndReceive(TdmEmail& dm, TInfoEmail& job) {
  // Taken before the send, because the number of the new message is worked out from it.
  int before = LastMessage();
  Outcome o = Send(dm, job);
  // Asks for exactly one new message: a send that reports success without delivering, or that
  // delivers twice, fails here too. ADD_FAILURE is used since an ASSERT cannot stand in a function
  // that returns a value; callers stop on the empty map.
  if (o.raised || LastMessage() != before + 1) {
    ADD_FAILURE() << "not delivered: " << o.text;
    return {};
  }
  return Received(before + 1);
}

// An ASSERT leaves only the function it stands in, so after a failed write the test is marked as
// failed but the caller goes on.
void PutFile(const std::string& path, const std::string& bytes) { ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes)) << path; }

class EmailDispatch : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The library files are created empty, since for
  // these tests it is enough that they are present. A test that removes them must put them back,
  // because the ones after it rely on them.
  static void SetUpTestSuite() {
    ASSERT_FALSE(StateDir().empty()) << "run under ctest: the fixture starts the SMTP servers";
    // The host's folder holds the TLS library files the dispatcher looks for.
    for (const char* f : {"libeay32.dll", "ssleay32.dll"}) PutFile(testsupport::ProgramFolder() + f, "");
  }
  // Takes the two files away again so that the program folder is left without them after the
  // suite.
  static void TearDownTestSuite() {
    for (const char* f : {"libeay32.dll", "ssleay32.dll"}) DeleteFileA((testsupport::ProgramFolder() + f).c_str());
  }
  // Runs before each test; a fatal failure here skips the test body, so missing servers show as
  // one clear message and not as many failed sends.
  void SetUp() override { ASSERT_GT(Port("plain"), 0) << "servers.txt in " << StateDir(); }
  // gtest builds a new fixture object for each test, so the recorded texts start empty every time.
  Screen screen;
};

// ---- transport ----

enum Expect { kSentPlain, kSentTls, kConnectText, kAuthText, kNotSentText };

// One row of the table: a letter for transport and one for login against one set-up. As the rows
// show, N never starts TLS even when offered, D upgrades if offered, S insists on the upgrade and
// T speaks TLS from the first byte. An empty login letter means no login.
struct TransportCase {
  const char* setup;
  const char* security;
  const char* auth;
  Expect expect;
  const char* reasonPart;  // for kNotSentText: a part of the reason
};

// Runs the cases side by side (a TLS hello to a plain server, or plain text to a TLS
// server, waits for the 50 s response time-out) and checks each by its own subject.
void RunTransport(const std::vector<TransportCase>& cases) {
  int before = LastMessage();
  // Both lists get their full size before the threads start, so each thread writes only its own
  // element and no lock is needed.
  std::vector<Outcome> outcomes(cases.size());
  std::vector<std::string> replies(cases.size());
  std::vector<std::thread> threads;
  // Each thread gets its own copy of i, since the loop moves on while it runs; the lists are
  // shared by reference and outlive the threads because all are joined below.
  for (size_t i = 0; i < cases.size(); ++i)
    threads.emplace_back([&, i] {
      auto dm = NewModule();
      // Without this each successful send would ask for a message box from its own thread.
      dm->ShowSuccess = false;
      auto job = Job(cases[i].setup, cases[i].security, cases[i].auth);
      // The subject carries the index of the case, for example "caso 3", and is the only link
      // between a stored message and the row that sent it.
      job->Subject = "caso " + std::to_string(i);
      outcomes[i] = Send(*dm, *job);
      replies[i] = dm->ReplyText;
    });
  // No result may be read before all threads have ended, and only then is the last message number
  // final.
  for (auto& t : threads) t.join();
  // The threads finish in any order, so message numbers say nothing about the case; the messages
  // are sorted by subject instead.
  std::map<std::string, std::map<std::string, std::string>> bySubject;
  for (int n = before + 1; n <= LastMessage(); ++n) {
    auto m = Received(n);
    bySubject[m["h.Subject"]] = m;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const TransportCase& c = cases[i];
    const Outcome& o = outcomes[i];
    SCOPED_TRACE(std::string(c.setup) + " / " + c.security + " / " + c.auth);
    auto found = bySubject.find("caso " + std::to_string(i));
    if (c.expect == kSentPlain || c.expect == kSentTls) {
      EXPECT_FALSE(o.raised) << o.text;
      // A fatal check, because the message is read next. It leaves the function, so the rows after
      // this one stay unchecked in that run.
      ASSERT_TRUE(found != bySubject.end());
      auto& m = found->second;
      EXPECT_EQ(m["tls"], c.expect == kSentTls ? "1" : "0");
      // The server notes the logged-in user; with an empty login letter the field must be empty,
      // which shows that no login took place.
      EXPECT_EQ(m["auth"], std::string(c.auth).empty() ? "" : kUser);
      EXPECT_EQ(m["rcpt"], "destino@cliente.com.br");
      // rfind with position 0 can match only at the start of the text, so this tests for a leading
      // "250 ".
      EXPECT_EQ(replies[i].rfind("250 ", 0), 0u) << "the last reply is kept: " << replies[i];
      continue;
    }
    EXPECT_TRUE(o.raised);
    // A raised error alone is not enough: the message must not have reached the server before the
    // failure.
    EXPECT_TRUE(found == bySubject.end()) << "nothing may be delivered";
    if (c.expect == kConnectText) {
      EXPECT_EQ(o.text, kCannotConnect);
    }
    if (c.expect == kAuthText) {
      EXPECT_EQ(o.text, kAuthFailed);
    }
    if (c.expect == kNotSentText) {
      // The wording of the reason varies, so the text is checked in three places: the fixed
      // prefix, a telling part of the reason, and the configuration after it. The connect and
      // login texts are fixed and are compared whole.
      EXPECT_EQ(o.text.rfind(kNotSent, 0), 0u) << o.text;
      EXPECT_NE(o.text.find(c.reasonPart), std::string::npos) << o.text;
      EXPECT_NE(o.text.find("\r\nServidor : "), std::string::npos) << "the configuration text follows: " << o.text;
    }
  }
}

TEST_F(EmailDispatch, EachSecurityLetterAgainstEachServer) {
  // An implicit TLS server sends no plain greeting, so N, D and S all end in the connection text
  // there, as T does against the servers that start in plain text. The login letters L, C and P
  // each appear in a row that must log in.
  RunTransport({
      {"plain", "N", "L", kSentPlain, ""},
      {"plain", "D", "L", kSentPlain, ""},           // STARTTLS when offered: none here
      {"plain", "S", "L", kNotSentText, "STARTTLS"},  // required and not offered
      {"plain", "T", "L", kConnectText, ""},
      {"plain", "N", "", kSentPlain, ""},            // no login letter: no AUTH
      {"starttls", "N", "", kSentPlain, ""},
      {"starttls", "N", "L", kAuthText, ""},          // login offered only after TLS here
      {"starttls", "D", "C", kSentTls, ""},
      {"starttls", "S", "P", kSentTls, ""},
      {"starttls", "T", "L", kConnectText, ""},
      {"starttls_required", "N", "", kNotSentText, "530"},
      {"starttls_required", "D", "L", kSentTls, ""},
      {"starttls_required", "S", "L", kSentTls, ""},
      {"starttls_required", "T", "L", kConnectText, ""},
      {"implicit", "T", "L", kSentTls, ""},
      {"implicit", "N", "L", kConnectText, ""},
      {"implicit", "D", "L", kConnectText, ""},
      {"implicit", "S", "L", kConnectText, ""},
      {"untrusted", "T", "L", kConnectText, ""},     // a certificate nobody trusts
  });
}

// Checked once without TLS and once after STARTTLS, since the "starttls" server offers the login
// only after the upgrade.
TEST_F(EmailDispatch, WrongPasswordGivesTheAuthenticationText) {
  for (const char* setup : {"plain", "starttls"}) {
    auto dm = NewModule();
    // One side is turned into a std::string so that the characters are compared and not two
    // pointers.
    auto job = Job(setup, setup == std::string("plain") ? "N" : "S");
    job->Password = "errada";
    int before = LastMessage();
    Outcome o = Send(*dm, *job);
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.text, kAuthFailed) << setup;
    EXPECT_EQ(LastMessage(), before);
  }
}

TEST_F(EmailDispatch, RefusedRecipientStopsTheSend) {
  auto dm = NewModule();
  auto job = Job("plain", "N");
  // The refused address stands between two good ones, with both separators in use. The accepted
  // first recipient must not receive the message either.
  job->Recipients = "destino@cliente.com.br; recusado@cliente.com.br, outro@cliente.com.br";
  int before = LastMessage();
  Outcome o = Send(*dm, *job);
  ASSERT_TRUE(o.raised);
  // The server's reply follows the prefix directly, so the user sees which address was refused.
  EXPECT_EQ(o.text.rfind(std::string(kNotSent) + "550 5.1.1 <recusado@cliente.com.br>", 0), 0u) << o.text;
  EXPECT_EQ(dm->ReplyText.rfind("550 ", 0), 0u) << dm->ReplyText;
  EXPECT_EQ(LastMessage(), before);
  // A failure is only raised; the module shows no box of its own for it, which leaves the display
  // to the caller.
  EXPECT_TRUE(screen.shown.empty());
}

TEST_F(EmailDispatch, SuccessIsShownAndTheReplyKept) {
  auto dm = NewModule();
  auto job = Job("starttls", "S");
  Outcome o = Send(*dm, *job);
  ASSERT_FALSE(o.raised) << o.text;
  ASSERT_EQ(screen.shown.size(), 1u);
  EXPECT_EQ(screen.shown[0], kSent);
  EXPECT_EQ(dm->ReplyText, "250 2.0.0 Ok: queued as M" + std::to_string(LastMessage()));
  // A following send that fails does not keep the old reply.
  job->Server = "127.0.0.1";
  // Nothing is expected to listen on port 1 of the loopback address, so this send fails while
  // connecting and gets no reply at all.
  job->Port = 1;
  o = Send(*dm, *job);
  EXPECT_EQ(o.text, kCannotConnect);
  // The reply is cleared for each send; otherwise a caller would read the "250" of the earlier
  // message after a failed one.
  EXPECT_EQ(dm->ReplyText, "");
}

// ---- the message ----

TEST_F(EmailDispatch, HtmlMessageWithImagesAttachmentsCopiesAndReceipt) {
  testsupport::TempFolder tmp;
  std::string logo = tmp.path() + "logo.png";
  // The length is given because the bytes contain zeros: built from the literal alone, the string
  // would end after the first 8 bytes. 8 bytes of signature, 4 of length and 4 letters make the 16
  // checked below.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  PutFile(logo, png);
  std::string accented = tmp.path() + "relat\xF3rio a\xE7\xE3o.txt";
  std::string report;
  // Long enough to fill many base64 lines, with 8-bit letters and line breaks that must all be
  // counted in the length the server reports.
  for (int i = 0; i < 3000; ++i) report += "linha " + std::to_string(i) + " \xE7\xE3\r\n";
  PutFile(accented, report);
  std::string empty = tmp.path() + "vazio.dat";
  PutFile(empty, "");

  auto dm = NewModule();
  dm->booConfirmarEmail = true;
  auto job = Job("starttls", "S");
  // \x80 is the euro sign in Windows-1252 and has no place in ISO-8859-1, so the header needs the
  // wider character set to bring this subject back unchanged.
  job->Subject = "Relat\xF3rio de a\xE7\xF5\x65s \xE0 vista \x80 100";
  // Blanks around the addresses and the empty piece after the last semicolon must disappear from
  // both the header and the recipient list.
  job->Recipients = " a@cliente.com.br , b@cliente.com.br;";
  // One entry of the list may hold several addresses and a blank entry none; together the three
  // entries give one Cc header with c, d and e.
  job->Copies->Add("c@cliente.com.br; d@cliente.com.br");
  job->Copies->Add("   ");
  job->Copies->Add("e@cliente.com.br");
  job->Body->Clear();
  job->Body->Add("<html><body><p>Ol\xE1!</p>");
  // Three images, three outcomes: a local file that exists is embedded, while a web address and,
  // in the next line, a file that does not exist are left as written.
  job->Body->Add("<img src=\"" + logo + "\"> <IMG SRC=\"http://exemplo.com/x.png\">");
  job->Body->Add("<img src=\"" + tmp.path() + "sumiu.png\"></body></html>");
  job->Attachments->Add(accented);
  job->Attachments->Add(empty);
  auto m = SendAndReceive(*dm, *job);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m["defects"], "0");
  EXPECT_EQ(m["h.X-Unsent"], "1");
  EXPECT_EQ(m["h.Subject"], job->Subject);
  EXPECT_EQ(m["h.From"], "fulano@empresa.com.br");
  EXPECT_EQ(m["h.Reply-To"], "fulano@empresa.com.br");
  EXPECT_EQ(m["h.Disposition-Notification-To"], "fulano@empresa.com.br");
  EXPECT_EQ(m["h.To"], "a@cliente.com.br, b@cliente.com.br");
  EXPECT_EQ(m["h.Cc"], "c@cliente.com.br, d@cliente.com.br, e@cliente.com.br");
  // The addresses given to the server itself: the To list first, then the copies, in the order the
  // job names them.
  EXPECT_EQ(m["rcpt"], "a@cliente.com.br,b@cliente.com.br,c@cliente.com.br,d@cliente.com.br,e@cliente.com.br");
  EXPECT_FALSE(m["h.Date"].empty());
  EXPECT_EQ(m["h.Message-ID"].rfind("<", 0), 0u);
  EXPECT_EQ(m["content_type"], "multipart/related");
  // The body, two attachments and one image. The web image and the missing file add no part.
  ASSERT_EQ(m["parts"], "4");
  EXPECT_EQ(m["part0.type"], "text/html");
  EXPECT_EQ(m["part0.charset"], "iso-8859-1");
  // The image that exists became a cid reference; the web address and the missing file stay.
  const std::string html = m["part0.text"];
  EXPECT_NE(html.find("<img src=\"cid:logo.png\">"), std::string::npos) << html;
  EXPECT_NE(html.find("SRC=\"http://exemplo.com/x.png\""), std::string::npos) << html;
  EXPECT_NE(html.find(tmp.path() + "sumiu.png"), std::string::npos) << html;
  EXPECT_NE(html.find("Ol\xE1!"), std::string::npos);
  // Parts: the two attachments in order, then the image the body names.
  EXPECT_EQ(m["part1.filename"], "relat\xF3rio a\xE7\xE3o.txt");
  EXPECT_EQ(m["part1.length"], std::to_string(report.size()));
  EXPECT_EQ(m["part1.cte"], "base64");
  // A name with accents gets an identifier worked out by CidOf, while a plain one such as
  // vazio.dat is its own identifier.
  EXPECT_EQ(m["part1.cid"], "<" + base::CidOf("relat\xF3rio a\xE7\xE3o.txt") + ">");
  EXPECT_EQ(m["part2.filename"], "vazio.dat");
  EXPECT_EQ(m["part2.length"], "0");
  EXPECT_EQ(m["part2.cid"], "<vazio.dat>");
  EXPECT_EQ(m["part3.type"], "image/png");
  EXPECT_EQ(m["part3.cid"], "<logo.png>");
  EXPECT_EQ(m["part3.length"], "16");
  // The send changes the job: the embedded image is added behind the caller's two attachments.
  // Code that uses a job again after a send has to reckon with this.
  ASSERT_EQ(job->Attachments->Count(), 3);
  EXPECT_EQ(job->Attachments->Get(2), logo);
}

TEST_F(EmailDispatch, PlainBodyLoneLineBreaksAndTheFromOfAnotherAccount) {
  auto dm = NewModule();
  auto job = Job("plain", "N");
  // Differs from the account of the job, which is what brings the name into the From header below.
  job->Sender = "contato@empresa.com.br";
  job->Body->Clear();
  // A lone \n and a lone \r must each arrive as a full \r\n, as the expected text shows.
  job->Body->Add("primeira\nsegunda\rterceira");
  // SMTP ends a message with a line holding a single dot, so a leading dot is doubled on the way
  // and reduced again by the receiver. The line must come back with exactly one.
  job->Body->Add(".ponto no in\xED\x63io");
  // Longer than the 78 characters allowed on the wire, so it has to be split for sending and still
  // be read as one line.
  job->Body->Add(std::string(200, 'x'));
  int before = LastMessage();
  Outcome o = Send(*dm, *job);
  ASSERT_FALSE(o.raised) << o.text;
  auto m = Received(before + 1);
  EXPECT_EQ(m["defects"], "0");
  EXPECT_EQ(m["parts"], "1");
  EXPECT_EQ(m["part0.type"], "text/plain");
  EXPECT_EQ(m["part0.charset"], "iso-8859-1");
  EXPECT_EQ(m["part0.text"], "primeira\r\nsegunda\r\nterceira\r\n.ponto no in\xED\x63io\r\n" + std::string(200, 'x') + "\r\n");
  // The account differs from the sender: the account sends, under the sender's name.
  EXPECT_EQ(m["h.From"], "contato <fulano@empresa.com.br>");
  EXPECT_EQ(m["mail_from"], "fulano@empresa.com.br");
  EXPECT_EQ(m["h.Reply-To"], "contato@empresa.com.br");
  // Uses count because looking the key up with brackets would add it to the map.
  EXPECT_EQ(m.count("h.Disposition-Notification-To"), 0u);
}

// With EnviarComLogo on, the message the caller prepared on the data module (its text, a
// logo the text shows and a further part) is what the server gets: the job's body and
// attachments are not read into it and the job's body is not rewritten; the headers come
// from the job. Off again, the next send clears the message and builds it from the job.
TEST_F(EmailDispatch, MessagePreparedByTheCallerIsSentAsPrepared) {
  testsupport::TempFolder tmp;
  std::string jobImage = tmp.path() + "foto.png";
  PutFile(jobImage, std::string("\x89PNG\r\n\x1a\n", 8) + "foto");
  std::string jobFile = tmp.path() + "anexo.txt";
  PutFile(jobFile, "anexo do trabalho");
  // 16 bytes of header plus 8 letters, 24 in all, so its length differs from that of the job's own
  // image.
  const std::string logo = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + "logotipo";

  auto dm = NewModule();
  dm->ShowSuccess = false;
  dm->EnviarComLogo = true;
  // A reference to the module's own message: what is set here is what the next send uses, and it
  // must stay valid no longer than the module.
  base::TMimeMessage& prepared = dm->IdMessage;
  prepared.Body = "<html><body><img src=\"cid:logo-empresa\"><p>Prezado cliente</p></body></html>";
  prepared.Html = true;
  // The values are the file name, the identifier and the bytes. The identifier has no brackets
  // here; the server reports it as <logo-empresa>.
  prepared.Parts.push_back({"logo.png", "logo-empresa", logo});
  // 10 bytes: two lines of three characters, each with a two-byte line break. The length is
  // checked below.
  prepared.Parts.push_back({"tabela.csv", "tabela.csv", "a;b\r\n1;2\r\n"});
  auto job = Job("plain", "N");
  job->Body->Clear();
  // Names an image that really exists, so that reading this body would rewrite it to a cid
  // reference; the later comparison with this text shows that no such rewriting took place.
  const std::string jobBody = "<html><body><img src=\"" + jobImage + "\">texto do trabalho</body></html>";
  job->Body->Add(jobBody);
  job->Attachments->Add(jobFile);
  job->Copies->Add("copia@cliente.com.br");

  auto m = SendAndReceive(*dm, *job);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m["defects"], "0");
  EXPECT_EQ(m["h.Subject"], job->Subject);
  EXPECT_EQ(m["h.From"], "fulano@empresa.com.br");
  EXPECT_EQ(m["h.To"], "destino@cliente.com.br");
  EXPECT_EQ(m["h.Cc"], "copia@cliente.com.br");
  ASSERT_EQ(m["parts"], "3");
  EXPECT_EQ(m["part0.type"], "text/html");
  EXPECT_NE(m["part0.text"].find("<img src=\"cid:logo-empresa\"><p>Prezado cliente</p>"), std::string::npos)
      << m["part0.text"];
  EXPECT_EQ(m["part0.text"].find("texto do trabalho"), std::string::npos);
  EXPECT_EQ(m["part1.type"], "image/png");
  EXPECT_EQ(m["part1.cid"], "<logo-empresa>");
  EXPECT_EQ(m["part1.filename"], "logo.png");
  EXPECT_EQ(m["part1.length"], std::to_string(logo.size()));
  EXPECT_EQ(m["part2.filename"], "tabela.csv");
  EXPECT_EQ(m["part2.length"], "10");
  // The job itself is left as the caller gave it.
  EXPECT_EQ(job->Body->Text(), jobBody + "\r\n");
  EXPECT_EQ(job->Attachments->Count(), 1);
  // The prepared message is still there for the next send.
  EXPECT_EQ(dm->IdMessage.Parts.size(), 2u);

  // The same module and job are used again, so parts left over from the prepared message would
  // show up in the count below.
  dm->EnviarComLogo = false;
  m = SendAndReceive(*dm, *job);
  ASSERT_FALSE(m.empty());
  // Again three parts, but others: the job's body, its attachment and the image found in the body.
  ASSERT_EQ(m["parts"], "3");
  EXPECT_NE(m["part0.text"].find("<img src=\"cid:foto.png\">texto do trabalho"), std::string::npos)
      << m["part0.text"];
  EXPECT_EQ(m["part1.filename"], "anexo.txt");
  EXPECT_EQ(m["part2.filename"], "foto.png");
  EXPECT_EQ(m["part2.cid"], "<foto.png>");
}

TEST_F(EmailDispatch, LineBreaksInHeadersAndAThousandRecipients) {
  auto dm = NewModule();
  auto job = Job("plain", "N");
  // The line break must vanish, joining both halves into one subject. Were it kept, the second
  // half would become a header of its own.
  job->Subject = "Assunto\r\nBcc: intruso@fora.com";
  std::string list;
  // Even numbers end in a comma and a line break, odd ones in a semicolon, so the list mixes
  // separators and holds breaks that must not end up in an address.
  for (int i = 0; i < 1000; ++i) list += "pessoa" + std::to_string(i) + "@cliente.com.br" + (i % 2 ? ";" : ",\r\n");
  job->Recipients = list;
  job->Body->Clear();
  job->Body->Add("Pre\xE7o: \x80 10 \x96 \x93ok\x94");
  int before = LastMessage();
  Outcome o = Send(*dm, *job);
  ASSERT_FALSE(o.raised) << o.text;
  auto m = Received(before + 1);
  EXPECT_EQ(m["defects"], "0");
  EXPECT_EQ(m["h.Subject"], "AssuntoBcc: intruso@fora.com");
  EXPECT_EQ(m.count("h.Bcc"), 0u);
  // The euro sign and typographic marks exist only in Windows-1252: the part says so.
  EXPECT_EQ(m["part0.charset"], "windows-1252");
  EXPECT_EQ(m["part0.text"], "Pre\xE7o: \x80 10 \x96 \x93ok\x94\r\n");
  std::string rcpt = m["rcpt"];
  // 1000 addresses are joined by 999 commas, hence the one added to the count.
  EXPECT_EQ(std::count(rcpt.begin(), rcpt.end(), ',') + 1, 1000);
  EXPECT_EQ(rcpt.find("intruso"), std::string::npos);
}

// ---- headers as readers see them ----

// The wire form of a message: no line past 998 characters, and past 78 only where nothing can
// be folded (an identifier); every encoded word at most 75 characters and every line that
// holds one at most 76. The first line that breaks a limit, or nothing.
std::string WireLineFault(const std::string& raw) {
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find("\r\n", start);
    if (end == std::string::npos) end = raw.size();
    const std::string line = raw.substr(start, end - start);
    start = end + 2;
    // An identifier has no place where it could be folded, so these two headers get the higher
    // limit.
    bool identifier = line.rfind("Content-ID:", 0) == 0 || line.rfind("Message-ID:", 0) == 0;
    if (line.size() > (identifier ? 998u : 78u))
      return "a line of " + std::to_string(line.size()) + ": " + line.substr(0, 100);
    for (size_t at = line.find("=?"); at != std::string::npos; at = line.find("=?", at + 2)) {
      if (line.size() > 76) return "a line with encoded words of " + std::to_string(line.size()) + ": " + line;
      size_t q = at + 1;
      // Moves q over the three question marks that close the character set, the encoding and the
      // text. In "=?utf-8?Q?x?=" it goes from 1 to 7, 9 and 11; the equals sign must follow at 12,
      // and the length is 11 + 2 - 0 = 13.
      for (int n = 0; n < 3 && q != std::string::npos; ++n) q = line.find('?', q + 1);
      if (q == std::string::npos || q + 1 >= line.size() || line[q + 1] != '=') return "a broken word: " + line;
      if (q + 2 - at > 75) return "an encoded word of " + std::to_string(q + 2 - at) + ": " + line.substr(at, q + 2 - at);
      // Goes on from the closing mark, so that the end of one word is not taken for the start of
      // the next.
      at = q;
    }
  }
  return "";
}

// The subject may be empty, and still has to arrive as an empty one; an empty file name means that
// nothing is attached.
struct HeaderCase {
  const char* what;
  std::string subject;
  std::string fileName;  // of an attachment; empty: none
};

// Sends each case to the plain server and checks what a strict reader shows.
void SendHeaderCases(const std::vector<HeaderCase>& cases) {
  testsupport::TempFolder tmp;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto dm = NewModule();
    dm->ShowSuccess = false;
    auto job = Job("plain", "N");
    job->Subject = c.subject;
    if (!c.fileName.empty()) {
      PutFile(tmp.path() + c.fileName, "anexo");
      job->Attachments->Add(tmp.path() + c.fileName);
    }
    auto m = SendAndReceive(*dm, *job);
    // Leaves the function, so the cases after an undelivered one are not sent in that run.
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m["strict"], "ok");
    EXPECT_EQ(m["defects"], "0");
    // Compared with the cleaned text, since line breaks and other controls are dropped on purpose
    // and cannot come back.
    EXPECT_EQ(m["h.Subject"], base::CleanHeaderValue(c.subject));
    if (!c.fileName.empty()) {
      EXPECT_EQ(m["part1.filename"], c.fileName);
      EXPECT_EQ(m["part1.name"], c.fileName);
      EXPECT_EQ(m["part1.length"], "5");
    }
    // Looks at the text the module built, because the server's report holds decoded values in
    // which folding and word lengths can no longer be seen.
    EXPECT_EQ(WireLineFault(dm->LastMessage()), "");
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(EmailDispatch, HeadersWithinTheLimitsShowTheGivenTexts) {
  // Each row aims at one way of getting a header wrong. A text that looks like an encoded word has
  // to be encoded itself, or the reader would decode it into something else. The 1000 letters
  // without a blank offer no place to fold, so they fit the line limit only when split into
  // encoded words.
  SendHeaderCases({
      {"Windows-1252 words and their continuations", Repeat("Rela\xE7\xE3o \x80 \x93ok\x94 ", 20), ""},
      {"ISO-8859-1 words", Repeat("relat\xF3rio ", 100), ""},
      {"an ASCII text that looks like an encoded word", "=?utf-8?B?T3V0cm8gdGV4dG8=?=", ""},
      {"an encoded word inside a word", "Pedido=?utf-8?Q?x?=123 ok", ""},
      {"one in ISO-8859-1", "=?iso-8859-1?q?Relat=F3rio?= de a\xE7\xF5\x65s", ""},
      {"about 1 KB of ASCII words", Repeat("palavra ", 127) + "fim", ""},
      {"1 KB of one ASCII word", std::string(1000, 'x'), ""},
      {"blanks at the ends", "  dois brancos  ", ""},
      {"a long run of blanks", "a" + std::string(1200, ' ') + "b", ""},
      {"an empty subject", "", ""},
      {"a short one", "Ol\xE1", "a.txt"},
      {"a long 8-bit file name", "Anexo", Repeat("a\xE7\xE3o ", 40) + "fim.txt"},
      {"a long ASCII file name", "Anexo", Repeat("relatorio mensal ", 12) + "fim.txt"},
      {"a file name with equals signs", "Anexo", "=_utf-8_B_YWJj_= =.txt"},
  });
}

TEST_F(EmailDispatch, HeadersOfRandomTextsShowTheGivenTexts) {
  // The generator gives the same sequence for the same seed, so a failing set of texts can be made
  // again from the seed. A change in the order of the calls below changes all later texts.
  std::mt19937 rng(testsupport::TestSeed());
  // The argument must be greater than 0, since it is a divisor; the result runs from 0 to n - 1.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Pieces that stress the encoder: words, blank runs, what starts or ends an encoded word,
  // 8-bit letters of both sets, controls the header drops.
  const std::vector<std::string> pieces = {"abc", "Relat", "x", " ", "  ", "=?", "?=", "utf-8?B?", "?Q?", "_",
                                           "=", "?", "\xE7\xE3", "\xF3", "\x80", "\x93", "\x94", "\t", "\r\n",
                                           std::string(90, 'w'), "\"", "(", ")", ",", ";"};
  // A shorter list than for subjects: question marks, quotes and control characters cannot stand
  // in a Windows file name.
  const std::vector<std::string> namePieces = {"abc", "Relat", " ", "=", "-", "_", "\xE7\xE3", "\xF3", "\x80", "1", "("};
  std::vector<HeaderCase> cases;
  for (int i = 0; i < 30; ++i) {
    HeaderCase c{"random", "", ""};
    // From 0 to 1099, so an empty subject is possible. The last piece may carry the text past this
    // length, by up to 89 characters with the run of w.
    size_t want = pick(1100);
    while (c.subject.size() < want) c.subject += pieces[pick(pieces.size())];
    // Every second case has an attachment, so subjects are also tried alone.
    if (i % 2) {
      size_t len = 1 + pick(150);
      while (c.fileName.size() < len) c.fileName += namePieces[pick(namePieces.size())];
      // The letter in front and the extension keep the name from beginning or ending with a blank;
      // Windows drops blanks at the end of a name, and the file would then not match.
      c.fileName = "n" + c.fileName + ".txt";
    }
    cases.push_back(c);
  }
  SendHeaderCases(cases);
}

TEST_F(EmailDispatch, AnAddressLongerThanAPathIsRefusedBeforeAnyConnection) {
  // 300 letters and the 15 characters of the domain part make 315, well over the 254 named in the
  // refusal.
  const std::string longOne = std::string(300, 'a') + "@cliente.com.br";
  struct Case {
    const char* what;
    std::string sender, recipients, copy;
  } cases[] = {
      {"sender", longOne, "destino@cliente.com.br", ""},
      {"recipient", "fulano@empresa.com.br", "destino@cliente.com.br;" + longOne, ""},
      {"copy", "fulano@empresa.com.br", "destino@cliente.com.br", longOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dm = NewModule();
    auto job = Job("plain", "N");
    job->Sender = c.sender;
    job->Recipients = c.recipients;
    if (!c.copy.empty()) job->Copies->Add(c.copy);
    int connections = Connections("plain");
    Outcome o = Send(*dm, *job);
    EXPECT_TRUE(o.raised);
    // The text quotes only the first 64 characters of the address, here 64 times the letter a, so
    // that a huge address does not fill the message.
    EXPECT_EQ(o.text, std::string(kNotSent) + "Endere\xE7o de e-mail com mais de 254 caracteres: " +
                          longOne.substr(0, 64) + "...");
    EXPECT_EQ(Connections("plain"), connections);
  }
}

TEST_F(EmailDispatch, AttachmentGoneBeforeTheSendStopsItBeforeAnyConnection) {
  testsupport::TempFolder tmp;
  auto dm = NewModule();
  auto job = Job("plain", "N");
  // The file is never created, so reading it fails. The unchanged connection count shows that
  // attachments are read before the server is contacted.
  job->Attachments->Add(tmp.path() + "apagado.pdf");
  int conns = Connections("plain");
  Outcome o = Send(*dm, *job);
  ASSERT_TRUE(o.raised);
  EXPECT_EQ(o.text, std::string(kNotSent) + "N\xE3o foi poss\xEDvel ler o arquivo anexo " + tmp.path() + "apagado.pdf.");
  EXPECT_EQ(Connections("plain"), conns);
}

// ---- refusals, test mode and the sender ----

struct RefusalCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything: all they change
  // comes in through the two parameters.
  void (*prepare)(TInfoEmail& job, Screen& screen);
  bool testMode;
  std::string expected;  // "%CFG%" stands for the configuration text
};

TEST_F(EmailDispatch, RefusalsInTheirOrder) {
  const std::string dllText = kDllsMissing + testsupport::ProgramFolder() + ".";
  // Most rows break a later rule as well as their own, and the text that comes out shows which
  // check runs first: port 25 with no recipients still gives the port text. Configuration errors
  // are different: they are gathered, each on its own line after a leading break, then a blank
  // line and the configuration.
  const RefusalCase cases[] = {
      {"port 25 toward an outside server, before anything else",
       [](TInfoEmail& j, Screen&) { j.Port = 25; j.Server = "smtp.empresa.com.br"; j.Recipients = ""; }, false,
       kPort25Closed},
      {"no recipients", [](TInfoEmail& j, Screen&) { j.Recipients = " ;, "; }, false, kNoRecipient},
      {"no sender, input box cancelled",
       [](TInfoEmail& j, Screen&) { j.Sender = "Sem <>"; j.Account = ""; j.Server = ""; }, false, kCancelled},
      {"no sender, empty answer",
       [](TInfoEmail& j, Screen& s) { j.Sender = ""; j.Account = ""; j.Server = ""; s.acceptInput = true; }, false,
       std::string(kNoSender) + "%CFG%"},
      {"test mode: configuration errors are not looked at",
       [](TInfoEmail& j, Screen&) { j.Server = "192.168.0.10"; j.Port = 25; j.SecurityLetter = "X"; }, true, ""},
      {"no server", [](TInfoEmail& j, Screen&) { j.Server = ""; }, false,
       std::string("\r\n") + kNoServer + "\r\n\r\n%CFG%"},
      {"empty security letter", [](TInfoEmail& j, Screen&) { j.SecurityLetter = ""; }, false,
       std::string("\r\n") + kBadSecurity + "\r\n\r\n%CFG%"},
      {"STARTTLS without account", [](TInfoEmail& j, Screen&) { j.SecurityLetter = "S"; j.Account = ""; }, false,
       std::string("\r\n") + kBadUser + "\r\n\r\n%CFG%"},
      {"unknown letter", [](TInfoEmail& j, Screen&) { j.SecurityLetter = "X"; }, false,
       std::string("\r\n") + kBadSecurity + "\r\n\r\n%CFG%"},
      {"every configuration error at once",
       [](TInfoEmail& j, Screen&) { j.Server = ""; j.SecurityLetter = ""; j.Account = ""; }, false,
       std::string("\r\n") + kNoServer + "\r\n" + kBadSecurity + "\r\n" + kBadUser + "\r\n\r\n%CFG%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh screen for each case, so the answer one row sets for the input box does not carry
    // over to the next.
    Screen local;
    auto dm = NewModule();
    dm->TestMode = c.testMode;
    auto job = Job("plain", "N");
    job->Sender = "fulano@empresa.com.br";
    c.prepare(*job, local);
    int conns = Connections("plain");
    Outcome o = Send(*dm, *job);
    std::string expected = c.expected;
    size_t cfg = expected.find("%CFG%");
    // The configuration text is taken after the send, from the job as the send left it, since the
    // send may fill in the sender. The 5 is the length of the placeholder.
    if (cfg != std::string::npos) expected.replace(cfg, 5, TdmEmail::ConfigurationText(*job));
    // An empty expected text stands for a send that does not raise, as in the test mode row.
    EXPECT_EQ(o.raised, !expected.empty());
    EXPECT_EQ(o.text, expected);
    EXPECT_EQ(Connections("plain"), conns) << "a refusal connects nowhere";
  }
  // The TLS library files come after the sender.
  for (const char* f : {"libeay32.dll", "ssleay32.dll"}) DeleteFileA((testsupport::ProgramFolder() + f).c_str());
  auto dm = NewModule();
  auto job = Job("plain", "N");
  Outcome o = Send(*dm, *job);
  // Put back right after the send and before the checks, because the tests that follow need both
  // files.
  for (const char* f : {"libeay32.dll", "ssleay32.dll"}) PutFile(testsupport::ProgramFolder() + f, "");
  EXPECT_EQ(o.text, dllText);
  job->Recipients = "";
  o = Send(*dm, *job);
  EXPECT_EQ(o.text, kNoRecipient);
}

TEST_F(EmailDispatch, TestModeShowsTheConfigurationAndConnectsNowhere) {
  auto dm = NewModule();
  dm->TestMode = true;
  auto job = Job("plain", "N");
  // Address and port only have to appear in the text; in test mode neither is contacted.
  job->Server = "192.168.0.10";
  job->Port = 25;
  int conns = Connections("plain");
  int before = LastMessage();
  Outcome o = Send(*dm, *job);
  ASSERT_FALSE(o.raised) << o.text;
  ASSERT_EQ(screen.shown.size(), 1u);
  // The whole text is compared, including the padding of the labels and the missing line break at
  // the end, so a change in the layout of the configuration text has to be made here too.
  EXPECT_EQ(screen.shown[0], std::string(kTestMode) +
                                 "Servidor : 192.168.0.10\r\nConta    : fulano@empresa.com.br\r\nPorta    : 25\r\n"
                                 "Remetente: fulano@empresa.com.br\r\nDestinatario: destino@cliente.com.br");
  EXPECT_EQ(Connections("plain"), conns);
  EXPECT_EQ(LastMessage(), before);
  // The message is built even though it is not sent, so test mode also runs the code that puts the
  // headers together.
  EXPECT_NE(dm->LastMessage().find("X-Unsent: 1\r\n"), std::string::npos);
}

TEST_F(EmailDispatch, SenderTakenFromTheTextTheAccountOrTheUser) {
  struct Case {
    const char* sender;
    const char* account;
    const char* server;
    bool answer;
    const char* typed;
    const char* expected;
  } cases[] = {
      {"Fulano da Silva <fulano@empresa.com.br>", "x", "s", false, "", "fulano@empresa.com.br"},
      {"  beltrano@empresa.com.br ", "x", "s", false, "", "beltrano@empresa.com.br"},
      {"", "conta@empresa.com.br", "s", false, "", "conta@empresa.com.br"},
      {"", "conta=empresa.com.br", "s", false, "", "conta@empresa.com.br"},
      {"Nome <>", "conta", "mail.empresa.com.br", false, "", "conta@empresa.com.br"},
      {"", "conta", "smtp.empresa.com.br", false, "", "conta@empresa.com.br"},
      {"", "conta", "correio.empresa.com.br", false, "", "conta@correio.empresa.com.br"},
      {"", "", "", true, " digitado@empresa.com.br ", "digitado@empresa.com.br"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender + std::string(" / ") + c.account);
    Screen local;
    local.acceptInput = c.answer;
    local.input = c.typed;
    auto dm = NewModule();
    // Keeps the sends from connecting: the server names in the table are made up or empty, and
    // only the sender is of interest.
    dm->TestMode = true;
    auto job = Job("plain", "N");
    job->Sender = c.sender;
    job->Account = c.account;
    job->Server = c.server;
    Outcome o = Send(*dm, *job);
    EXPECT_FALSE(o.raised) << o.text;
    // The address found is written back into the job, trimmed, replacing what the caller had put
    // there.
    EXPECT_EQ(job->Sender, c.expected);
  }
}

TEST_F(EmailDispatch, TlsLibraryFilesInTheHostFolderTheSystemFolderOrNeither) {
  char sys[MAX_PATH];
  GetSystemDirectoryA(sys, MAX_PATH);
  const std::string host = testsupport::ProgramFolder();
  // The system call returns the folder without a backslash at the end, while the program folder is
  // used with one, so it is added here.
  const std::string system = std::string(sys) + "\\";
  struct Case {
    const char* what;
    bool hostLib, hostSsl, sysLib, sysSsl, ok;
  } cases[] = {
      {"both in the host folder", true, true, false, false, true},
      {"both in the system folder", false, false, true, true, true},
      {"neither", false, false, false, false, false},
      {"one in each folder", true, false, false, true, false},
      {"one only", false, true, false, false, false},
  };
  // Creates or removes one file. The results are not checked, as deleting a file that is not there
  // is the normal case.
  auto place = [](const std::string& path, bool present) {
    if (present)
      testsupport::WriteFileBytes(path, "");
    else
      DeleteFileA(path.c_str());
  };
  auto dm = NewModule();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All four places are set for every row, so nothing left by the row before can influence the
    // result. Two of them lie in the real system folder, so the run needs the right to write
    // there.
    place(host + "libeay32.dll", c.hostLib);
    place(host + "ssleay32.dll", c.hostSsl);
    place(system + "libeay32.dll", c.sysLib);
    place(system + "ssleay32.dll", c.sysSsl);
    std::string text;
    try {
      dm->VerificaDllsEmail();
    } catch (const base::VtxException& e) {
      text = e.Message();
    }
    // Both files must lie in the same folder: one in each is as bad as none. The text names the
    // host folder even though both places are searched.
    EXPECT_EQ(text, c.ok ? "" : kDllsMissing + host + ".");
  }
  // Restores what the rest of the suite counts on: nothing in the system folder, both files in the
  // host folder.
  place(system + "libeay32.dll", false);
  place(system + "ssleay32.dll", false);
  place(host + "libeay32.dll", true);
  place(host + "ssleay32.dll", true);
}

// ---- helpers, Outlook and job life ----

TEST(EmailHelpers, SplitRecipients) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {" ; , ;", {}},
      {"a@x.com", {"a@x.com"}},
      {" a@x.com , b@x.com;c@x.com ", {"a@x.com", "b@x.com", "c@x.com"}},
      {"Fulano de Tal@x.com;;", {"FulanodeTal@x.com"}},
      {"a@x.com\r\nb@x.com", {"a@x.comb@x.com"}},
  };
  for (const auto& c : cases) {
    base::TEmailAddressList list;
    base::SplitRecipients(c.text, list);
    std::vector<std::string> got;
    for (const auto& a : list) {
      // No display name is read from the list; the name is a copy of the address.
      EXPECT_EQ(a.Name, a.Address);
      got.push_back(a.Address);
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(EmailHelpers, EmbedImagesOnlyInHtmlAndOnlyForFilesThatExist) {
  testsupport::TempFolder tmp;
  std::string img = tmp.path() + "foto da loja.jpg";
  ASSERT_TRUE(testsupport::WriteFileBytes(img, "jpeg"));
  TdmEmail* dm = vcl::Create<TdmEmail>();
  TInfoEmail job;
  // The file exists and is quoted properly; only the html mark is absent, so body and attachments
  // must stay as they are.
  job.Body->Add("texto com <img src=\"" + img + "\"> mas sem a marca");
  dm->EmbedImagesAsCid(job);
  EXPECT_EQ(job.Attachments->Count(), 0);
  job.Body->Clear();
  // The mark counts in capitals too, and the same image is named twice: both references change,
  // but the file is attached once.
  job.Body->Add("<HTML><img alt=\"x\" src=\"" + img + "\"><img src=\"" + img + "\">");
  job.Body->Add("<img src='sem aspas duplas.png'><img src=\"https://exemplo.com/a.gif\"></HTML>");
  dm->EmbedImagesAsCid(job);
  ASSERT_EQ(job.Attachments->Count(), 1);
  EXPECT_EQ(job.Attachments->Get(0), img);
  // The blanks of the file name are written as %20 in the reference, so foto da loja.jpg becomes
  // foto%20da%20loja.jpg.
  EXPECT_EQ(job.Body->Get(0), "<HTML><img alt=\"x\" src=\"cid:foto%20da%20loja.jpg\"><img src=\"cid:foto%20da%20loja.jpg\">");
  EXPECT_EQ(job.Body->Get(1), "<img src='sem aspas duplas.png'><img src=\"https://exemplo.com/a.gif\"></HTML>");
  dm->Free();
}

TEST(EmailHelpers, OutlookMissingUnderThisSystemFailsCleanly) {
  Screen screen;
  TdmEmail* dm = vcl::Create<TdmEmail>();
  TInfoEmail job;
  // A small "s" must switch to Outlook just as the capital does. The test expects a system on
  // which Outlook cannot be started.
  job.Settings().OutlookFlag = "s";
  job.Recipients = "a@x.com";
  job.Subject = "Teste";
  job.Body->Add("<html><body>oi</body></html>");
  Outcome o = Send(*dm, job);
  // Freed before the checks, because a failed ASSERT would leave the test at once.
  dm->Free();
  ASSERT_TRUE(o.raised);
  EXPECT_EQ(o.text.rfind(kNotSent, 0), 0u) << o.text;
  // Longer than the prefix means that some reason follows; its wording is left open.
  EXPECT_GT(o.text.size(), strlen(kNotSent)) << "the reason is given";
  EXPECT_TRUE(screen.shown.empty());
}

// Each job owns its settings, although both start with the same values. Changing or deleting one
// must leave the other usable, whichever goes first.
TEST(EmailHelpers, TwoJobsFreedInEitherOrder) {
  for (bool firstFirst : {true, false}) {
    auto* a = new TInfoEmail;
    auto* b = new TInfoEmail;
    EXPECT_EQ(a->Settings().OutlookFlag, "N");
    EXPECT_EQ(a->Settings().UserName, b->Settings().UserName);
    EXPECT_NE(&a->Settings(), &b->Settings());
    a->Settings().OutlookFlag = "S";
    EXPECT_EQ(b->Settings().OutlookFlag, "N");
    if (firstFirst) {
      delete a;
      EXPECT_EQ(b->Settings().OutlookFlag, "N");
      delete b;
    } else {
      delete b;
      EXPECT_EQ(a->Settings().OutlookFlag, "S");
      delete a;
    }
  }
}

TEST(EmailHelpers, DataModuleCreateFlags) {
  TdmEmail* dm = vcl::Create<TdmEmail>();
  // The starting values the other tests build on: success is shown unless switched off, and test
  // mode, the prepared message and the receipt are off until a caller asks for them.
  EXPECT_TRUE(dm->ShowSuccess);
  EXPECT_FALSE(dm->EnviarComLogo);
  EXPECT_FALSE(dm->TestMode);
  EXPECT_FALSE(dm->booConfirmarEmail);
  // The class must be found by its name and be the very same class object, not just one that is
  // equal.
  EXPECT_EQ(vcl::FindClass("TdmEmail"), &TdmEmail::StaticClass());
  dm->Free();
}

}  // namespace
