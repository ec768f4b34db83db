// A caption that attaches itself to a windowed control and keeps its place beside it (left
// of it, above, below or right of it) at a given spacing, following the control's moves
// and size changes through the control's own window messages.
#pragma once
#include <cstdint>
#include <string>

#include "StdCtrls.h"

namespace base {

class VOVUVezoz : public vcl::TLabel, public vcl::TWindowSubscriber {
  VCL_CLASS_PROPS(VOVUVezoz, vcl::TLabel)
 public:
  enum : uint8_t { kLeft = 0, kAbove = 1, kBelow = 2, kRight = 3 };

  explicit VOVUVezoz(vcl::TComponent* owner = nullptr);
  ~VOVUVezoz() override;
  // Published: AttachTo (the control), Position (0 to 3; another value is refused with
  // EPropertyError "Valor de Position fora da faixa de 0 a 3: <n>"), Spacing; FocusControl
  // is the label's.
  static void DeclareProperties(vcl::TClassInfo& info);

  vcl::TWinControl* AttachedTo() const { return attached_; }
  // Attaches, re-attaches (a control of another parent than the label's, while another is
  // attached, is refused with a message) or detaches (null). A control without a window,
  // the label itself among them, cannot be attached: nothing changes.
  void AttachTo(vcl::TControl* control);
  uint8_t Position() const { return position_; }
  void SetPosition(uint8_t value);
  int Spacing() const { return spacing_; }
  void SetSpacing(int value);
  void SetParent(vcl::TWinControl* parent) override;

  void ControlMessage(vcl::TWinControl* control, const vcl::TMessage& message) override;

 protected:
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;
  void Resize() override;

 private:
  void Reposition();
  void Detach();
  void OfferAttachment();

  vcl::TWinControl* attached_ = nullptr;
  uint8_t position_ = kLeft;
  int spacing_ = 6;
  bool updating_ = false;
};

namespace msg {
extern const char* const kAttachSameParents;  // "Must have the same parents \r\nAttachTo Parent is "
extern const char* const kAttachLabelParent;  // "VOVUVezoz Parent is "
extern const char* const kAttachOffer;        // "Attach label to "
}  // namespace msg

}  // namespace base
