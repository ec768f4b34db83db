// Report text routines: layout of the bug report, placeholders, the exception's class and
// message as the report shows them, the loader-lock probe and the clipboard.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zelExceptInfo.h"

namespace zel {

using ReportLine = std::pair<std::string, std::string>;  // name, value (or title, text)

// Header lines: the name padded with blanks to the longest name plus one, ": ", the value
// on one line. Then each section after an empty line: its name with ":" (unless it holds
// one) and its lines, split at CR, LF or CR LF, trailing blanks cut, an empty line as ".".
std::string LayoutBugReport(const std::vector<ReportLine>& header,
                            const std::vector<ReportLine>& sections);
// A header value on one line: CR LF, CR and LF become blanks, runs of blanks shrink to one.
std::string HeaderValueLine(const std::string& value);

// Puts the text on the clipboard as CF_TEXT; nothing happens when it cannot be opened.
void CopyTextToClipboard(const std::string& text);

// Replaces the placeholders "%appname%", "%modname%", "%appversion%", "%modversion%",
// "%exceptMsg%", "%bugReport%", "%LF%", "%date%", "%time%", "%datetime%", "%userappdata%"
// and "%commonappdata%" (case ignored). A null message or report leaves its placeholder
// standing for a later step.
void ExpandPlaceholders(HMODULE module, std::string& text, const std::string* exceptMsg,
                        const std::string* bugReport);

// Class name of the exception object; "Unknown" without object.
std::string ExceptClassText(const ExceptInfo* info);
// Message of an object of class ZelException or a class derived from "Exception"; the
// class name for any other object. Control characters other than CR and LF removed,
// blanks trimmed; "Unknown" when empty.
std::string ExceptMessageText(const ExceptInfo* info);
// The message with one final ".".
std::string ExceptMessageEnd(const std::string& text);
// True when the object's class or an ancestor has exactly that name.
bool IsClassByName(const ExceptInfo* info, const std::string& className);
// Same, without regard to case (class filters).
bool IsClassByNameNoCase(const ExceptInfo* info, const std::string& className);
bool IsValidObject(const ExceptInfo* info);

// Completes the facts of the thread's current exception: with no object the thread's
// current one (and its address when none is given); an invalid object is dropped; when
// object and address are the pair the raising hook saved in this thread, its context is
// copied to `context` and `hasContext` set.
void GetCurrentExceptionInfo(ExceptInfoPtr& info, uintptr_t& address, CONTEXT* context, bool* hasContext);
// Moves the address 4 bytes forward when it is no code position of a module with debug
// information while the address 4 bytes on is one. "EAbort" stays.
void AdjustExceptionAddress(const ExceptInfo* info, uintptr_t& address);
// Turns an operating-system exception into an exception object and saves the object, the
// record's address and the context in the thread's data.
ExceptInfoPtr ExceptionObjectFromRecord(const EXCEPTION_RECORD* record, const CONTEXT* context);

// What the class library's raise routine left in the raising thread's data: the marks
// (the thrown object and its address), the raising code's registers and the raising
// stack's return-address candidates, taken before the stack unwound (a pre-collected list:
// entry 0 holds the count).
struct RaiseTimeData {
  const void* object = nullptr;
  uintptr_t address = 0;
  CONTEXT registers;
  std::vector<uint8_t> stack;
};
// The calling thread's raise-time data, made on first use (null without memory).
RaiseTimeData* ThreadRaiseTimeData();
// The calling thread's raise-time data when its marks are this object and address.
const RaiseTimeData* MatchRaiseTimeMarks(const void* object, uintptr_t address);
void ClearRaiseTimeMarks();

// Whether the loader lock (or the PEB lock) is held by a thread, after waiting up to
// the given time in 10 ms steps for it to come free.
bool IsLoaderLockHeld(DWORD milliseconds);
// Whether the calling thread holds the loader lock (it runs inside a module's entry point).
bool IsLoaderLockHeldHere();

// The latest automatic restarts (UTC seconds since 1601, 0 = empty).
int64_t* RestartTimes();  // 10 entries
// True when all ten entries are filled and none is older than the given seconds;
// 0 seconds: false, 1 second: true.
bool RestartedTooOften(int64_t seconds);
// An automatic close or restart setting: 0 false, 1 true, from 2 on: the tenth exception
// within that many seconds.
bool IsAutoActionDue(int value);

// Whether the process is a console program: the one test of the central handler and of the
// display step, which writes the report to standard output instead of showing it. The
// executable's subsystem decides, unless a query is set (the central handler's routines).
bool IsConsoleProgram();
void SetConsoleProgramQuery(bool (*query)());

}  // namespace zel
