/*
 * Runs the mask check, the lookup set-up and the record filter for a dataset that holds a
 * TkxFamilyExtras. FilterChanged or AfterOpen registers RecordFilter with the engine, passing the
 * dataset as client data. For each record RecordFilter finds the extras again and Filter runs
 * CallFilter, answering 1 to keep the record and 0 to refuse it. Escape only sets a flag during
 * the scan; RestoreFilterCursor must run after the read to finish the switch-off.
 */
#include "kxFamily.h"

#include "Dialogs.h"
#include "Forms.h"
#include "kxLookup.h"
#include "kxValidate.h"
#include "kxdbutil.h"
#include "kxfilter.h"

namespace kx {

using namespace vcl;

TkxFamilyExtras::TkxFamilyExtras(TDBDataSet* owner, const char* warning, bool honourOptions)
    : owner_(owner), warning_(warning), honour_(honourOptions) {}

void TkxFamilyExtras::SetOptions(TkxOnFilterOptions value) {
  bool switchedOff = (options_ & ofoEnabled) && !(value & ofoEnabled);
  options_ = value;
  if (switchedOff && owner_->Active() && CallFilter) {
    // Records refused so far show again.
    owner_->UpdateCursorPos();
    owner_->Resync(0);
  }
}

void TkxFamilyExtras::FilterChanged() {
  if (!CallFilter) {
    kxSetRecordFilterCallback(nullptr, owner_, handle_);
    return;
  }
  if (!owner_->Active()) return;
  kxSetRecordFilterCallback(&TkxFamilyExtras::RecordFilter, owner_, handle_);
  if (handle_ == 0) MessageDlg(warning_, mtWarning, mbOK);
}

void TkxFamilyExtras::AfterOpen() {
  if (CallFilter) kxSetRecordFilterCallback(&TkxFamilyExtras::RecordFilter, owner_, handle_);
}

void TkxFamilyExtras::CheckMasks() {
  if (ValidateWithMask) kxValidateFieldsWithMasks(owner_, OnInvalidValue);
}

void TkxFamilyExtras::CalcFields() {
  // Pruning comes first, so that the lookup set-up meets only lines whose fields exist.
  kxPruneFieldLists(owner_, &LookupFields, &LookupLinks, &ControlType);
  kxSetupLookupTables(owner_, &LookupFields, &LookupLinks, LookupTables);
}

void TkxFamilyExtras::RestoreFilterCursor() {
  if (escapePending_ && !(owner_->Cursor() && owner_->Cursor()->Reading())) {
    escapePending_ = false;
    // Filter has already cleared this bit. It is set again so that SetOptions sees a change from
    // on to off and re-reads the records.
    options_ |= ofoEnabled;
    SetOptions(options_ & ~static_cast<unsigned>(ofoEnabled));
    if (OnFilterEscape) OnFilterEscape(owner_);
  }
  if ((options_ & ofoShowHourGlass) && hourglass_ && Screen()->Cursor() != crArrow) {
    Screen()->SetCursor(crArrow);
    hourglass_ = false;
  }
}

int TkxFamilyExtras::RecordFilter(uintptr_t clientData, const bde::Record* record, int32_t) {
  // Called by the engine inside a record read: nothing raised goes back through it.
  TDBDataSet* ds = reinterpret_cast<TDBDataSet*>(clientData);
  try {
    IkxFamily* family = dynamic_cast<IkxFamily*>(ds);
    if (!family || !record) return 1;
    return family->Extras().Filter(*record);
  } catch (...) {
    Application()->HandleException(ds);
  }
  return 1;
}

int TkxFamilyExtras::Filter(const bde::Record& record) {
  bool result = true;
  if ((owner_->ComponentState() & csDestroying) || !CallFilter) return 1;
  // Records read while the handler itself is running are kept without asking it again.
  if (inCallback_ || (honour_ && !(options_ & ofoEnabled))) return 1;
  inCallback_ = true;
  bool accept = true;
  try {
    owner_->WithEngineRecord(record, [&] { CallFilter(accept); });
  } catch (...) {
    inCallback_ = false;
    throw;
  }
  result = accept;
  inCallback_ = false;
  if (!honour_) return result ? 1 : 0;
  if ((options_ & ofoShowHourGlass) && !hourglass_ && !result) {
    if (Screen()->Cursor() != crHourGlass) Screen()->SetCursor(crHourGlass);
    hourglass_ = true;
  }
  if (options_ & ofoCancelOnEscape) {
    if (++escapes_ == 32000) escapes_ = 0;
    // The keyboard is polled on every 100th call only. The counter wraps at 32000, a multiple of
    // 100, so the rhythm holds.
    if (escapes_ % 100 == 0 && kxEscapePending(nullptr)) {
      // The rest of this scan keeps every record; the switch-off with its re-read and the
      // event run once the dataset's read is over (RestoreFilterCursor).
      options_ &= ~static_cast<unsigned>(ofoEnabled);
      escapePending_ = true;
    }
  }
  return result ? 1 : 0;
}

}  // namespace kx
