// The e-mail dispatcher of the base library: one job (TInfoEmail) sent over SMTP, with or
// without TLS, or handed to Outlook by automation. Refusals and failures are VtxException
// with Portuguese texts; the user sees them through the application's handler.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Components.h"
#include "DateTime.h"

namespace base {

// Settings of the sending system for one job: user name, creation time and whether jobs go
// to Outlook ("S") instead of SMTP.
class TDmTsi {
 public:
  TDmTsi();
  std::string UserName;
  vcl::TDateTime Date = 0;
  std::string OutlookFlag;
};

// One e-mail job, filled by the caller.
class TInfoEmail : public vcl::TObject {
  VCL_CLASS(TInfoEmail, vcl::TObject)
 public:
  TInfoEmail();
  ~TInfoEmail() override;
  TInfoEmail(const TInfoEmail&) = delete;
  TInfoEmail& operator=(const TInfoEmail&) = delete;

  std::string Subject;
  std::string Tag;            // kept for the caller, not read here
  std::string Sender;         // "Name <address>" or a plain address
  std::string Recipients;     // separated by "," or ";"
  std::string Server;
  int Port = 0;
  std::string AuthLetter;     // "C", "L" or "P" turn login on
  std::string SecurityLetter; // "N" none, "T" implicit TLS, "S" STARTTLS required, "D" STARTTLS when offered
  std::string Account;
  std::string Password;
  vcl::TStringList* Copies;       // one address list per line
  vcl::TStringList* Attachments;  // file paths
  vcl::TStringList* Body;
  std::string Extra;          // kept for the caller, not read here

  // The job's own settings holder (each job has one; freeing jobs in any order is safe).
  TDmTsi& Settings() { return *settings_; }

 private:
  std::unique_ptr<TDmTsi> settings_;
};

// One address of a list: its name and address are both the entry.
struct TEmailAddress {
  std::string Name;
  std::string Address;
};
using TEmailAddressList = std::vector<TEmailAddress>;

// Trims the text, removes blanks, reads "," as ";" and adds every non-empty entry to target.
void SplitRecipients(const std::string& text, TEmailAddressList& target);

// The text of a file name as it goes into a Content-ID and into "cid:" references: bytes
// outside the printable ASCII letters, digits and "!#$&'*+-.^_`{|}~" become "%" and two
// hexadecimal digits, so that the header stays 7-bit and the reference names the part.
std::string CidOf(const std::string& fileName);

// A mail message: its headers, one text part and file parts (an image that the HTML text
// names as "cid:" + its content id is shown in the text).
struct TMimePart {
  std::string FileName;   // the name shown to the reader (no folder)
  std::string ContentId;  // without the angle brackets
  std::string Data;       // the file's bytes
};

struct TMimeMessage {
  std::string Subject;
  std::string FromName;      // empty: the From header holds the address alone
  std::string FromAddress;
  std::string ReplyTo;
  std::string ReadReceiptTo;  // Disposition-Notification-To; empty: none
  TEmailAddressList To;
  TEmailAddressList Cc;
  std::string Date;          // an RFC 5322 date text
  std::string MessageId;     // with the angle brackets
  std::string Body;          // CP-1252 text; any line break (CR LF, CR or LF) ends a line
  bool Html = false;
  std::vector<TMimePart> Parts;
};

// The data module that sends jobs.
class TdmEmail : public vcl::TComponent {
  VCL_CLASS(TdmEmail, vcl::TComponent)
 public:
  explicit TdmEmail(vcl::TComponent* owner = nullptr);
  ~TdmEmail() override;
  void AfterConstruction() override;

  // Flags, in their order; DataModuleCreate sets ShowSuccess on and EnviarComLogo off.
  bool LogOn = false;
  bool TestMode = false;           // the system parameter DESLIGASMPTTEST
  bool booConfirmarEmail = false;  // ask for a read receipt
  bool DisplayInOutlook = false;   // show the Outlook item instead of sending it
  bool EnviarComLogo = false;      // IdMessage is prepared by the caller: no image rewrite, no new body
  bool ShowSuccess = false;
  // The last server reply of a send (cleared when a send starts).
  std::string ReplyText;
  // The server used when a job names none.
  std::string DefaultServer;
  // The message a send builds and sends. A send clears it and builds it from the job,
  // unless EnviarComLogo is on: then the text and the parts the caller prepared here
  // (a logo among them) are sent as they are, and the send sets only the headers (subject,
  // sender, reply address, receipt, recipients and copies, date, message id) from the job.
  TMimeMessage IdMessage;

  void DataModuleCreate();

  void SendEmail(TInfoEmail& job);
  void SendBySmtp(TInfoEmail& job);
  void SendByOutlook(TInfoEmail& job);
  // Raises VtxException unless both TLS library files lie in the host's folder or both in
  // the system folder.
  void VerificaDllsEmail();
  void EmbedImagesAsCid(TInfoEmail& job);

  // The configuration text shown in test mode and put behind refusals.
  static std::string ConfigurationText(const TInfoEmail& job);

  // Test-only: a PEM file of certificates trusted instead of the system store. Production
  // code never sets it; certificates are always checked.
  std::string TestTrustedCertificates;
  // The bytes of the last message built (what went to the server).
  const std::string& LastMessage() const { return lastMessage_; }

 private:
  struct SmtpSettings;
  void ConfigureSmtp(const TInfoEmail& job, SmtpSettings& smtp);
  std::string lastMessage_;
};

// Unit start-up: registers the data module's class. libcurl itself starts on the first
// send, on the sending thread, never inside the module's entry point.
void EmailUnitStartup();

}  // namespace base
