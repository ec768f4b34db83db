// The reporter's own mail client: SMTP over a plain wsock32 socket, and the mail
// exchanger lookup over a minimal DNS client on UDP. The caller starts the socket
// library (version 1.1) around these calls.
#pragma once
#include <winsock.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelDeliveryProgress.h"

namespace zel {

extern const char kMultipartBoundary[];  // "quillonmarkers_multipart_boundary"

// The text without its CR and LF characters (header values and names of parts).
std::string WithoutLineBreaks(const std::string& s);
// The size of a file; -1 when it is missing or a folder.
LONGLONG FileSizeOf(const std::string& path);

// One SMTP conversation's inputs. An empty server means: look up the recipient's mail
// exchanger.
struct SmtpMail {
  std::string server;
  int port = 25;
  std::string account, password;
  std::string sender;
  std::string subject, body;
  std::vector<std::string> paths;   // attachment files
  std::vector<std::string> sendAs;  // their names in the mail
  IDeliveryProgress* progress = nullptr;
};

// ";" made ",", blanks around entries and empty entries dropped, CR and LF removed.
std::string TidyAddressList(const std::string& list);
std::vector<std::string> SplitAddressList(const std::string& list);
// "<addr>" or the address from its "<" on.
std::string AngleAddress(const std::string& address);
// The address whole when it holds "<", else "<addr>".
std::string HeaderAddress(const std::string& address);
// Encoded word "=?ISO-8859-1?Q?...?=".
std::string EncodeSubject(const std::string& subject);
// Body lines made safe for DATA: a lone "." becomes ". ", any other leading "." doubled.
std::string StuffBody(const std::string& body);
// "d Mon yyyy hh:mm:ss UT" of a UTC time.
std::string SmtpDate(const SYSTEMTIME& utc);

// Registers the progress areas of one conversation; returns how many were added.
int AddSmtpAreas(IDeliveryProgress& progress, const DeliveryTexts& texts, bool mxLookup,
                 const std::vector<std::string>& paths);

// One conversation with one server for the recipients.
bool SendSmtpMail(const std::string& recipients, const SmtpMail& mail);

// TCP connect to a dotted address or a name; INVALID_SOCKET on failure. The socket is
// non-blocking once connected: every send and read on it waits with a limit.
SOCKET ConnectTcp(const std::string& host, int port);
// Sends everything, in pieces of at most 64 KB; each piece must be taken by the peer
// within 7 s, so a peer that stops reading fails the send.
bool SendBytes(SOCKET s, const char* data, size_t size);
inline bool SendText(SOCKET s, const std::string& text) {
  return SendBytes(s, text.data(), text.size());
}

// Reply reader: the whole reply must come within 7 s; true when it begins with code.
// offersAuthLogin, when given, is set when an "AUTH" line lists LOGIN.
bool ReadSmtpReply(SOCKET s, const char* code, bool* offersAuthLogin = nullptr);

// DNS. The query ids are 1; replies are taken only from the servers asked.
std::vector<std::string> GetDnsServers();
bool DnsQuery(const std::string& name, const std::vector<std::string>& servers, int type,
              std::vector<std::string>& answers, std::vector<std::string>& authorities);
// Reads the records of a reply (at most 512 bytes) from questionEnd on. False, with both
// lists empty, for a reply that is cut short or whose names loop.
bool DnsReadReply(const uint8_t* packet, size_t size, size_t questionEnd, int type,
                  std::vector<std::string>& answers, std::vector<std::string>& authorities);
// Builds the query packet; returns its size (0 when the name does not fit).
size_t DnsBuildQuery(const std::string& name, int type, uint8_t (&packet)[512]);
std::string DnsMxLookup(const std::string& address);
// The lookup with the given name servers; without any, an iterative walk from the roots.
std::string DnsMxLookupWith(const std::string& address, const std::vector<std::string>& servers,
                            const std::vector<std::string>& roots);

}  // namespace zel
