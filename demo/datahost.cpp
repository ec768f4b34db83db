// A host of the module built from its host folder alone (headers, import library): a data
// form over the embedded engine, the module's exceptions caught in the host's own code, and
// the crash reporter's report of a fault inside the module.
//
//   datahost <database file> <grid picture .png>
//
// One line per step goes to the standard output; the exit code is 0 when every step did
// what it should.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "DBTables.h"
#include "DBVortaxa.h"
#include "Forms.h"
#include "Grids.h"
#include "Kxdbgrid.h"
#include "SysUtils.h"
#include "kxQuery.h"
#include "zelCrypt.h"
#include "zelExceptInfo.h"
#include "zelExceptObj.h"
#include "zelNVBitmap.h"
#include "zelThreads.h"

namespace {

constexpr DWORD kStepLimitMs = 15000;  // the longest any step may wait for the window system

int g_failures = 0;

void Say(const std::string& line) {
  std::fputs(("datahost: " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Fail(const std::string& why) {
  ++g_failures;
  Say("FAILED: " + why);
}

// Dispatches the thread's messages through the module's application object until the
// condition holds or the limit has passed.
bool WaitFor(const std::function<bool()>& done, DWORD limitMs = kStepLimitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    vcl::Application()->ProcessMessages();
    if (done()) return true;
    if (GetTickCount() - start > limitMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// A key pressed and let go on a window, as the keyboard driver posts it to the window with
// the focus; the message loop's translation makes the character of Enter.
void PressKey(HWND window, WORD vk) {
  const LPARAM scan = LPARAM(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)) << 16;
  PostMessageA(window, WM_KEYDOWN, vk, scan | 1);
  PostMessageA(window, WM_KEYUP, vk, scan | 1 | LPARAM(0xC0000000u));
}

void TypeChar(HWND window, char c) { PostMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 1); }

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// ---- a. the data form ----

const char* const kAlias = "DATAHOST";
const char* const kTable = "CLIENTE";
const char* const kTypedCity = "Olinda";

// The parameter table that the database layer reads at connect (every table in automatic
// cached updates) and a small table of clients.
void MakeDatabase(const std::string& file) {
  DeleteFileA(file.c_str());
  vcl::TStringList params;
  params.Add("DATABASE FILE=" + file);
  params.Add("USER NAME=APP");
  vcl::Session()->AddAlias(kAlias, "MSSQL", params);
  vcl::TDatabase setup(nullptr);
  setup.SetDatabaseName("DATAHOSTSETUP");
  setup.SetAliasName(kAlias);
  setup.Open();
  const char* const statements[] = {
      "CREATE TABLE TSIPAR (CHAVE VARCHAR(15) NOT NULL, LOGICO CHAR(1), TEXTO VARCHAR(4000), INTEIRO INTEGER,"
      " CONSTRAINT PK_TSIPAR PRIMARY KEY (CHAVE))",
      "INSERT INTO TSIPAR VALUES ('LIGACACHEDUPDAT', 'S', NULL, NULL)",
      "INSERT INTO TSIPAR VALUES ('GRAVALOGCOMANDO', 'N', NULL, NULL)",
      "CREATE TABLE CLIENTE (ID INTEGER NOT NULL, NOME VARCHAR(30), CIDADE VARCHAR(20),"
      " CONSTRAINT PK_CLIENTE PRIMARY KEY (ID))",
      "INSERT INTO CLIENTE VALUES (1, 'Ana Souza', 'Recife')",
      "INSERT INTO CLIENTE VALUES (2, 'Bruno Lima', 'Natal')",
      "INSERT INTO CLIENTE VALUES (3, 'Carla Dias', 'Belem')",
      "INSERT INTO CLIENTE VALUES (4, 'Davi Reis', 'Manaus')",
  };
  for (const char* sql : statements) setup.Execute(sql);
  setup.Close();
  Say("database " + file + " made over the embedded engine (alias " + kAlias + ", SQL Server kind): table " +
      kTable + " with 4 rows");
}

std::string CityInDatabase(const std::string& session, int id) {
  return base::QueryFirstText(base::kMainDatabaseName, session,
                              "SELECT CIDADE FROM CLIENTE WHERE ID = " + std::to_string(id));
}

// Copies the grid's client area into the reporter's bitmap and writes it as PNG.
bool SaveGridPicture(HWND grid, const std::string& file) {
  RECT r;
  GetClientRect(grid, &r);
  zel::ZRef<zel::TINVBitmap> picture(zel::TINVBitmap::Create(r.right, r.bottom));
  if (!picture) return false;
  HDC dc = GetDC(grid);
  BitBlt(picture->DC(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(grid, dc);
  GdiFlush();
  if (!picture->SavePng(file, 0)) return false;
  Say("grid picture " + std::to_string(r.right) + "x" + std::to_string(r.bottom) + " saved to " + file);
  return true;
}

// The application's main database on the alias, connected.
base::TDBDataBase* OpenMainDatabase() {
  auto* db = vcl::Create<base::TDBDataBase>(nullptr);
  db->SetDatabaseName(base::kMainDatabaseName);
  db->SetAliasName(kAlias);
  db->Open();
  return db;
}

// Frees a library object (and what it owns) when the scope ends.
struct FreeAtEnd {
  vcl::TObject* object;
  ~FreeAtEnd() { object->Free(); }
};

void DataForm(base::TDBDataBase* db, const std::string& pictureFile) {
  vcl::TForm* form = vcl::Create<vcl::TForm>(nullptr);
  FreeAtEnd formGoes{form};
  auto* query = vcl::Create<kx::TkxQuery>(form);
  query->SetDatabaseName(base::kMainDatabaseName);
  query->SetRequestLive(true);
  query->SQL().SetText("SELECT ID, NOME, CIDADE FROM CLIENTE ORDER BY ID");
  query->Open();
  Say("query " + query->ClassName() + " (a TDBQuery: " + (query->Is<base::TDBQuery>() ? "yes" : "no") +
      ") open on " + db->DatabaseName() + ": " + std::to_string(query->RecordCount()) +
      " records, automatic cached updates " + (query->AutoCachedUpdates() ? "on" : "off"));

  auto* source = vcl::Create<vcl::TDataSource>(form);
  auto* grid = vcl::Create<kxgrid::TkxDBGrid>(form);
  form->SetCaption("datahost");
  form->SetBounds(40, 40, 460, 240);
  grid->SetParent(form);
  grid->SetBounds(8, 8, 420, 180);
  source->SetDataSet(query);
  grid->SetDataSource(source);
  form->Show();
  HWND gridWindow = grid->Handle();
  if (!WaitFor([&] {
        if (GetForegroundWindow() != form->Handle()) SetForegroundWindow(form->Handle());
        if (GetFocus() != gridWindow) grid->SetFocus();
        return IsWindowVisible(gridWindow) && GetFocus() == gridWindow;
      })) {
    Fail("the grid did not show with the focus");
    return;
  }
  Say("form shown: grid " + grid->ClassName() + " on a " + source->ClassName() + ", focused, " +
      std::to_string(grid->ColCount()) + " columns, " + std::to_string(grid->RowCount()) + " rows");

  // The user walks to the city of the first client, types the new name and presses Enter,
  // then steps down a row, which posts the record.
  vcl::TField* city = query->FieldByName("CIDADE");
  const std::string before = city->AsString();
  for (int i = 0; i < 3 && grid->SelectedField() != city; ++i) {
    const int was = grid->SelectedIndex();
    PressKey(gridWindow, VK_RIGHT);
    WaitFor([&] { return grid->SelectedIndex() != was; });
  }
  if (grid->SelectedField() != city) {
    Fail("the arrow keys did not reach the column CIDADE");
    return;
  }
  TypeChar(gridWindow, kTypedCity[0]);
  vcl::TInplaceEdit* editor = nullptr;
  if (!WaitFor([&] {
        editor = grid->InplaceEditor();
        return editor && editor->HandleAllocated() && IsWindowVisible(editor->Handle());
      })) {
    Fail("typing did not open the in-place editor");
    return;
  }
  HWND editorWindow = editor->Handle();
  for (const char* c = kTypedCity + 1; *c; ++c) TypeChar(editorWindow, *c);
  if (!WaitFor([&] { return editor->Text() == kTypedCity; })) Fail("the editor shows \"" + editor->Text() + "\"");
  PressKey(editorWindow, VK_RETURN);
  if (!WaitFor([&] { return city->AsString() == kTypedCity && !grid->EditorMode(); }))
    Fail("Enter did not write the cell: CIDADE is \"" + city->AsString() + "\"");
  Say("typed \"" + std::string(kTypedCity) + "\" into the cell CIDADE (was \"" + before +
      "\") and pressed Enter: the record is in " + vcl::DataSetStateName(query->State()) + " state");
  PressKey(gridWindow, VK_DOWN);
  if (!WaitFor([&] { return query->State() == vcl::dsBrowse && query->RecNo() == 2; }))
    Fail("stepping down did not post the record");
  RedrawWindow(gridWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const std::string stored = CityInDatabase(db->SessionName(), 1);
  Say("posted CIDADE = " + stored + " (record 1 as the database has it now)");
  if (stored != kTypedCity) Fail("the database holds \"" + stored + "\"");
  if (!SaveGridPicture(gridWindow, pictureFile)) Fail("the grid picture could not be saved to " + pictureFile);
}

// ---- b. exceptions of the module, caught here ----

void CaughtExceptions() {
  auto* query = vcl::Create<kx::TkxQuery>(nullptr);
  FreeAtEnd queryGoes{query};
  query->SetDatabaseName(base::kMainDatabaseName);
  query->SQL().SetText("SELECT ID, NOME FROM CLIENTES_ANTIGOS");
  try {
    query->Open();
    Fail("a query with bad SQL opened");
  } catch (const vcl::EDatabaseError& e) {
    Say("database error caught: " + e.ClassName() + ": " + OneLine(e.Message()));
  }
  try {
    int value = vcl::StrToInt("abc");
    Fail("StrToInt(\"abc\") answered " + std::to_string(value));
  } catch (const vcl::EConvertError& e) {
    Say("conversion error caught: " + e.ClassName() + ": " + OneLine(e.Message()));
  }
}

// ---- c. a fault inside the module and its crash report ----

// The thread that faults waits inside the handler while the report is made, so that its
// stack is still there to be traced; then it leaves.
struct FaultState {
  DWORD threadId = 0;
  HANDLE faulted = nullptr;  // set by the handler: the facts below are filled
  HANDLE release = nullptr;  // set once the report is made
  volatile LONG seen = 0;
  EXCEPTION_RECORD record{};
  CONTEXT context{};
};
FaultState g_fault;

// The source of a report of an operating-system exception that the class library names
// (as the reporter's unhandled-exception filter gives it).
constexpr uint8_t kSourceSystemException = 13;

void LeaveFaultedThread() { ExitThread(1); }

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* pointers) {
  if (GetCurrentThreadId() != g_fault.threadId ||
      pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      InterlockedExchange(&g_fault.seen, 1) != 0)
    return EXCEPTION_CONTINUE_SEARCH;
  g_fault.record = *pointers->ExceptionRecord;
  g_fault.context = *pointers->ContextRecord;
  SetEvent(g_fault.faulted);
  WaitForSingleObject(g_fault.release, 2 * zel::kReportWaitLimitMs);
  // The thread goes on in a routine that ends it, on the stack it faulted with.
  CONTEXT& c = *pointers->ContextRecord;
#if defined(_WIN64)
  c.Rsp = (c.Rsp & ~uintptr_t(15)) - 8;
  c.Rip = reinterpret_cast<uintptr_t>(&LeaveFaultedThread);
#else
  c.Esp &= ~DWORD(15);
  c.Eip = reinterpret_cast<DWORD>(&LeaveFaultedThread);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Hands the module's decoder a buffer that may not be read.
DWORD WINAPI DecodeForeignBuffer(void* buffer) {
  try {
    return zel::Base64DecodeBuf(static_cast<const char*>(buffer), 8).size() == 6 ? 0 : 2;
  } catch (...) {
    return 3;
  }
}

std::string FirstLine(const std::string& text) {
  const size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

void FaultReport() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  void* forbidden = VirtualAlloc(nullptr, si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  g_fault.faulted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_fault.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  void* handler = AddVectoredExceptionHandler(1, FaultHandler);
  HANDLE thread = CreateThread(nullptr, 0, DecodeForeignBuffer, forbidden, CREATE_SUSPENDED, &g_fault.threadId);
  ResumeThread(thread);  // the handler knows the thread's id before it runs
  HANDLE both[] = {g_fault.faulted, thread};
  const DWORD woke = WaitForMultipleObjects(2, both, FALSE, kStepLimitMs);
  if (woke != WAIT_OBJECT_0) {
    Fail(woke == WAIT_OBJECT_0 + 1 ? "the module read the buffer without a fault" : "no fault within the limit");
  } else {
    const uintptr_t address = reinterpret_cast<uintptr_t>(g_fault.record.ExceptionAddress);
    HMODULE in = nullptr;
    char moduleName[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(address), &in))
      GetModuleFileNameA(in, moduleName, MAX_PATH);
    const char* base = std::strrchr(moduleName, '\\');
    Say("access violation inside " + std::string(base ? base + 1 : moduleName) + " at $" +
        vcl::IntToHex(uint64_t(address), int(2 * sizeof(void*))) + ", caught on thread $" +
        vcl::IntToHex(g_fault.threadId, 1));
    // The class library's exception object for the fault, as the reporter's own filter makes it.
    zel::ExceptInfoPtr info;
    const zel::ClassLibraryHooks& hooks = zel::GetClassLibraryHooks();
    if (hooks.exceptionFromRecord) hooks.exceptionFromRecord(&g_fault.record, &info);
#if defined(_WIN64)
    const uintptr_t sp = g_fault.context.Rsp, fp = g_fault.context.Rbp;
#else
    const uintptr_t sp = g_fault.context.Esp, fp = g_fault.context.Ebp;
#endif
    // No settings: those of the module whose code asks, this program's (the defaults).
    zel::ZRef<zel::IZEException> report =
        zel::NewException(zel::kExceptTypeException, info, address, true, g_fault.threadId, sp, fp, &g_fault.context,
                          zel::ZRef<zel::IZESettings>(), kSourceSystemException, 0, 0, nullptr, false);
    const std::string text = report->GetBugReport(true);
    const std::string title = zel::GetThreadName(g_fault.threadId, true) + ":";
    zel::ZRef<zel::IZEFields> sections = report->BugReportSections();
    const std::string stack = sections->IndexOf(title) >= 0 ? sections->Value(title) : std::string();
    Say("bug report of " + std::to_string(text.size()) + " bytes: exception class " + report->ExceptClass() +
        ", message \"" + OneLine(report->ExceptMessage()) + "\"");
    if (stack.empty()) Fail("the report has no section \"" + title + "\"");
    else Say("first stack line of " + title + " " + FirstLine(stack));
  }
  SetEvent(g_fault.release);
  if (WaitForSingleObject(thread, kStepLimitMs) != WAIT_OBJECT_0) Fail("the faulted thread did not end");
  RemoveVectoredExceptionHandler(handler);
  CloseHandle(thread);
  CloseHandle(g_fault.faulted);
  CloseHandle(g_fault.release);
  VirtualFree(forbidden, 0, MEM_RELEASE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: datahost <database file> <grid picture .png>\n", stderr);
    return 2;
  }
  // An exception that reaches a window procedure of the module comes here, not to a box.
  vcl::Application()->OnException = [](vcl::TObject*, const vcl::Exception& e) {
    Fail("exception in the message loop: " + e.ClassName() + ": " + OneLine(e.Message()));
  };
  try {
    MakeDatabase(argv[1]);
    base::TDBDataBase* db = OpenMainDatabase();
    FreeAtEnd dbGoes{db};
    DataForm(db, argv[2]);
    CaughtExceptions();
  } catch (const vcl::Exception& e) {
    Fail("unexpected " + e.ClassName() + ": " + OneLine(e.Message()));
  } catch (const std::exception& e) {
    Fail(std::string("unexpected exception: ") + e.what());
  }
  try {
    FaultReport();
  } catch (const std::exception& e) {
    Fail(std::string("the crash report failed: ") + e.what());
  }
  Say(g_failures ? std::to_string(g_failures) + " step(s) failed" : "done");
  return g_failures ? 1 : 0;
}
