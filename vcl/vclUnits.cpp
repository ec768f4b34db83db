#include "vclUnits.h"

#include "Buttons.h"
#include "CheckCtrls.h"
#include "ComboBoxes.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "FindDialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "Images.h"
#include "ImgList.h"
#include "ListBoxes.h"
#include "Mask.h"
#include "Menus.h"
#include "MouseHook.h"
#include "PrintDialogs.h"
#include "RichEdit.h"
#include "StatusBars.h"
#include "StdCtrls.h"

namespace vcl {

// The library's components are known to the form-stream reader from the start: a host's
// form may hold any of them before a form of the module's own was ever read. (Registering
// makes class records only: nothing here makes a window or loads a library.)
void StartupUnits() {
  RegisterComponentClass<TForm>();
  RegisterComponentClass<TFrame>();
  // The designer's "TPanel" is the panel with bevels and a caption.
  RegisterComponentClass("TPanel", [](TComponent* owner) -> TComponent* { return Create<TCustomPanel>(owner); });
  RegisterComponentClass<TCustomPanel>();
  RegisterComponentClass<TBevel>();
  RegisterComponentClass<TLabel>();
  RegisterComponentClass<TGroupBox>();
  RegisterComponentClass<TEdit>();
  RegisterComponentClass<TMemo>();
  RegisterComponentClass<TMaskEdit>();
  RegisterComponentClass<TRichEdit>();
  RegisterComponentClass<TListBox>();
  RegisterComponentClass<TCheckBox>();
  RegisterComponentClass<TRadioButton>();
  RegisterComponentClass<TRadioGroup>();
  RegisterComponentClass<TComboBox>();
  RegisterComponentClass<TImage>();
  RegisterComponentClass<TButton>();
  RegisterComponentClass<TBitBtn>();
  RegisterComponentClass<TSpeedButton>();
  RegisterComponentClass<TStatusBar>();
  RegisterComponentClass<TPageControl>();
  RegisterComponentClass<TTabSheet>();
  RegisterComponentClass<TTimer>();
  RegisterComponentClass<TImageList>();
  RegisterComponentClass<TPopupMenu>();
  RegisterComponentClass<TMainMenu>();
  RegisterComponentClass<TMenuItem>();
  RegisterComponentClass<TOpenDialog>();
  RegisterComponentClass<TSaveDialog>();
  RegisterComponentClass<TPrintDialog>();
  RegisterComponentClass<TFindDialog>();
  RegisterComponentClass<TReplaceDialog>();
  RegisterComponentClass<TFontDialog>();
}
// No hook of the library outlives it.
void ShutdownUnits() { RemoveAllThreadMouseHooks(); }

}  // namespace vcl
