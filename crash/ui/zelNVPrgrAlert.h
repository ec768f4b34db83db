// The "Please wait..." window: a text line, a progress bar over weighted areas and an
// optional 32 x 32 picture. It can be driven from other threads; the user cannot close it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelExcept.h"

namespace zel {

class TIProgressAlert : public TInterfacedObject, public virtual IProgressAlert {
 public:
  TIProgressAlert(const std::string& title, HMODULE pictureModule, const std::string& pictureName);

  std::string GetTitle() override { return title_; }
  void SetTitle(const std::string& text) override;
  int GetPosition() override { return position_; }
  // Per mille of the current area (0..1000).
  void SetPosition(int perMille) override;
  // An empty text takes the previous area's text. Returns the area's index.
  int AddArea(const std::string& text, int64_t weight) override;
  void ClearAreas() override;
  void AreaDone() override { SetArea(currentArea_ + 1); }
  int GetArea() override { return currentArea_; }
  // Index = number of areas: all work done.
  void SetArea(int index) override;
  // Stops at a quit message, which it leaves for the thread's own loop.
  void ProcessMessages() override;
  // False when the window is already shown.
  bool Show(HWND owner, bool activate) override;
  void Close() override;

  HWND Handle() const { return handle_; }
  HWND BarWindow() const { return bar_; }
  HWND TextWindow() const { return text_; }
  HWND PictureButton() const { return picture_; }
  // Where the bar stands over all areas (0..1000).
  int Position() const { return BarValue(); }
  bool Visible() const { return handle_ != nullptr; }

  // The window procedure's work (public for the window procedure only).
  LRESULT WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  ~TIProgressAlert() override;

 private:
  struct Area {
    int64_t start, weight;
    std::string text;
  };
  int BarValue() const;
  void DrawPicture(HDC dc);

  HWND owner_ = nullptr;
  std::string title_;
  HDC measureDC_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  HWND handle_ = nullptr;
  HWND picture_ = nullptr;
  HWND text_ = nullptr;
  HWND bar_ = nullptr;
  std::vector<Area> areas_;
  int64_t totalWeight_ = 0;
  int currentArea_ = 0;
  int position_ = 0;
  HMODULE pictureModule_ = nullptr;
  std::string pictureName_;
};

// Creates the alert (not shown yet).
void NewProgressAlert(const std::string& title, HMODULE pictureModule, const std::string& pictureName,
                      ZRef<TIProgressAlert>* alert);
// The report object's routine.
ZRef<IProgressAlert> MakeProgressAlert(const std::string& title, const char* bitmapName, HMODULE module);

// The picture's pixels blended over the face colour (0x00BBGGRR): 32 x 32 pixels as stored
// in the resource (BGRA, bottom-up), alpha in the top byte.
void BlendPicture(const uint32_t* pixels, COLORREF face, uint32_t* out);

}  // namespace zel

namespace zel {
// Makes the report object take real screenshots and show the real progress window.
void InstallDisplayRoutines();
}  // namespace zel
