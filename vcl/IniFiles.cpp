/*
 * Reads and writes ini data through one interface with two stores: one calls the system's profile
 * routines at each use, the other parses the file into ordered sections and searches them in
 * memory. Integer and boolean access, the listing of values and the existence checks are built in
 * the base class on the virtual string and section calls, so they work with either store. The
 * profile reads cannot ask for the size they need, so they repeat with a doubled buffer until the
 * answer fits. Changes to the in-memory store reach the disk only through UpdateFile.
 */
#include "IniFiles.h"

#include <windows.h>

#include <cstring>
#include <unordered_map>

#include "Streams.h"

namespace vcl {

namespace {
// %s receives the file name. The letters after the two hex escapes, "o" and "v", are no hex digits
// and so end them.
const char* const kIniWriteError = "N\xE3o foi poss\xEDvel gravar em %s";

// A list of zero-terminated names ending in an empty one, as the profile calls give it.
void SplitZeroList(const std::vector<char>& buf, DWORD n, TStrings& out) {
  // Each step skips a name and its zero: for "a", "bc" and the closing empty name, i goes 0, 2, 5
  // and stops there. The callers pass only lists that fitted their buffer, so each name has its
  // zero.
  size_t i = 0;
  while (i < n && buf[i]) {
    std::string s(&buf[i]);
    out.Add(s);
    i += s.size() + 1;
  }
}
}  // namespace

// ----- TCustomIniFile -----

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
  // The empty default makes a missing name and an empty value alike: neither is a number, so both
  // give def. "0x1F" is turned into "$1F" and gives 31.
  std::string s = ReadString(section, ident, std::string());
  // "0x" hexadecimal is accepted like "$"
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, def);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
  // Any number but 0 is true; text that is not a number, such as "yes", gives def.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

// Lists the names first, then looks each one up by itself. Where a name occurs twice, the lookup
// decides which value both lines show.
void TCustomIniFile::ReadSectionValues(const std::string& section, TStrings& values) {
  TStringList keys;
  ReadSection(section, keys);
  values.BeginUpdate();
  values.Clear();
  for (int i = 0; i < keys.Count(); ++i)
    values.Add(keys[i] + "=" + ReadString(section, keys[i], std::string()));
  values.EndUpdate();
}

bool TCustomIniFile::SectionExists(const std::string& section) {
  TStringList keys;
  ReadSection(section, keys);
  // A section without names counts as not there.
  return keys.Count() > 0;
}

// Looks at the names, not the values, so a name with an empty value exists.
bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) {
  TStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(ident) >= 0;
}

// ----- TIniFile -----

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  std::vector<char> buf(2048);
  for (;;) {
    DWORD n = GetPrivateProfileStringA(section.c_str(), ident.c_str(), def.c_str(), buf.data(),
                                       static_cast<DWORD>(buf.size()), FileName().c_str());
    // A cut value is reported as size - 1 characters. A value of exactly 2047 looks the same in
    // the first buffer, so it is read once more with 4096.
    if (n < buf.size() - 1) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // An empty value is passed as an empty string; a null pointer here would remove the name, as
  // DeleteKey does.
  if (!WritePrivateProfileStringA(section.c_str(), ident.c_str(), value.c_str(), FileName().c_str()))
    throw EIniFileException(Fmt(kIniWriteError, FileName().c_str()));
}

void TIniFile::ReadSection(const std::string& section, TStrings& idents) {
  std::vector<char> buf(16384);
  DWORD n;
  for (;;) {
    // A null name asks for all names of the section. For such lists a cut answer is reported as
    // size - 2, because two zeros end it.
    n = GetPrivateProfileStringA(section.c_str(), nullptr, nullptr, buf.data(), static_cast<DWORD>(buf.size()),
                                 FileName().c_str());
    if (n < buf.size() - 2) break;
    buf.resize(buf.size() * 2);
  }
  idents.BeginUpdate();
  idents.Clear();
  SplitZeroList(buf, n, idents);
  idents.EndUpdate();
}

void TIniFile::ReadSectionValues(const std::string& section, TStrings& values) {
  std::vector<char> buf(65536);
  DWORD n;
  for (;;) {
    n = GetPrivateProfileSectionA(section.c_str(), buf.data(), static_cast<DWORD>(buf.size()), FileName().c_str());
    if (n < buf.size() - 2) break;
    buf.resize(buf.size() * 2);
  }
  // The section gives the lines as the file holds them. As the keys are listed, a line
  // without '=' or without a name is none; a name's value is that of its first line (names
  // without case) without one pair of enclosing quotes, as the read of one key gives it.
  std::vector<std::pair<std::string, std::string>> lines;
  // Upper-cased name to the index in lines of its first occurrence.
  std::unordered_map<std::string, size_t> first;
  for (size_t i = 0; i < n && buf[i];) {
    const char* line = &buf[i];
    const size_t len = std::strlen(line);
    i += len + 1;
    const char* eq = static_cast<const char*>(std::memchr(line, '=', len));
    if (!eq || eq == line) continue;
    std::string name(line, size_t(eq - line));
    std::string value(eq + 1, line + len);
    // The length test keeps a value that is a single quote character from being taken as a pair.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    // Goes before the line is added, while lines.size() is still that line's index and name has
    // not been moved away. emplace keeps an entry already there, so the first occurrence wins.
    first.emplace(AnsiUpperCase(name), lines.size());
    lines.emplace_back(std::move(name), std::move(value));
  }
  values.BeginUpdate();
  values.Clear();
  // The lines "A=1" and "a=2" come out as "A=1" and "a=1": each keeps its own spelling but shows
  // the first value.
  for (const auto& l : lines) values.Add(l.first + "=" + lines[first[AnsiUpperCase(l.first)]].second);
  values.EndUpdate();
}

void TIniFile::ReadSections(TStrings& sections) {
  std::vector<char> buf(16384);
  DWORD n;
  for (;;) {
    n = GetPrivateProfileSectionNamesA(buf.data(), static_cast<DWORD>(buf.size()), FileName().c_str());
    if (n < buf.size() - 2) break;
    buf.resize(buf.size() * 2);
  }
  sections.BeginUpdate();
  sections.Clear();
  SplitZeroList(buf, n, sections);
  sections.EndUpdate();
}

void TIniFile::EraseSection(const std::string& section) {
  // A null name removes the whole section.
  if (!WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, FileName().c_str()))
    throw EIniFileException(Fmt(kIniWriteError, FileName().c_str()));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  // A null value removes the name. The result is not looked at, so nothing is raised here.
  WritePrivateProfileStringA(section.c_str(), ident.c_str(), nullptr, FileName().c_str());
}

// With all three names null the call asks the system to flush what it has cached of the file.
void TIniFile::UpdateFile() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, FileName().c_str()); }

// ----- TMemIniFile -----

TMemIniFile::TMemIniFile(const std::string& fileName) : TCustomIniFile(fileName) {
  // A file that does not exist gives an empty store, not an error.
  if (FileExists(fileName)) {
    TStringList lines;
    lines.LoadFromFile(fileName);
    SetStrings(lines);
  }
}

// The pointer is good only until sections_ changes, since adding or erasing moves the vector's
// elements.
TMemIniFile::Section* TMemIniFile::Find(const std::string& section) {
  for (Section& s : sections_)
    if (AnsiSameText(s.name, section)) return &s;
  return nullptr;
}

// Replaces all that is held. Comments and blank lines are not stored, so GetStrings does not give
// them back.
void TMemIniFile::SetStrings(const TStrings& lines) {
  sections_.clear();
  Section* cur = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      cur = Find(name);
      // A header seen before leads back to its first section, so the parts of a repeated section
      // are joined.
      if (!cur) {
        sections_.push_back(Section{name, {}});
        cur = &sections_.back();
      }
      continue;
    }
    // Lines before the first header belong to no section and are dropped.
    if (!cur) continue;
    size_t eq = line.find('=');
    // Only the first "=" divides: "a = b = c" gives "a" and "b = c". Without one, the whole line
    // is the name and the value is empty.
    std::string ident = Trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    cur->values.emplace_back(ident, value);
  }
}

void TMemIniFile::GetStrings(TStrings& lines) const {
  lines.BeginUpdate();
  lines.Clear();
  for (size_t i = 0; i < sections_.size(); ++i) {
    lines.Add("[" + sections_[i].name + "]");
    for (const auto& kv : sections_[i].values) lines.Add(kv.first + "=" + kv.second);
    // A blank line goes between sections, none after the last.
    if (i + 1 < sections_.size()) lines.Add(std::string());
  }
  lines.EndUpdate();
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  Section* s = Find(section);
  if (!s) return def;
  for (const auto& kv : s->values)
    if (AnsiSameText(kv.first, ident)) return kv.second;
  return def;
}

// Changes the first name that matches and keeps its spelling and place; a new name or section goes
// to the end.
void TMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  Section* s = Find(section);
  if (!s) {
    sections_.push_back(Section{section, {}});
    s = &sections_.back();
  }
  for (auto& kv : s->values)
    if (AnsiSameText(kv.first, ident)) {
      kv.second = value;
      return;
    }
  s->values.emplace_back(ident, value);
}

void TMemIniFile::ReadSection(const std::string& section, TStrings& idents) {
  idents.BeginUpdate();
  idents.Clear();
  if (Section* s = Find(section))
    for (const auto& kv : s->values) idents.Add(kv.first);
  idents.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& sections) {
  sections.BeginUpdate();
  sections.Clear();
  for (const Section& s : sections_) sections.Add(s.name);
  sections.EndUpdate();
}

void TMemIniFile::EraseSection(const std::string& section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (AnsiSameText(it->name, section)) {
      // Erasing makes the iterator invalid, so the search has to end here.
      sections_.erase(it);
      return;
    }
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  if (Section* s = Find(section))
    for (auto it = s->values.begin(); it != s->values.end(); ++it)
      if (AnsiSameText(it->first, ident)) {
        s->values.erase(it);
        return;
      }
}

void TMemIniFile::UpdateFile() {
  TStringList lines;
  GetStrings(lines);
  // The whole file is written anew from memory, so what another program changed in it since
  // loading is replaced.
  lines.SaveToFile(FileName());
}

}  // namespace vcl
