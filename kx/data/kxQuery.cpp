/*
 * Ties two dataset classes, one over a query base and one over a stored procedure base, to the
 * extras object each of them holds. Most overridden steps call the inherited version and then the
 * matching step of the extras, but calculated fields run the extras first. A user's OnFilter
 * handler reaches the extras wrapped in a lambda that adds the dataset as the first argument.
 */
#include "kxQuery.h"

namespace kx {

using namespace vcl;

namespace {
const char kLiveQueryWarning[] =
    "Local filtering is not supported on a Live-Query which contains a Where clause in the SQL string. To perform a "
    "local filter on this query, you will need to set its RequestLive property to False.";
}

// ---- TkxQuery ----

TkxQuery::TkxQuery(TComponent* owner) : base::TDBQuery(owner), extras_(this, kLiveQueryWarning, true) {}

void TkxQuery::DeclareProperties(TClassInfo& info) {
  kxPublishFamily<TkxQuery>(info, true);
  PublishEvent(info, "OnFilter", "TkxQueryFilterEvent", &TkxQuery::onFilter_, &TkxQuery::SetOnFilter);
}

// The lambda reads onFilter_ at the time of the call, so it runs the handler now assigned. An
// empty handler must also clear CallFilter, because calling an empty std::function throws.
void TkxQuery::SetOnFilter(TkxQueryFilterEvent event) {
  onFilter_ = std::move(event);
  if (onFilter_) extras_.CallFilter = [this](bool& accept) { onFilter_(this, accept); };
  else extras_.CallFilter = nullptr;
  extras_.FilterChanged();
}

void TkxQuery::DataEvent(TDataEvent event, intptr_t info) {
  base::TDBQuery::DataEvent(event, info);
  extras_.RestoreFilterCursor();
}

void TkxQuery::CloseCursor() {
  base::TDBQuery::CloseCursor();
  extras_.CursorClosed();
}

void TkxQuery::DoAfterOpen() {
  base::TDBQuery::DoAfterOpen();
  extras_.AfterOpen();
}

void TkxQuery::BeforeApplyPost() { extras_.CheckMasks(); }

void TkxQuery::DoOnCalcFields() {
  // The extras come before the inherited step, the reverse of DataEvent and CloseCursor above;
  // keep this order when changing either class.
  extras_.CalcFields();
  base::TDBQuery::DoOnCalcFields();
}

int TkxQuery::GetNextRecords() {
  int n = base::TDBQuery::GetNextRecords();
  extras_.RestoreFilterCursor();
  return n;
}

// ---- TkxStoredProc ----

TkxStoredProc::TkxStoredProc(TComponent* owner) : TStoredProc(owner), extras_(this, kLiveQueryWarning, false) {}

void TkxStoredProc::DeclareProperties(TClassInfo& info) {
  kxPublishFamily<TkxStoredProc>(info, true);
  PublishEvent(info, "OnFilter", "TkxStoredProcFilterEvent", &TkxStoredProc::onFilter_, &TkxStoredProc::SetOnFilter);
}

void TkxStoredProc::SetOnFilter(TkxStoredProcFilterEvent event) {
  onFilter_ = std::move(event);
  if (onFilter_) extras_.CallFilter = [this](bool& accept) { onFilter_(this, accept); };
  else extras_.CallFilter = nullptr;
  extras_.FilterChanged();
}

void TkxStoredProc::DataEvent(TDataEvent event, intptr_t info) {
  TStoredProc::DataEvent(event, info);
  extras_.RestoreFilterCursor();
}

void TkxStoredProc::CloseCursor() {
  TStoredProc::CloseCursor();
  extras_.CursorClosed();
}

void TkxStoredProc::DoAfterOpen() {
  TStoredProc::DoAfterOpen();
  extras_.AfterOpen();
}

// The masks are checked after the inherited step, so they see the field values as that step leaves
// them.
void TkxStoredProc::DoBeforePost() {
  TStoredProc::DoBeforePost();
  extras_.CheckMasks();
}

void TkxStoredProc::DoOnCalcFields() {
  extras_.CalcFields();
  TStoredProc::DoOnCalcFields();
}

int TkxStoredProc::GetNextRecords() {
  int n = TStoredProc::GetNextRecords();
  extras_.RestoreFilterCursor();
  return n;
}

}  // namespace kx
