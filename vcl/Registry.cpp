/*
 * Works on the Windows registry through one open key at a time and lays the interface of an ini
 * file over it. TRegistry holds a root, the current key and that key's path; opening another key
 * replaces the current one, and the value methods act on whichever key is open. TRegistryIniFile
 * turns a section into a key path below its root and an ident into a value name. Its reads and
 * writes open the section's key, do their work and close it again, so no key has to be opened
 * beforehand.
 */
#include "Registry.h"

#include <vector>

namespace vcl {

namespace {
const char* const kInvalidRegType = "Valor inv\xE1lido para %s";
const char* const kRegSetDataFailed = "Falha ao gravar o valor de %s";
const char* const kRegGetDataFailed = "Falha ao ler o valor de %s";
// Declared ahead because DeleteTree needs it before its definition.
std::vector<std::string> EnumNames(HKEY key, bool values);
}  // namespace

// A new root closes the current key, whose path was counted from the old root; setting the same
// root again leaves the key open.
void TRegistry::SetRootKey(HKEY key) {
  if (key == rootKey_) return;
  CloseKey();
  rootKey_ = key;
}

// Splits a key name into the handle to start from and the path below it. A leading backslash means
// the root: \Software\App gives rootKey_ and Software\App. Without it the path starts at the
// current key, or at the root when none is open.
HKEY TRegistry::BaseFor(const std::string& key, std::string& rel) const {
  if (!key.empty() && key[0] == '\\') {
    rel = key.substr(1);
    return rootKey_;
  }
  rel = key;
  return currentKey_ ? currentKey_ : rootKey_;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) { return OpenWith(key, canCreate, access_); }

// The new key is opened before the old one is closed, since the old one may be the base of the
// path. On failure the current key and its path stay as they were.
bool TRegistry::OpenWith(const std::string& key, bool canCreate, REGSAM access) {
  std::string rel;
  HKEY base = BaseFor(key, rel);
  bool relative = base == currentKey_ && currentKey_;
  HKEY h = nullptr;
  LONG r;
  // An empty path names the base itself, which is only opened, never created.
  if (canCreate && !rel.empty())
    r = RegCreateKeyExA(base, rel.c_str(), 0, nullptr, 0, access, nullptr, &h, nullptr);
  else
    r = RegOpenKeyExA(base, rel.c_str(), 0, access, &h);
  if (r != ERROR_SUCCESS) return false;
  // Built before CloseKey, which clears currentPath_. With Software open, App gives Software\App,
  // while \Other gives just Other.
  std::string path = relative ? (currentPath_.empty() ? rel : currentPath_ + "\\" + rel) : rel;
  CloseKey();
  currentKey_ = h;
  currentPath_ = path;
  return true;
}

// Asks for read access whatever access_ holds, so keys the user may not write can still be opened.
bool TRegistry::OpenKeyReadOnly(const std::string& key) { return OpenWith(key, false, KEY_READ); }

void TRegistry::CloseKey() {
  if (currentKey_) RegCloseKey(currentKey_);
  currentKey_ = nullptr;
  currentPath_.clear();
}

// Succeeds for a key that already exists too. The handle is closed at once and the current key
// does not change.
bool TRegistry::CreateKey(const std::string& key) {
  std::string rel;
  HKEY base = BaseFor(key, rel);
  HKEY h;
  if (RegCreateKeyExA(base, rel.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(h);
  return true;
}

namespace {
// Deletes a key with everything below it.
bool DeleteTree(HKEY base, const std::string& rel) {
  HKEY h;
  if (RegOpenKeyExA(base, rel.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return false;
  // All names are collected before the first deletion, because deleting during an enumeration by
  // index would shift the rest and skip some.
  std::vector<std::string> subs = EnumNames(h, false);
  for (const std::string& s : subs) DeleteTree(h, s);
  RegCloseKey(h);
  // RegDeleteKeyA refuses a key that still has sub-keys, so a failure further down also ends in
  // false here.
  return RegDeleteKeyA(base, rel.c_str()) == ERROR_SUCCESS;
}
}  // namespace

bool TRegistry::DeleteKey(const std::string& key) {
  std::string rel;
  HKEY base = BaseFor(key, rel);
  return DeleteTree(base, rel);
}

bool TRegistry::KeyExists(const std::string& key) {
  std::string rel;
  HKEY base = BaseFor(key, rel);
  HKEY h;
  if (RegOpenKeyExA(base, rel.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool TRegistry::HasSubKeys() {
  DWORD n = 0;
  return currentKey_ && RegQueryInfoKeyA(currentKey_, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         n > 0;
}

namespace {
// The names of a key's sub-keys or values.
std::vector<std::string> EnumNames(HKEY key, bool values) {
  std::vector<std::string> names;
  std::vector<char> name(16384);
  for (DWORD i = 0; key; ++i) {
    // The call overwrites n with the name's length without its terminator, so the full buffer size
    // must be set again each round.
    DWORD n = static_cast<DWORD>(name.size());
    LONG r = values ? RegEnumValueA(key, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr)
                    : RegEnumKeyExA(key, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), n);
  }
  return names;
}

void FillNames(TStrings& out, const std::vector<std::string>& names) {
  out.BeginUpdate();
  out.Clear();
  out.AddStrings(names);
  out.EndUpdate();
}
}  // namespace

void TRegistry::GetKeyNames(TStrings& names) { FillNames(names, EnumNames(currentKey_, false)); }

void TRegistry::GetValueNames(TStrings& names) { FillNames(names, EnumNames(currentKey_, true)); }

bool TRegistry::ValueExists(const std::string& name) {
  return currentKey_ &&
         RegQueryValueExA(currentKey_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& name) {
  return currentKey_ && RegDeleteValueA(currentKey_, name.c_str()) == ERROR_SUCCESS;
}

namespace {
// Asks for the size first, then for the bytes. The data stays raw, with any terminator a string
// was stored with; false means no open key, a missing value or a failed read.
bool QueryValue(HKEY key, const std::string& name, DWORD& type, std::string& data) {
  DWORD size = 0;
  if (!key || RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  data.assign(size, '\0');
  if (size && RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
                  ERROR_SUCCESS)
    return false;
  // The second call reports the bytes really written, which may be fewer than first announced.
  data.resize(size);
  return true;
}
}  // namespace

// A missing value reads as an empty string, unlike ReadInteger and ReadBinaryData, which raise.
// REG_EXPAND_SZ text comes back with its variables unexpanded, and trailing nulls are cut.
std::string TRegistry::ReadString(const std::string& name) {
  DWORD type;
  std::string data;
  if (!QueryValue(currentKey_, name, type, data)) return std::string();
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(Fmt(kInvalidRegType, name.c_str()));
  while (!data.empty() && data.back() == '\0') data.pop_back();
  return data;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // The size counts the terminator: abc is stored as 4 bytes.
  if (!currentKey_ || RegSetValueExA(currentKey_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException(Fmt(kRegSetDataFailed, name.c_str()));
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  if (!currentKey_ ||
      RegSetValueExA(currentKey_, name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException(Fmt(kRegSetDataFailed, name.c_str()));
}

int TRegistry::ReadInteger(const std::string& name) {
  DWORD type;
  std::string data;
  if (!QueryValue(currentKey_, name, type, data)) throw ERegistryException(Fmt(kRegGetDataFailed, name.c_str()));
  // The size check guarantees the four bytes that memcpy takes.
  if (type != REG_DWORD || data.size() != 4) throw ERegistryException(Fmt(kInvalidRegType, name.c_str()));
  int v;
  memcpy(&v, data.data(), 4);
  return v;
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  // Negative numbers survive the round trip: -1 is stored as 0xFFFFFFFF and ReadInteger gives -1
  // again.
  DWORD v = static_cast<DWORD>(value);
  if (!currentKey_ || RegSetValueExA(currentKey_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                                     sizeof v) != ERROR_SUCCESS)
    throw ERegistryException(Fmt(kRegSetDataFailed, name.c_str()));
}

std::string TRegistry::ReadBinaryData(const std::string& name) {
  DWORD type;
  std::string data;
  if (!QueryValue(currentKey_, name, type, data)) throw ERegistryException(Fmt(kRegGetDataFailed, name.c_str()));
  if (type != REG_BINARY) throw ERegistryException(Fmt(kInvalidRegType, name.c_str()));
  return data;
}

void TRegistry::WriteBinaryData(const std::string& name, const std::string& data) {
  if (!currentKey_ || RegSetValueExA(currentKey_, name.c_str(), 0, REG_BINARY,
                                     reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())) !=
                          ERROR_SUCCESS)
    throw ERegistryException(Fmt(kRegSetDataFailed, name.c_str()));
}

// ----- TRegistryIniFile -----

TRegistryIniFile::TRegistryIniFile(const std::string& key, HKEY root) : TCustomIniFile(key) {
  reg_.SetRootKey(root);
}

// The leading backslash makes BaseFor start at the root. Software\App with section Main gives
// \Software\App\Main; an empty section gives the base key.
std::string TRegistryIniFile::Path(const std::string& section) const {
  std::string base = FileName();
  if (!base.empty() && base[0] != '\\') base = "\\" + base;
  return section.empty() ? base : base + "\\" + section;
}

std::string TRegistryIniFile::ReadString(const std::string& section, const std::string& ident,
                                         const std::string& def) {
  if (!reg_.OpenKeyReadOnly(Path(section))) return def;
  std::string r = def;
  if (reg_.ValueExists(ident)) {
    // A REG_DWORD makes ReadString raise its type error, which leads to the numeric read: 42 comes
    // back as the text 42.
    try {
      r = reg_.ReadString(ident);
    } catch (const ERegistryException&) {
      r = IntToStr(reg_.ReadInteger(ident));  // numbers read as their text
    }
  }
  reg_.CloseKey();
  return r;
}

void TRegistryIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // Creates the section's key on the first write.
  if (!reg_.OpenKey(Path(section), true)) throw ERegistryException(Fmt(kRegSetDataFailed, ident.c_str()));
  reg_.WriteString(ident, value);
  reg_.CloseKey();
}

int TRegistryIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
  if (!reg_.OpenKeyReadOnly(Path(section))) return def;
  int r = def;
  if (reg_.ValueExists(ident)) {
    try {
      r = reg_.ReadInteger(ident);
    } catch (const ERegistryException&) {
      // A number stored as text is converted; text that is no number gives def.
      r = StrToIntDef(reg_.ReadString(ident), def);
    }
  }
  reg_.CloseKey();
  return r;
}

void TRegistryIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  if (!reg_.OpenKey(Path(section), true)) throw ERegistryException(Fmt(kRegSetDataFailed, ident.c_str()));
  reg_.WriteInteger(ident, value);
  reg_.CloseKey();
}

void TRegistryIniFile::ReadSection(const std::string& section, TStrings& idents) {
  // Cleared first, so a missing section leaves an empty list.
  idents.Clear();
  if (!reg_.OpenKeyReadOnly(Path(section))) return;
  reg_.GetValueNames(idents);
  reg_.CloseKey();
}

// Sections are the sub-keys directly below the base key; deeper ones are not listed.
void TRegistryIniFile::ReadSections(TStrings& sections) {
  sections.Clear();
  if (!reg_.OpenKeyReadOnly(Path(std::string()))) return;
  reg_.GetKeyNames(sections);
  reg_.CloseKey();
}

// Takes the section's values and sub-keys along; a missing section is silently ignored.
void TRegistryIniFile::EraseSection(const std::string& section) { reg_.DeleteKey(Path(section)); }

void TRegistryIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  // Opened without creating, so deleting from a missing section does not bring it into being.
  if (!reg_.OpenKey(Path(section), false)) return;
  reg_.DeleteValue(ident);
  reg_.CloseKey();
}

}  // namespace vcl
