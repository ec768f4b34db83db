/*
 * Draws a measuring scale and turns the positions of three draggable markers into paragraph
 * indents and back. PlaceMarkers carries the paragraph's indents to the markers; a finished drag
 * comes in through MarkerEndDrag, which snaps the marker and writes the indents to the rich edit.
 * Unit, resolution and margins are read from the rich edit at each use, and PixelsPerUnit answers
 * 0 without one, which the scale methods take as nothing to measure. CreateMarkers or SetMarkers
 * has to run before a drag or placement has any effect.
 */
#include "kxruler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Graphics.h"
#include "Printers.h"
#include "kxriched.h"

namespace kx {

namespace {

// Centimetres in an inch, as the editor counts them.
constexpr double kCmPerInch = 2.537;
// The least distance, in pixels, between the left markers and the right one.
constexpr int kMarkerGap = 48;

bool InCentimeters(const TkxCustomRichEdit* edit) { return edit->MeasurementUnits() == muCentimeters; }

// The printer's physical page width in twips; false without a printer.
bool PrinterPageTwips(int& twips) {
  vcl::TPrinter* printer = vcl::Printer();
  if (!printer->Available()) return false;
  const int dpi = printer->PixelsPerInchX();
  if (dpi <= 0) return false;
  // Widened to 64 bits so that the product cannot overflow: 5100 pixels at 600 dpi give 12240
  // twips, or 8.5 inches.
  twips = int(int64_t(printer->PhysicalPageSize().x) * 1440 / dpi);
  return true;
}

}  // namespace

TkxRulerPanel::TkxRulerPanel(vcl::TComponent* AOwner) : vcl::TPanel(AOwner) {}

void TkxRulerPanel::SetRichEdit(TkxCustomRichEdit* Value) {
  if (Value == richEdit_) return;
  // The free notification lets Notification clear the pointer when the rich edit is destroyed
  // first, so it has to move along with the pointer.
  if (richEdit_) richEdit_->RemoveFreeNotification(this);
  richEdit_ = Value;
  if (richEdit_) richEdit_->FreeNotification(this);
  Invalidate();
}

void TkxRulerPanel::SetMarkers(TkxTrackIcon* Left, TkxTrackIcon* Right, TkxTrackIcon* First) {
  // The old markers are released before the new ones are registered, so a marker present in both
  // sets ends up registered.
  for (TkxTrackIcon** slot : {&leftMarker_, &rightMarker_, &firstMarker_})
    if (*slot) (*slot)->RemoveFreeNotification(this);
  leftMarker_ = Left;
  rightMarker_ = Right;
  firstMarker_ = First;
  for (TkxTrackIcon* m : {leftMarker_, rightMarker_, firstMarker_})
    if (m) m->FreeNotification(this);
}

void TkxRulerPanel::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TPanel::Notification(AComponent, Operation);
  if (Operation != vcl::TOperation::opRemove) return;
  // Separate tests rather than a chain, so a component held in several places is cleared from
  // each.
  if (AComponent == richEdit_) richEdit_ = nullptr;
  if (AComponent == leftMarker_) leftMarker_ = nullptr;
  if (AComponent == rightMarker_) rightMarker_ = nullptr;
  if (AComponent == firstMarker_) firstMarker_ = nullptr;
}

void TkxRulerPanel::CreateMarkers(vcl::TComponent* AOwner) {
  rulerRect_ = RECT{6, 4, Width() - 6, Height() - 4};
  auto make = [&](const char* bitmap) {
    auto* m = vcl::Create<TkxTrackIcon>(AOwner);
    m->SetParent(this);
    m->SetBitmapName(bitmap);
    // Half the marker's width is taken off both bounds, so that its centre, not its left edge,
    // travels from one end of the scale to the other.
    m->SetMinValue(rulerRect_.left - m->Width() / 2);
    m->SetMaxValue(rulerRect_.right - m->Width() / 2);
    // The markers share one handler, which tells them apart by the sender.
    m->OnEndDrag = [this](vcl::TObject* sender) { MarkerEndDrag(sender); };
    return m;
  };
  TkxTrackIcon* left = make("kxRulerUp");
  left->SetBounds(left->MinValue(), rulerRect_.bottom - left->Height() + 4, left->Width(), left->Height());
  TkxTrackIcon* right = make("kxRulerUp");
  right->SetBounds(right->MaxValue(), rulerRect_.bottom - right->Height() + 4, right->Width(), right->Height());
  TkxTrackIcon* first = make("kxRulerDown");
  first->SetBounds(first->MinValue() + 10, rulerRect_.top - 2, first->Width(), first->Height());
  SetMarkers(left, right, first);
}

double TkxRulerPanel::PixelsPerUnit() const {
  if (!richEdit_) return 0;
  double ppu = richEdit_->ScreenPixelsPerInch();
  // At 96 pixels per inch this gives about 37.84 pixels per centimetre.
  return InCentimeters(richEdit_) ? ppu / kCmPerInch : ppu;
}

double TkxRulerPanel::kxRulerSnap(int Pixel) const {
  const double ppu = PixelsPerUnit();
  if (ppu <= 0) return 0;
  const double value = Pixel / ppu;
  // Steps are counted in whole thousandths, 250 for a quarter and 125 for an eighth, which keeps
  // the remainder exact. At 96 pixels per inch, pixel 70 is 0.729 inch: 729 less the remainder 104
  // gives 0.625. Negative pixels round towards zero.
  const int step = richEdit_ && InCentimeters(richEdit_) ? 1000 / 4 : 1000 / 8;
  const int thousandths = int(std::trunc(value * 1000));
  return (thousandths - thousandths % step) / 1000.0;
}

double TkxRulerPanel::ScaleLength() const {
  const double ppu = PixelsPerUnit();
  if (ppu <= 0) return 0;
  int twips = 0;
  // A positive ppu proves there is a rich edit. Without a printer the length falls back to the
  // rich edit's width.
  if (richEdit_->EditWidth() == rewPrinterSize && PrinterPageTwips(twips)) {
    const TkxPrintMargins* margins = richEdit_->PrintMargins();
    double sides = margins->Left() + margins->Right();
    // The margins are in the rich edit's unit while the page is in inches, so centimetres are
    // converted before the subtraction.
    if (InCentimeters(richEdit_)) sides /= kCmPerInch;
    const double inches = twips / 1440.0 - sides;
    return InCentimeters(richEdit_) ? inches * kCmPerInch : inches;
  }
  return (richEdit_->Width() - 12) / ppu;
}

void TkxRulerPanel::SizeToPrinter() {
  int twips = 0;
  if (!richEdit_ || !PrinterPageTwips(twips)) return;
  const TkxPrintMargins* margins = richEdit_->PrintMargins();
  double sides = margins->Left() + margins->Right();
  if (InCentimeters(richEdit_)) sides /= kCmPerInch;
  const double inches = twips / 1440.0 - sides;
  // The extra 12 pixels are the 6-pixel insets on both sides. A page of 8.5 inches with two 1-inch
  // margins at 96 pixels per inch gives 624 + 12 = 636.
  SetWidth(int(std::trunc(richEdit_->ScreenPixelsPerInch() * inches)) + 12);
  rulerRect_ = RECT{6, 4, Width() - 6, Height() - 4};
  for (TkxTrackIcon* m : {leftMarker_, rightMarker_, firstMarker_})
    if (m) m->SetMaxValue(rulerRect_.right - m->Width() / 2);
}

void TkxRulerPanel::PlaceMarkers() {
  if (!richEdit_) return;
  int offset = 0, rightIndent = 0, startIndent = 0;
  // The offset counts from the start indent, so the left marker stands at their sum. With a start
  // indent of 720 twips and an offset of 360, at 96 pixels per inch the first-line marker is 48
  // pixels in and the left one 72.
  richEdit_->GetParaIndents(offset, rightIndent, startIndent);
  auto px = [&](int twips) { return richEdit_->TwipsToScreenPixels(twips); };
  if (leftMarker_)
    leftMarker_->SetLeft(rulerRect_.left - leftMarker_->Width() / 2 + px(offset) + px(startIndent));
  if (rightMarker_) rightMarker_->SetLeft(Width() - px(rightIndent) - rightMarker_->Width());
  if (firstMarker_) firstMarker_->SetLeft(px(startIndent) + rulerRect_.left - firstMarker_->Width() / 2);
}

void TkxRulerPanel::SnapMarker(vcl::TObject* Sender) {
  if (!leftMarker_ || !rightMarker_ || !firstMarker_) return;
  const double ppu = PixelsPerUnit();
  auto position = [&](TkxTrackIcon* m) {
    // The marker's centre is snapped and the step turned back into pixels, plus one. A centre at
    // 100 with 96 pixels per inch snaps to 1.0 and gives 97.
    int p = int(std::trunc(ppu * kxRulerSnap(m->Left() + m->Width() / 2) + 1));
    return m->HasMaxValue() ? std::min(p, m->MaxValue()) : p;
  };
  const int leftPos = position(leftMarker_), firstPos = position(firstMarker_);
  int rightPos = position(rightMarker_);
  // All three positions are snapped for comparison, but only the dropped marker moves. Left at 200
  // against right at 220 is held back to 172.
  const int limit = rightPos - kMarkerGap;
  if (Sender == leftMarker_) {
    leftMarker_->SetLeft(std::min(leftPos, limit));
  } else if (Sender == rightMarker_) {
    // Here the right marker yields instead: dropped at 220 with the left at 200, it goes to 248.
    if (std::max(leftPos, firstPos) > limit) rightPos = std::max(leftPos, firstPos) + kMarkerGap;
    rightMarker_->SetLeft(rightPos);
  } else if (Sender == firstMarker_) {
    firstMarker_->SetLeft(std::min(firstPos, limit));
  }
}

void TkxRulerPanel::MarkerEndDrag(vcl::TObject* Sender) {
  if (!richEdit_ || !leftMarker_ || !rightMarker_ || !firstMarker_) return;
  SnapMarker(Sender);
  // MinValue is the marker's place for a zero indent, so the difference is the indent itself.
  const int left = richEdit_->ScreenPixelsToTwips(leftMarker_->Left() - leftMarker_->MinValue());
  const int first = richEdit_->ScreenPixelsToTwips(firstMarker_->Left() - firstMarker_->MinValue());
  // The paragraph format's flag bits: offset 2, right indent 3, start indent 4.
  constexpr uint16_t kOffset = 1u << 2, kRightIndent = 1u << 3, kStartIndent = 1u << 4;
  if (Sender == leftMarker_ || Sender == firstMarker_) {
    // Both indents are written whichever of the two markers moved. The offset is relative to the
    // first line, so writing the start indent alone would shift the left indent as well.
    richEdit_->SetParaFormat(kStartIndent | kOffset, std::string(), 0, 0, 0, 0, nullptr, 0, first, 0, left - first,
                             false);
  } else if (Sender == rightMarker_) {
    const int half = rightMarker_->Width() / 2;
    // The right indent grows leftwards, so the marker's position is subtracted. The end it counts
    // from is the rich edit's width when text wraps to the window, and the marker's upper bound
    // otherwise.
    const int distance =
        richEdit_->EditWidth() == rewWindowSize
            ? richEdit_->Width() - richEdit_->LeftGap() - 4 - rightMarker_->Left() + half
            : rightMarker_->MaxValue() - richEdit_->LeftGap() - 4 - rightMarker_->Left() + 2 * half;
    richEdit_->SetParaFormat(kRightIndent, std::string(), 0, 0, 0, 0, nullptr, 0, 0,
                             richEdit_->ScreenPixelsToTwips(distance), 0, false);
  }
}

void TkxRulerPanel::PaintWindow(HDC dc) {
  vcl::TCanvas canvas(dc);
  canvas.Font().Assign(&Font());
  RECT client;
  GetClientRect(Handle(), &client);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(client);
  const double ppu = PixelsPerUnit();
  const RECT& r = rulerRect_;
  canvas.Brush().SetColor(vcl::clWhite);
  canvas.FillRect(r);
  auto line = [&](vcl::TColor color, std::initializer_list<POINT> points) {
    canvas.Pen().SetColor(color);
    auto it = points.begin();
    canvas.MoveTo(it->x, it->y);
    for (++it; it != points.end(); ++it) canvas.LineTo(it->x, it->y);
  };
  // Darker lines at the left and top and lighter ones at the bottom and right make the scale look
  // sunken.
  line(vcl::clBtnShadow, {{r.left - 1, r.bottom}, {r.left - 1, r.top}, {r.right + 1, r.top}});
  line(vcl::clBlack, {{r.left, r.bottom}, {r.left, r.top + 1}, {r.right + 1, r.top + 1}});
  line(vcl::clBtnFace, {{r.left - 1, r.bottom}, {r.right + 1, r.bottom}, {r.right + 1, r.top}});
  line(vcl::clBtnHighlight, {{r.left - 1, r.bottom + 1}, {r.right + 2, r.bottom + 1}, {r.right + 2, r.top}});
  // Without a rich edit only the empty frame is drawn; the code below relies on having one.
  if (ppu <= 0) return;
  const double length = ScaleLength();
  // The same fractions as the steps in kxRulerSnap, so a tick stands for each place a marker can
  // snap to.
  const int subdivisions = InCentimeters(richEdit_) ? 4 : 8;
  canvas.Pen().SetColor(vcl::clBlack);
  for (int i = 0; i <= int(std::trunc(length)) + 1 && i < length; ++i) {
    if (i >= 1) {
      const std::string number = std::to_string(i);
      const int half = canvas.TextWidth(number) / 2;
      canvas.TextOut(int(std::trunc(i * ppu + r.left - half)), r.top + 3, number);
    }
    // Starts at 1 because whole units carry a number instead of a tick. The last unit may be
    // partial: a length of 6.5 inches ends with the tick at 6.375.
    for (int j = 1; j < subdivisions && i + double(j) / subdivisions < length; ++j) {
      const int x = int(std::trunc((i + double(j) / subdivisions) * ppu)) + r.left;
      // The tick at the half unit is 3 pixels longer than the others.
      if (j == subdivisions / 2) {
        canvas.MoveTo(x, r.top + 7);
        canvas.LineTo(x, r.bottom - 5);
      } else {
        canvas.MoveTo(x, r.top + 8);
        canvas.LineTo(x, r.bottom - 7);
      }
    }
  }
}

}  // namespace kx
