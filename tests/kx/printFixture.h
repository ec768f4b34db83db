// The printing tests' printer and rich edit: a recording printer of 8 x 11 inches printable
// at 300 dpi (the unprintable margin 30 pixels across, 40 down), and a shown form holding a
// rich edit.
#pragma once
#include <vector>

#include "Forms.h"
#include "Printers.h"
#include "kxriched.h"

inline std::vector<vcl::TPrinterDevice> OneRecorder() {
  return {vcl::RecordingPrinterDevice("Recorder", 2400, 3300, 300, 300, 30, 40)};
}

struct RichOnForm {
  RichOnForm() {
    form = vcl::Create<vcl::TForm>();
    form->SetBounds(40, 40, 400, 300);
    edit = vcl::Create<kx::TkxCustomRichEdit>(form);
    static_cast<vcl::TControl*>(edit)->SetParent(form);
    edit->SetBounds(8, 8, 360, 240);
    form->Show();
  }
  ~RichOnForm() { form->Free(); }
  RichOnForm(const RichOnForm&) = delete;
  RichOnForm& operator=(const RichOnForm&) = delete;
  vcl::TForm* form;
  kx::TkxCustomRichEdit* edit;
};
