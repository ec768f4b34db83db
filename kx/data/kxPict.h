// The picture-mask validator: a picture says, position by position, which characters may be
// typed, which are case-converted, which literals belong to the value (and may be filled in
// automatically), and which pieces are optional, repeated or alternatives.
#pragma once
#include <cstdint>
#include <string>

#include "System.h"

namespace kx {

enum TkxPicResult : int {
  picComplete = 0,
  picIncomplete = 1,
  picEmpty = 2,
  picError = 3,
  picSyntax = 4,
  picAmbiguous = 5,         // only inside the matcher
  picIncompleteNoFill = 6,  // only inside the matcher
};

// Pictures hold at most this many characters, inputs at most kxPicMaxInput; longer ones,
// like repetition counts above 255, are syntax failures.
constexpr size_t kxPicMaxPicture = 254;
constexpr size_t kxPicMaxInput = 255;

class TkxPictureValidator : public vcl::TObject {
  VCL_CLASS(TkxPictureValidator, vcl::TObject)
 public:
  static constexpr uint16_t kAutoFill = 1;
  static constexpr uint16_t kOptionBit2 = 4;

  TkxPictureValidator(const std::string& APicture, bool AutoFill);

  uint16_t Status() const { return status_; }
  uint16_t Options() const { return options_; }
  const std::string& PictureText() const { return picture_; }

  // True unless the (rewritten) input is an error; incomplete input is valid input.
  virtual bool IsValidInput(std::string& S, bool SuppressFill);
  // True when S matches completely, or is empty.
  virtual bool IsValid(const std::string& S);
  // Matches Input in place (case conversions, literals for blanks, auto-filled literals).
  virtual TkxPicResult Picture(std::string& Input, bool AutoFill);

 private:
  uint16_t status_ = 0;
  uint16_t options_ = 0;
  std::string picture_;
};

// The picture syntax check alone.
bool kxPicSyntaxCheck(const std::string& Pic);

}  // namespace kx
