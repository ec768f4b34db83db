#include "zelBugFile.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstdlib>
#include <vector>

#include "zelCrypt.h"
#include "zelReportText.h"
#include "zelScoped.h"
#include "zelSettings.h"
#include "zelStrings.h"
#include "zelThreads.h"
#include "zelTools.h"

namespace zel {

namespace {

// A name followed by a constant as 4 little-endian bytes: never an empty key.
std::string PasswordKey(const std::string& name, uint32_t constant) {
  std::string key = name;
  for (int i = 0; i < 4; ++i) key += char((constant >> (8 * i)) & 0xFF);
  return key;
}

const char kCrLf[] = "\r\n";
const char kDateTime[] = "date/time";

// The end of the header block: the first empty line (or the end of the text).
size_t HeaderEnd(const std::string& report) {
  size_t end = report.find("\r\n\r\n");
  return end == std::string::npos ? report.size() : end + 2;
}

// Position of the ":" of the header line that starts at lineStart with name, or npos.
size_t ColonOfLine(const std::string& report, size_t lineStart, const std::string& name) {
  if (report.compare(lineStart, name.size(), name) != 0) return std::string::npos;
  size_t p = lineStart + name.size();
  while (p < report.size() && report[p] == ' ') ++p;
  if (p < report.size() && report[p] == ':') return p;
  return std::string::npos;
}

// Start of the header line of name and its ":", searched in the header block only. The
// first line of a report may stand at the very start without a line break before it.
bool FindHeaderLine(const std::string& report, const std::string& name, size_t* lineStart, size_t* colon) {
  if (name.empty()) return false;
  const size_t end = HeaderEnd(report);
  size_t c = ColonOfLine(report, 0, name);
  if (c != std::string::npos) {
    *lineStart = 0;
    *colon = c;
    return true;
  }
  const std::string key = kCrLf + name;
  for (size_t at = report.find(key); at != std::string::npos && at < end; at = report.find(key, at + 2)) {
    c = ColonOfLine(report, at + 2, name);
    if (c != std::string::npos && c < end) {
      *lineStart = at + 2;
      *colon = c;
      return true;
    }
  }
  return false;
}

// Starts of the reports of a file: at 0 when the file begins with "date/time", and after
// every CR LF that stands before "date/time".
std::vector<size_t> ReportStarts(const std::string& file) {
  std::vector<size_t> starts;
  if (file.compare(0, sizeof kDateTime - 1, kDateTime) == 0) starts.push_back(0);
  const std::string key = std::string(kCrLf) + kDateTime;
  for (size_t at = file.find(key); at != std::string::npos; at = file.find(key, at + 2))
    starts.push_back(at + 2);
  return starts;
}

// The report of the file that holds position at: [begin, end).
void ReportAround(const std::vector<size_t>& starts, size_t fileSize, size_t at, size_t* begin, size_t* end) {
  *begin = 0;
  *end = fileSize;
  for (size_t s : starts) {
    if (s <= at) *begin = s;
    else {
      *end = s;
      break;
    }
  }
}

bool SameEvent(const std::string& oldReport, const std::string& newReport) {
  for (const char* name : {"executable", "current module", "exception class", "version"})
    if (!SameHeaderValue(oldReport, newReport, name)) return false;
  if (!HeaderValue(oldReport, "version").empty()) return true;
  return SameHeaderValue(oldReport, newReport, "exec. date/time") &&
         SameHeaderValue(oldReport, newReport, "module date/time");
}

// The count of an older report: 1 without a count line or with one that is no number.
int ReportCount(const std::string& report) {
  const std::string text = HeaderValue(report, "count");
  if (text.empty()) return 1;
  char* end = nullptr;
  long n = strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || n < 1 || n >= 0x7FFFFFFF) return 1;
  return int(n);
}

// The duplicate key of a report ("" when duplicates are kept or the crc is not known yet).
std::string DuplicateKey(const std::string& report, IZESettings* settings) {
  const std::string crc = HeaderValue(report, "callstack crc");
  if (crc.size() != 31) return "";
  const bool exception = !HeaderValue(report, "exception class").empty();
  const bool suppress = exception ? settings->GetSettingBool("NoDupExcepts") : settings->GetSettingBool("NoDupFreezes");
  if (!suppress) return "";
  const int def = exception ? settings->GetSettingInt("DupExceptDef") : settings->GetSettingInt("DupFreezeDef");
  return crc.substr(0, def <= 0 ? 9 : def == 1 ? 20 : 31);
}

// Removes the older report of the same event and gives the new one its count.
void CountDuplicate(std::string& file, std::string& report, const std::string& key) {
  const std::vector<size_t> starts = ReportStarts(file);
  const std::string needle = ": " + key;
  size_t at = file.rfind(needle);
  while (at != std::string::npos) {
    size_t begin, end;
    ReportAround(starts, file.size(), at, &begin, &end);
    const std::string old = file.substr(begin, end - begin);
    if (HeaderValue(old, "callstack crc").compare(0, key.size(), key) == 0 && SameEvent(old, report)) {
      report = InsertHeaderLine(report, "count", "callstack crc", std::to_string(ReportCount(old) + 1));
      file.erase(begin, end - begin);
      return;
    }
    if (at == 0) break;
    at = file.rfind(needle, at - 1);
  }
}

// Cuts the oldest reports so that less than three quarters of the limit stay; a new report
// that alone is above three quarters of the limit leaves no older report behind.
void TrimReports(std::string& file, size_t newReportSize, int limit) {
  const size_t keep = size_t(limit) - size_t(limit) / 4;
  if (newReportSize > keep) {
    file.clear();
    return;
  }
  for (size_t s : ReportStarts(file)) {
    if (file.size() - s < keep) {
      file.erase(0, s);
      return;
    }
  }
  file.clear();
}

HANDLE OpenBugFile(const std::string& name) {
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION &&
         error != ERROR_ACCESS_DENIED) ||
        TicksSince(start) >= kBugFileBusyLimitMs)
      return INVALID_HANDLE_VALUE;
    Sleep(15);
  }
}

bool ReadWhole(HANDLE h, std::string* text) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size) || size.QuadPart > 0x40000000) return false;
  text->resize(size_t(size.QuadPart));
  DWORD got = 0;
  if (!text->empty() && (!ReadFile(h, &(*text)[0], DWORD(text->size()), &got, nullptr) || got != text->size()))
    return false;
  return true;
}

bool WriteAll(HANDLE h, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    if (!WriteFile(h, text.data() + done, DWORD(text.size() - done), &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

bool PickFileName(std::string& name, HWND owner, IZESettings* settings) {
  if (IsLoaderLockHeld(250)) {
    MessageBeep(0);
    return false;
  }
  HMODULE dialogs = LoadLibraryA("comdlg32.dll");
  if (!dialogs) return false;
  auto getSaveName = reinterpret_cast<BOOL(WINAPI*)(OPENFILENAMEA*)>(
      reinterpret_cast<void*>(GetProcAddress(dialogs, "GetSaveFileNameA")));
  bool ok = false;
  if (getSaveName) {
    std::string folder = ExtractFilePath(name);
    if (folder.empty()) folder = DesktopFolder();
    const std::string title = settings->GetSettingText("SaveBtnTxt");
    char buffer[MAX_PATH * 2] = {};
    const std::string bare = ExtractFileName(name);
    lstrcpynA(buffer, bare.c_str(), sizeof buffer);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "*.txt\0*.txt\0\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof buffer;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = "txt";
    ofn.Flags = 0x8004;
    ok = getSaveName(&ofn) != FALSE;
    if (ok) name = buffer;
  }
  FreeLibrary(dialogs);
  return ok;
}

}  // namespace

std::string HeaderValue(const std::string& report, const std::string& name) {
  size_t line, colon;
  if (!FindHeaderLine(report, name, &line, &colon)) return "";
  size_t from = colon + 2;
  if (from > report.size()) return "";
  size_t to = report.find(kCrLf, from);
  if (to == std::string::npos) to = report.size();
  return report.substr(from, to - from);
}

std::string InsertHeaderLine(const std::string& report, const std::string& newName,
                             const std::string& afterName, const std::string& value) {
  size_t line, colon;
  if (!FindHeaderLine(report, afterName, &line, &colon)) return report;
  size_t eol = report.find(kCrLf, colon);
  if (eol == std::string::npos) eol = report.size();
  std::string name = newName;
  const size_t width = colon - line;
  if (name.size() < width) name.append(width - name.size(), ' ');
  std::string result = report;
  result.insert(eol, kCrLf + name + ": " + value);
  return result;
}

bool SameHeaderValue(const std::string& report1, const std::string& report2, const std::string& name) {
  return HeaderValue(report1, name) == HeaderValue(report2, name);
}

bool ForceFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty()) return false;
  DWORD attrs = GetFileAttributesA(folder.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t cut = folder.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) {
    const std::string parent = folder.substr(0, cut + 1);
    if (parent.size() < folder.size() && parent != folder && !ForceFolders(parent)) return false;
  }
  if (CreateDirectoryA(folder.c_str(), nullptr)) return true;
  attrs = GetFileAttributesA(folder.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string DesktopFolder() {
  if (HMODULE shell = LoadLibraryA("shell32.dll")) {
    auto getPath = reinterpret_cast<BOOL(WINAPI*)(HWND, wchar_t*, int, BOOL)>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetSpecialFolderPathW")));
    wchar_t wide[MAX_PATH] = {};
    std::string result;
    if (getPath && getPath(nullptr, wide, 16, TRUE)) {
      char narrow[MAX_PATH * 2] = {};
      if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr) > 0) {
        result = narrow;
        if (!result.empty() && result.back() != '\\') result += '\\';
      }
    }
    FreeLibrary(shell);
    if (!result.empty()) return result;
  }
  return ExtractFilePath(ExeFileName());
}

std::string BugReportFileName(IZESettings* settings) {
  std::string name = settings->GetSettingRawText("BugRepFile");
  const std::string app = ChangeFileExtEmpty(ExtractFileName(ExeFileName()));
  const std::string mod = ChangeFileExtEmpty(ExtractFileName(ModuleFileName(settings->Module())));
  ReplaceAllNoCase(name, "%appname%", app);
  ReplaceAllNoCase(name, "%modname%", mod);
  return name;
}

bool SaveBugReportFile(const std::string& fileName, const std::string& bugReport, HWND owner,
                       IZESettings* settings, bool noDialog) {
  ZRef<IZESettings> fallback;
  if (!settings) {
    fallback = ProcessSettings();
    if (!fallback) fallback = GetModuleSettings(ReporterModule());
    settings = fallback.get();
  }
  std::string name = fileName;
  const bool fromSettings = name.empty();
  if (fromSettings) {
    name = BugReportFileName(settings);
    if (noDialog) name = ExpandPathFromExe(name);
  }
  if (!noDialog && !PickFileName(name, owner, settings)) return false;
  if (name.empty()) return false;

  const std::string folder = ExtractFilePath(name);
  if (!folder.empty()) ForceFolders(folder);
  ZHandle bugFile(OpenBugFile(name));
  if (!bugFile) return false;
  HANDLE h = bugFile.get();

  std::string report = bugReport;
  std::string file;
  bool rewrite = true;
  if (settings->GetSettingBool("AppendBugReps")) {
    if (ReadWhole(h, &file)) {
      const std::string key = file.empty() ? "" : DuplicateKey(report, settings);
      const int limit = settings->GetSettingInt("BugRepFileSize");
      // Due above the limit, and for a new report that alone is above three quarters of it.
      const bool trim = limit > 0 && (size_t(limit) < file.size() ||
                                      report.size() + 4 > size_t(limit) - size_t(limit) / 4);
      if (!key.empty()) CountDuplicate(file, report, key);
      if (trim) TrimReports(file, report.size() + 4, limit);
      // A file cut short in the middle of a report still gets the new one on a line of its
      // own, so that it is found again.
      if (!file.empty() && file.compare(file.size() >= 2 ? file.size() - 2 : 0, 2, kCrLf) != 0)
        file += "\r\n\r\n";
    } else {
      // Unreadable: the report goes to the end as it stands.
      file.clear();
      rewrite = false;
    }
  }
  bool ok;
  if (rewrite) {
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ok = WriteAll(h, file + report + "\r\n\r\n") && SetEndOfFile(h);
  } else {
    SetFilePointer(h, 0, nullptr, FILE_END);
    ok = WriteAll(h, report + "\r\n\r\n");
  }
  bugFile.reset();
  if (!ok) return false;
  if (fromSettings && noDialog)
    if (auto* exception = dynamic_cast<IZEException*>(settings)) exception->SetExtraByte(1, 1);
  return true;
}

std::string DecipherAccountPassword(const std::string& stored, const std::string& firstName,
                                    const std::string& secondName) {
  std::string text = stored;
  DecryptStr(text, PasswordKey(secondName, kPasswordKeySecond));
  DecryptStr(text, PasswordKey(firstName, kPasswordKeyFirst));
  return text;
}

}  // namespace zel
