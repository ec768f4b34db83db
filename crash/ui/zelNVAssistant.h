// Assistants: sequences of small modal pages (forms) read from form streams, with their
// controls (buttons, labels, edits, check boxes and images) drawn on plain Win32 windows.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelExcept.h"

namespace zel {

class INVForm;
class INVAssistant;
class INVItem;
class TNVItem;
class TNVForm;
class TNVAssistant;
class StreamValueReader;

// Action codes raised to the handlers of a form and of its assistant.
enum : uint8_t { kNVFormCreated = 0, kNVFormShowing = 1, kNVFormDone = 2, kNVItemEvent = 3 };
// Modal results of a form and of an assistant.
enum : uint8_t { kNVContinue = 1, kNVSkip = 2, kNVCancel = 3 };

// (form, action code, item or null, data handed to the form or the assistant).
using NVActionHandler = void (*)(INVForm* form, uint8_t action, INVItem* item, IZEUnknown* data);

// ---------------------------------------------------------------------------------------
// Controls.

class INVItem : public virtual IZEUnknown {
 public:
  virtual std::string GetName() = 0;
  virtual HWND GetHandle() = 0;
  virtual bool GetTabStop() = 0;
  virtual int GetSpacing() = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool value) = 0;
  // Gives the window the focus; an edit also selects all its text.
  virtual void SetFocus() = 0;
};

class INVItemEx : public virtual INVItem {
 public:
  virtual TNVItem* GetObject() = 0;
};

class INVButton : public virtual INVItem {
 public:
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& value) = 0;
  virtual int GetMinWidth() = 0;
};

class INVLabel : public virtual INVItem {
 public:
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& value) = 0;
};

class INVEdit : public virtual INVItem {
 public:
  virtual int GetLines() = 0;
  virtual bool GetOptional() = 0;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& value) = 0;
  virtual bool GetColored() = 0;
  virtual void SetColored(bool value) = 0;
  virtual bool GetValid() = 0;
  virtual void SetValid(bool value) = 0;
  virtual bool GetOutputType() = 0;
  virtual void SetOutputType(bool value) = 0;
  virtual std::string GetOutputName() = 0;
  virtual void SetOutputName(const std::string& value) = 0;
};

class INVCheckBox : public virtual INVItem {
 public:
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& value) = 0;
  virtual bool GetChecked() = 0;
  virtual void SetChecked(bool value) = 0;
  virtual std::string GetOutputName() = 0;
  virtual void SetOutputName(const std::string& value) = 0;
};

class INVImage : public virtual INVItem {
 public:
  virtual std::string GetFile() = 0;
  virtual ZRef<INVBitmap> GetBitmap() = 0;
  virtual void SetBitmap(const ZRef<INVBitmap>& bitmap) = 0;
  virtual bool GetClickable() = 0;
  virtual bool GetBorder() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
};

// The base of the controls. Fields are public to the toolkit (forms lay items out).
class TNVItem : public TInterfacedObject, public virtual INVItemEx {
 public:
  TNVItem(TNVForm* form, const std::string& name);

  // Reads one (name, text) pair of the stream.
  virtual void SetProperty(const std::string& name, const std::string& value);
  // Sizes the item, makes its window at (x, y) and moves y below it with the spacing.
  virtual void PlaceControl(int x, int& y, HDC dc);
  virtual void PaintOnForm(HDC dc);
  virtual void DrawItem(HDC dc, UINT state, const RECT& rect);
  virtual bool IsValid();

  std::string GetName() override { return name_; }
  HWND GetHandle() override { return handle_; }
  bool GetTabStop() override { return tabStop_; }
  int GetSpacing() override { return spacing_; }
  bool GetEnabled() override { return enabled_; }
  void SetEnabled(bool value) override;
  void SetFocus() override;
  TNVItem* GetObject() override { return this; }

  // The window is enabled exactly when Enabled is set and Locked is clear.
  void ApplyEnabled();
  void SetLocked(bool value);
  void DestroyHandle();
  // Makes the control window on the form.
  HWND MakeWindow(const char* cls, DWORD style, int x, int y, int w, int h, const std::string& text);

  TNVForm* form_;
  std::string name_;
  HWND handle_ = nullptr;
  bool tabStop_ = false;
  bool enabled_ = true;
  bool locked_ = false;
  int spacing_ = 0;
  ZRef<INVItem> prev_, next_;
  int index_ = 0;
  RECT bounds_{0, 0, 0, 0};
  bool outputType_ = false;
  std::string outputName_;

 protected:
  ~TNVItem() override;
};

class TNVButton : public TNVItem, public virtual INVButton {
 public:
  TNVButton(TNVForm* form, const std::string& name, const std::string& caption);
  void SetProperty(const std::string& name, const std::string& value) override;
  void PlaceControl(int x, int& y, HDC dc) override;
  void DrawItem(HDC dc, UINT state, const RECT& rect) override;
  std::string GetCaption() override { return caption_.empty() ? name_ : caption_; }
  void SetCaption(const std::string& value) override;
  int GetMinWidth() override { return minWidth_; }

  int minWidth_ = 0;
  std::string caption_;
  bool noOwnerDraw_ = false;
  bool hidden_ = false;
};

class TNVLabel : public TNVItem, public virtual INVLabel {
 public:
  using TNVItem::TNVItem;
  void SetProperty(const std::string& name, const std::string& value) override;
  void PlaceControl(int x, int& y, HDC dc) override;
  std::string GetCaption() override { return caption_.empty() ? name_ : caption_; }
  void SetCaption(const std::string& value) override;
  // A label whose text ends in ":" or "?" and takes one line.
  bool IsPrompt(HDC dc);

  std::string caption_;
};

class TNVEdit : public TNVItem, public virtual INVEdit {
 public:
  using TNVItem::TNVItem;
  void SetProperty(const std::string& name, const std::string& value) override;
  void PlaceControl(int x, int& y, HDC dc) override;
  void PaintOnForm(HDC dc) override;
  bool IsValid() override;
  int GetLines() override { return lines_; }
  bool GetOptional() override { return optional_; }
  std::string GetText() override;
  void SetText(const std::string& value) override;
  bool GetColored() override { return !uncolored_; }
  void SetColored(bool value) override;
  bool GetValid() override { return !invalid_; }
  void SetValid(bool value) override;
  bool GetOutputType() override { return outputType_; }
  void SetOutputType(bool value) override;
  std::string GetOutputName() override { return outputName_; }
  void SetOutputName(const std::string& value) override { outputName_ = value; }

  int lines_ = 0;
  bool optional_ = false;
  std::string text_;
  bool uncolored_ = false;
  bool invalid_ = false;
};

class TNVCheckBox : public TNVItem, public virtual INVCheckBox {
 public:
  using TNVItem::TNVItem;
  void SetProperty(const std::string& name, const std::string& value) override;
  void PlaceControl(int x, int& y, HDC dc) override;
  void DrawItem(HDC dc, UINT state, const RECT& rect) override;
  std::string GetCaption() override { return caption_; }
  void SetCaption(const std::string& value) override;
  bool GetChecked() override { return checked_; }
  void SetChecked(bool value) override;
  std::string GetOutputName() override { return outputName_; }
  void SetOutputName(const std::string& value) override { outputName_ = value; }

  std::string caption_;
  bool checked_ = false;
};

class TNVImage : public TNVItem, public virtual INVImage {
 public:
  using TNVItem::TNVItem;
  void SetProperty(const std::string& name, const std::string& value) override;
  void PlaceControl(int x, int& y, HDC dc) override;
  void PaintOnForm(HDC dc) override;
  std::string GetFile() override { return file_; }
  ZRef<INVBitmap> GetBitmap() override { return bitmap_; }
  void SetBitmap(const ZRef<INVBitmap>& bitmap) override;
  bool GetClickable() override { return clickable_; }
  bool GetBorder() override { return border_; }
  int GetWidth() override { return bounds_.right - bounds_.left; }
  int GetHeight() override { return bounds_.bottom - bounds_.top; }
  int Frame() const { return (clickable_ ? 6 : 0) + (border_ ? 2 : 0); }

  std::string file_;
  ZRef<INVBitmap> bitmap_;
  bool clickable_ = false;
  bool border_ = false;
  // The size the stream asked for (0: the picture's), kept apart from Bounds so that a
  // form shown again lays the image out as the first time.
  int askedWidth_ = 0, askedHeight_ = 0;
};

// ---------------------------------------------------------------------------------------
// Forms and assistants.

class INVForm : public virtual IZEUnknown {
 public:
  virtual INVAssistant* GetAssistant() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& value) = 0;
  virtual std::string GetMessage() = 0;
  virtual void SetMessage(const std::string& value) = 0;
  virtual int ItemCount() = 0;
  virtual ZRef<INVItem> GetItem(int index) = 0;
  virtual ZRef<INVButton> ContinueButton() = 0;
  virtual ZRef<INVButton> SkipButton() = 0;
  virtual ZRef<INVButton> CancelButton() = 0;
  virtual std::string GetActiveControl() = 0;
  virtual void SetActiveControl(const std::string& name) = 0;
  virtual int GetTimer() = 0;
  virtual HWND GetHandle() = 0;
  virtual uint8_t GetModalResult() = 0;
  virtual NVActionHandler GetOnAction() = 0;
  virtual void SetOnAction(NVActionHandler handler) = 0;
  virtual ZRef<INVEdit> FindEdit(const std::string& name) = 0;
  virtual ZRef<INVLabel> FindLabel(const std::string& name) = 0;
  virtual ZRef<INVButton> FindButton(const std::string& name) = 0;
  virtual ZRef<INVCheckBox> FindCheckBox(const std::string& name) = 0;
  virtual ZRef<INVImage> FindImage(const std::string& name) = 0;
  virtual void Skip() = 0;
  // Whether Skip asked the page to be passed by (its answers were given before), as against
  // the user's Skip button.
  virtual bool SkipRequested() = 0;
  virtual uint8_t ShowModal(HWND parent) = 0;
  virtual ZRef<IZEUnknown> GetData() = 0;
  virtual void SetData(const ZRef<IZEUnknown>& data) = 0;
  virtual intptr_t GetTag() = 0;
  virtual void SetTag(intptr_t value) = 0;
};

class INVAssistant : public virtual IZEUnknown {
 public:
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& value) = 0;
  virtual int FormCount() = 0;
  virtual ZRef<INVForm> GetForm(int index) = 0;
  virtual ZRef<INVForm> FindForm(const std::string& name) = 0;
  virtual uint8_t GetModalResult() = 0;
  virtual NVActionHandler GetOnAction() = 0;
  virtual void SetOnAction(NVActionHandler handler) = 0;
  virtual uint8_t ShowModal(HWND parent) = 0;
  virtual ZRef<IZEUnknown> GetData() = 0;
  virtual void SetData(const ZRef<IZEUnknown>& data) = 0;
  virtual intptr_t GetTag() = 0;
  virtual void SetTag(intptr_t value) = 0;
};

class TNVForm : public TInterfacedObject, public virtual INVForm {
 public:
  TNVForm(TNVAssistant* assistant, int pageCount, int pageIndex, const ZRef<IZEUnknown>& data,
          const std::string& title);
  // Reads the stream (when it starts with "TPF0") and raises action 0. Call it while a
  // reference is held.
  void Build(const std::string& stream);

  INVAssistant* GetAssistant() override;
  std::string GetName() override { return name_; }
  std::string GetTitle() override { return title_; }
  void SetTitle(const std::string& value) override;
  std::string GetMessage() override { return message_; }
  void SetMessage(const std::string& value) override;
  int ItemCount() override { return int(items_.size()); }
  ZRef<INVItem> GetItem(int index) override;
  ZRef<INVButton> ContinueButton() override;
  ZRef<INVButton> SkipButton() override;
  ZRef<INVButton> CancelButton() override;
  std::string GetActiveControl() override { return activeControl_; }
  void SetActiveControl(const std::string& name) override;
  int GetTimer() override { return timer_; }
  HWND GetHandle() override { return handle_; }
  uint8_t GetModalResult() override { return modalResult_; }
  NVActionHandler GetOnAction() override { return onAction_; }
  void SetOnAction(NVActionHandler handler) override { onAction_ = handler; }
  ZRef<INVEdit> FindEdit(const std::string& name) override;
  ZRef<INVLabel> FindLabel(const std::string& name) override;
  ZRef<INVButton> FindButton(const std::string& name) override;
  ZRef<INVCheckBox> FindCheckBox(const std::string& name) override;
  ZRef<INVImage> FindImage(const std::string& name) override;
  void Skip() override { skipRequested_ = true; }
  bool SkipRequested() override { return skipRequested_; }
  uint8_t ShowModal(HWND parent) override;
  ZRef<IZEUnknown> GetData() override { return data_; }
  void SetData(const ZRef<IZEUnknown>& data) override { data_ = data; }
  intptr_t GetTag() override { return tag_; }
  void SetTag(intptr_t value) override { tag_ = value; }

  // Toolkit internals.
  void FireFormAction(uint8_t code, INVItem* item);
  void AppendItem(TNVItem* item);
  void UpdateContinueEnabled();
  // Focuses the next item that takes the focus; returns it (null when none does).
  TNVItem* FocusNextItem(TNVItem* start, bool forward);
  TNVItem* ItemOfWindow(HWND window);
  TNVItem* ItemAt(int index) const { return index >= 0 && index < int(items_.size()) ? items_[index] : nullptr; }
  HFONT Font() const { return font_; }
  int ClientWidth() const { return clientWidth_; }
  void InvalidateItem(const RECT& r, bool erase);
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);

  TNVButton* continueBtn_ = nullptr;
  TNVButton* skipBtn_ = nullptr;
  TNVButton* cancelBtn_ = nullptr;
  void ForgetAssistant() { assistant_ = nullptr; }

 protected:
  ~TNVForm() override;

 private:
  void ReadStream(const std::string& stream);
  bool ReadObject(StreamValueReader& reader, int depth);
  void SetFormProperty(const std::string& name, const std::string& value);
  void PaintBackground(HDC dc);
  void StopTimer();
  void Finish(TNVItem* button);
  void PaintEditFrame(TNVItem* edit);

  TNVAssistant* assistant_;
  std::string name_, title_, message_;
  int pageIndex_, pageCount_;
  std::vector<TNVItem*> items_;  // each holds one reference
  NVActionHandler onAction_ = nullptr;
  HWND handle_ = nullptr;
  int clientWidth_ = 0, clientHeight_ = 0;
  HFONT font_ = nullptr;
  int minWidth_ = 0;
  HWND savedFocus_ = nullptr;
  std::string activeControl_;
  int timer_ = 0;
  bool timerRunning_ = false;
  TNVItem* pressedImage_ = nullptr;
  uint8_t modalResult_ = 0;
  ZRef<IZEUnknown> data_;
  intptr_t tag_ = 0;
  bool skipRequested_ = false;
  bool stopReading_ = false;
};

class TNVAssistant : public TInterfacedObject, public virtual INVAssistant {
 public:
  TNVAssistant(const std::string& title, const ZRef<IZEUnknown>& data);
  void AddForm(const ZRef<INVForm>& form) { forms_.push_back(form); }

  std::string GetTitle() override { return title_; }
  void SetTitle(const std::string& value) override;
  int FormCount() override { return int(forms_.size()); }
  ZRef<INVForm> GetForm(int index) override;
  ZRef<INVForm> FindForm(const std::string& name) override;
  uint8_t GetModalResult() override { return modalResult_; }
  NVActionHandler GetOnAction() override { return onAction_; }
  void SetOnAction(NVActionHandler handler) override { onAction_ = handler; }
  uint8_t ShowModal(HWND parent) override;
  ZRef<IZEUnknown> GetData() override { return data_; }
  void SetData(const ZRef<IZEUnknown>& data) override { data_ = data; }
  intptr_t GetTag() override { return tag_; }
  void SetTag(intptr_t value) override { tag_ = value; }

 protected:
  // Forms that outlive their assistant forget it.
  ~TNVAssistant() override;

 private:
  std::string title_;
  std::vector<ZRef<INVForm>> forms_;
  uint8_t modalResult_ = 0;
  NVActionHandler onAction_ = nullptr;
  ZRef<IZEUnknown> data_;
  intptr_t tag_ = 0;
};

// The two handlers that streams name as "zelExcept.HandleContactForm" and
// "zelExcept.HandleScreenshotForm"; filled at start-up.
extern NVActionHandler HandleContactFormProc;
extern NVActionHandler HandleScreenshotFormProc;
// Called with each new assistant when set (a host may set it).
using AssistantCreatedProc = void (*)(INVAssistant* assistant, IZEUnknown* data);
extern AssistantCreatedProc AssistantCreatedHook;

// Any other OnAction value ("unit.routine", compared without regard to case) is looked
// up in this table; a name that is not in it leaves OnAction empty.
void RegisterAssistantAction(const std::string& name, NVActionHandler handler);
void UnregisterAssistantAction(const std::string& name);
NVActionHandler FindAssistantAction(const std::string& name);

// Builds an assistant from form resources "TZE" + the upper-cased name of each form.
void LoadAssistantForms(HMODULE module, const std::string& title, const std::vector<std::string>& formNames,
                        ZRef<INVAssistant>* assistant, const ZRef<IZEUnknown>& data);
// Builds an assistant from streams already in memory.
void CreateAssistant(const std::string& title, const std::vector<std::string>& streams,
                     ZRef<INVAssistant>* assistant, const ZRef<IZEUnknown>& data);

// Toolkit drawing helpers.
HFONT CreateToolkitFont(const char* face, int pixels, bool bold);
SIZE ToolkitTextExtent(HDC dc, const std::string& text);
COLORREF ColorAddSub(COLORREF a, COLORREF b, bool add);
// Property text: "yes" or "true" (any case) or exactly "1".
bool ToolkitBool(const std::string& text);

}  // namespace zel
