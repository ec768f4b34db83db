// The bug report file: reports appended to one text file, kept below a size limit, with
// repeated reports of the same event counted instead of stored twice; and the small text
// routines that read and insert header lines of a finished report.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "zelExcept.h"

namespace zel {

// Appends (or writes) a report to the bug report file. An empty file name takes
// `BugRepFile` of the settings (the exception object, else the process-wide settings).
// With a dialog the user picks the file. True when the report was written.
bool SaveBugReportFile(const std::string& fileName, const std::string& bugReport, HWND owner,
                       IZESettings* settings, bool noDialog);
// `BugRepFile` with "%appname%" and "%modname%" replaced (case ignored).
std::string BugReportFileName(IZESettings* settings);
// Creates every missing folder of a path; true when the folder exists afterwards.
bool ForceFolders(const std::string& path);
// The value of a header line of a report ("" when the report has no such line).
std::string HeaderValue(const std::string& report, const std::string& name);
// Inserts a header line after the line of afterName, its name padded to that line's ":".
std::string InsertHeaderLine(const std::string& report, const std::string& newName,
                             const std::string& afterName, const std::string& value);
bool SameHeaderValue(const std::string& report1, const std::string& report2, const std::string& name);
// The user's desktop folder with a trailing "\" (the executable's folder without one).
std::string DesktopFolder();

// Deciphers a stored account password (the bytes its Base64 text stands for): DecryptStr
// keyed by the second name followed by kPasswordKeySecond, then DecryptStr keyed by the
// first name followed by kPasswordKeyFirst (each constant as 4 little-endian bytes). As
// with DecryptStr, the last size % 8 bytes pass unchanged. The settings take the account
// as the first name and the server as the second; `zelres.py password` writes the form.
std::string DecipherAccountPassword(const std::string& stored, const std::string& firstName,
                                    const std::string& secondName);
constexpr uint32_t kPasswordKeyFirst = 0x6A09E667u;
constexpr uint32_t kPasswordKeySecond = 0xBB67AE85u;

// How long a save waits for a file that another process holds open.
constexpr DWORD kBugFileBusyLimitMs = 10000;

}  // namespace zel
