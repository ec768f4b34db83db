// Status bars on the system's status window ("msctls_statusbar32"): panels side by side,
// each with a width, a text, a bevel and an alignment; the last panel takes what is left of
// the bar. The bar stays where it is put (the window does not move itself to its parent's
// bottom).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "Controls.h"
#include "ExtCtrls.h"

namespace vcl {

class TStatusBar;

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusPanel {
 public:
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  // 50 pixels.
  int Width() const { return width_; }
  void SetWidth(int v);
  TStatusPanelBevel Bevel() const { return bevel_; }
  void SetBevel(TStatusPanelBevel v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  int Index() const;

 private:
  TStatusBar* bar_;
  std::string text_;
  int width_ = 50;
  TStatusPanelBevel bevel_ = pbLowered;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusPanels {
 public:
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  ~TStatusPanels();
  TStatusPanels(const TStatusPanels&) = delete;
  TStatusPanels& operator=(const TStatusPanels&) = delete;
  int Count() const { return static_cast<int>(panels_.size()); }
  // Raises EListError for an index outside the panels.
  TStatusPanel* Items(int index) const;
  TStatusPanel* operator[](int index) const { return Items(index); }
  TStatusPanel* Add();
  void Delete(int index);
  void Clear();

 private:
  TStatusBar* bar_;
  std::vector<TStatusPanel*> panels_;
};

class TStatusBar : public TWinControl {
  VCL_CLASS(TStatusBar, TWinControl)
 public:
  // 19 high, with a size grip.
  explicit TStatusBar(TComponent* owner = nullptr);
  ~TStatusBar() override;
  TStatusPanels& Panels() { return panels_; }
  // One text across the whole bar instead of the panels.
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool v);
  const std::string& SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& v);
  bool SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(bool v);
  // Brings the window's parts and texts up to the panels.
  void UpdatePanels();

 protected:
  const char* WindowClassName() const override { return "msctls_statusbar32"; }
  DWORD WindowStyle() const override;
  void CreateWnd() override;

 private:
  TStatusPanels panels_;
  bool simplePanel_ = false;
  bool sizeGrip_ = true;
  std::string simpleText_;
};

}  // namespace vcl
