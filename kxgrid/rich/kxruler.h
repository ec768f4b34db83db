// The ruler above the editor form's editing control: a scale in inches or centimetres and
// three markers for the current paragraph's left, right and first-line indents.
#pragma once
#include <windows.h>

#include "Controls.h"
#include "kxTrackIcon.h"

namespace kx {

class TkxCustomRichEdit;

class TkxRulerPanel : public vcl::TPanel {
  VCL_CLASS(TkxRulerPanel, vcl::TPanel)
 public:
  explicit TkxRulerPanel(vcl::TComponent* AOwner = nullptr);

  // The editor's rich edit: units, margins, width and resolution come from it, and dropped
  // markers set its paragraph's indents.
  TkxCustomRichEdit* RichEdit() const { return richEdit_; }
  void SetRichEdit(TkxCustomRichEdit* Value);

  // The scale area inside the panel.
  const RECT& RulerRect() const { return rulerRect_; }
  void SetRulerRect(const RECT& Value) { rulerRect_ = Value; }
  TkxTrackIcon* LeftMarker() const { return leftMarker_; }
  TkxTrackIcon* RightMarker() const { return rightMarker_; }
  TkxTrackIcon* FirstMarker() const { return firstMarker_; }
  void SetMarkers(TkxTrackIcon* Left, TkxTrackIcon* Right, TkxTrackIcon* First);

  // Makes the three markers (owned by AOwner, on this panel) and sets them up for the
  // panel's present size: the scale inset by 6 and 4, bounds from its ends, the indent
  // markers under the scale at its ends, the first-line marker above it.
  void CreateMarkers(vcl::TComponent* AOwner);

  // Screen pixels per inch or centimetre of the rich edit (0 without one).
  double PixelsPerUnit() const;
  // The pixel rounded down to the scale's finest step (1/8 inch, 1/4 cm), in units.
  double kxRulerSnap(int Pixel) const;
  // As wide as the printer's page less the margins; the markers' upper bounds follow.
  void SizeToPrinter();
  // Places the markers at the indents of the rich edit's paragraph at the selection.
  void PlaceMarkers();
  // Snaps the dropped marker and sets the paragraph's indents from the markers.
  void MarkerEndDrag(vcl::TObject* Sender);

 protected:
  bool PaintsItself() const override { return true; }
  void PaintWindow(HDC dc) override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void SnapMarker(vcl::TObject* Sender);
  // The length of the scale in units.
  double ScaleLength() const;
  TkxCustomRichEdit* richEdit_ = nullptr;
  RECT rulerRect_{6, 4, 6, 4};
  TkxTrackIcon* leftMarker_ = nullptr;
  TkxTrackIcon* rightMarker_ = nullptr;
  TkxTrackIcon* firstMarker_ = nullptr;
};

}  // namespace kx
