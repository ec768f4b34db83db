// The page setup of a rich edit: the system's dialog on the rich edit's margins (in its
// measurement unit), the printer, the paper and the orientation.
#pragma once
#include <windows.h>

#include "Components.h"
#include "kxriched.h"

namespace kx {

class TkxPageSetupDialog : public vcl::TComponent {
  VCL_CLASS(TkxPageSetupDialog, vcl::TComponent)
 public:
  explicit TkxPageSetupDialog(vcl::TComponent* AOwner = nullptr) : vcl::TComponent(AOwner) {}

  // The rich edit whose page is set up (not owned); set before Execute.
  TkxCustomRichEdit* RichEdit() const { return richEdit_; }
  void SetRichEdit(TkxCustomRichEdit* Value) { richEdit_ = Value; }

  // Runs the dialog; true when the user pressed OK (margins, paper, orientation and printer
  // then taken). A refused dialog, no printer or no rich edit count as Cancel.
  virtual bool Execute();

 private:
  TkxCustomRichEdit* richEdit_ = nullptr;
};

}  // namespace kx
