// The reporter's own assistant pages and how assistants meet reports: the contact and
// screenshot pages' handlers, assistants built by name from the settings, their values
// remembered in the settings, and their entries put into a report.
#pragma once
#include <windows.h>

#include <string>

#include "zelExcept.h"
#include "zelNVAssistant.h"

namespace zel {

// The remembered contact: "RememberName" and "RememberEmail" under this key of the
// current user.
extern const char kContactFormKey[];

void ContactFormHandler(INVForm* form, uint8_t action, INVItem* item, IZEUnknown* data);
void ScreenShotFormHandler(INVForm* form, uint8_t action, INVItem* item, IZEUnknown* data);

// The check of an e-mail input: a routine that raises on the first bad address of a ";"
// list (the base library's list validation), wrapped by the module so that it answers
// instead. Without one every input counts as valid.
using EmailListValidator = bool (*)(const std::string& text);
void SetEmailListValidator(EmailListValidator validator);
bool EmailInputValid(const std::string& text);

// The two page handlers into the toolkit's handler variables, and the box's assistant
// routine.
void InstallAssistantHandlers();

// The assistant of a settings' "Assistant<n>" definition, built from the form resources of
// the settings' module and filled from the saved values; empty without a definition.
ZRef<INVAssistant> AssistantByName(IZESettings* settings, const std::string& name);
// Edit texts and check-box states ("yes"/"no") of every shown page into the report.
void ApplyAssistantResults(INVAssistant* assistant, IZEException* exception);
// Edit texts and check-box states ("+"/"-") into the saved values, and back; a page on
// which every edit and check box got its saved value back is skipped (not shown again).
void SaveAssistantValues(IZESettings* settings, INVAssistant* assistant);
void RestoreAssistantValues(IZESettings* settings, INVAssistant* assistant);

// Show setting 1: runs the named assistant for the exception; false when there is none.
bool RunReportAssistant(IZEException* exception, const std::string& name);
// The assistant of a send, save or print action (SendAssis, SaveAssis, PrintAssis),
// owned by the window. True when there was one; handled is set when it was not left
// with OK (the action is cancelled).
bool RunActionAssistant(HWND window, uint8_t action, IZEException* exception, bool* handled);

}  // namespace zel
