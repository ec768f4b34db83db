/*
 * Runs query-by-example text and presents the answer as a dataset. SubstitutedText puts variable
 * values into the lines, ExecQBE runs them, and CreateHandle adds password retries and the answer
 * table. OpenCursor runs the query before the inherited open, parks the cursor in made_ and sets
 * openInProgress_, so that the next CreateHandle call hands over that cursor instead of running
 * the query again. Meanwhile holding_ keeps the connection open. The remaining overrides pass
 * dataset events on to extras_, which carries the family's shared behaviour.
 */
#include "kxQBE.h"

#include <cctype>

#include "Forms.h"
#include "SysUtils.h"
#include "kxdbutil.h"
#include "kxfilter.h"
#include "zelScoped.h"

namespace kx {

using namespace vcl;

namespace {
const char kQbeWarning[] = "Local Filtering is not supported on this QBE.";

bool IsVariableChar(char c) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which accented characters may have. Such characters end a name.
  unsigned char u = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
  return u == '#' || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z');
}
}  // namespace

std::string kxAnsiToNative(TDBDataSet* DataSet, const std::string& Text) {
  // Longer values are cut to 255 characters, with or without a dataset to translate them.
  std::string s = Text.substr(0, 255);
  if (DataSet) {
    std::vector<char> out(s.size() + 1);
    int n = DataSet->Translate(s.c_str(), out.data(), true);
    s.assign(out.data(), static_cast<size_t>(n));
  }
  return s;
}

TkxQBE::TkxQBE(TComponent* owner) : TDBDataSet(owner), extras_(this, kQbeWarning, true) {}

// Called here because extras_ and this class's overrides still exist; from the base destructor
// virtual calls would no longer reach them.
TkxQBE::~TkxQBE() { DataSetDestroying(); }

void TkxQBE::DeclareProperties(TClassInfo& info) {
  kxPublishFamily<TkxQBE>(info, false);
  PublishObjectProperty<TkxQBE>(info, "QBE", "TStrings", [](const TkxQBE& q) -> TObject* { return &const_cast<TkxQBE&>(q).qbe_; });
  PublishProperty<TkxQBE>(
      info, "AnswerTable", TTypeKind::tkString, "string", [](const TkxQBE& q) { return q.AnswerTable(); },
      [](TkxQBE& q, const Variant& v) { q.SetAnswerTable(v.AsString()); });
  PublishProperty<TkxQBE>(
      info, "AuxiliaryTables", TTypeKind::tkEnumeration, "Boolean", [](const TkxQBE& q) { return q.AuxiliaryTables(); },
      [](TkxQBE& q, const Variant& v) { q.SetAuxiliaryTables(v.AsBoolean()); });
  PublishProperty<TkxQBE>(
      info, "BlankAsZero", TTypeKind::tkEnumeration, "Boolean", [](const TkxQBE& q) { return q.BlankAsZero(); },
      [](TkxQBE& q, const Variant& v) { q.SetBlankAsZero(v.AsBoolean()); });
  PublishObjectProperty<TkxQBE>(
      info, "UpdateObject", "TDataSetUpdateObject", [](const TkxQBE& q) -> TObject* { return q.UpdateObject(); },
      std::function<void(TkxQBE&, TObject*)>(
          [](TkxQBE& q, TObject* v) { q.SetUpdateObject(dynamic_cast<TDataSetUpdateObject*>(v)); }));
  PublishEvent(info, "OnFilter", "TkxQBEFilterEvent", &TkxQBE::onFilter_, &TkxQBE::SetOnFilter);
  PublishEvent(info, "OnError", "TkxQBEErrorEvent", &TkxQBE::OnError);
}

void TkxQBE::SetQBE(const TStrings& lines) {
  qbe_.Assign(&lines);
  if (Active()) {
    Close();
    Open();
  }
}

void TkxQBE::SetOnFilter(TkxQBEFilterEvent event) {
  onFilter_ = std::move(event);
  // The callback is set only while a handler exists, so extras_ can tell whether there is one;
  // FilterChanged must come after the switch.
  if (onFilter_) extras_.CallFilter = [this](bool& accept) { onFilter_(this, accept); };
  else extras_.CallFilter = nullptr;
  extras_.FilterChanged();
}

std::string TkxQBE::SubstitutedText() const {
  TStringList work;
  for (int k = 0; k < qbe_.Count(); ++k) {
    const std::string line = qbe_[k];
    if (line.find('~') == std::string::npos) {
      work.Add(line);
      continue;
    }
    // Positions in line are used in this copy too, so both must have the same length.
    std::string lower = AnsiLowerCase(line);
    std::string out;
    size_t at = 0;
    while (at < line.size()) {
      if (line[at] != '~') {
        out += line[at++];
        continue;
      }
      // The last variable whose name follows the '~' wins; its value goes in once and the
      // scan goes on after it.
      bool replaced = false;
      // Names match as prefixes, so order matters. With City before CityCode, "~citycode" takes
      // the value of CityCode; the other way round it takes the value of City followed by "code".
      for (int j = QBEVariableNames.Count() - 1; j >= 0; --j) {
        std::string name = AnsiLowerCase(QBEVariableNames[j]);
        if (!name.empty() && lower.compare(at + 1, name.size(), name) == 0) {
          std::string value = j < QBEVariableValues.Count() ? QBEVariableValues[j] : std::string();
          out += kxAnsiToNative(const_cast<TkxQBE*>(this), value);
          at += 1 + name.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
      // A name without a value becomes one blank.
      ++at;
      while (at < line.size() && IsVariableChar(line[at])) ++at;
      // For example, "~abc>5" with no matching variable becomes " >5".
      out += ' ';
    }
    work.Add(out);
  }
  std::string text = kxStringsToPChar(work, false);
  // Drops the last character of the buffer, which must not be empty here.
  text.pop_back();
  return text;
}

// Returns 0 or the engine's code. Only errors from Prepare and Exec become codes; those from
// opening the database or allocating the statement are thrown.
int TkxQBE::ExecQBE(std::unique_ptr<bde::Cursor>& cursor) {
  cursor.reset();
  lastError_.clear();
  std::string text = SubstitutedText();
  // While OpenCursor runs the query the dataset is not open yet, so the connection comes from
  // holding_. With neither, one is opened for this call and closed on exit.
  TDatabase* database = OpenedDatabase() ? OpenedDatabase() : holding_;
  bool temporary = !database;
  if (temporary) database = OpenDatabase();
  zel::ZScopeExit release([&, database, temporary] {
    Screen()->SetCursor(crDefault);
    if (temporary) CloseDatabase(database);
  });
  // Declared after the scope guard, so the statement is destroyed before a temporary connection is
  // closed.
  std::unique_ptr<bde::QueryStatement> statement;
  CallEngine([&] {
    statement = database->Handle()->QAlloc(1);
    statement->SetProperty(bde::stmtAUXTBLS, auxiliaryTables_ ? 1 : 0);
    if (blankAsZero_) statement->SetProperty(bde::stmtBLANKS, 1);
  });
  int code = 0;
  try {
    statement->Prepare(text);
    Screen()->SetCursor(crHourGlass);
    cursor = statement->Exec();
  } catch (const bde::EngineError& e) {
    code = e.Code();
    lastError_ = e.what();
    cursor.reset();
  }
  if (code && OnError) OnError(this, code);
  return code;
}

std::unique_ptr<bde::Cursor> TkxQBE::CreateHandle() {
  if (openInProgress_) {
    // Cleared on first use, as made_ can be handed over only once.
    openInProgress_ = false;
    return std::move(made_);
  }
  noResult_ = false;
  // Leaves noResult_ false, so OpenCursor aborts on an empty query just as on a cancelled
  // password.
  if (qbe_.Count() == 0 || qbe_[0].empty()) return nullptr;
  std::unique_ptr<bde::Cursor> cursor;
  int code = ExecQBE(cursor);
  // Repeats until the run succeeds, fails for another reason or the prompt is refused. OnError
  // fires for each failed run, including these.
  while (code == bde::ErrNoFieldRights || code == bde::ErrNoTableRights || code == bde::ErrInvalidPassword) {
    if (!Session()->GetPassword()) return nullptr;
    code = ExecQBE(cursor);
  }
  if (code) RaiseEngineError(bde::EngineError(code, lastError_));
  if (cursor) {
    kxCreateAnswerTable(this, cursor.get(), answerTable_);
    return cursor;
  }
  // Tells a query that ran without producing a cursor from one that never ran; both return null.
  noResult_ = true;
  return nullptr;
}

void TkxQBE::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    TDBDataSet::OpenCursor(true);
    return;
  }
  // The connection stays held from the run until the dataset has it open: the cursor
  // belongs to it.
  holding_ = OpenDatabase();
  zel::ZScopeExit hold([&] {
    TDatabase* h = holding_;
    holding_ = nullptr;
    if (h) h->Session()->CloseDatabase(h);
  });
  made_ = CreateHandle();
  if (!made_) {
    // A cancelled password prompt leaves the dataset closed; an action query opens it
    // without records.
    if (!noResult_) Abort();
    made_ = CallEngine([&] { return holding_->Handle()->OpenCursor("SELECT NULL AS \"RESULT\" WHERE 0"); });
  }
  // Set only once made_ holds a cursor, since CreateHandle then returns it without a check.
  openInProgress_ = true;
  try {
    TDBDataSet::OpenCursor(false);
  } catch (...) {
    // Without this reset the next open would receive the leftover state instead of running the
    // query. The cursor is freed while the connection is still held.
    openInProgress_ = false;
    made_.reset();
    throw;
  }
  openInProgress_ = false;
}

void TkxQBE::CloseCursor() {
  TDBDataSet::CloseCursor();
  extras_.CursorClosed();
}

std::unique_ptr<bde::Cursor> TkxQBE::CreateCursor(bde::Database&) {
  std::unique_ptr<bde::Cursor> c = CreateHandle();
  if (!c) DatabaseError("A consulta n\xe3o retornou registros", this);
  return c;
}

void TkxQBE::DataEvent(TDataEvent event, intptr_t info) {
  TDBDataSet::DataEvent(event, info);
  extras_.RestoreFilterCursor();
}

void TkxQBE::DoAfterOpen() {
  TDBDataSet::DoAfterOpen();
  extras_.AfterOpen();
}

void TkxQBE::DoOnCalcFields() {
  // Runs before the inherited call, so an OnCalcFields handler sees the values set here.
  extras_.CalcFields();
  TDBDataSet::DoOnCalcFields();
}

int TkxQBE::GetNextRecords() {
  int n = TDBDataSet::GetNextRecords();
  extras_.RestoreFilterCursor();
  return n;
}

}  // namespace kx
