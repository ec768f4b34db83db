// Status bars on the system's status window ("msctls_statusbar32"): panels side by side,
// each with a width, a text, a bevel and an alignment; the last panel takes what is left of
// the bar. The bar keeps itself along its parent's bottom (Align alBottom) unless given
// another Align; the window never moves itself.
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
// A panel shows its text, or is drawn by the bar's OnDrawPanel.
enum TStatusPanelStyle { psText, psOwnerDraw };

// Published for form streams (read, not written): Alignment, Bevel, Style, Text, Width.
class TStatusPanel : public TCollectionItem {
  VCL_CLASS_PROPS(TStatusPanel, TCollectionItem)
 public:
  static void DeclareProperties(TClassInfo& info);
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  TStatusBar* StatusBar() const { return bar_; }
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  // 50 pixels.
  int Width() const { return width_; }
  void SetWidth(int v);
  TStatusPanelBevel Bevel() const { return bevel_; }
  void SetBevel(TStatusPanelBevel v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  TStatusPanelStyle Style() const { return style_; }
  void SetStyle(TStatusPanelStyle v);
  int Index() const;

 private:
  TStatusBar* bar_;
  std::string text_;
  int width_ = 50;
  TStatusPanelBevel bevel_ = pbLowered;
  TAlignment alignment_ = taLeftJustify;
  TStatusPanelStyle style_ = psText;
};

// The bar's panels; a form stream writes them as "Panels = < item ... end >".
class TStatusPanels : public TCollection {
  VCL_CLASS(TStatusPanels, TCollection)
 public:
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  ~TStatusPanels() override;
  TStatusPanels(const TStatusPanels&) = delete;
  TStatusPanels& operator=(const TStatusPanels&) = delete;
  int Count() const override { return static_cast<int>(panels_.size()); }
  TCollectionItem* AddItem() override { return Add(); }
  // Raises EListError for an index outside the panels.
  TStatusPanel* Items(int index) const;
  TStatusPanel* operator[](int index) const { return Items(index); }
  TStatusPanel* Add();
  void Delete(int index);
  void Clear() override;

 private:
  TStatusBar* bar_;
  std::vector<TStatusPanel*> panels_;
};

// The bar, the panel and the panel's rectangle in the bar's client area, with the bar's
// Canvas on the panel's device context (the bar's font and colour).
using TDrawPanelEvent = std::function<void(TStatusBar* statusBar, TStatusPanel* panel, const RECT& rect)>;

// Published for form streams (read, not written): AutoHint, Panels, SimplePanel, SimpleText,
// SizeGrip, Align, ParentFont, ParentColor, ParentShowHint, ShowHint, PopupMenu,
// OnDrawPanel and the mouse events.
class TStatusBar : public TWinControl {
  VCL_CLASS_PROPS(TStatusBar, TWinControl)
 public:
  static void DeclareProperties(TClassInfo& info);
  // 19 high, with a size grip, along the parent's bottom.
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
  // Shows Application.Hint while the application has no OnHint and the bar's form is active:
  // in SimpleText with SimplePanel or no panels, else in the first panel.
  bool AutoHint() const { return autoHint_; }
  void SetAutoHint(bool v) { autoHint_ = v; }
  // Brings the window's parts and texts up to the panels.
  void UpdatePanels();
  // The canvas OnDrawPanel draws on (while it runs).
  TCanvas& Canvas() { return canvas_; }
  // Draws a psOwnerDraw panel.
  TDrawPanelEvent OnDrawPanel;

  void WndProc(TMessage& message) override;

 protected:
  const char* WindowClassName() const override { return "msctls_statusbar32"; }
  DWORD WindowStyle() const override;
  void CreateWnd() override;
  // Runs OnDrawPanel for the panel.
  virtual void DrawPanel(TStatusPanel* panel, const RECT& rect);

 private:
  TCanvas canvas_;
  TStatusPanels panels_;
  bool simplePanel_ = false;
  bool sizeGrip_ = true;
  bool autoHint_ = false;
  std::string simpleText_;
};

}  // namespace vcl
