// The rich edit: the system's rich-edit window (RICHED20.DLL's "RICHEDIT20A"), with its
// character and paragraph formats, its lines streamed in and out as RTF or plain text, text
// search and the selection and protection notifications.
#pragma once
#include <windows.h>
// FindText is also a macro of the common dialogs' header; taking that header here names the
// method alike in every unit, whatever it includes after.
#include <commdlg.h>
#include <richedit.h>

#include <functional>
#include <string>

#include "Graphics.h"
#include "StdCtrls.h"

namespace vcl {

class TCustomRichEdit;

// RICHED20.DLL, loaded once on the first call (never from a DLL entry point) and kept for
// the process: windows of its class may live until the process ends. Null when the library
// is missing.
HMODULE RichEditLibrary();
// RICHED32.DLL, the first version's library (window class "RICHEDIT"), loaded and kept the
// same way; for windows that ask for that class by name.
HMODULE RichEdit1Library();

// The text of the EOutOfResources raised when content loads neither as RTF nor as text.
extern const char* const kRichEditLoadFailed;

// Which characters a TTextAttributes reads and writes: the selection's (or those typed at
// the caret) or the window's default ones.
enum TAttributeType { atSelected, atDefaultText };

// Character formats of a rich edit, read and written through the window on each call (the
// window is made when there is none yet).
class TTextAttributes : public TPersistent {
  VCL_CLASS(TTextAttributes, TPersistent)
 public:
  TTextAttributes(TCustomRichEdit* owner, TAttributeType type) : owner_(owner), type_(type) {}

  std::string Name() const;
  void SetName(const std::string& value);
  // Points.
  int Size() const;
  void SetSize(int value);
  // Pixels of the screen for the point size.
  int Height() const;
  void SetHeight(int value);
  // clWindowText stands for the window's automatic colour.
  TColor Color() const;
  void SetColor(TColor value);
  TFontStyles Style() const;
  void SetStyle(TFontStyles value);
  int Charset() const;
  void SetCharset(int value);
  TFontPitch Pitch() const;
  void SetPitch(TFontPitch value);
  // Protected characters make the window ask before they change (OnProtectChange).
  bool Protected() const;
  void SetProtected(bool value);

 private:
  void Get(CHARFORMATA& format) const;
  void Set(CHARFORMATA& format);
  TCustomRichEdit* owner_;
  TAttributeType type_;
};

enum TNumberingStyle { nsNone, nsBullet };

// The paragraph format of the selection's paragraphs, through the window like the character
// formats; indents and tab stops in points.
class TParaAttributes : public TPersistent {
  VCL_CLASS(TParaAttributes, TPersistent)
 public:
  explicit TParaAttributes(TCustomRichEdit* owner) : owner_(owner) {}

  TAlignment Alignment() const;
  void SetAlignment(TAlignment value);
  // The first line's indent from the left margin.
  int FirstIndent() const;
  void SetFirstIndent(int value);
  // The other lines' indent from the first line's.
  int LeftIndent() const;
  void SetLeftIndent(int value);
  int RightIndent() const;
  void SetRightIndent(int value);
  TNumberingStyle Numbering() const;
  void SetNumbering(TNumberingStyle value);
  // Tab stops: at most MAX_TAB_STOPS (32).
  int Tab(int index) const;
  void SetTab(int index, int value);
  int TabCount() const;
  void SetTabCount(int value);

 private:
  void Get(PARAFORMAT& format) const;
  void Set(PARAFORMAT& format);
  // A field in twips, as points.
  int Points(LONG PARAFORMAT::*field) const;
  void SetPoints(DWORD mask, LONG PARAFORMAT::*field, int value);
  TCustomRichEdit* owner_;
};

// FindText's options.
enum TSearchType : unsigned { stWholeWord = 1, stMatchCase = 2 };
using TSearchTypes = unsigned;

// Asked before protected characters between startPos and endPos change; allowChange comes
// in false, and the change is made only when the handler sets it.
using TRichEditProtectChange =
    std::function<void(TObject* sender, int startPos, int endPos, bool& allowChange)>;

// The window is about to go while the clipboard holds objects and characters of it:
// saveClipboard comes in true; false leaves the clipboard's data behind.
using TRichEditSaveClipboard =
    std::function<void(TObject* sender, int numObjects, int numChars, bool& saveClipboard)>;
// The window asks for the size its content needs (EN_REQUESTRESIZE): rect is that size.
using TRichEditResizeEvent = std::function<void(TObject* sender, RECT rect)>;

// A multi-line edit on the system's rich-edit window.
//
// Lines hold the window's paragraphs; loading and saving them goes through the window's
// stream messages as RTF, or as plain text when PlainText is set. Plain text (and the text
// given to Lines' SetText) has its lone LF and lone CR line ends made CR LF.
class TCustomRichEdit : public TCustomEdit {
  VCL_CLASS(TCustomRichEdit, TCustomEdit)
 public:
  // 185 x 89, word wrap, returns taken by the window, selection hidden without the focus.
  explicit TCustomRichEdit(TComponent* owner = nullptr);
  ~TCustomRichEdit() override;

  TStrings& Lines();
  void SetLines(const TStrings& source);
  TTextAttributes& SelAttributes() { return selAttributes_; }
  TTextAttributes& DefAttributes() { return defAttributes_; }
  TParaAttributes& Paragraph() { return paragraph_; }

  // How the paragraphs of a new window's text are aligned (its ES_LEFT / ES_RIGHT /
  // ES_CENTER style); a change makes the window again.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // Lines load and save plain text instead of RTF.
  bool PlainText() const { return plainText_; }
  void SetPlainText(bool value) { plainText_ = value; }
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool value);
  bool HideScrollBars() const { return hideScrollBars_; }
  void SetHideScrollBars(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  // Return starts a new line (a window made again takes a change).
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool value) { wantReturns_ = value; }
  // Tab is typed into the text; without it descendants leave Tab to the focus.
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool value) { wantTabs_ = value; }
  // The page a printout lays the text on (device units); empty: the printer's page.
  RECT PageRect() const { return pageRect_; }
  void SetPageRect(const RECT& value) { pageRect_ = value; }

  // The first position of text in start..start+length (forwards), or -1.
  int FindText(const std::string& text, int start, int length, TSearchTypes options);

  // The text with CR LF line ends.
  std::string Text() override;
  // The selection's text, and its replacement (undoable).
  std::string SelText();
  void SetSelText(const std::string& text);

  // The whole content (or with SFF_SELECTION the selection) streamed in or out in the
  // window's format (SF_TEXT, SF_RTF); bytes go by length, NUL bytes included. StreamIn
  // answers false when the window reported an error.
  bool StreamIn(int format, const std::string& bytes);
  std::string StreamOut(int format);

  TControlNotifyEvent OnSelectionChange;
  TRichEditProtectChange OnProtectChange;
  TRichEditSaveClipboard OnSaveClipboard;
  TRichEditResizeEvent OnResizeRequest;

  void WndProc(TMessage& message) override;

 protected:
  const char* WindowClassName() const override;
  DWORD WindowStyle() const override;
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  // EN_SELCHANGE; the base step runs OnSelectionChange.
  virtual void SelectionChange();
  // EN_PROTECTED; the base step asks OnProtectChange. False refuses the change.
  virtual bool ProtectChange(int startPos, int endPos);
  // EN_SAVECLIPBOARD; the base step asks OnSaveClipboard. False leaves the data behind.
  virtual bool SaveClipboard(int numObjects, int numChars);
  // EN_REQUESTRESIZE; the base step runs OnResizeRequest.
  virtual void RequestSize(const RECT& rect);

 private:
  friend class TRichEditStrings;
  TTextAttributes selAttributes_{this, atSelected};
  TTextAttributes defAttributes_{this, atDefaultText};
  TParaAttributes paragraph_{this};
  TStrings* lines_ = nullptr;
  bool plainText_ = false;
  TAlignment alignment_ = taLeftJustify;
  bool hideSelection_ = true;
  bool hideScrollBars_ = true;
  bool wordWrap_ = true;
  bool wantReturns_ = true;
  bool wantTabs_ = false;
  RECT pageRect_{};
  // The content of a window taken down, as RTF, given to the next one.
  std::string keptContent_;
  bool contentKept_ = false;
};

class TRichEdit : public TCustomRichEdit {
  VCL_CLASS(TRichEdit, TCustomRichEdit)
 public:
  using TCustomRichEdit::TCustomRichEdit;
};

}  // namespace vcl
