/*
 * Gathers the database layer's diagnostics as text lines in memory and writes them to a text file,
 * beginning with a block that describes the installation. The functions share one state object,
 * reached through Log(), which holds the lines, the header's database and the switches read from
 * it. DumpDataSetToLog makes sure the header exists and then appends an entry. A dump in mode 2
 * must come before its dump in mode 3, because the first stamps the start time from which the
 * second computes the elapsed time. The list reaches the disk after a mode 3 dump when saving of
 * each entry is on, before a structure error is raised, and in FinishSystemLog.
 */
#include "DBVortaxaLog.h"

#include <memory>

#include "DBVortaxa.h"
#include "DateTime.h"
#include "StringTokenizer.h"
#include "SysUtils.h"
#include "VtxUtils.h"
#include "zelPeImage.h"
#include "zelScoped.h"
#include "zelStackText.h"

// After the class library's headers: <windows.h> defines names such as RegisterClass as macros.
#include <windows.h>

namespace base {

namespace {

// Hears of the destruction of the database the header described, whatever its class (the
// session's temporary databases go away when their last dataset closes).
class TLogWatcher : public vcl::TComponent {
  VCL_CLASS(TLogWatcher, vcl::TComponent)
 public:
  // Made without an owner component, so the unique_ptr in TLogState is the only thing that frees
  // it.
  TLogWatcher() : vcl::TComponent(nullptr) {}

 protected:
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;
};

// The unit's log state: made with the unit, cleared at start-up, kept until unload.
struct TLogState {
  std::unique_ptr<TLogWatcher> watcher;
  std::unique_ptr<TMsgInfo> msgInfo;
  std::unique_ptr<vcl::TStringList> lines;
  // One scratch list for both texts: each use overwrites the last, so results are handed out as
  // strings and never as references to it.
  std::unique_ptr<vcl::TStringList> shared;  // parameter lines and SQL with values
  bool headerWritten = false;
  // Not owned. The watcher sets it to null when the database is destroyed, so it must be tested
  // before each use.
  vcl::TDatabase* database = nullptr;
  // Empty on Oracle, otherwise the database user and a dot, put before the name of the stored
  // function in LoggedUserText.
  std::string ownerPrefix;
  bool saveEachEntry = false;
  int objectCounter = 0;
  vcl::TDateTime startTime = 0;
  // Cached full path; empty means that SystemLogFileName has to work it out again.
  std::string fileName;
  std::string folder;
  // Null selects the default, zel::CurrentThreadStackText.
  TStackTextSource stackSource = nullptr;
};

// The local static is built on the first call, so the state exists whichever function of the unit
// is used first.
TLogState& Log() {
  static TLogState state;
  return state;
}

// Runs while the component is being destroyed, so the pointer is only compared and dropped;
// nothing is called on the database.
void TLogWatcher::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation == vcl::TOperation::opRemove && component == Log().database) Log().database = nullptr;
}

void WatchLogDatabase(vcl::TDatabase* database) {
  TLogState& st = Log();
  if (st.database && st.watcher) st.database->RemoveFreeNotification(st.watcher.get());
  st.database = database;
  if (!database) return;
  if (!st.watcher) st.watcher.reset(vcl::Create<TLogWatcher>());
  database->FreeNotification(st.watcher.get());
}

}  // namespace

// Does nothing for a database other than the one being watched, so callers may pass any database
// they are about to drop.
void ForgetLogDatabase(vcl::TDatabase* database) {
  if (database && Log().database == database) WatchLogDatabase(nullptr);
}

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

// Every call returns the same object, so a caller has to set both Kind and Msg, or it logs what
// the previous user left there.
TMsgInfo* MsgInfo() {
  TLogState& st = Log();
  if (!st.msgInfo) st.msgInfo.reset(vcl::Create<TMsgInfo>());
  return st.msgInfo.get();
}

// The pointer stays valid until ResetSystemLog replaces the state, which frees the list.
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
      folder = vcl::ExtractFilePath(zel::ExeFileName());
    }
    st.fileName = vcl::IncludeTrailingPathDelimiter(folder) + "vtxLogSis.txt";
  }
  return st.fileName;
}

void SetSystemLogFolder(const std::string& folder) {
  TLogState& st = Log();
  st.folder = folder;
  // Drops the cached path; without this a folder set after the first save would have no effect.
  st.fileName.clear();
}

void SaveSystemLog() {
  TLogState& st = Log();
  // The list is not emptied after saving, so each save writes the whole log again, earlier entries
  // included. With no lines, no file is created and an existing one is left as it is.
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
  // Must come before the state is replaced: the assignment below destroys the watcher, and the
  // database would otherwise still have it registered.
  WatchLogDatabase(nullptr);
  TLogState& st = Log();
  // The stack source and the folder are settings, not collected data, so they are carried over
  // into the fresh state.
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

// Takes six tokens even when the row is then rejected, so that the next call starts at the
// following stack entry. The columns are padded to 30, 8 and 80 characters to line up with the
// title that getStackTrace adds.
std::string FormatStackLine(TStringTokenizer& tokens) {
  if (!tokens.HasMoreTokens()) return std::string();
  for (int k = 0; k < 3; ++k) TakeToken(tokens);
  const std::string unit = TakeToken(tokens);
  const std::string line = TakeToken(tokens);
  const std::string method = TakeToken(tokens);
  const std::string row = "  " + PadRight(unit, 30) + "| " + PadRight(line, 8) + "| " + PadRight(method, 80) + "\r\n";
  // The names are searched for in the finished row, so a match in the unit column rejects it as
  // well as one in the method column.
  for (const char* skip : {"SetValor", "TkxQuery.", "TVorQuery.", "TQuery."})
    if (row.find(skip) != std::string::npos) return std::string();
  return row;
}

std::string getStackTrace() {
  TStackTextSource source = Log().stackSource;
  vcl::TStringList lines;
  lines.SetText(source ? source() : zel::CurrentThreadStackText());
  int at = -1;
  // The bound guarantees that the five lines after a match exist. With 9 lines only indexes 0 to 3
  // are tried; a match lower down counts as not found.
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
  // The title is added only when at least one row survived the filter, so a caller never gets a
  // title without rows.
  if (!result.empty()) result = "\r\n  FONTE                         | LINHA   | M\xC9TODO \r\n" + result;
  return result;
}

// ----- header pieces -----

namespace {

// Any failure gives an empty text. That includes a value longer than 1023 bytes, for which the
// query reports an error instead of cutting the data.
std::string RegistryText(HKEY key, const char* name) {
  char buf[1024] = {};
  DWORD size = sizeof buf - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
    return std::string();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::string();
  // The stored size may or may not include the closing zero, so the text ends at the first zero or
  // at size, whichever comes first.
  return std::string(buf, strnlen(buf, size));
}

}  // namespace

std::string WindowsVersionText() {
  OSVERSIONINFOA info = {};
  // The structure size has to be set before the call, since Windows uses it to tell which version
  // of the structure it was given.
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // When the call fails the NT branch is taken, so the registry is still asked for the name.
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
      // The two Windows families keep the version under different value names, just as they use
      // different keys above.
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


std::string ParamValueText(const vcl::TParam& param) {
  const std::string text = param.AsString();
  switch (param.DataType()) {
    case vcl::ftString:
    case vcl::ftDateTime:
      return "'" + text + "'";
    case vcl::ftFloat:
    case vcl::ftCurrency:
      // A decimal comma would read as a list separator in the SQL, so 12,5 is written as 12.5.
      return ReplaceAll(text, ",", ".");
    default:
      return text;
  }
}

namespace {

vcl::TStringList& SharedLines() {
  TLogState& st = Log();
  if (!st.shared) st.shared.reset(vcl::Create<vcl::TStringList>());
  return *st.shared;
}

}  // namespace

// Names are filled with dots to 25 characters so that the colons line up: CODUSU is followed by 19
// dots before its colon.
std::string QueryParamLines(TDBQuery* query) {
  vcl::TStringList& lines = SharedLines();
  lines.Clear();
  const vcl::TParams& params = query->Params();
  for (int k = 0; k < params.Count(); ++k)
    lines.Add(PadRight(params[k]->Name(), 25, '.') + ": " + ParamValueText(*params[k]));
  return lines.Text();
}

std::string QuerySqlWithValues(TDBQuery* query) {
  vcl::TStringList& lines = SharedLines();
  // Works on a copy, so the values are put into the scratch list and the query keeps its parameter
  // references.
  lines.Assign(&query->SQL());
  const vcl::TParams& params = query->Params();
  for (int k = 0; k < params.Count(); ++k) ExpandSqlParams(params[k]->Name(), ParamValueText(*params[k]), lines);
  return lines.Text();
}

// ----- header -----

namespace {

const char kTitleLine[] =
    "                     R E G I S T R O   D E    L O G    D O    S I S T E M A                         ";
// sizeof counts the closing zero too, hence 101. The title is thus as wide as the 100 dashes drawn
// under it.
static_assert(sizeof kTitleLine == 101, "the title is 100 characters");

// The columns of the first row of a statement run on a database name, as texts; empty texts
// when there is no row. A statement that fails leaves the row empty and answers false: a
// header line never makes the logging operation fail.
bool FirstRow(const vcl::TDatabase& database, const std::string& sql, std::vector<std::string>& row) {
  row.clear();
  try {
    std::unique_ptr<vcl::TQuery> q(vcl::Create<vcl::TQuery>(nullptr));
    // BDE looks a database name up within a session, so the session name has to go with it for the
    // statement to reach the same database.
    q->SetSessionName(database.SessionName());
    q->SetDatabaseName(database.DatabaseName());
    q->SQL().SetText(sql);
    q->Open();
    for (int k = 0; k < q->FieldCount(); ++k) row.push_back(q->Eof() ? std::string() : q->Fields()[k]->AsString());
    q->Close();
  } catch (const std::exception&) {
    row.clear();
    return false;
  }
  return true;
}

std::vector<std::string> FirstRow(const vcl::TDatabase& database, const std::string& sql) {
  std::vector<std::string> row;
  FirstRow(database, sql, row);
  return row;
}

std::string FirstText(const vcl::TDatabase& database, const std::string& sql) {
  std::vector<std::string> row = FirstRow(database, sql);
  return row.empty() ? std::string() : row[0];
}

// Lets the header read columns of a row that came back empty after a failed statement; the label
// is then written with no value.
std::string Column(const std::vector<std::string>& row, size_t index) {
  return index < row.size() ? row[index] : std::string();
}

// The short date and long time of the format settings.
std::string DateTimeText(vcl::TDateTime t) {
  const vcl::TFormatSettings& fs = vcl::FormatSettings();
  return vcl::FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, t);
}

std::string LoggedUserText() {
  TLogState& st = Log();
  if (!st.database || !st.database->Connected()) return std::string();
  // SQL Server requires the owner in front of a user-defined scalar function, hence the prefix in
  // the second form.
  const std::string sql =
      DBLayerState().oracle
          ? "SELECT CODUSU, NOMEUSU FROM TSIUSU WHERE CODUSU = STP_GET_CODUSULOGADO"
          : "SELECT CODUSU, NOMEUSU FROM TSIUSU WHERE CODUSU = " + st.ownerPrefix + "STP_GET_CODUSULOGADO()";
  // A user the table does not hold gives the label with empty values; a statement that fails
  // (no user table, no such function) leaves the line empty, as without a connection.
  std::vector<std::string> row;
  if (!FirstRow(*st.database, sql, row)) return std::string();
  return "  C\xF3" "digo/Usu\xE1rio......: " + Column(row, 0) + " - " + Column(row, 1);
}

}  // namespace

void StartSystemLog(vcl::TDatabase* database) {
  TLogState& st = Log();
  // A null database leaves the flag unset, so a later call can still write the header.
  if (st.headerWritten || !database) return;
  // Set before any work, so a call arriving while the header is being built returns at once
  // instead of starting a second one.
  st.headerWritten = true;
  st.fileName.clear();
  WatchLogDatabase(database);
  const bool oracle = DatabaseDriverName(*database).find("ORACLE") != std::string::npos;
  // Has to be set before the statements below run, because LoggedUserText picks its SQL by it;
  // AddExecutionPlan also depends on it later.
  DBLayerState().oracle = oracle;
  st.objectCounter = 0;

  vcl::TStringList aliasParams;
  if (!database->AliasName().empty()) {
    try {
      database->Session()->GetAliasParams(database->AliasName(), aliasParams);
    } catch (const std::exception&) {
      // An alias that cannot be read only leaves its section of the header empty.
      aliasParams.Clear();
    }
  }
  st.ownerPrefix.clear();
  if (!oracle) {
    // The user of the live connection wins; the alias setting is asked only when that is empty.
    // The first dollar sign is removed, so user ADM$1 gives the prefix "ADM1.".
    std::string user = database->Connected() ? database->Params().Values("USER NAME") : std::string();
    if (user.empty()) user = aliasParams.Values("USER NAME");
    st.ownerPrefix = user + ".";
    size_t dollar = st.ownerPrefix.find('$');
    if (dollar != std::string::npos) st.ownerPrefix.erase(dollar, 1);
  }

  vcl::TStringList* lines = LogLines();
  lines->BeginUpdate();
  {
    // Ends the update even when a line below throws, so the list is not left in its updating
    // state.
    zel::ZScopeExit finally([&] { lines->EndUpdate(); });
    lines->Add(kTitleLine);
    lines->Add(std::string(100, '-'));
    lines->Add("*** EMPRESA *** ");
    // Oracle assigns ROWNUM before it sorts, so the ordering sits in an inner query and the limit
    // outside; otherwise the row returned need not be the one with the lowest CODEMP.
    const std::vector<std::string> company = FirstRow(
        *database, oracle ? "SELECT * FROM (SELECT CGC, NOMEFANTASIA, RAZAOSOCIAL, EMAIL FROM TSIEMP E ORDER BY "
                            "CODEMP) WHERE ROWNUM = 1"
                          : "SELECT TOP 1 CGC, NOMEFANTASIA, RAZAOSOCIAL, EMAIL FROM TSIEMP E ORDER BY CODEMP");
    lines->Add("  CNPJ................: " + Column(company, 0));
    lines->Add("  Nome Fantasia.......: " + Column(company, 1));
    lines->Add("  Raz\xE3o Social........: " + Column(company, 2));
    lines->Add("  Email...............: " + Column(company, 3));
    lines->Add(" ");
    lines->Add("*** USU\xC1RIO *** ");
    lines->Add(LoggedUserText());
    lines->Add(" ");
    lines->Add("*** EXECUT\xC1VEL *** ");
    const std::string exe = zel::ExeFileName();
    lines->Add("  Nome................: " + exe);
    lines->Add("  Vers\xE3o..............: " + GetFileVersionText(exe));
    lines->Add("  Data................: " + vcl::FormatDateTime("dd/mm/yyyy hh:nn:ss", vcl::FileDateTime(exe)));
    lines->Add(" ");
    lines->Add("*** AMBIENTE *** ");
    lines->Add("  Sistema Operacional.: " + WindowsVersionText());
    lines->Add("  Banco de Dados......: " +
               FirstText(*database, oracle ? "SELECT * FROM V$VERSION WHERE ROWNUM = 1"
                                           : "SELECT SUBSTRING(@@VERSION,1,46)"));
    lines->Add("  Vers\xE3o Script BD....: " +
               ScriptVersionText(FirstText(*database, "SELECT INTEIRO FROM TSIPAR WHERE CHAVE = 'VERSAOATUALDB'")));
    lines->Add(" ");
    lines->Add("  Vers\xE3o BDE..........: " + std::to_string(bde::EngineVersion()));
    lines->Add("  Config Alias BDE....: ");
    for (int k = 0; k < aliasParams.Count(); ++k) lines->Add("      " + aliasParams[k]);
  }
  // Read once, along with the header. A change of this parameter in the table is not noticed until
  // the log is reset and a new header is written.
  st.saveEachEntry =
      SNToBool(FirstText(*database, " SELECT LOGICO FROM TSIPAR WHERE CHAVE = 'GRAVALOGCOMANDO' "));
}

void EnsureLogHeader(TDBQuery* query) {
  if (Log().headerWritten) return;
  // A database that cannot be reached leaves the entry without a header for now; the next
  // entry tries again.
  vcl::TDatabase* database = nullptr;
  try {
    database = query->OpenDatabase();
  } catch (const std::exception&) {
    return;
  }
  // Set up only after the open succeeded, so each successful OpenDatabase is matched by one
  // CloseDatabase, even if the header throws. If closing destroys the database, the watcher clears
  // the stored pointer.
  zel::ZScopeExit finally([&] { query->CloseDatabase(database); });
  StartSystemLog(database);
}

// ----- entries -----

namespace {

std::string BoolText(bool value) {
  return value ? "True" : "False";
}

void AddObjectBlock(vcl::TStrings& lines, TDBQuery* query, TMsgInfo* msg) {
  TLogState& st = Log();
  st.startTime = vcl::Now();
  lines.Add(std::string(100, '-'));
  if (msg) lines.Add(msg->Text());
  // Incremented before it is written, so the first object after the header is number 1.
  ++st.objectCounter;
  lines.Add("Object Number.: " + std::to_string(st.objectCounter));
  lines.Add("Date/Time.....: " + DateTimeText(st.startTime));
  if (query->Owner()) lines.Add("Owner Class...: " + query->Owner()->ClassName());
  lines.Add("Object Name...: " + query->Name());
  lines.Add("Cached Updates: " + BoolText(query->CachedUpdates()));
  lines.Add("Request Live..: " + BoolText(query->RequestLive()));
  vcl::TDataSetUpdateObject* update = query->UpdateObject();
  lines.Add("Update Object.: " + (update ? update->Name() : std::string()));
  lines.Add("Stack Trace...: " + getStackTrace());
  lines.Add("Query SQL.....: ");
  lines.Add("");
  // Returns its text by value, which matters because QueryParamLines below clears the same scratch
  // list.
  lines.Add(QuerySqlWithValues(query));
  lines.Add("");
  lines.Add("Parameters....: ");
  lines.Add("");
  lines.Add(QueryParamLines(query));
}

// The execution plan of a SELECT on Oracle, up to the query block section.
void AddExecutionPlan(vcl::TStrings& lines, TDBQuery* query) {
  TLogState& st = Log();
  // Trimmed and put in upper case so that leading blanks or lower case do not hide a SELECT.
  // Statements that begin otherwise, such as with WITH, get no plan.
  const std::string text = vcl::Trim(vcl::AnsiUpperCase(query->SQL().Text()));
  if (!DBLayerState().oracle || !st.database || text.compare(0, 6, "SELECT") != 0) return;
  // Declared outside the try block so that it can still be closed after a failure; it stays null
  // when EXPLAIN PLAN itself fails.
  std::unique_ptr<vcl::TQuery> plan;
  try {
    // Oracle only stores the plan in PLAN_TABLE here and does not run the SELECT; the rows are
    // read back by the query below.
    st.database->Execute("EXPLAIN PLAN FOR \r\n" + text);
    plan.reset(vcl::Create<vcl::TQuery>(nullptr));
    plan->SetSessionName(query->SessionName());
    plan->SetDatabaseName(query->DatabaseName());
    plan->SQL().SetText("SELECT UPPER(PLAN_TABLE_OUTPUT) FROM TABLE(DBMS_XPLAN.DISPLAY('PLAN_TABLE','','ALL'))");
    plan->Open();
    if (!query->Name().empty()) {
      lines.Add("Object Name...: " + query->Name());
      lines.Add("");
    }
    for (; !plan->Eof(); plan->Next()) {
      const std::string row = plan->Fields()[0]->AsString();
      // The search text is in upper case because the statement returns its rows through UPPER.
      if (row.find("QUERY BLOCK") != std::string::npos) break;
      lines.Add(row);
    }
  } catch (const std::exception& e) {
    const vcl::Exception* ve = dynamic_cast<const vcl::Exception*>(&e);
    // Plan rows added before the failure stay in the list, followed by this line. The error goes
    // no further, so a missing plan does not stop the closing part of the entry.
    lines.Add("Erro ao obter o plano de execu\xE7\xE3o da query: " + (ve ? ve->Message() : std::string(e.what())));
  }
  if (plan) {
    try {
      plan->Close();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

// A mode other than 0, 2 or 3 adds no entry, though the header may still be written.
void DumpDataSetToLog(uint8_t mode, TDBQuery* query, TMsgInfo* msg) {
  EnsureLogHeader(query);
  TLogState& st = Log();
  vcl::TStringList* lines = LogLines();
  lines->BeginUpdate();
  {
    zel::ZScopeExit finally([&] { lines->EndUpdate(); });
    if (mode == 0) {
      if (msg) lines->Add(msg->Text());
    } else if (mode == 2) {
      AddObjectBlock(*lines, query, msg);
    } else if (mode == 3) {
      AddExecutionPlan(*lines, query);
      if (msg) lines->Add(msg->Text());
      const vcl::TDateTime now = vcl::Now();
      // The difference of two date-times is a fraction of a day, which formats directly as a time:
      // from 10:00:00.000 to 10:00:01.250 gives 00:00:01.250.
      lines->Add("Time Execution: " + vcl::FormatDateTime("hh:nn:ss.zzz", now - st.startTime) +
                 " Date/Time: " + DateTimeText(now));
    }
  }
  // Saved after the block above has closed, so the list is no longer in an update when it is
  // written.
  if (mode == 3 && st.saveEachEntry) SaveSystemLog();
}


// ----- table-structure errors -----

const char* const kEditStructureError =
    "Erro na estrutura da tabela ao colocar em edi\xE7\xE3o.\n"
    "Foi salvo no arquivo de log do sistema o objeto causador\n"
    "O log fica na pasta do execut\xE1vel com o nome vtxLogSis.txt\n"
    "Envie o arquivo de log ao KVD e solicite o ajuste.";
const char* const kPostStructureError =
    "Erro na estrutura da tabela ao gravar altera\xE7\xE3o.\n"
    "Foi salvo no arquivo de log do sistema o objeto causador\n"
    "O log fica na pasta do execut\xE1vel com o nome vtxLogSis.txt\n"
    "Envie o arquivo de log ao KVD e solicite o ajuste.";

void RaiseTableStructureError(TDBQuery* query, const std::string& message, bool posting) {
  try {
    TMsgInfo* msg = MsgInfo();
    msg->Kind = mkInformation;
    msg->SetMsg(message);
    DumpDataSetToLog(2, query, msg);
    // Null is passed because the message already stands in the object block and would otherwise
    // appear twice.
    DumpDataSetToLog(3, query, nullptr);
  } catch (const std::exception&) {
    // What could be collected stays in the list; the structure error is what the user sees.
  }
  // Saves whatever the GRAVALOGCOMANDO switch says, since the error text sends the user to the
  // file. The result is ignored so that the throw below is reached either way.
  TrySaveSystemLog();
  throw vcl::Exception(posting ? kPostStructureError : kEditStructureError);
}

}  // namespace base
