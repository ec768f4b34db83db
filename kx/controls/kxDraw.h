// The drawing of cell texts, selection frames and the two button glyphs of edits with
// buttons (the ellipsis and the combo arrow).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Graphics.h"

namespace kx {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Options bits of kxDrawTextInRect.
constexpr unsigned kxdtPrefix = 1;      // ampersands underline
constexpr unsigned kxdtEllipsis = 2;    // one line ending in an ellipsis
constexpr unsigned kxdtWordWrap = 4;    // wrap words when the rectangle holds more than one line
constexpr unsigned kxdtNoFill = 16;     // leave the background as it is

int kxDrawTextInRect(vcl::TCanvas& Canvas, const RECT& Rect, int Indent, unsigned Options, TAlignment Alignment,
                     const char* Text, int TopMargin);
bool kxRectHoldsOneLine(HDC DC, const RECT& Rect, UINT Flags);
void kxDrawSelectionFrame(vcl::TCanvas& Canvas, const RECT& Rect);
// ButtonState 2 is the pressed button.
void kxDrawEllipsis(vcl::TCanvas& Canvas, const RECT& Rect, int ButtonState, bool NoEdge, bool Transparent,
                    uint16_t MouseState);
void kxDrawComboButton(vcl::TCanvas& Canvas, const RECT& Rect, int ButtonState, uint16_t MouseState, bool Enabled);

}  // namespace kx
