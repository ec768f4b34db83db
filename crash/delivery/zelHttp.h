// The reporter's HTTP upload: one multipart/form-data POST over a plain socket, through
// the system's HTTP proxy when one is set. The caller starts the socket library.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "zelDeliveryProgress.h"

namespace zel {

struct HttpUpload {
  std::string server;  // host and path, optionally with a scheme
  int port = 80;
  std::string account, password, sender;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::string> paths, sendAs, fieldNames;
  IDeliveryProgress* progress = nullptr;
  DeliveryTexts texts;
};

// Removes everything through the first "://"; then, when "http=" occurs, everything
// through it, keeping the text up to the first blank.
std::string ParseServerText(const std::string& text);
// The system's proxy text (empty when none is set).
std::string SystemProxyText();
// Host and path of a server text; a text without "/" is a host with path "/".
void SplitServerText(const std::string& server, std::string& host, std::string& path);

// The text to open in the browser for a redirect's Location: a well-formed http or https
// address, with every character that is not allowed in an address escaped as %XX; empty
// (open nothing) for any other scheme, a malformed host or port, or a control character.
std::string BrowserUrl(const std::string& location);

// True when the server answered 200, or 302 (whose http or https Location is opened in
// the user's browser).
bool HttpUploadReport(const HttpUpload& upload);

}  // namespace zel
