// The printer: the system's printers (the default one selected at first), or devices put in
// place by tests. Without any printer the object says so (PrinterIndex -1, Available false),
// GetPrinter answers empty names and no device mode, and the calls that need a device raise
// EPrinter. A document goes to the spooler, or for a recording device into one enhanced
// metafile whose pages the printer gives back after EndDoc.
#pragma once
#include <windows.h>

#include <winspool.h>
// The printer object's own GetPrinter and SetPrinter: the system's are GetPrinterA and SetPrinterA.
#undef GetPrinter
#undef SetPrinter

#include <string>
#include <vector>

#include "SysUtils.h"
#include "System.h"

namespace vcl {

VCL_EXCEPTION(EPrinter, Exception)

// A device given by a test: its device context (owned by the test) and printable page size
// in device pixels; resolutions of 0 are read from the device context. The physical page and
// the printing offset (the unprintable margin at the left and top) are given too, or read
// from the device (0 for both sizes: the printable page plus twice the offset). A recording
// device (record true, dc null) draws into enhanced metafiles made on the screen; its
// landscape orientation turns the page. paperSize is the device mode's paper at first.
struct TPrinterDevice {
  std::string name;
  HDC dc = nullptr;
  int pageWidth = 0;
  int pageHeight = 0;
  int pixelsPerInchX = 0;
  int pixelsPerInchY = 0;
  int offsetX = 0;
  int offsetY = 0;
  int physicalWidth = 0;
  int physicalHeight = 0;
  bool record = false;
  short paperSize = DMPAPER_LETTER;
  std::string driver = {};
  std::string port = {};
};

// A recording device: this page, resolution and offset (in device pixels).
TPrinterDevice RecordingPrinterDevice(const std::string& name, int pageWidth, int pageHeight, int pixelsPerInchX,
                                      int pixelsPerInchY, int offsetX, int offsetY);

enum TPrinterOrientation { poPortrait, poLandscape };

// A page of a recorded document: its records (the page markers left out) and the texts drawn
// on it, in order.
struct TPrintedPage {
  std::vector<std::vector<BYTE>> records;
  std::vector<std::string> texts;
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

  // The physical page and the printing offset in device pixels: the device's own answer to
  // GETPHYSPAGESIZE and GETPRINTINGOFFSET, else its PHYSICAL* capabilities, else the printable
  // page with no offset. EPrinter without a printer.
  POINT PhysicalPageSize();
  POINT PrintingOffset();

  // The selected printer's names and device mode (owned by the printer: callers lock it and
  // may change it; the next device context takes the changes). Without a printer: empty
  // names and a null handle.
  void GetPrinter(std::string& device, std::string& driver, std::string& port, HGLOBAL& deviceMode);
  // Selects the printer of that name (added to the list when unknown) with this device mode,
  // which the printer owns from now on (null: the printer's own default).
  void SetPrinter(const std::string& device, const std::string& driver, const std::string& port,
                  HGLOBAL deviceMode);
  // The device mode's orientation; setting it changes the device mode.
  TPrinterOrientation Orientation();
  void SetOrientation(TPrinterOrientation orientation);
  // The names of the fonts of the selected printer, sorted, each once.
  std::vector<std::string> Fonts();

  // The document's name for the spooler.
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  // A document: BeginDoc starts it on page 1, NewPage starts the next page, EndDoc ends it,
  // Abort drops it. Handle is the document's device context while Printing (a test's own
  // device context only counts the pages). BeginDoc while printing, and NewPage, EndDoc or
  // Abort when not, raise EPrinter; so does changing the printer while printing.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }
  // The page being printed (the last document's page count after EndDoc).
  int PageNumber() const { return pageNumber_; }
  // The last document a recording device ended (null before, and after an Abort), and its pages.
  HENHMETAFILE RecordedDocument() const { return recorded_; }
  std::vector<TPrintedPage> RecordedPages() const;

  // Tests: these devices in place of the system's printers (none means no printer), the
  // default one by index; UseSystemPrinters goes back to the system's.
  void SetDevices(std::vector<TPrinterDevice> devices, int defaultIndex = 0);
  void UseSystemPrinters();
  // True while test devices stand in place of the system's printers.
  bool UsesTestDevices() const { return injected_; }

 private:
  struct Page {
    int width, height, dpiX, dpiY, offsetX, offsetY, physicalWidth, physicalHeight;
  };
  void Load();
  void FreeHandle();
  void FreeDeviceMode();
  void FreeRecorded();
  void DropDocument();
  void CheckNotPrinting();
  void CheckPrinting();
  const TPrinterDevice& Selected();
  // The selected device's page as it is set, turned for landscape.
  Page SetPage();
  HDC NewRecordingDc();
  HGLOBAL DeviceMode();
  bool Landscape();

  bool loaded_ = false;
  bool injected_ = false;
  std::vector<TPrinterDevice> devices_;
  int defaultIndex_ = -1;
  int index_ = -1;
  HDC ownDc_ = nullptr;  // a system printer's or a recording device's context, made by us
  HGLOBAL deviceMode_ = nullptr;  // the selected printer's device mode, owned
  std::string title_;
  bool printing_ = false;
  bool spooling_ = false;
  bool aborted_ = false;
  int pageNumber_ = 0;
  HDC docDc_ = nullptr;  // a recording device's document
  HENHMETAFILE recorded_ = nullptr;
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
extern const char* const kPrinting;           // "Impressão em andamento"
extern const char* const kNotPrinting;        // "A impressora não está imprimindo"
}  // namespace msg

}  // namespace vcl
