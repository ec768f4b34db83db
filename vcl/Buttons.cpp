#include "Buttons.h"

namespace vcl {

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  width_ = 75;
  height_ = 25;
}

DWORD TButton::WindowStyle() const {
  return WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | (default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

void TButton::CreateWnd() {
  TWinControl::CreateWnd();
  HGDIOBJ font = WindowFont() ? static_cast<HGDIOBJ>(WindowFont()) : GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
}

void TButton::SetDefault(bool v) {
  if (v == default_) return;
  default_ = v;
  if (HandleAllocated()) SendMessageA(Handle(), BM_SETSTYLE, v ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::CommandNotify(WORD code) {
  if (code == BN_CLICKED) Click();
}

void TButton::WndProc(TMessage& message) {
  if (message.Msg == CM_DIALOGKEY) {
    bool mine = (message.WParam == VK_RETURN && default_) || (message.WParam == VK_ESCAPE && cancel_);
    message.Result = mine && CanFocus() ? 1 : 0;
    if (message.Result) Click();
    return;
  }
  TWinControl::WndProc(message);
}

void TButton::Click() {
  if (modalResult_ != mrNone)
    if (auto* form = dynamic_cast<TCustomForm*>(ParentForm())) form->SetModalResult(modalResult_);
  TWinControl::Click();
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
