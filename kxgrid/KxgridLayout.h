// The saved column layout of a published grid: TkxIniAttributes says where (an ini file or
// a registry key, one section per grid) and how (the delimiter between width, title and
// read-only flag); kxGridSaveLayout writes the grid's columns there when the grid goes,
// kxGridLoadLayout reads them back into its Selected list when it first gets a window.
#pragma once
#include <string>

#include "Classes.h"

namespace kxgrid {

class TkxDBGrid;

class TkxIniAttributes : public vcl::TPersistent {
  VCL_CLASS_PROPS(TkxIniAttributes, vcl::TPersistent)
 public:
  static void DeclareProperties(vcl::TClassInfo& info);
  explicit TkxIniAttributes(TkxDBGrid* AGrid = nullptr) : grid_(AGrid) {}

  // The Name of the grid's form (set when the grid is loaded); the default section starts with it.
  const std::string& OwnerName() const { return ownerName_; }
  void SetOwnerName(const std::string& v) { ownerName_ = v; }

  // Effective file name: the stored one, else the texts object's IniFileName, else (ini file,
  // at run time) the executable's name up to its first dot followed by ".ini".
  std::string FileName() const;
  void SetFileName(const std::string& v) {
    if (v != fileName_) fileName_ = v;
  }
  // Effective section: the stored one, else (at run time) owner name + grid name.
  std::string SectionName() const;
  void SetSectionName(const std::string& v) {
    if (v != sectionName_) sectionName_ = v;
  }
  const std::string& Delimiter() const { return delimiter_; }
  void SetDelimiter(const std::string& v) {
    if (v != delimiter_) delimiter_ = v;
  }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool SaveToRegistry() const { return saveToRegistry_; }
  void SetSaveToRegistry(bool v) { saveToRegistry_ = v; }
  bool CheckNewFields() const { return checkNewFields_; }
  void SetCheckNewFields(bool v) { checkNewFields_ = v; }

  TkxDBGrid* Grid() const { return grid_; }
  // The stored values, without the defaults of the getters.
  const std::string& StoredFileName() const { return fileName_; }
  const std::string& StoredSectionName() const { return sectionName_; }

 private:
  std::string ownerName_;
  std::string fileName_;
  std::string sectionName_;
  std::string delimiter_ = ";;";
  bool enabled_ = false;
  bool saveToRegistry_ = false;
  bool checkNewFields_ = false;
  TkxDBGrid* grid_ = nullptr;
};

// Writes the grid's column layout into its store (nothing at design time; warnings for a
// missing file name, directory or delimiter).
void kxGridSaveLayout(TkxDBGrid* Grid);
// Reads the stored layout into the grid's Selected list and applies it.
void kxGridLoadLayout(TkxDBGrid* Grid);
// Appends to Selected the lines of Previous whose field no loaded line names.
void kxGridMergeNewFields(TkxDBGrid* Grid, const vcl::TStrings& Previous);
// S with every occurrence of Old replaced by New (case-sensitive, left to right, a match
// skipped as a whole).
std::string kxReplaceText(const std::string& S, const std::string& Old, const std::string& New);

}  // namespace kxgrid
