// Masked edits: an edit whose text follows an edit mask (see README.md for the mask
// characters this library reads).
#pragma once
#include <string>
#include <vector>

#include "StdCtrls.h"
#include "SysUtils.h"

namespace vcl {

VCL_EXCEPTION(EDBEditError, Exception)

class TCustomMaskEdit : public TCustomEdit {
  VCL_CLASS(TCustomMaskEdit, TCustomEdit)
 public:
  using TCustomEdit::TCustomEdit;

  // "mask;save-literals;blank": the mask, "0" when Text leaves the literals out (any
  // other value, or none, keeps them) and the character shown in unfilled positions
  // (default "_").
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& mask);
  bool IsMasked() const { return !positions_.empty(); }
  // The text as shown: literals in place, blanks in unfilled positions.
  std::string EditText();
  void SetEditText(const std::string& text);
  // Masked: the characters of the input positions (unfilled ones as blanks, " "), with
  // the literals when the mask saves them.
  std::string Text() override;
  void SetText(const std::string& text) override;
  // Raises EDBEditError when a required position is unfilled (the caret goes there).
  virtual void ValidateEdit();
  // Puts back the text of before the user's changes.
  virtual void Reset();

  void WndProc(TMessage& message) override;

 protected:
  // Asked before the mask changes the text for the user (keys, pastes, cuts); false leaves
  // the text as it is. The base step allows it.
  virtual bool EditCanModify() { return true; }
  // Masked: the clipboard's characters are typed in at the selection.
  void WMPaste(TMessage& message) override;
  // Masked: the selection is copied, then its input positions blanked.
  void WMCut(TMessage& message) override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  struct Position {
    bool literal;
    char ch;  // the literal, or the mask character of an input position
  };
  bool Accepts(size_t pos, char c) const;
  int NextInput(int pos) const;   // first input position at or after pos (size when none)
  int PriorInput(int pos) const;  // last input position at or before pos (-1 when none)
  std::string Blank() const;
  std::string FromEditText(const std::string& text) const;
  std::string Shown();
  void Show(const std::string& text, int caret, bool byUser);
  void ClearRange(std::string& text, int from, int to) const;
  void InsertChars(const std::string& chars);
  bool CanChange();  // the window is not read-only and EditCanModify allows it
  void TypeClipboardText();
  void BlankSelection(bool copyFirst);

  std::string editMask_;
  std::vector<Position> positions_;
  bool saveLiterals_ = true;
  bool reverse_ = false;
  char blank_ = '_';
  std::string oldValue_;
};

// Published for form streams (read, not written): EditMask, Text (after the mask: the
// characters go into its positions), Hint, ParentColor, ParentFont, ParentShowHint, ShowHint,
// TabStop, besides the edit's own.
class TMaskEdit : public TCustomMaskEdit {
  VCL_CLASS_PROPS(TMaskEdit, TCustomMaskEdit)
 public:
  static void DeclareProperties(TClassInfo& info);
  using TCustomMaskEdit::TCustomMaskEdit;
};

namespace msg {
extern const char* const kMaskEditErr;  // "Valor de entrada inválido.  Use a tecla Esc para abandonar as alterações"
}  // namespace msg

}  // namespace vcl
