#include "kxUnits.h"

#include "FormReader.h"
#include "Kxdbcomb.h"
#include "kxIntl.h"
#include "kxQBE.h"
#include "kxQuery.h"
#include "kxTable.h"
#include "kxdbdatetimepicker.h"
#include "kxdbedit.h"
#include "kxmonthcalendar.h"

namespace kx {

// The component set's first units: the global texts object, owned by Application (plain
// objects only: nothing here waits or makes a window). Made again on first use after a
// shut-down.
// The set's components are registered by class name, for the forms a host reads from streams.
void StartupUnits() {
  kxIntl();
  vcl::RegisterComponentClass<TkxIntl>();
  vcl::RegisterComponentClass<TkxTable>();
  vcl::RegisterComponentClass<TkxQuery>();
  vcl::RegisterComponentClass<TkxStoredProc>();
  vcl::RegisterComponentClass<TkxQBE>();
  vcl::RegisterComponentClass<TkxDBEdit>();
  vcl::RegisterComponentClass<TkxDBComboBox>();
  vcl::RegisterComponentClass<TkxMonthCalendar>();
  vcl::RegisterComponentClass<TkxDBDateTimePicker>();
}
void ShutdownUnits() {
  kxFreeGlobalIntl();
}

}  // namespace kx
