// The family's query (on the base library's query class) and stored procedure datasets.
#pragma once
#include "DBVortaxa.h"
#include "kxFamily.h"

namespace kx {

// Declared ahead because the event types below name both classes, while the classes in turn use
// those event types.
class TkxQuery;
class TkxStoredProc;
using TkxQueryFilterEvent = std::function<void(TkxQuery* query, bool& accept)>;
using TkxStoredProcFilterEvent = std::function<void(TkxStoredProc* storedProc, bool& accept)>;

// A query whose filtering, masks and calculated fields are handled by the extras member. The
// overrides only choose when the extras run relative to the base class.
class TkxQuery : public base::TDBQuery, public IkxFamily {
  VCL_CLASS_PROPS(TkxQuery, base::TDBQuery)
 public:
  explicit TkxQuery(vcl::TComponent* owner = nullptr);
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxFamilyExtras& Extras() override { return extras_; }

  // The flag lives in the extras and has no copy here, so a change counts from the next mask
  // check.
  bool ValidateWithMask() const { return extras_.ValidateWithMask; }
  void SetValidateWithMask(bool v) { extras_.ValidateWithMask = v; }
  const TkxQueryFilterEvent& OnFilter() const { return onFilter_; }
  void SetOnFilter(TkxQueryFilterEvent event);

  void DataEvent(vcl::TDataEvent event, intptr_t info) override;
  // The base class's answer is only an input; the extras give the final one.
  bool IsSequenced() override { return extras_.IsSequenced(base::TDBQuery::IsSequenced()); }

 protected:
  void CloseCursor() override;
  void DoAfterOpen() override;
  // The mask check runs between the user's BeforePost and the automatic apply: a refused
  // post leaves nothing in the database.
  void BeforeApplyPost() override;
  void DoOnCalcFields() override;
  int GetNextRecords() override;

 private:
  // Built with a pointer to this dataset. It is declared before onFilter_, so it is constructed
  // first and destroyed last.
  TkxFamilyExtras extras_;
  TkxQueryFilterEvent onFilter_;
};

// The stored procedure twin of TkxQuery. It checks masks in DoBeforePost, after the inherited
// step, where TkxQuery uses BeforeApplyPost.
class TkxStoredProc : public vcl::TStoredProc, public IkxFamily {
  VCL_CLASS_PROPS(TkxStoredProc, vcl::TStoredProc)
 public:
  explicit TkxStoredProc(vcl::TComponent* owner = nullptr);
  static void DeclareProperties(vcl::TClassInfo& info);
  TkxFamilyExtras& Extras() override { return extras_; }

  bool ValidateWithMask() const { return extras_.ValidateWithMask; }
  void SetValidateWithMask(bool v) { extras_.ValidateWithMask = v; }
  const TkxStoredProcFilterEvent& OnFilter() const { return onFilter_; }
  void SetOnFilter(TkxStoredProcFilterEvent event);

  void DataEvent(vcl::TDataEvent event, intptr_t info) override;
  bool IsSequenced() override { return extras_.IsSequenced(vcl::TStoredProc::IsSequenced()); }

 protected:
  void CloseCursor() override;
  void DoAfterOpen() override;
  void DoBeforePost() override;
  void DoOnCalcFields() override;
  int GetNextRecords() override;

 private:
  TkxFamilyExtras extras_;
  TkxStoredProcFilterEvent onFilter_;
};

}  // namespace kx
