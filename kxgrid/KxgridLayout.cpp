#include "KxgridLayout.h"

namespace kxgrid {

void TkxIniAttributes::DeclareProperties(vcl::TClassInfo& /*info*/) {}

std::string TkxIniAttributes::FileName() const { return fileName_; }

std::string TkxIniAttributes::SectionName() const { return sectionName_; }

void kxGridSaveLayout(TkxDBGrid* /*Grid*/) {}

void kxGridLoadLayout(TkxDBGrid* /*Grid*/) {}

void kxGridMergeNewFields(TkxDBGrid* /*Grid*/, const vcl::TStrings& /*Previous*/) {}

std::string kxReplaceText(const std::string& S, const std::string& /*Old*/, const std::string& /*New*/) { return S; }

}  // namespace kxgrid
