// The registry: keys opened below a root, typed values, and the ini-file interface over a
// registry key (sections are sub-keys).
#pragma once
#include <windows.h>

#include <string>

#include "IniFiles.h"

namespace vcl {

class TRegistry : public TObject {
  VCL_CLASS(TRegistry, TObject)
 public:
  explicit TRegistry(REGSAM access = KEY_ALL_ACCESS) : access_(access) {}
  ~TRegistry() override { CloseKey(); }

  HKEY RootKey() const { return rootKey_; }
  void SetRootKey(HKEY key);
  HKEY CurrentKey() const { return currentKey_; }
  const std::string& CurrentPath() const { return currentPath_; }
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM a) { access_ = a; }

  // A key starting with "\" is taken from the root, otherwise from the current key.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool CreateKey(const std::string& key);
  bool DeleteKey(const std::string& key);
  bool KeyExists(const std::string& key);
  bool HasSubKeys();
  void GetKeyNames(TStrings& names);
  void GetValueNames(TStrings& names);

  bool ValueExists(const std::string& name);
  bool DeleteValue(const std::string& name);
  // Raise ERegistryException ("Valor inválido para ..." / "Falha ao gravar ...").
  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  int ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, int value);
  bool ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
  void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  std::string ReadBinaryData(const std::string& name);
  void WriteBinaryData(const std::string& name, const std::string& data);

 private:
  HKEY BaseFor(const std::string& key, std::string& rel) const;
  bool OpenWith(const std::string& key, bool canCreate, REGSAM access);
  HKEY rootKey_ = HKEY_CURRENT_USER;
  HKEY currentKey_ = nullptr;
  std::string currentPath_;
  REGSAM access_;
};

// Sections are sub-keys of the given key below HKEY_CURRENT_USER (or the given root);
// idents are values.
class TRegistryIniFile : public TCustomIniFile {
  VCL_CLASS(TRegistryIniFile, TCustomIniFile)
 public:
  explicit TRegistryIniFile(const std::string& key, HKEY root = HKEY_CURRENT_USER);
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  int ReadInteger(const std::string& section, const std::string& ident, int def) override;
  void WriteInteger(const std::string& section, const std::string& ident, int value) override;
  void ReadSection(const std::string& section, TStrings& idents) override;
  void ReadSections(TStrings& sections) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void UpdateFile() override {}
  TRegistry& RegIniFile() { return reg_; }

 private:
  std::string Path(const std::string& section) const;
  TRegistry reg_;
};

}  // namespace vcl
