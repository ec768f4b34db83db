/*
 * Helps the datasets with answer tables, alias folders, joined text lines, Esc during a scan and
 * facts about a TkxTable. kxCreateAnswerTable resolves an alias through kxGetAliasPath first, then
 * either copies the cursor's records or makes them permanent. The TkxTable helpers go by class
 * name, published property and the IkxTablePictures interface, so the table's own header is not
 * needed here.
 */
#include "kxdbutil.h"

#include <windows.h>

#include <cctype>
#include <vector>

#include "Dialogs.h"
#include "TypInfo.h"

namespace kx {

using namespace vcl;

namespace {

std::string AsciiLower(std::string s) {
  // tolower takes only unsigned char values or EOF, so a negative char is converted first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void kxGetAliasPath(const std::string& alias, std::string& path) {
  path.clear();
  std::vector<bde::CfgRecord> records;
  try {
    records = bde::OpenCfgInfoList("\\Databases\\" + alias + "\\db info");
  } catch (const bde::EngineError& e) {
    // An unknown alias is an ordinary answer, the empty path; other engine errors go on to the
    // caller.
    if (e.Code() == bde::ErrObjectNotFound) return;
    throw;
  }
  for (const bde::CfgRecord& r : records)
    if (AsciiLower(r.name) == "path") {
      path = r.value;
      return;
    }
}

bool kxCreateAnswerTable(TDBDataSet* dataSet, bde::Cursor* cursor, const std::string& answerTable) {
  if (answerTable.empty()) return false;
  std::string name = answerTable;
  if (name[0] == ':') {
    // For ":work:answer" and the folder C:\data, the alias is "work" and the name becomes
    // C:\data\answer; without a second colon path stays empty and the alias is refused.
    size_t second = name.find(':', 1);
    std::string path;
    if (second != std::string::npos) {
      kxGetAliasPath(name.substr(1, second - 1), path);
      std::string table = name.substr(second + 1);
      if (!path.empty() && !table.empty() && path.back() != '\\' && table[0] != '\\') path += '\\';
      name = path + table;
    }
    if (path.empty()) {
      MessageDlg("Invalid Alias in QBE", mtError, mbOK);
      return false;
    }
  }
  bool result = false;
  try {
    TDatabase* database = dataSet->Database();
    bde::Database* db = database ? database->Handle() : nullptr;
    if (!db || !cursor) throw EDatabaseError("No database");
    // With a private folder on C:, D:\ans is copied while C:\ans or a bare name is made permanent;
    // an empty private folder counts as another drive.
    std::string privateDir = Session()->PrivateDir();
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) &&
        (privateDir.empty() || AsciiLower(name.substr(0, 1)) != AsciiLower(privateDir.substr(0, 1)))) {
      // A copy on another drive: written whole before an older table of the name goes.
      db->ReplaceTable(*cursor, name);
      result = true;
    } else {
      try {
        db->MakePermanent(*cursor, name);
        result = true;
      } catch (const bde::EngineError& e) {
        ShowMessageBox(std::string(e.what()) + "(" + name + ")", "", MB_OK);
        return false;
      }
    }
  } catch (const std::exception&) {
    MessageDlg("Unable to create answer table " + name, mtWarning, mbOK);
  }
  return result;
}

std::string kxStringsToPChar(const TStrings& lines, bool crOnly) {
  std::string r;
  for (int k = 0; k < lines.Count(); ++k) {
    if (k) r += crOnly ? "\r" : "\r\n";
    r += lines[k];
  }
  // The zero counts in the string's size: lines "a" and "b" with crOnly give four bytes, an empty
  // list gives one.
  r += '\0';
  return r;
}

bool kxEscapePending(TDataSet* dataSet) {
  // Every keyboard message waiting is taken out; the first Esc key-down is the answer and the
  // others go back into the queue in their order.
  std::vector<MSG> others;
  bool escape = false;
  MSG m;
  // The count ends the loop even if keys arrive as fast as they are removed. Reposting waits until
  // afterwards, or the loop would read its own messages again.
  for (int k = 0; k < 4096 && PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE); ++k) {
    if (!escape && m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) escape = true;
    else others.push_back(m);
  }
  for (const MSG& o : others) {
    if (o.hwnd) PostMessageA(o.hwnd, o.message, o.wParam, o.lParam);
    else PostThreadMessageA(GetCurrentThreadId(), o.message, o.wParam, o.lParam);
  }
  if (escape && dataSet) kxSetFilterEnabled(dataSet, false);
  return escape;
}

int kxCompareBookmarks(TDataSet* dataSet, const TBookmark& a, const TBookmark& b) {
  return dataSet->CompareBookmarks(a, b);
}

bool kxTableUsesQuery(TDataSet* dataSet) {
  if (!dataSet || !dataSet->ClassType().InheritsFrom(std::string("TkxTable")) || !IsPublishedProp(dataSet, "Query"))
    return false;
  TStrings* lines = dynamic_cast<TStrings*>(GetObjectProp(dataSet, "Query"));
  return lines && lines->Count() > 0;
}

void kxTablePictureOf(TDataSet* dataSet, const std::string& fieldName, std::string& picture) {
  picture.clear();
  // dynamic_cast gives null for a null dataSet, so testing table first also guards the uses of
  // dataSet behind it.
  auto* table = dynamic_cast<IkxTablePictures*>(dataSet);
  if (table && dataSet->ClassType().InheritsFrom(std::string("TkxTable")) && dataSet->FindField(fieldName))
    picture = table->kxGetParadoxPicture(fieldName);
}

}  // namespace kx
