#include "Buttons.h"

namespace vcl {

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  width_ = 75;
  height_ = 25;
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {}

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  struct KindLook {
    const char* caption;
    int modalResult;
  };
  // The library's captions of the kinds.
  static const KindLook looks[] = {
      {nullptr, mrNone},  {"OK", mrOk},          {"Cancelar", mrCancel}, {"&Ajuda", mrNone},
      {"&Sim", mrYes},    {"&N\xe3o", mrNo},     {"&Fechar", mrNone},    {"Abortar", mrAbort},
      {"&Repetir", mrRetry}, {"&Ignorar", mrIgnore}, {"&Todos", mrAll},
  };
  if (kind == bkCustom || kind < 0 || kind > bkAll) return;
  SetCaption(looks[kind].caption);
  SetModalResult(looks[kind].modalResult);
  SetDefault(kind == bkOK || kind == bkYes);
  SetCancel(kind == bkCancel || kind == bkNo);
}

}  // namespace vcl
