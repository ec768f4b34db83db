// Ini files: the common interface, the file through the system's profile calls, an
// in-memory copy, and the same interface over a registry key.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Classes.h"

namespace vcl {

class TCustomIniFile : public TObject {
  VCL_CLASS(TCustomIniFile, TObject)
 public:
  explicit TCustomIniFile(const std::string& fileName) : fileName_(fileName) {}
  const std::string& FileName() const { return fileName_; }

  virtual std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) = 0;
  virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;
  virtual void ReadSection(const std::string& section, TStrings& idents) = 0;
  virtual void ReadSections(TStrings& sections) = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
  virtual void UpdateFile() = 0;

  virtual int ReadInteger(const std::string& section, const std::string& ident, int def);
  virtual void WriteInteger(const std::string& section, const std::string& ident, int value);
  virtual bool ReadBool(const std::string& section, const std::string& ident, bool def);
  virtual void WriteBool(const std::string& section, const std::string& ident, bool value);
  // "ident=value" lines of the section.
  virtual void ReadSectionValues(const std::string& section, TStrings& values);
  bool SectionExists(const std::string& section);
  virtual bool ValueExists(const std::string& section, const std::string& ident);

 private:
  std::string fileName_;
};

// The file itself, read and written at each call by the system's profile routines.
class TIniFile : public TCustomIniFile {
  VCL_CLASS(TIniFile, TCustomIniFile)
 public:
  explicit TIniFile(const std::string& fileName) : TCustomIniFile(fileName) {}
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override;
  // Raises EIniFileException when the file cannot be written.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  void ReadSection(const std::string& section, TStrings& idents) override;
  void ReadSections(TStrings& sections) override;
  // The whole section in one read; each line as ReadString gives its name's value.
  void ReadSectionValues(const std::string& section, TStrings& values) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void UpdateFile() override;
};

// The whole file held in memory (sections and names without case); UpdateFile writes it.
class TMemIniFile : public TCustomIniFile {
  VCL_CLASS(TMemIniFile, TCustomIniFile)
 public:
  explicit TMemIniFile(const std::string& fileName);
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  void ReadSection(const std::string& section, TStrings& idents) override;
  void ReadSections(TStrings& sections) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void UpdateFile() override;
  void GetStrings(TStrings& lines) const;
  void SetStrings(const TStrings& lines);
  void Clear() { sections_.clear(); }

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  Section* Find(const std::string& section);
  std::vector<Section> sections_;
};

}  // namespace vcl
