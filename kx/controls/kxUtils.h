// Keys, synthetic keystrokes, class tests by class name, the owner form or frame, and the
// small measures shared by the set's controls and the grid.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Controls.h"
#include "kxStrUtils.h"

namespace kx {

// Keys that edit text: back space, space, delete, digits, letters, the Windows keys, the
// numeric pad, and every code above 145.
bool kxIsTextEditKey(uint16_t Key);
// The high bit of a key-state word.
bool kxIsKeyDown(uint16_t State);
// Posts a key-down and key-up of Key to Wnd with Key and ExtraKey marked as pressed in the
// thread's keyboard state, which is put back at once.
void kxPlayKeystroke(HWND Wnd, uint16_t Key, uint16_t ExtraKey);
void kxRemoveClipChildren(vcl::TWinControl* Control);
void kxGetWorkArea(RECT& Rect);
int kxScaleByPixelsPerInch(int Value, int PixelsPerInch);
inline int kxMaxInt(int A, int B) { return A > B ? A : B; }
inline int kxMinInt(int A, int B) { return A < B ? A : B; }

// The control's parent is a grid / a data inspector (false for a control without parent).
bool kxIsGridClass(const vcl::TControl* Control);
bool kxIsInDataInspector(const vcl::TControl* Control);
// In a data inspector and painted as a copy for one of its rows (csPaintCopy).
bool kxIsInspectorPaintCopy(const vcl::TControl* Control);
// The first frame or form along the owner chain from the component itself; null when the
// chain ends elsewhere.
vcl::TComponent* kxOwnerFormOrFrame(vcl::TComponent* Component);
// The control's parent form (or the control itself) is being designed.
bool kxIsFormDesigning(const vcl::TControl* Control);

}  // namespace kx
