// Joins the reporter's parts that call each other through routine tables: the central
// handler shows the box and sends, the box fires handlers, saves, prints, sends, restarts
// and closes, and delivery writes the bug report file and pauses the freeze watch.
#include "zelConnect.h"

#include "zelAssistForms.h"
#include "zelBugFile.h"
#include "zelCentral.h"
#include "zelDelivery.h"
#include "zelExceptBox.h"
#include "zelFreeze.h"
#include "zelHandlers.h"
#include "zelMapi.h"
#include "zelNVPrgrAlert.h"
#include "zelPrint.h"

namespace zel {

namespace {

// The automatic send always goes to a thread of its own, whatever `SendInBackgr` says: it
// runs from the report's ready callback, which must not keep the box or the report's
// calculation waiting for the channels' time limits.
bool CentralSend(IZEException* exception, const std::string& report, HANDLE* thread) {
  if (!exception) return false;
  const uint8_t result = SendBugReport(report, exception->ScreenShot(), nullptr, thread, false, exception,
                                       true, true);
  return result == kSendSent;
}

void CentralRestart(IZEException*) { RestartApplication(); }

bool BoxFireHandlers(IZEException* exception, HWND box, int action) {
  bool handled = false;
  FireExceptionHandlers(box, kHandlerGroupAction, static_cast<uint8_t>(action), handled, exception);
  return handled;
}

void BoxSend(IZEException* exception, const std::string& report, HWND box) {
  if (!exception) return;
  // A send left from before is not waited for any more; this one is, when the application
  // closes or restarts.
  HANDLE* thread = exception->EventHandleField();
  if (*thread) CloseHandle(*thread);
  *thread = nullptr;
  SendBugReport(report, exception->ScreenShot(), box, thread, false, exception, exception->SendInBackgr(),
                false);
}

bool BoxSave(IZEException* exception, const std::string& report, HWND box) {
  return SaveBugReportFile(std::string(), report, box, exception, false);
}

void BoxPrint(IZEException* exception, const std::string& report, HWND box) {
  PrintBugReport(report, box, exception);
}

void BoxRestart() { RestartApplication(); }

void BoxClose(IZEException*) { CloseApplication(); }

bool DeliveryWriteFile(IZEException* report, const std::string& reportText, const std::string& path) {
  return SaveBugReportFile(path, reportText, nullptr, report, true);
}

}  // namespace

void ConnectReporterParts() {
  CentralRoutines central;
  central.showBugReport = ShowBugReport;
  central.sendBugReport = CentralSend;
  central.restartApplication = CentralRestart;
  SetCentralRoutines(central);

  ExceptionBoxRoutines box = GetExceptionBoxRoutines();
  box.fireHandlers = BoxFireHandlers;
  box.sendBugReport = BoxSend;
  box.saveBugReportFile = BoxSave;
  box.printBugReport = BoxPrint;
  box.afterExceptionTasks = AfterExceptionTasks;
  box.restartApplication = BoxRestart;
  box.closeApplication = BoxClose;
  box.notifyFreezeWatcher = AnswerBoxWhenMainThreadRuns;
  SetExceptionBoxRoutines(box);

  DeliveryRoutines delivery = GetDeliveryRoutines();
  delivery.writeBugReportFile = DeliveryWriteFile;
  delivery.backgroundSendFailed = AutoSaveUnsentReport;
  SetDeliveryRoutines(delivery);

  FreezeWatchLink& watch = MapiFreezeWatchLink();
  watch.pauseEvent = FreezeRunningEvent;
  watch.postAnswer = PostFreezeAnswer;

  InstallDisplayRoutines();
  InstallAssistantHandlers();
}

}  // namespace zel
