/*
 * Connects the assistant pages with a report and with the settings. AssistantByName builds an
 * assistant from a settings definition and fills it with remembered answers. The two Run functions
 * show it, put its answers into the report when it was left with continue, and save the answers in
 * either case. The two page handlers are called by the toolkit with an action code and get the
 * report through the data argument that AssistantByName passed on. The contact page keeps its
 * values in the registry; the screenshot page keeps its editing state behind the form's Tag from
 * the first edit until the page is done.
 */
#include "zelAssistForms.h"

#include <shellapi.h>

#include "zelExceptBox.h"
#include "zelNVBitmap.h"
#include "zelScoped.h"
#include "zelSettings.h"
#include "zelThreads.h"

namespace zel {

const char kContactFormKey[] = "Software\\Quenby\\ContactForm";

namespace {

// Null until SetEmailListValidator is called; EmailInputValid then accepts every text.
EmailListValidator g_emailValidator = nullptr;

IZEException* ReportOf(IZEUnknown* data) { return dynamic_cast<IZEException*>(data); }

// Gives an empty string for a missing key or value, a value that is not a string, and one longer
// than the 1023 bytes offered.
std::string ReadRemembered(const char* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kContactFormKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  char buf[1024];
  DWORD type = 0, size = sizeof(buf) - 1;
  std::string result;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // Registry strings may be stored without their terminating zero. The query was offered one
    // byte less than the buffer holds, so there is room to add it.
    buf[size < sizeof(buf) ? size : sizeof(buf) - 1] = '\0';
    result = buf;
  }
  RegCloseKey(key);
  return result;
}

// Creates the key when needed. A failure is silent: the page then simply starts empty next time.
void Remember(const std::string& name, const std::string& email) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kContactFormKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  // The size of a REG_SZ value includes the terminating zero, hence the + 1.
  RegSetValueExA(key, "RememberName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), DWORD(name.size() + 1));
  RegSetValueExA(key, "RememberEmail", 0, REG_SZ, reinterpret_cast<const BYTE*>(email.c_str()),
                 DWORD(email.size() + 1));
  RegCloseKey(key);
}

// Opens the key without creating it, so a user who never let the page remember anything gets no
// key. The key itself stays; the two values go.
void Forget() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kContactFormKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, "RememberName");
  RegDeleteValueA(key, "RememberEmail");
  RegCloseKey(key);
}

// The screenshot page's edit record, kept in the form's Tag.
struct ScreenShotEdit {
  DWORD fileTime;  // DOS date in the high half, DOS time in the low half; 0: no file
  ZHandle process;  // the editor, or none
};

// Empty when there is no temporary folder, which callers take as "no editing possible". The name
// is appended as it is, so the folder has to end in a backslash.
std::string EditedFile() {
  const std::string folder = TempReportFolder();
  return folder.empty() ? std::string() : folder + "screenShot.bmp";
}

// A stamp to compare for equality, in steps of two seconds as DOS times have. 0 stands for a file
// that is missing or whose time can't be converted.
DWORD FileDosTime(const std::string& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) return 0;
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  return DWORD(date) << 16 | time;
}

ScreenShotEdit* EditRecord(INVForm* form) { return reinterpret_cast<ScreenShotEdit*>(form->GetTag()); }

// The Tag is cleared before the record is deleted, so the form never holds a pointer to freed
// memory. Without a record this does nothing.
void DropEditRecord(INVForm* form) {
  ScreenShotEdit* record = EditRecord(form);
  if (!record) return;
  form->SetTag(0);
  delete record;
}

// The process-wide settings come first, so that answers given for one report are found again by
// the next one; the settings passed in serve when there are none.
ZRef<IZESettings> SavedValuesHolder(IZESettings* settings) {
  ZRef<IZEModuleSettings> process = ProcessSettings();
  if (process) return ZRef<IZESettings>(process.get());
  return ZRef<IZESettings>(settings);
}

// An item without an output name of its own, or of another type, goes by its item name.
std::string OutputNameOf(INVItem* item) {
  std::string name;
  if (auto* edit = dynamic_cast<INVEdit*>(item)) name = edit->GetOutputName();
  else if (auto* check = dynamic_cast<INVCheckBox*>(item)) name = check->GetOutputName();
  return name.empty() ? item->GetName() : name;
}

}  // namespace

void SetEmailListValidator(EmailListValidator validator) { g_emailValidator = validator; }

// The validator may answer by raising, so an exception counts as "not valid" and does not reach
// the form.
bool EmailInputValid(const std::string& text) {
  if (!g_emailValidator) return true;
  try {
    return g_emailValidator(text);
  } catch (...) {
    return false;
  }
}

// Fills the page on creation, stores the input when the page is done, and checks the e-mail edit
// on each of its events. The report may be null; then just the sender is not set.
void ContactFormHandler(INVForm* form, uint8_t action, INVItem* item, IZEUnknown* data) {
  if (!form) return;
  IZEException* report = ReportOf(data);
  if (action == kNVFormCreated) {
    const std::string name = ReadRemembered("RememberName"), email = ReadRemembered("RememberEmail");
    // With nothing remembered, the texts and check box the page was built with stay.
    if (name.empty() && email.empty()) return;
    if (ZRef<INVEdit> e = form->FindEdit("NameEdit")) e->SetText(name);
    if (ZRef<INVEdit> e = form->FindEdit("EmailEdit")) e->SetText(email);
    if (ZRef<INVCheckBox> c = form->FindCheckBox("MemCheck")) c->SetChecked(true);
    // The fields are already filled, so the focus goes to continue and Enter is enough.
    if (ZRef<INVButton> next = form->ContinueButton())
      if (next->GetEnabled()) form->SetActiveControl(next->GetName());
  } else if (action == kNVFormDone) {
    // A page that was cancelled changes neither the registry nor the report. A skipped page had
    // its answers restored, so it counts as answered.
    if (form->GetModalResult() != kNVContinue && !form->SkipRequested()) return;
    ZRef<INVEdit> nameEdit = form->FindEdit("NameEdit"), emailEdit = form->FindEdit("EmailEdit");
    const std::string name = nameEdit ? nameEdit->GetText() : std::string();
    const std::string email = emailEdit ? emailEdit->GetText() : std::string();
    ZRef<INVCheckBox> mem = form->FindCheckBox("MemCheck");
    if (mem && mem->GetChecked()) Remember(name, email);
    else Forget();
    // Name N and e-mail E give the sender "N <E>". Without a name the report keeps the sender it
    // has.
    if (report && !name.empty()) report->SetMailFrom(name + " <" + email + ">");
  } else if (action == kNVItemEvent && item && item->GetName() == "EmailEdit") {
    if (auto* edit = dynamic_cast<INVEdit*>(item)) edit->SetValid(EmailInputValid(edit->GetText()));
  }
}

// Shows the report's screenshot and lets the user edit it in an external program. An event of the
// image starts the editor; an event of any other item checks whether the edited file changed and
// takes it over.
void ScreenShotFormHandler(INVForm* form, uint8_t action, INVItem* item, IZEUnknown* data) {
  IZEException* report = ReportOf(data);
  if (!form || !report) return;
  if (action == kNVFormCreated) {
    if (ZRef<INVImage> image = form->FindImage("ScrShotImg")) image->SetBitmap(report->ScreenShot());
    if (ZRef<INVCheckBox> attach = form->FindCheckBox("AttachCheck")) attach->SetChecked(report->AppendScreenShot());
  } else if (action == kNVItemEvent) {
    const std::string file = EditedFile();
    if (file.empty()) return;
    auto* image = dynamic_cast<INVImage*>(item);
    if (image) {
      if (!image->GetBitmap()) return;
      ScreenShotEdit* record = EditRecord(form);
      // The file is written for the first edit alone. Later edits open the same file, so what was
      // drawn before is kept.
      if (!record) {
        const ZRef<INVBitmap> shot = report->ScreenShot();
        if (!shot || !shot->SaveBmp(file)) return;
        // The form's Tag owns this record from here on; DropEditRecord frees it when the page is
        // done.
        record = new ScreenShotEdit{FileDosTime(file), ZHandle()};
        form->SetTag(reinterpret_cast<intptr_t>(record));
      }
      // A timeout on a wait of zero means the editor is still running, so no second one is started
      // on the same file.
      if (record->process && WaitForSingleObject(record->process.get(), 0) == WAIT_TIMEOUT) return;
      record->process.reset();
      SHELLEXECUTEINFOA info{};
      info.cbSize = sizeof(info);
      // NOCLOSEPROCESS asks for the editor's process handle, which the record then has to close.
      // It can be null when the file was handed to a program already running.
      info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
      info.hwnd = form->GetHandle();
      info.lpVerb = "edit";
      info.lpFile = file.c_str();
      info.nShow = SW_SHOWMAXIMIZED;
      if (ShellExecuteExA(&info)) record->process.reset(info.hProcess);
      else Beep(60, 60);
    } else if (ScreenShotEdit* record = EditRecord(form)) {
      const DWORD now = FileDosTime(file);
      // An equal stamp means nothing was saved since the last look.
      if (now == record->fileTime) return;
      ZRef<TINVBitmap> picture;
      // The stamp is stored after a successful load. A file that can't be read yet, say because
      // the editor is still writing it, is tried again on the next event.
      if (!LoadImageBitmap(file, &picture) || !picture) return;
      record->fileTime = now;
      ZRef<INVBitmap> shown(picture.get());
      report->SetScreenShot(shown);
      if (ZRef<INVImage> target = form->FindImage("ScrShotImg")) target->SetBitmap(shown);
    }
  } else if (action == kNVFormDone) {
    DropEditRecord(form);
    const std::string file = EditedFile();
    if (!file.empty()) DeleteFileA(file.c_str());
    if (ZRef<INVCheckBox> attach = form->FindCheckBox("AttachCheck")) report->SetAppendScreenShot(attach->GetChecked());
  }
}

void InstallAssistantHandlers() {
  HandleContactFormProc = ContactFormHandler;
  HandleScreenshotFormProc = ScreenShotFormHandler;
  // Takes the current routines, replaces one and sets them back, so that the others registered
  // before survive.
  ExceptionBoxRoutines box = GetExceptionBoxRoutines();
  box.runAssistant = RunReportAssistant;
  SetExceptionBoxRoutines(box);
}

ZRef<INVAssistant> AssistantByName(IZESettings* settings, const std::string& name) {
  if (!settings || name.empty()) return ZRef<INVAssistant>();
  std::string title;
  std::vector<std::string> pages;
  if (!settings->AssistantDefinition(name, &title, &pages)) return ZRef<INVAssistant>();
  HMODULE module = settings->Module();
  // Settings that report no module may still have been given one, and the form resources are
  // looked up there.
  if (!module) {
    if (auto* own = dynamic_cast<TIZESettings*>(settings)) module = own->GivenModule();
  }
  ZRef<IZEUnknown> data;
  // When the settings are a report, it goes along as the data of the forms. The page handlers get
  // their report from it; for plain settings they see null.
  if (auto* report = dynamic_cast<IZEException*>(settings)) data = ZRef<IZEUnknown>(report);
  ZRef<INVAssistant> assistant;
  LoadAssistantForms(module, title, pages, &assistant, data);
  if (assistant) RestoreAssistantValues(settings, assistant.get());
  return assistant;
}

// Edits go to the header or, with an output type set, to a report section of their own; check
// boxes go to the header as "yes" or "no".
void ApplyAssistantResults(INVAssistant* assistant, IZEException* exception) {
  if (!assistant || !exception) return;
  ZRef<IZEFields> header = exception->BugReportHeader();
  ZRef<IZEFields> sections = exception->BugReportSections();
  for (int f = 0; f < assistant->FormCount(); ++f) {
    ZRef<INVForm> form = assistant->GetForm(f);
    // A page passed by because its saved answers came back counts as answered.
    if (!form || (form->GetModalResult() != kNVContinue && !form->SkipRequested())) continue;
    // Starts at item 3: the first three items of a page are not copied into the report.
    for (int i = 3; i < form->ItemCount(); ++i) {
      ZRef<INVItem> item = form->GetItem(i);
      std::string value;
      bool ownSection = false;
      if (auto* edit = dynamic_cast<INVEdit*>(item.get())) {
        value = edit->GetText();
        ownSection = edit->GetOutputType();
      } else if (auto* check = dynamic_cast<INVCheckBox*>(item.get())) {
        value = check->GetChecked() ? "yes" : "no";
      } else {
        continue;
      }
      ZRef<IZEFields> target = ownSection ? sections : header;
      if (target) target->SetValue(OutputNameOf(item.get()), value);
    }
  }
  // Told once, after all values are in, not for every field.
  exception->FieldsChanged();
}

// Stores by item name, not output name, since RestoreAssistantValues looks them up that way. Pages
// count however they were left, and items of the same name on two pages share one value.
void SaveAssistantValues(IZESettings* settings, INVAssistant* assistant) {
  if (!settings || !assistant) return;
  ZRef<IZESettings> holder = SavedValuesHolder(settings);
  ZRef<IZEFields> saved = holder->SavedAssistantValues();
  if (!saved) return;
  for (int f = 0; f < assistant->FormCount(); ++f) {
    ZRef<INVForm> form = assistant->GetForm(f);
    for (int i = 0; form && i < form->ItemCount(); ++i) {
      ZRef<INVItem> item = form->GetItem(i);
      if (auto* edit = dynamic_cast<INVEdit*>(item.get())) saved->SetValue(item->GetName(), edit->GetText());
      else if (auto* check = dynamic_cast<INVCheckBox*>(item.get()))
        saved->SetValue(item->GetName(), check->GetChecked() ? "+" : "-");
    }
  }
}

// With two edits of which one has a saved value, that one is filled and the page is still shown.
// With both saved, the page is skipped. A page without edits and check boxes is not skipped.
void RestoreAssistantValues(IZESettings* settings, INVAssistant* assistant) {
  if (!settings || !assistant) return;
  ZRef<IZESettings> holder = SavedValuesHolder(settings);
  ZRef<IZEFields> saved = holder->SavedAssistantValues();
  if (!saved || !saved->Count()) return;
  for (int f = 0; f < assistant->FormCount(); ++f) {
    ZRef<INVForm> form = assistant->GetForm(f);
    if (!form) continue;
    // A page whose every edit and check box was answered before is not asked again: it is
    // skipped, so that showing it returns at once.
    bool restored = false, missing = false;
    for (int i = 0; i < form->ItemCount(); ++i) {
      ZRef<INVItem> item = form->GetItem(i);
      auto* edit = dynamic_cast<INVEdit*>(item.get());
      auto* check = dynamic_cast<INVCheckBox*>(item.get());
      if (!edit && !check) continue;
      // Asks for the name and not for a text, because a saved empty answer is an answer too.
      if (saved->IndexOf(item->GetName()) < 0) {
        missing = true;
        continue;
      }
      const std::string value = saved->Value(item->GetName());
      if (edit) edit->SetText(value);
      else check->SetChecked(value == "+");
      restored = true;
    }
    if (restored && !missing) form->Skip();
  }
}

// Returns true even when the user cancelled, so that ShowBugReport doesn't open the normal box
// after it.
bool RunReportAssistant(IZEException* exception, const std::string& name) {
  ZRef<INVAssistant> assistant = AssistantByName(exception, name);
  if (!assistant) return false;
  if (assistant->ShowModal(nullptr) == kNVContinue) ApplyAssistantResults(assistant.get(), exception);
  SaveAssistantValues(exception, assistant.get());
  return true;
}

// Writes handled just in the cancelled case, so the caller has to set it to false before the call
// and must not pass null.
bool RunActionAssistant(HWND window, uint8_t action, IZEException* exception, bool* handled) {
  if (!exception || action > 2) return false;
  const std::string name =
      action == 0 ? exception->SendAssis() : action == 1 ? exception->SaveAssis() : exception->PrintAssis();
  if (name.empty()) return false;
  ZRef<INVAssistant> assistant = AssistantByName(exception, name);
  if (!assistant) return false;
  // A topmost owner gives up its place while the assistant is open, so that it does not cover it,
  // and gets it back afterwards. Other windows are left alone.
  const bool topmost = window && (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  if (topmost) SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  const uint8_t result = assistant->ShowModal(window);
  if (topmost) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (result == kNVContinue) ApplyAssistantResults(assistant.get(), exception);
  else *handled = true;
  SaveAssistantValues(exception, assistant.get());
  return true;
}

}  // namespace zel
