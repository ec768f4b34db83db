#include "DBVortaxaLog.h"

#include <memory>

#include "DateTime.h"
#include "StringTokenizer.h"
#include "SysUtils.h"
#include "VtxUtils.h"
#include "zelStackText.h"

// After the class library's headers: <windows.h> defines names such as RegisterClass as macros.
#include <windows.h>

namespace base {

namespace {

// The unit's log state: made with the unit, cleared at start-up, kept until unload.
struct TLogState {
  std::unique_ptr<TMsgInfo> msgInfo;
  std::unique_ptr<vcl::TStringList> lines;
  std::unique_ptr<vcl::TStringList> shared;  // parameter lines and SQL with values
  bool headerWritten = false;
  vcl::TDatabase* database = nullptr;
  std::string ownerPrefix;
  bool saveEachEntry = false;
  int objectCounter = 0;
  vcl::TDateTime startTime = 0;
  std::string fileName;
  std::string folder;
  TStackTextSource stackSource = nullptr;
};

TLogState& Log() {
  static TLogState state;
  return state;
}

}  // namespace

// ----- message object and list -----

std::string TMsgInfo::Text() const {
  switch (Kind) {
    case mkExecError:
      return "Exec Error....: " + Msg;
    case mkCommand:
      return "Command DB....: " + Msg;
    default:
      return "Info DB.......: " + Msg;
  }
}

TMsgInfo* MsgInfo() {
  TLogState& st = Log();
  if (!st.msgInfo) st.msgInfo.reset(vcl::Create<TMsgInfo>());
  return st.msgInfo.get();
}

vcl::TStringList* LogLines() {
  TLogState& st = Log();
  if (!st.lines) st.lines.reset(vcl::Create<vcl::TStringList>());
  return st.lines.get();
}

vcl::TDatabase* LogDatabase() {
  return Log().database;
}

bool LogHeaderWritten() {
  return Log().headerWritten;
}

bool LogSavesEachEntry() {
  return Log().saveEachEntry;
}

int LogObjectCounter() {
  return Log().objectCounter;
}

// ----- the file -----

std::string SystemLogFileName() {
  TLogState& st = Log();
  if (st.fileName.empty()) {
    std::string folder = st.folder;
    if (folder.empty()) {
      char path[MAX_PATH * 2] = {};
      DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
      folder = vcl::ExtractFilePath(std::string(path, n));
    }
    st.fileName = vcl::IncludeTrailingPathDelimiter(folder) + "vtxLogSis.txt";
  }
  return st.fileName;
}

void SetSystemLogFolder(const std::string& folder) {
  TLogState& st = Log();
  st.folder = folder;
  st.fileName.clear();
}

void SaveSystemLog() {
  TLogState& st = Log();
  if (st.lines && st.lines->Count() > 0) st.lines->SaveToFile(SystemLogFileName());
}

bool TrySaveSystemLog() noexcept {
  try {
    SaveSystemLog();
    return true;
  } catch (...) {
    return false;
  }
}

void ResetSystemLog() {
  TLogState& st = Log();
  TStackTextSource source = st.stackSource;
  std::string folder = st.folder;
  st = TLogState();
  st.stackSource = source;
  st.folder = folder;
}

void FinishSystemLog() noexcept {
  TrySaveSystemLog();
}

// ----- stack rows -----

void SetStackTextSource(TStackTextSource source) {
  Log().stackSource = source;
}

namespace {

std::string TakeToken(TStringTokenizer& tokens) {
  return tokens.HasMoreTokens() ? tokens.NextToken() : std::string();
}

}  // namespace

std::string FormatStackLine(TStringTokenizer& tokens) {
  if (!tokens.HasMoreTokens()) return std::string();
  for (int k = 0; k < 3; ++k) TakeToken(tokens);
  const std::string unit = TakeToken(tokens);
  const std::string line = TakeToken(tokens);
  const std::string method = TakeToken(tokens);
  const std::string row = "  " + PadRight(unit, 30) + "| " + PadRight(line, 8) + "| " + PadRight(method, 80) + "\r\n";
  for (const char* skip : {"SetValor", "TkxQuery.", "TVorQuery.", "TQuery."})
    if (row.find(skip) != std::string::npos) return std::string();
  return row;
}

std::string getStackTrace() {
  TStackTextSource source = Log().stackSource;
  vcl::TStringList lines;
  lines.SetText(source ? source() : zel::CurrentThreadStackText());
  int at = -1;
  for (int k = 0; k + 5 < lines.Count(); ++k) {
    if (lines[k].find("getStackTrace") != std::string::npos) {
      at = k;
      break;
    }
  }
  if (at < 0) return std::string();
  TStringTokenizer tokens(lines[at + 3] + " " + lines[at + 4] + " " + lines[at + 5], " ");
  std::string result;
  for (int k = 0; k < 3; ++k) result += FormatStackLine(tokens);
  if (!result.empty()) result = "\r\n  FONTE                         | LINHA   | M\xC9TODO \r\n" + result;
  return result;
}

// ----- header pieces -----

namespace {

std::string RegistryText(HKEY key, const char* name) {
  char buf[1024] = {};
  DWORD size = sizeof buf - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
    return std::string();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
  return std::string(buf, strnlen(buf, size));
}

}  // namespace

std::string WindowsVersionText() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) info.dwPlatformId = VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
  std::string product, version;
  if (info.dwPlatformId == VER_PLATFORM_WIN32s) {
    product = "Windows 3.1";
  } else {
    const bool nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const char* path = nt ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion" : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      product = RegistryText(key, "ProductName");
      version = RegistryText(key, nt ? "CurrentVersion" : "VersionNumber");
      RegCloseKey(key);
    }
  }
  return product + " (version " + version + ")";
}

std::string ScriptVersionText(const std::string& inteiro) {
  const std::string s = PadLeft(inteiro, 8);
  return vcl::Trim(s.substr(0, 2) + "." + s.substr(2, 2) + "." + s.substr(4, 2) + "." + s.substr(6, 2));
}

// ----- parameters -----

void ExpandSqlParams(const std::string& name, const std::string& value, vcl::TStrings& lines) {
  static const char kDelimiters[] = {' ', '\n', '\r', ',', '/', '*', '-', '+', ')', ']', '}'};
  std::string text = lines.Text();
  for (const std::string& ref : {":" + name, ":OLD_" + name})
    for (char d : kDelimiters) text = ReplaceAll(text, ref + d, value + d);
  lines.SetText(text);
}

}  // namespace base
