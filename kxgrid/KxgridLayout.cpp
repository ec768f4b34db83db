#include "KxgridLayout.h"

#include <memory>
#include <unordered_map>

#include "Dialogs.h"
#include "Forms.h"
#include "IniFiles.h"
#include "Kxdbgrid.h"
#include "Registry.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "kxIntl.h"
#include "kxStrUtils.h"

namespace kxgrid {

using namespace vcl;

namespace {

const char* const kFileNameRequired = "FileName required when saving to registry";
const char* const kDirectoryMissing = "Directory does not exist";
const char* const kDelimiterRequired = "Key delimiter required";
const char* const kDelimiterNotFound = "Key Delimiter Not Found";

void Warn(const char* text) { MessageDlg(text, mtWarning, mbOK, 0); }

bool Designing(const TkxDBGrid* Grid) { return Grid->HasState(csDesigning); }
bool Destroying(const TkxDBGrid* Grid) { return Grid->HasState(csDestroying); }

// The file names a directory that is not there.
bool DirectoryMissing(const TkxIniAttributes& A) {
  if (A.SaveToRegistry()) return false;
  const std::string name = A.FileName();
  if (name.empty()) return false;
  const std::string dir = ExtractFilePath(name);
  return !dir.empty() && !DirectoryExists(dir);
}

std::unique_ptr<TCustomIniFile> OpenStore(const TkxIniAttributes& A) {
  if (A.SaveToRegistry()) return std::make_unique<TRegistryIniFile>(A.FileName(), HKEY_CURRENT_USER);
  return std::make_unique<TIniFile>(A.FileName());
}

// Token i of a Selected line split at TAB (empty past the end).
std::string Token(const TStrings& Tokens, int i) { return i < Tokens.Count() ? Tokens.Get(i) : std::string(); }

// The stored value of column i: width, title and read-only flag between delimiters.
void ColumnEntry(TkxDBGrid* Grid, int i, const std::string& Delimiter, std::string& Key, std::string& Value) {
  std::string width, title, flag;
  if (Grid->UseTFields()) {
    TField* field = Grid->kxGridFields(i);
    Key = field->FieldName();
    width = std::to_string(field->DisplayWidth());
    title = field->DisplayLabel();
    flag = field->ReadOnly() || Grid->kxColumnReadOnly(Grid->kxColumnByIndex(i)) ? "T" : "F";
  } else {
    TStringList tokens;
    kx::kxSplitToList(Grid->Selected().Get(i), '\t', tokens);
    Key = Token(tokens, 0);
    width = Token(tokens, 1);
    title = Token(tokens, 2);
    flag = tokens.Count() < 4 ? "F" : Token(tokens, 3);
  }
  Value = width + Delimiter + title + Delimiter + flag;
}

// The Selected line of a stored entry: the width before the first delimiter and the flag
// after the last one, the title between them whole (even when it holds the delimiter).
std::string SelectedLine(const std::string& Key, const std::string& Value, const std::string& Delimiter) {
  const size_t first = Value.find(Delimiter);
  const size_t last = Value.rfind(Delimiter);
  if (first == last) return Key + "\t" + kxReplaceText(Value, Delimiter, "\t");
  const size_t titleAt = first + Delimiter.size();
  return Key + "\t" + Value.substr(0, first) + "\t" + Value.substr(titleAt, last - titleAt) + "\t" +
         Value.substr(last + Delimiter.size());
}

// Raises the class library's conversion or list error that applying the loaded columns to
// the dataset's fields would raise halfway: a width that is no integer, or a line of fewer
// than three tokens. Lines of fields that the dataset lacks are never applied; the grid's own
// columns (without UseTFields) take a bad width as the field's.
void CheckColumns(TkxDBGrid* Grid, const TStrings& Selected) {
  TDataSet* ds = Grid->DataSource() ? Grid->DataSource()->DataSet() : nullptr;
  if (!Grid->UseTFields() || !ds) return;
  TStringList tokens;
  for (int i = 0; i < Selected.Count(); ++i) {
    kx::kxSplitToList(Selected.Get(i), '\t', tokens);
    if (!ds->FindField(tokens.Get(0))) continue;
    StrToInt(tokens.Get(1));
    tokens.Get(2);
  }
}

}  // namespace

// ---- TkxIniAttributes

void TkxIniAttributes::DeclareProperties(TClassInfo& info) {
  using C = TkxIniAttributes;
  PublishProperty<C>(
      info, "Enabled", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.Enabled(); },
      [](C& c, const Variant& v) { c.SetEnabled(v.AsBoolean()); },
      std::function<bool(const C&)>([](const C& c) { return c.Enabled(); }));
  PublishProperty<C>(
      info, "SaveToRegistry", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.SaveToRegistry(); },
      [](C& c, const Variant& v) { c.SetSaveToRegistry(v.AsBoolean()); },
      std::function<bool(const C&)>([](const C& c) { return c.SaveToRegistry(); }));
  PublishProperty<C>(
      info, "FileName", TTypeKind::tkString, "string", [](const C& c) { return c.FileName(); },
      [](C& c, const Variant& v) { c.SetFileName(v.AsString()); },
      std::function<bool(const C&)>([](const C& c) { return !c.StoredFileName().empty(); }));
  PublishProperty<C>(
      info, "SectionName", TTypeKind::tkString, "string", [](const C& c) { return c.SectionName(); },
      [](C& c, const Variant& v) { c.SetSectionName(v.AsString()); },
      std::function<bool(const C&)>([](const C& c) { return !c.StoredSectionName().empty(); }));
  PublishProperty<C>(
      info, "Delimiter", TTypeKind::tkString, "string", [](const C& c) { return c.Delimiter(); },
      [](C& c, const Variant& v) { c.SetDelimiter(v.AsString()); });
  PublishProperty<C>(
      info, "CheckNewFields", TTypeKind::tkEnumeration, "Boolean", [](const C& c) { return c.CheckNewFields(); },
      [](C& c, const Variant& v) { c.SetCheckNewFields(v.AsBoolean()); },
      std::function<bool(const C&)>([](const C& c) { return c.CheckNewFields(); }));
}

std::string TkxIniAttributes::FileName() const {
  if (!fileName_.empty()) return fileName_;
  std::string name = kx::kxIntl()->IniFileName();
  if (name.empty() && !saveToRegistry_ && !(grid_ && Designing(grid_)))
    name = kx::kxStripExtension(Application()->ExeName()) + ".ini";
  return name;
}

std::string TkxIniAttributes::SectionName() const {
  if (!sectionName_.empty()) return sectionName_;
  if (grid_ && Designing(grid_)) return std::string();
  return ownerName_ + (grid_ ? grid_->Name() : std::string());
}

// ---- saving and loading

void kxGridSaveLayout(TkxDBGrid* Grid) {
  if (!Grid || !Grid->IniAttributes() || Designing(Grid)) return;
  const TkxIniAttributes& A = *Grid->IniAttributes();
  const bool destroying = Destroying(Grid);
  // While the grid goes every warning is silent: no box during teardown or unload.
  if (A.SaveToRegistry() && A.FileName().empty()) {
    if (!destroying) Warn(kFileNameRequired);
    return;
  }
  if (DirectoryMissing(A)) {
    if (!destroying) Warn(kDirectoryMissing);
    return;
  }
  const std::string delimiter = A.Delimiter();
  if (delimiter.empty()) {
    if (!destroying) Warn(kDelimiterRequired);
    return;
  }
  const int count = Grid->UseTFields() ? Grid->kxGridFieldCount() : Grid->Selected().Count();
  const std::string section = A.SectionName();
  try {
    std::unique_ptr<TCustomIniFile> store = OpenStore(A);
    if (count > 0) store->EraseSection(section);
    for (int i = 0; i < count; ++i) {
      std::string key, value;
      ColumnEntry(Grid, i, delimiter, key, value);
      store->WriteString(section, key, value);
    }
  } catch (const Exception&) {
    // A store that cannot be written loses this save; a grid being destroyed says nothing.
    if (!destroying) throw;
  }
}

void kxGridMergeNewFields(TkxDBGrid* Grid, const TStrings& Previous) {
  if (!Grid->IniAttributes()->CheckNewFields()) return;
  TStrings& selected = Grid->Selected();
  std::vector<std::string> loaded;
  TStringList tokens;
  for (int i = 0; i < selected.Count(); ++i) {
    kx::kxSplitToList(selected.Get(i), '\t', tokens);
    loaded.push_back(Token(tokens, 0));
  }
  for (int i = 0; i < Previous.Count(); ++i) {
    kx::kxSplitToList(Previous.Get(i), '\t', tokens);
    const std::string name = Token(tokens, 0);
    bool known = false;
    for (const std::string& l : loaded) known = known || kx::kxSameTextCI(l, name);
    if (!known) selected.Add(Previous.Get(i));
  }
}

void kxGridLoadLayout(TkxDBGrid* Grid) {
  if (!Grid || !Grid->IniAttributes()) return;
  const TkxIniAttributes& A = *Grid->IniAttributes();
  if (A.SaveToRegistry() && A.FileName().empty()) {
    Warn(kFileNameRequired);
    return;
  }
  const std::string delimiter = A.Delimiter();
  if (delimiter.empty()) {
    Warn(kDelimiterRequired);
    return;
  }
  if (DirectoryMissing(A)) {
    Warn(kDirectoryMissing);
    return;
  }
  TStrings& selected = Grid->Selected();
  TStringList previous;
  previous.Assign(&selected);
  // A store that cannot be read, or a stored column that cannot be applied, is a warning:
  // the grid goes on with the columns it had.
  try {
    TStringList values;
    OpenStore(A)->ReadSectionValues(A.SectionName(), values);
    if (values.Count() == 0) return;
    // An entry's value is that of the first line of its name (names without case).
    std::unordered_map<std::string, int> first;
    first.reserve(static_cast<size_t>(values.Count()));
    for (int i = 0; i < values.Count(); ++i) {
      const std::string line = values.Get(i);
      const size_t eq = line.find('=');
      if (eq != std::string::npos) first.emplace(AnsiUpperCase(line.substr(0, eq)), i);
    }
    TStringList lines;
    lines.BeginUpdate();
    for (int i = 0; i < values.Count(); ++i) {
      const std::string key = values.Names(i);
      const auto found = first.find(AnsiUpperCase(key));
      const std::string value = found == first.end() ? std::string() : values.ValueFromIndex(found->second);
      if (value.find(delimiter) == std::string::npos) {
        Warn(kDelimiterNotFound);
        selected.Clear();
        if (!Grid->UseTFields()) selected.Assign(&previous);
        return;
      }
      lines.Add(SelectedLine(key, value, delimiter));
    }
    lines.EndUpdate();
    selected.Assign(&lines);
    kxGridMergeNewFields(Grid, previous);
    CheckColumns(Grid, selected);
    Grid->ApplySelected();
  } catch (const Exception& e) {
    Warn(e.Message().c_str());
    selected.Assign(&previous);
  }
}

std::string kxReplaceText(const std::string& S, const std::string& Old, const std::string& New) {
  if (Old.empty()) return S;
  std::string result;
  size_t at = 0;
  for (size_t found; (found = S.find(Old, at)) != std::string::npos; at = found + Old.size())
    result.append(S, at, found - at).append(New);
  return result.append(S, at, std::string::npos);
}

}  // namespace kxgrid
