// The database layer's log: one message object, the list of collected lines, the header
// block that describes the installation, object dumps of queries and the file
// "vtxLogSis.txt" next to the host executable.
#pragma once
#include <cstdint>
#include <string>

#include "Classes.h"

namespace vcl {
class TDatabase;
class TParam;
}  // namespace vcl

namespace base {

class TDBQuery;
class TStringTokenizer;

// Kinds of a message.
enum : uint8_t {
  mkInformation = 0,
  mkExecError = 1,
  mkCommand = 2,
};

// One message to be logged.
class TMsgInfo : public vcl::TObject {
  VCL_CLASS(TMsgInfo, vcl::TObject)
 public:
  std::string Msg;
  uint8_t Kind = mkInformation;  // 1 execution error, 2 database command, else information

  void SetMsg(const std::string& text) { Msg = text; }
  // The message with the prefix of its kind.
  std::string Text() const;
};

// The message object of the layer (made on first use).
TMsgInfo* MsgInfo();
// The list that collects the log lines (made on first use).
vcl::TStringList* LogLines();

// The executable's folder (with its separator) + "vtxLogSis.txt", computed once.
std::string SystemLogFileName();
// Tests and tools may put the log into another folder; empty: the executable's folder.
void SetSystemLogFolder(const std::string& folder);
// Writes the list to the log file when it holds a line. Errors propagate.
void SaveSystemLog();
// The same, never raising: false when the file could not be written.
bool TrySaveSystemLog() noexcept;

// The header block, written once per process (the flag is set first).
void StartSystemLog(vcl::TDatabase* database);
// The header for the query's database when not yet written.
void EnsureLogHeader(TDBQuery* query);
// Modes: 0 the message alone, 2 the object block, 3 the closing part (execution plan,
// message, timing line, saving when GRAVALOGCOMANDO is on).
void DumpDataSetToLog(uint8_t mode, TDBQuery* query, TMsgInfo* msg);

// The database the header described (cleared when that database goes away).
vcl::TDatabase* LogDatabase();
void ForgetLogDatabase(vcl::TDatabase* database);
bool LogHeaderWritten();
bool LogSavesEachEntry();  // the GRAVALOGCOMANDO switch read by the header
int LogObjectCounter();

// The calling thread's stack as text: by default the crash reporter's; tests set their own.
using TStackTextSource = std::string (*)();
void SetStackTextSource(TStackTextSource source);

// The three calls that led to the caller of getStackTrace, as table rows under a title;
// empty when the stack text does not hold them.
std::string getStackTrace();
// One table row from the next six tokens (the first three are skipped); empty for rows of
// the dataset machinery. Missing tokens count as empty texts.
std::string FormatStackLine(TStringTokenizer& tokens);

// "Produto (version x)" of the running Windows.
std::string WindowsVersionText();
// The script version "0.4.01.02.03" style text of an integer version.
std::string ScriptVersionText(const std::string& inteiro);

// The value of a parameter as the log writes it: strings and date-times between single
// quotes, floats and currency with "." for ",", anything else as text.
std::string ParamValueText(const vcl::TParam& param);
// Every ":" + name (then ":OLD_" + name) followed by a blank, LF, CR, ",", "/", "*", "-",
// "+", ")", "]" or "}" in the whole text of lines becomes value and that character.
void ExpandSqlParams(const std::string& name, const std::string& value, vcl::TStrings& lines);
// The query's SQL with the parameter values in place / one line per parameter.
std::string QuerySqlWithValues(TDBQuery* query);
std::string QueryParamLines(TDBQuery* query);

// The table-structure errors of an edit and of a post (four lines separated by LF).
extern const char* const kEditStructureError;
extern const char* const kPostStructureError;
// Logs the query's object block with the message (information) and the closing part, writes
// the log file and raises the edit's or the post's structure error (plain Exception). A log
// that cannot be made or written never takes the place of the structure error.
[[noreturn]] void RaiseTableStructureError(TDBQuery* query, const std::string& message, bool posting);

// The layer's log at unit start-up (cleared) and shut-down (written when not empty, quietly).
void ResetSystemLog();
void FinishSystemLog() noexcept;

}  // namespace base
