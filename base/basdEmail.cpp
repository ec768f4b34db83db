/*
 * Sends one e-mail job, either over SMTP with libcurl or through Outlook's automation interface.
 * SendEmail first lets local image paths of an HTML body become cid references, then picks the
 * route from the job's settings. The SMTP route settles the sender, builds the whole message in
 * lastMessage_ and runs a transfer whose callbacks share one SmtpTalk: OnDebug records the
 * server's replies in it and OnRead hands out the message from it. After the transfer SendBySmtp
 * reads the same record to choose between success and a refusal. The Outlook route works through
 * Dispatch, and its errors end in the same kind of refusal.
 */
#include "basdEmail.h"

#include <windows.h>
#include <oleauto.h>

#include <curl/curl.h>

#include <cstring>

#include "Dialogs.h"
#include "SysUtils.h"
#include "VtxUtils.h"
#include "basdMime.h"
#include "vuvuDadozavav.h"
#include "zelPeImage.h"
#include "zelThreads.h"

namespace base {

namespace {

const char kPort25Closed[] =
    "O Comit\xEA Gestor da Internet do Brasil fechou a porta 25 para o envio de e-mail. \xC9 preciso "
    "reconfigurar a porta do servidor de e-mail, contate o administrador do sistema.";
const char kNoRecipient[] = "Email do destinat\xE1rio n\xE3o foi informado.";
const char kAskSenderCaption[] = "Falta email do remetente";
const char kAskSenderPrompt[] = "Por favor, informe o Email do Remetente!";
const char kCancelled[] = "Envio de Email Cancelado.";
const char kNoSender[] = "Mensagem n\xE3o enviada por falta do email do remetente.\r\n";
const char kDllsMissing[] =
    "Os arquivos libeay32.dll e ssleay32.dll s\xE3o necess\xE1rios\re n\xE3o foram encontrados no diret\xF3rio ";
const char kTestMode[] =
    "Se o par\xE2metro DESLIGASMPTTEST estivesse desligado o email teria sido enviado com a seguinte "
    "configura\xE7\xE3o:\r\n\r\n";
const char kNoServer[] = "Servidor de SMTP n\xE3o foi informado.";
// The letter "a" after \xE7 is written as \x61 because a hex escape takes in every hex digit that
// follows it; a plain "a" would become part of the escape.
const char kBadSecurity[] = "Tipo de seguran\xE7\x61 do email inv\xE1lido.";
const char kBadUser[] = "Usu\xE1rio SMTP inv\xE1lido.";
const char kAuthFailed[] = "Falha na autentica\xE7\xE3o do usu\xE1rio do email no servidor.";
const char kSent[] = "E-Mail enviado com sucesso!!!";
const char kSentOutlook[] = "E-Mail enviado com sucesso para o Outlook!!!";
const char kCannotConnect[] = "N\xE3o foi poss\xEDvel conectar ao servidor de email. \r\n";
// The "d" and "e" after \xF4 are hex digits, so they are written as \x64\x65 to keep them out of
// the escape.
const char kNotSent[] = "O Email n\xE3o p\xF4\x64\x65 ser enviado.\r\nMotivo: ";
const char kAttachmentMissing[] = "N\xE3o foi poss\xEDvel ler o arquivo anexo ";
const char kSystemUser[] = "VORTAXA";
const char kAddressTooLong[] = "Endere\xE7o de e-mail com mais de 254 caracteres: ";

// The longest address an SMTP path can carry (RFC 5321: 256 with the angle brackets).
const size_t kAddressMax = 254;

// Server response time-out.
const long kResponseTimeoutSec = 50;

[[noreturn]] void Refuse(const std::string& text) { throw VtxException(text); }

// An address of 254 characters passes and one of 255 is refused, with its first 64 characters in
// the message. The inner parentheses are needed: two character arrays cannot be added, so one
// operand has to be a std::string first.
void RefuseLongAddress(const std::string& address) {
  if (address.size() > kAddressMax) Refuse(kNotSent + (kAddressTooLong + address.substr(0, 64) + "..."));
}

std::string UpperCaseAnsi(const std::string& s) { return vcl::AnsiUpperCase(s); }

// libcurl starts on the first send, on the sending thread (never inside the DLL entry point).
INIT_ONCE gCurlOnce = INIT_ONCE_STATIC_INIT;
// Starts as a failure code and gets its real value in CurlStart, so it may be read only after
// InitOnceExecuteOnce has returned.
CURLcode gCurlInit = CURLE_FAILED_INIT;
BOOL CALLBACK CurlStart(PINIT_ONCE, PVOID, PVOID*) {
  gCurlInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  // TRUE even when curl_global_init failed: the start counts as done and is not tried again, and
  // later sends find the same error code in gCurlInit.
  return TRUE;
}

// An unknown program path gives an empty folder, which VerificaDllsEmail treats as not holding the
// files.
std::string HostFolder() {
  const std::string path = zel::ExeFileName();
  return path.empty() ? std::string() : vcl::ExtractFilePath(path);
}

std::string SystemFolder() {
  char path[MAX_PATH * 2] = {};
  UINT n = GetSystemDirectoryA(path, sizeof path);
  // On success n leaves out the terminating zero; a value of at least the buffer size means the
  // path did not fit. The folder returned ends in a delimiter, so a file name can be appended
  // directly.
  if (n == 0 || n >= sizeof path) return "";
  return vcl::IncludeTrailingPathDelimiter(std::string(path, n));
}

// The address inside "<" and ">", or the text itself.
std::string AddressOf(const std::string& text) {
  size_t open = text.find('<');
  if (open != std::string::npos) {
    size_t close = text.find('>', open + 1);
    if (close != std::string::npos) return vcl::Trim(text.substr(open + 1, close - open - 1));
  }
  return vcl::Trim(text);
}

// Without an "@" the whole text counts as the local part.
std::string LocalPart(const std::string& address) {
  size_t at = address.find('@');
  return at == std::string::npos ? address : address.substr(0, at);
}

// Removes the control characters that would end a protocol line.
std::string NoControls(const std::string& s) {
  // The cast in the test matters where char is signed: accented Windows-1252 letters would be
  // negative there and would be dropped as if they were control characters. Tabs are removed too.
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

// Collects the server's replies as curl reports them.
struct SmtpTalk {
  std::string lastReply;  // the last whole reply (lines joined by CR LF)
  std::string errorReply; // the last reply of code 4xx or 5xx
  // Lines of a reply whose last line has not come yet; kept here so that a reply spread over
  // several callback calls is still joined.
  std::string pending;
  bool quitting = false;  // the replies to QUIT are not the send's
  bool authenticated = false;
  bool anyReply = false;
  // Borrowed, not owned: the string must stay alive and unchanged until the transfer ends.
  const std::string* message = nullptr;
  // Bytes of the message already handed to libcurl by OnRead.
  size_t sent = 0;
  bool requireLogin = false;
  // Lets SendBySmtp tell an upload stopped for a missing login from other aborted transfers.
  bool stoppedForLogin = false;
};

// The first digit of an SMTP reply gives its class, so a joined multi-line reply can be tested by
// its first character as well.
bool IsErrorReply(const std::string& reply) { return !reply.empty() && (reply[0] == '4' || reply[0] == '5'); }

void NoteReplies(curl_infotype type, const char* data, size_t size, SmtpTalk* talk);

// libcurl's callbacks never let an exception pass into its C code.
// Runs the transfer as curl_easy_perform does, but waits at most 1 ms at a time for the
// socket where curl waits up to a second: under Wine the notice that a socket can go on may
// come late, and a big upload stalled for seconds at a time.
CURLcode PerformPolled(CURL* curl) {
  CURLM* multi = curl_multi_init();
  // Without a multi handle the transfer still runs, with curl's own waiting.
  if (!multi) return curl_easy_perform(curl);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return curl_easy_perform(curl);
  }
  // This value stands when the loop ends without a completion message, so a broken loop is
  // reported as a failed send and not as a success.
  CURLcode result = CURLE_SEND_ERROR;
  int running = 1;
  bool done = false;
  while (!done) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    // Reads the queue until it is empty. The result is copied at once because the message belongs
    // to libcurl and does not outlive the removal of the handle.
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == curl) {
        result = m->data.result;
        done = true;
      }
    }
    if (done || !running) break;
    if (curl_multi_poll(multi, nullptr, 0, 1, nullptr) != CURLM_OK) break;
  }
  // The easy handle is detached before the multi handle goes; it still belongs to the caller, who
  // cleans it up.
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

// An exception while noting, such as a lack of memory, costs that note and the transfer goes on.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  try {
    NoteReplies(type, data, size, static_cast<SmtpTalk*>(user));
  } catch (...) {
  }
  return 0;
}

// Splits the incoming protocol text into lines and joins them to whole replies. "250-SIZE"
// followed by "250 OK" leaves lastReply as both lines joined by CR LF; the first line alone stays
// in pending, because its fourth character is "-".
void NoteReplies(curl_infotype type, const char* data, size_t size, SmtpTalk* talk) {
  // From QUIT on nothing more is recorded; otherwise the server's goodbye would replace the reply
  // that tells how the send went.
  if (type == CURLINFO_HEADER_OUT && size >= 4 && memcmp(data, "QUIT", 4) == 0) talk->quitting = true;
  if (type != CURLINFO_HEADER_IN || talk->quitting) return;
  std::string text(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    talk->anyReply = true;
    if (!talk->pending.empty()) talk->pending += "\r\n";
    talk->pending += line;
    // "250-..." continues a reply; "250 ..." (or a bare code) ends it.
    if (line.size() < 4 || line[3] != '-') {
      talk->lastReply = talk->pending;
      // Kept apart from lastReply so that a later positive reply does not hide the reason for a
      // refusal.
      if (IsErrorReply(talk->lastReply)) talk->errorReply = talk->lastReply;
      talk->pending.clear();
      // 235 is the SMTP code for a successful login. OnRead refuses to hand out the message
      // without it when a login was asked for.
      if (line.compare(0, 3, "235") == 0) talk->authenticated = true;
    }
  }
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* talk = static_cast<SmtpTalk*>(user);
  // A login that was asked for but never happened (the server offered none): no message.
  if (talk->requireLogin && !talk->authenticated) {
    talk->stoppedForLogin = true;
    return CURL_READFUNC_ABORT;
  }
  size_t room = size * count;
  size_t left = talk->message->size() - talk->sent;
  // Hands out at most what fits. A message of 10 bytes with room for 8 goes out as 8, then 2, then
  // 0, and the 0 tells libcurl that the upload is complete.
  size_t n = std::min(room, left);
  memcpy(buffer, talk->message->data() + talk->sent, n);
  talk->sent += n;
  return n;
}

// Asks for 4 MiB, twice the upload buffer set in SendBySmtp. The result of setsockopt is ignored,
// so a system that refuses the size keeps its own and the connection goes on.
int OnSocket(void*, curl_socket_t s, curlsocktype) {
  int size = 4 * 1024 * 1024;
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
  return CURL_SOCKOPT_OK;
}

// Name lookup, connection, TLS handshake and certificate errors share one message for the user.
// Time-outs are not listed, because their meaning depends on whether the server had already
// replied; SendBySmtp decides that.
bool IsConnectFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

// ---- late-bound automation ----

std::wstring Wide(const std::string& s) {
  // MultiByteToWideChar reports an error for a length of zero, so empty text returns early. The
  // length is passed explicitly, so the count holds no terminating zero.
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(1252, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(1252, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string Narrow(const wchar_t* w) {
  if (!w || !*w) return "";
  int n = WideCharToMultiByte(1252, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(1252, 0, w, -1, &s[0], n, nullptr, nullptr);
  // The length of -1 makes the conversion include the terminating zero, which must not stay in the
  // std::string.
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string SystemErrorText(HRESULT hr) {
  char* buf = nullptr;
  // The system allocates the buffer, so it is released with LocalFree. Inserts are ignored because
  // no arguments are passed for them.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&buf), 0, nullptr);
  std::string text = n && buf ? std::string(buf, n) : "";
  if (buf) LocalFree(buf);
  text = vcl::Trim(text);
  char code[32];
  snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  // The code is shown in both cases: the system's text followed by "(0x80004005)", or "Erro
  // 0x80004005" when the system has no text for it.
  return text.empty() ? std::string("Erro ") + code : text + " (" + code + ")";
}

// Carries an automation failure up to SendByOutlook, which shuts COM down before it raises the
// VtxException.
struct AutomationError {
  std::string text;
};

// Owns one reference to an automation object and releases it on destruction. The constructor takes
// over the caller's reference without AddRef; copying is disabled because two owners would release
// the same reference twice.
class Dispatch {
 public:
  Dispatch() = default;
  explicit Dispatch(IDispatch* d) : d_(d) {}
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  // The source is emptied so that its destructor releases nothing.
  Dispatch(Dispatch&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
  ~Dispatch() {
    if (d_) d_->Release();
  }
  IDispatch* get() const { return d_; }

  // Calls a method or property by name; arguments in their natural order.
  VARIANT Call(const wchar_t* name, WORD flags, std::vector<VARIANT> args = {}) {
    if (!d_) throw AutomationError{"objeto de automa\xE7\xE3o ausente"};
    DISPID id;
    LPOLESTR nm = const_cast<LPOLESTR>(name);
    HRESULT hr = d_->GetIDsOfNames(IID_NULL, &nm, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw AutomationError{SystemErrorText(hr)};
    // IDispatch::Invoke expects the arguments last to first. These are plain copies that share
    // their strings with args.
    std::vector<VARIANT> rev(args.rbegin(), args.rend());
    DISPPARAMS params = {rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
    DISPID put = DISPID_PROPERTYPUT;
    // In a property assignment the new value must be passed as the named argument
    // DISPID_PROPERTYPUT; Invoke does not accept it as a plain positional one.
    if (flags & DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info = {};
    hr = d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &info, nullptr);
    // Frees the argument strings once, through args; clearing rev as well would free the same
    // strings again.
    for (auto& a : args) VariantClear(&a);
    if (FAILED(hr)) {
      // The object's own description is preferred. For failures without one, info is still zeroed
      // from its initialisation and the system's text for the code is used.
      std::string text = info.bstrDescription ? Narrow(info.bstrDescription) : SystemErrorText(hr);
      SysFreeString(info.bstrDescription);
      SysFreeString(info.bstrSource);
      SysFreeString(info.bstrHelpFile);
      throw AutomationError{text};
    }
    // The result now belongs to the caller, who must clear it or take over its reference, as Do
    // and Object show.
    return result;
  }
  Dispatch Object(const wchar_t* name, WORD flags, std::vector<VARIANT> args = {}) {
    VARIANT v = Call(name, flags, std::move(args));
    if (v.vt != VT_DISPATCH || !v.pdispVal) {
      VariantClear(&v);
      throw AutomationError{"resposta inesperada de " + Narrow(name)};
    }
    // The reference moves from the VARIANT into the Dispatch, so v must not be cleared here.
    return Dispatch(v.pdispVal);
  }
  void Do(const wchar_t* name, WORD flags, std::vector<VARIANT> args = {}) {
    VARIANT v = Call(name, flags, std::move(args));
    VariantClear(&v);
  }

 private:
  IDispatch* d_ = nullptr;
};

VARIANT Str(const std::string& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  std::wstring w = Wide(s);
  // Passing the length turns empty text into an empty string and not a null one. The string is
  // freed by Call after the invocation.
  v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  return v;
}

VARIANT Int(int i) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = i;
  return v;
}

}  // namespace

void EmailUnitStartup() { TdmEmail::StaticClass(); }

// ---- settings holder and job ----

TDmTsi::TDmTsi() : UserName(kSystemUser), Date(vcl::Now()), OutlookFlag("N") {}

TInfoEmail::TInfoEmail()
    : Copies(new vcl::TStringList), Attachments(new vcl::TStringList), Body(new vcl::TStringList),
      settings_(new TDmTsi) {}

// The job owns the three lists although their pointers are public: callers fill them but must not
// delete them.
TInfoEmail::~TInfoEmail() {
  delete Copies;
  delete Attachments;
  delete Body;
}

// ---- helpers ----

void SplitRecipients(const std::string& text, TEmailAddressList& target) {
  std::string s;
  for (char c : vcl::Trim(text)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ' ' || u < 0x20 || u == 0x7F) continue;  // blanks and line breaks go
    s += c == ',' ? ';' : c;
  }
  size_t start = 0;
  // The test includes start == size, so empty text and a trailing ";" get one more round with an
  // empty entry; start then passes the size and the loop ends.
  while (start <= s.size()) {
    size_t end = s.find(';', start);
    if (end == std::string::npos) end = s.size();
    std::string entry = vcl::Trim(s.substr(start, end - start));
    if (!entry.empty()) target.push_back({entry, entry});
    start = end + 1;
  }
}

// "foto 1.png" becomes "foto%201.png". "%" is itself escaped, as "%25", so different names cannot
// end up as the same id.
std::string CidOf(const std::string& fileName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : fileName) {
    // The test for below 0x80 keeps a locale from accepting accented letters, and zero is excluded
    // because strchr would find it as the end of the list.
    if ((c < 0x80 && isalnum(c)) || (c != 0 && strchr("!#$&'*+-.^_`{|}~", c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---- the data module ----

struct TdmEmail::SmtpSettings {
  std::string host;
  // Zero leaves the port out of the URL, and libcurl then uses the default of the scheme.
  int port = 0;
  bool login = false;
  // After ConfigureSmtp this is one of N, T, S or D; SendBySmtp derives the URL scheme and the
  // STARTTLS mode from it.
  char security = 'N';
  std::string user;
  std::string password;
};

TdmEmail::TdmEmail(vcl::TComponent* owner) : vcl::TComponent(owner) {}
TdmEmail::~TdmEmail() = default;

void TdmEmail::AfterConstruction() {
  vcl::TComponent::AfterConstruction();
  DataModuleCreate();
}

// Turns ShowSuccess on against its initialiser; until this has run, a successful send shows no
// message.
void TdmEmail::DataModuleCreate() {
  ShowSuccess = true;
  EnviarComLogo = false;
}

// The text goes into dialogs and exception messages; the password is not part of it, and should
// stay out when lines are added.
std::string TdmEmail::ConfigurationText(const TInfoEmail& job) {
  return "Servidor : " + job.Server + "\r\n" + "Conta    : " + job.Account + "\r\n" +
         "Porta    : " + vcl::IntToStr(job.Port) + "\r\n" + "Remetente: " + job.Sender + "\r\n" +
         "Destinatario: " + job.Recipients;
}

void TdmEmail::SendEmail(TInfoEmail& job) {
  // Must come before the route is chosen: it changes the job's Body and Attachments, which both
  // routes read.
  if (!EnviarComLogo) EmbedImagesAsCid(job);
  if (UpperCaseAnsi(job.Settings().OutlookFlag) == "S")
    SendByOutlook(job);
  else
    SendBySmtp(job);
}

void TdmEmail::VerificaDllsEmail() {
  const char* kFiles[] = {"libeay32.dll", "ssleay32.dll"};
  std::string host = HostFolder();
  auto both = [&](const std::string& folder) {
    // An empty folder would turn the check into a search relative to the current directory.
    if (folder.empty()) return false;
    for (const char* f : kFiles)
      if (!vcl::FileExists(folder + f)) return false;
    return true;
  };
  if (both(host) || both(SystemFolder())) return;
  Refuse(kDllsMissing + host + ".");
}

// Tags are searched in an upper-cased copy and paths are cut from the original, so both must have
// the same length and positions. An img tag naming an existing "C:\a\logo 1.png" adds that path to
// Attachments, and the body then names "cid:logo%201.png".
void TdmEmail::EmbedImagesAsCid(TInfoEmail& job) {
  std::string body = job.Body->Text();
  std::string upper = UpperCaseAnsi(body);
  if (upper.find("<HTML") == std::string::npos) return;
  std::vector<std::string> paths;
  size_t at = 0;
  while ((at = upper.find("<IMG", at)) != std::string::npos) {
    size_t tagEnd = upper.find('>', at);
    size_t src = upper.find("SRC", at);
    // Moves past this "<IMG" before the first continue; otherwise a skipped tag would be found
    // again for ever.
    at += 4;
    // An SRC behind the closing ">" belongs to some later text, not to this tag.
    if (src == std::string::npos || (tagEnd != std::string::npos && src > tagEnd)) continue;
    size_t q1 = body.find('"', src);
    if (q1 == std::string::npos) continue;
    size_t q2 = body.find('"', q1 + 1);
    if (q2 == std::string::npos) continue;
    std::string path = body.substr(q1 + 1, q2 - q1 - 1);
    if (path.empty() || path.compare(0, 4, "cid:") == 0) continue;
    // Only files that exist are attached and rewritten; addresses of the web stay.
    if (vcl::ExtractFileName(path).empty() || !vcl::FileExists(path)) continue;
    // A file already attached, compared without regard to case, is not attached a second time, but
    // its path in the body is still rewritten.
    bool known = false;
    for (int i = 0; i < job.Attachments->Count(); ++i)
      if (vcl::AnsiSameText(job.Attachments->Get(i), path)) known = true;
    if (!known) job.Attachments->Add(path);
    paths.push_back(path);
  }
  // The text is changed after the scan is over, so the positions found in body and upper stay
  // valid while they are used.
  for (const std::string& p : paths)
    ReplaceInStrings(p, *job.Body, "cid:" + CidOf(vcl::ExtractFileName(p)));
}

// Collects the problems it finds and raises them in one refusal, so the user sees them together.
// Port, user and password are filled in only when there were none.
void TdmEmail::ConfigureSmtp(const TInfoEmail& job, SmtpSettings& smtp) {
  std::string errors;
  smtp.host = !vcl::Trim(job.Server).empty() ? vcl::Trim(job.Server) : vcl::Trim(DefaultServer);
  if (smtp.host.empty()) errors += std::string("\r\n") + kNoServer;
  std::string auth = UpperCaseAnsi(job.AuthLetter);
  if (auth.empty()) auth = "N";
  // Only the first letter counts, in either case: "login" turns the login on, "N" or an empty text
  // leaves it off.
  smtp.login = auth[0] == 'C' || auth[0] == 'L' || auth[0] == 'P';
  std::string sec = UpperCaseAnsi(vcl::Trim(job.SecurityLetter));
  smtp.security = 'N';
  if (sec != "N") {
    if (sec.empty()) {
      errors += std::string("\r\n") + kBadSecurity;
      // Keeps the empty letter from being reported a second time by the test of the allowed
      // letters below.
      sec = "N";
    }
    if (vcl::Trim(job.Account).empty()) errors += std::string("\r\n") + kBadUser;
    // The whole text must be one letter: "T" is accepted, "TLS" is refused.
    if (sec == "D" || sec == "N" || sec == "S" || sec == "T")
      smtp.security = sec[0];
    else
      errors += std::string("\r\n") + kBadSecurity;
  }
  if (!errors.empty()) Refuse(errors + "\r\n\r\n" + ConfigurationText(job));
  smtp.port = job.Port;
  smtp.user = job.Account;
  smtp.password = job.Password;
}

// Checks run before any connection, and a refusal leaves at once by exception. The job is changed
// on the way: Sender is overwritten with the address that was settled on.
void TdmEmail::SendBySmtp(TInfoEmail& job) {
  ReplyText.clear();
  // 1. Port 25 only toward a local-network server.
  if (job.Port == 25 && job.Server.find("192") == std::string::npos) Refuse(kPort25Closed);
  // 2. Recipients.
  TEmailAddressList to;
  SplitRecipients(job.Recipients, to);
  // Text such as ";;" is not blank yet yields no entry, so the list is tested as well.
  if (vcl::Trim(job.Recipients).empty() || to.empty()) Refuse(kNoRecipient);
  // 3. Sender.
  std::string sender = NoControls(AddressOf(job.Sender));
  if (sender.empty()) {
    std::string account = vcl::Trim(job.Account);
    // No account, no derived sender: "@server" would be no address at all.
    if (account.empty()) {
      sender.clear();
    } else if (account.find('@') != std::string::npos) {
      sender = account;
    } else if (account.find('=') != std::string::npos) {
      sender = ReplaceAll(account, "=", "@");
    } else {
      std::string server = vcl::Trim(job.Server);
      std::string lower = vcl::LowerCase(server);
      if (lower.compare(0, 5, "mail.") == 0)
        server = server.substr(5);
      else if (lower.compare(0, 5, "smtp.") == 0)
        server = server.substr(5);
      sender = account + "@" + server;
    }
    sender = NoControls(vcl::Trim(sender));
    if (sender.empty()) {
      std::string answer;
      // Cancelling the dialog ends the send here; confirming it with an empty answer is refused
      // further down with the configuration text.
      if (!vcl::InputQuery(kAskSenderCaption, kAskSenderPrompt, answer)) Refuse(kCancelled);
      sender = NoControls(vcl::Trim(answer));
    }
  }
  // Written back before ConfigurationText is called, so that the text shows the sender really
  // used.
  job.Sender = sender;
  if (sender.empty()) Refuse(kNoSender + ConfigurationText(job));
  // 4. The TLS library files.
  VerificaDllsEmail();
  // 5. Configuration text.
  std::string config = ConfigurationText(job);

  // 6. The message. With EnviarComLogo on, the caller prepared its text and parts: they
  // stay as they are, and only the headers come from the job. Attachments are read now, so
  // a missing file stops the job before any connection.
  TMimeMessage& msg = IdMessage;
  // Starting from an empty message drops the parts of the previous send; they would otherwise go
  // out again, since attachments are appended below.
  if (!EnviarComLogo) msg = TMimeMessage();
  msg.Subject = job.Subject;
  msg.FromName.clear();
  msg.FromAddress = sender;
  msg.ReplyTo = sender;
  msg.ReadReceiptTo = booConfirmarEmail ? sender : std::string();
  msg.To = to;
  // Needed when EnviarComLogo keeps the message: SplitRecipients appends, and the copies of an
  // earlier send would remain.
  msg.Cc.clear();
  for (int i = 0; i < job.Copies->Count(); ++i) {
    std::string line = job.Copies->Get(i);
    if (!vcl::Trim(line).empty()) SplitRecipients(line, msg.Cc);
  }
  if (!EnviarComLogo) {
    msg.Body = job.Body->Text();
    msg.Html = UpperCaseAnsi(msg.Body).find("<HTML") != std::string::npos;
  }
  for (int i = 0; !EnviarComLogo && i < job.Attachments->Count(); ++i) {
    std::string path = job.Attachments->Get(i);
    if (vcl::Trim(path).empty()) continue;
    TMimePart part;
    part.FileName = vcl::ExtractFileName(path);
    // Same function and same input as in EmbedImagesAsCid, which is what makes the body's
    // reference match this part. Change both places together.
    part.ContentId = CidOf(part.FileName);
    if (!zel::ReadWholeFile(path, &part.Data)) Refuse(kNotSent + (kAttachmentMissing + path + "."));
    msg.Parts.push_back(std::move(part));
  }

  // Done before the test-mode exit, so a test run reports addresses that are too long as well.
  RefuseLongAddress(msg.FromAddress);
  for (const auto* list : {&msg.To, &msg.Cc})
    for (const auto& a : *list) RefuseLongAddress(a.Address);

  // 7. Test mode: nothing leaves the machine.
  if (TestMode) {
    msg.Date = MailDateNow();
    // Without an "@", find returns npos and adding 1 wraps to 0, so the whole text is used as the
    // domain.
    msg.MessageId = NewMessageId(sender.substr(sender.find('@') + 1));
    lastMessage_ = BuildMimeMessage(msg);
    // Shown whatever ShowSuccess says. ConfigureSmtp has not run at this point, so a test run does
    // not check the server name or the security letter.
    vcl::ShowMessage(kTestMode + config);
    return;
  }

  // 8. The SMTP send.
  SmtpSettings smtp;
  ConfigureSmtp(job, smtp);
  std::string account = vcl::Trim(smtp.user);
  std::string envelopeFrom = sender;
  if (account != sender && account != LocalPart(sender) && account.find('@') != std::string::npos) {
    RefuseLongAddress(account);
    msg.FromName = LocalPart(sender);
    msg.FromAddress = account;
    envelopeFrom = account;
  }
  msg.Date = MailDateNow();
  msg.MessageId = NewMessageId(envelopeFrom.substr(envelopeFrom.find('@') + 1));
  // Built after the sender is final. The transfer reads straight from lastMessage_ and announces
  // its size, so it must not change until PerformPolled returns.
  lastMessage_ = BuildMimeMessage(msg);

  InitOnceExecuteOnce(&gCurlOnce, CurlStart, nullptr, nullptr);
  if (gCurlInit != CURLE_OK) Refuse(kNotSent + std::string(curl_easy_strerror(gCurlInit)) + "\r\n" + config);
  CURL* curl = curl_easy_init();
  if (!curl) Refuse(kNotSent + std::string("libcurl") + "\r\n" + config);

  std::string host = smtp.host;
  // A colon is taken as the sign of an IPv6 address, which a URL needs in brackets: "::1" becomes
  // "[::1]". The host must therefore not carry a port; that comes from the job's Port.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = std::string(smtp.security == 'T' ? "smtps://" : "smtp://") + host;
  if (smtp.port > 0) url += ":" + vcl::IntToStr(smtp.port);
  // libcurl takes the path of an SMTP URL as the name for its greeting; with nothing behind the
  // slash it uses the local host name.
  url += "/";

  SmtpTalk talk;
  talk.message = &lastMessage_;
  talk.requireLogin = smtp.login;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_slist* rcpt = nullptr;
  std::string fromArg = "<" + NoControls(envelopeFrom) + ">";
  // curl_slist_append copies the text, so the temporary string may go. Copies are envelope
  // recipients just like the main ones; the server delivers by this list, not by the headers.
  for (const auto& a : msg.To) rcpt = curl_slist_append(rcpt, ("<" + NoControls(a.Address) + ">").c_str());
  for (const auto& a : msg.Cc) rcpt = curl_slist_append(rcpt, ("<" + NoControls(a.Address) + ">").c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kResponseTimeoutSec);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSec);
  // Gives up when less than one byte per second moves for 50 seconds. No limit is set on the whole
  // transfer, so a large message may take longer as long as it advances.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kResponseTimeoutSec);
  // "S" fails when the server offers no STARTTLS, "D" then goes on unencrypted. "T" needs nothing
  // here, as its URL already asks for TLS.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, smtp.security == 'S'   ? static_cast<long>(CURLUSESSL_ALL)
                                          : smtp.security == 'D' ? static_cast<long>(CURLUSESSL_TRY)
                                                                 : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes libcurl check that the certificate names the host in the URL.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Revocation lists that cannot be reached do not stop the mail; a revoked certificate does.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!TestTrustedCertificates.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, TestTrustedCertificates.c_str());
  if (smtp.login) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, smtp.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, smtp.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, fromArg.c_str());
  // libcurl keeps only the pointer to this list, unlike the option strings, which it copies; the
  // list is therefore freed after the transfer.
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // The largest upload buffer libcurl takes, and a socket buffer that holds several of them:
  // under Wine every send and every wait for the socket costs a trip to the server process,
  // so the message goes in few, large writes.
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, OnSocket);
  // Must match the number of bytes OnRead delivers.
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(lastMessage_.size()));
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(curl, CURLOPT_READDATA, &talk);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &talk);
  // libcurl calls the debug callback only in verbose mode. Without it no reply would be noted,
  // authenticated would stay false and OnRead would stop every send with a login.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

  CURLcode rc = PerformPolled(curl);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);

  ReplyText = talk.lastReply;
  // 9. The outcome.
  if (rc == CURLE_OK) {
    if (ShowSuccess) vcl::ShowMessage(kSent);
    return;
  }
  // Login failures are tested first, because an upload stopped by OnRead comes back as a general
  // abort code. A time-out counts as a failed connection only when the server never replied.
  if (rc == CURLE_LOGIN_DENIED || rc == CURLE_AUTH_ERROR || talk.stoppedForLogin) Refuse(kAuthFailed);
  if (IsConnectFailure(rc) || (rc == CURLE_OPERATION_TIMEDOUT && !talk.anyReply)) Refuse(kCannotConnect);
  if (!talk.errorReply.empty()) ReplyText = talk.errorReply;
  // From the most to the least specific: the server's refusal, libcurl's text for this transfer,
  // then its general text for the code. Line breaks at the end are cut before the configuration is
  // added.
  std::string reason = !talk.errorReply.empty() ? talk.errorReply
                       : errbuf[0]                  ? std::string(errbuf)
                                                    : std::string(curl_easy_strerror(rc));
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  Refuse(kNotSent + reason + "\r\n\r\n" + config);
}

void TdmEmail::SendByOutlook(TInfoEmail& job) {
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, meaning COM was already started on this thread, counts as success and needs its own
  // CoUninitialize. When the thread uses another mode the call fails, the work goes on and nothing
  // is undone.
  bool uninit = SUCCEEDED(init);
  std::string failure;
  // The error is kept as text and raised after the block: leaving it destroys the Dispatch
  // objects, whose Release calls must come before CoUninitialize.
  try {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"Outlook.Application", &clsid);
    if (FAILED(hr)) throw AutomationError{SystemErrorText(hr)};
    IDispatch* raw = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) throw AutomationError{SystemErrorText(hr)};
    Dispatch app(raw);
    Dispatch ns = app.Object(L"GetNamespace", DISPATCH_METHOD, {Str("mapi")});
    ns.Do(L"Logon", DISPATCH_METHOD);
    Dispatch item = app.Object(L"CreateItem", DISPATCH_METHOD, {Int(0)});
    // The recipients go over as one text, not split by SplitRecipients. The job's server, port and
    // account play no part on this route.
    item.Do(L"To", DISPATCH_PROPERTYPUT, {Str(job.Recipients)});
    if (job.Attachments->Count() > 0) {
      Dispatch atts = item.Object(L"Attachments", DISPATCH_PROPERTYGET);
      for (int i = 0; i < job.Attachments->Count(); ++i) atts.Do(L"Add", DISPATCH_METHOD, {Str(job.Attachments->Get(i))});
    }
    item.Do(L"Subject", DISPATCH_PROPERTYPUT, {Str(job.Subject)});
    std::string body = job.Body->Text();
    std::string lower = vcl::AnsiLowerCase(body);
    // Looks for bare tags: "<html lang=..." does not match by itself, but a plain <head> or <body>
    // elsewhere in the text still marks it as HTML.
    bool html = lower.find("<html>") != std::string::npos || lower.find("<body>") != std::string::npos ||
                lower.find("<head>") != std::string::npos;
    item.Do(html ? L"HTMLBody" : L"Body", DISPATCH_PROPERTYPUT, {Str(body)});
    item.Do(DisplayInOutlook ? L"Display" : L"Send", DISPATCH_METHOD);
    ns.Do(L"Logoff", DISPATCH_METHOD);
  } catch (const AutomationError& e) {
    failure = e.text.empty() ? "Outlook" : e.text;
  }
  if (uninit) CoUninitialize();
  if (!failure.empty()) Refuse(kNotSent + failure);
  if (ShowSuccess) vcl::ShowMessage(kSentOutlook);
}

}  // namespace base
