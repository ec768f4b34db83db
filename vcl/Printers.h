// The printer: the system's printers (the default one selected at first), or devices put in
// place by tests. Without any printer the object says so (PrinterIndex -1, Available false)
// and the calls that need a device raise EPrinter.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "SysUtils.h"
#include "System.h"

namespace vcl {

VCL_EXCEPTION(EPrinter, Exception)

// A device given by a test: its device context (owned by the test) and page size in device
// pixels; resolutions of 0 are read from the device context.
struct TPrinterDevice {
  std::string name;
  HDC dc = nullptr;
  int pageWidth = 0;
  int pageHeight = 0;
  int pixelsPerInchX = 0;
  int pixelsPerInchY = 0;
};

class TPrinter : public TObject {
  VCL_CLASS(TPrinter, TObject)
 public:
  TPrinter() = default;
  ~TPrinter() override;
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // The printers' names, in PrinterIndex order.
  std::vector<std::string> Printers();
  // The selected printer; -1 when there is none. Setting -1 selects the default one; an
  // index out of range raises EPrinter and keeps the selection.
  int PrinterIndex();
  void SetPrinterIndex(int index);
  // True when a printer is selected.
  bool Available() { return PrinterIndex() >= 0; }

  // The selected printer's device context (made on first use, kept while it stays selected)
  // and its printable page in device pixels and resolution; EPrinter without a printer.
  HDC Handle();
  int PageWidth();
  int PageHeight();
  int PixelsPerInchX();
  int PixelsPerInchY();

  // Tests: these devices in place of the system's printers (none means no printer), the
  // default one by index; UseSystemPrinters goes back to the system's.
  void SetDevices(std::vector<TPrinterDevice> devices, int defaultIndex = 0);
  void UseSystemPrinters();

 private:
  void Load();
  void FreeHandle();
  const TPrinterDevice& Selected();

  bool loaded_ = false;
  bool injected_ = false;
  std::vector<TPrinterDevice> devices_;
  int defaultIndex_ = -1;
  int index_ = -1;
  HDC ownDc_ = nullptr;  // a system printer's context, made by us
};

// The process's printer object, made on first use.
TPrinter* Printer();

// Puts test devices in place for a scope and goes back to the system's printers after.
class PrinterDevicesScope {
 public:
  explicit PrinterDevicesScope(std::vector<TPrinterDevice> devices, int defaultIndex = 0) {
    Printer()->SetDevices(std::move(devices), defaultIndex);
  }
  ~PrinterDevicesScope() { Printer()->UseSystemPrinters(); }
  PrinterDevicesScope(const PrinterDevicesScope&) = delete;
  PrinterDevicesScope& operator=(const PrinterDevicesScope&) = delete;
};

namespace msg {
extern const char* const kNoDefaultPrinter;   // "Não há impressora padrão selecionada"
extern const char* const kPrinterIndexError;  // "Índice de impressora fora dos limites"
}  // namespace msg

}  // namespace vcl
