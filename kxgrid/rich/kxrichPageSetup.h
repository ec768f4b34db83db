// The page setup of a rich edit: the system's dialog on the rich edit's margins (in its
// measurement unit), the printer, the paper and the orientation.
#pragma once
#include <windows.h>

#include "Components.h"
#include "PrintDialogs.h"
#include "kxriched.h"

namespace kx {

// Publishes what every common dialog does (Ctl3D, HelpContext, OnShow, OnClose); OnShow and
// OnClose run as the system's dialog shows and goes.
class TkxPageSetupDialog : public vcl::TCommonDialog {
  VCL_CLASS(TkxPageSetupDialog, vcl::TCommonDialog)
 public:
  explicit TkxPageSetupDialog(vcl::TComponent* AOwner = nullptr) : vcl::TCommonDialog(AOwner) {}

  // The rich edit whose page is set up (not owned); set before Execute.
  TkxCustomRichEdit* RichEdit() const { return richEdit_; }
  void SetRichEdit(TkxCustomRichEdit* Value) { richEdit_ = Value; }

  // Runs the dialog; true when the user pressed OK (margins, paper, orientation and printer
  // then taken). A refused dialog, no printer or no rich edit count as Cancel.
  bool Execute() override;

 private:
  TkxCustomRichEdit* richEdit_ = nullptr;
};

}  // namespace kx
