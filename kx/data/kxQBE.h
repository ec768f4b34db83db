// The family's query-by-example dataset: QBE lines with ~name variables replaced by the
// application's values, run by the engine, its answer copied into a named answer table.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kxFamily.h"

namespace kx {

class TkxQBE;
using TkxQBEFilterEvent = std::function<void(TkxQBE* qbe, bool& accept)>;
using TkxQBEErrorEvent = std::function<void(TkxQBE* qbe, int errorCode)>;

class TkxQBE : public vcl::TDBDataSet, public IkxFamily {
  VCL_CLASS_PROPS(TkxQBE, vcl::TDBDataSet)
 public:
  explicit TkxQBE(vcl::TComponent* owner = nullptr);
  ~TkxQBE() override;
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxFamilyExtras& Extras() override { return extras_; }

  const vcl::TStrings& QBE() const { return qbe_; }
  // Assigns the lines; an open dataset runs the new query at once.
  void SetQBE(const vcl::TStrings& lines);
  const std::string& AnswerTable() const { return answerTable_; }
  void SetAnswerTable(const std::string& v) { answerTable_ = v; }
  bool AuxiliaryTables() const { return auxiliaryTables_; }
  void SetAuxiliaryTables(bool v) { auxiliaryTables_ = v; }
  bool BlankAsZero() const { return blankAsZero_; }
  void SetBlankAsZero(bool v) { blankAsZero_ = v; }
  const TkxQBEFilterEvent& OnFilter() const { return onFilter_; }
  void SetOnFilter(TkxQBEFilterEvent event);
  TkxQBEErrorEvent OnError;

  // Line j of the names is a variable (without '~'), line j of the values its value.
  vcl::TStringList QBEVariableNames, QBEVariableValues;
  // The query ran and gave no cursor (an action query).
  bool NoResult() const { return noResult_; }

  // Prepares and runs the QBE text with the variables replaced; the engine's code (0 when
  // it ran). Every path frees the statement and puts the screen cursor back.
  virtual int ExecQBE(std::unique_ptr<bde::Cursor>& cursor);
  // The text ExecQBE sends for the current lines and variables.
  std::string SubstitutedText() const;

  void DataEvent(vcl::TDataEvent event, intptr_t info) override;
  bool IsSequenced() override { return extras_.IsSequenced(vcl::TDBDataSet::IsSequenced()); }

 protected:
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  std::unique_ptr<bde::Cursor> CreateCursor(bde::Database& db) override;
  // The cursor of the query, running it (with the password retry) unless an open is using
  // the one just made.
  virtual std::unique_ptr<bde::Cursor> CreateHandle();
  void DoAfterOpen() override;
  void DoOnCalcFields() override;
  int GetNextRecords() override;

 private:
  TkxFamilyExtras extras_;
  TkxQBEFilterEvent onFilter_;
  vcl::TStringList qbe_;
  std::string answerTable_;
  bool auxiliaryTables_ = true;
  bool blankAsZero_ = true;
  bool openInProgress_ = false;
  bool noResult_ = false;
  std::unique_ptr<bde::Cursor> made_;
  std::string lastError_;
  vcl::TDatabase* holding_ = nullptr;
};

// The text in the database's own character set (the engine's is the ANSI one), at most 255
// characters.
std::string kxAnsiToNative(vcl::TDBDataSet* DataSet, const std::string& Text);

}  // namespace kx
