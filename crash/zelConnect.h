// Joins the reporter's parts that reach each other through routine tables.
#pragma once

namespace zel {
// Called once by the unit start-up: box, delivery, bug report file, handlers and the
// display routines of the report object.
void ConnectReporterParts();
}  // namespace zel
