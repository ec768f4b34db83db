/*
 * Keeps a label placed beside a windowed control, at a side and spacing that can be set as
 * properties. Attaching subscribes the label to the control's window messages and asks for notice
 * of its destruction; each position change reported that way leads back to Reposition, which
 * computes the label's bounds from the control's. attached_ is the shared state: null means that
 * nothing is followed, and Detach or the removal notice resets it. At design time, giving the
 * label its first parent or resizing it can offer an attachment to a control it overlaps.
 */
#include "RIVUravu.h"

#include "Dialogs.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace base {

namespace msg {
const char* const kAttachSameParents = "Must have the same parents \r\nAttachTo Parent is ";
const char* const kAttachLabelParent = "VOVUVezoz Parent is ";
const char* const kAttachOffer = "Attach label to ";
}  // namespace msg

VOVUVezoz::VOVUVezoz(vcl::TComponent* owner) : vcl::TLabel(owner) {}

void VOVUVezoz::DeclareProperties(vcl::TClassInfo& info) {
  using vcl::TTypeKind;
  using vcl::Variant;
  vcl::PublishObjectProperty<VOVUVezoz>(
      info, "AttachTo", "TWinControl", [](const VOVUVezoz& l) -> vcl::TObject* { return l.AttachedTo(); },
      std::function<void(VOVUVezoz&, vcl::TObject*)>(
          [](VOVUVezoz& l, vcl::TObject* v) { l.AttachTo(vcl::ObjectAs<vcl::TControl>(v)); }));
  vcl::PublishProperty<VOVUVezoz>(
      info, "Position", TTypeKind::tkInteger, "Byte", [](const VOVUVezoz& l) { return int(l.Position()); },
      [](VOVUVezoz& l, const Variant& v) {
        // The range is checked on the int, before narrowing: 256 cast to uint8_t would be 0 and
        // pass as kLeft.
        const int value = v.AsInteger();
        if (value < kLeft || value > kRight)
          vcl::Raise(vcl::EPropertyError("Valor de Position fora da faixa de 0 a 3: " + vcl::IntToStr(value)));
        l.SetPosition(static_cast<uint8_t>(value));
      });
  vcl::PublishProperty<VOVUVezoz>(
      info, "Spacing", TTypeKind::tkInteger, "Integer", [](const VOVUVezoz& l) { return l.Spacing(); },
      [](VOVUVezoz& l, const Variant& v) { l.SetSpacing(v.AsInteger()); });
}

// Runs while the label base still exists, since Detach asks it for FocusControl; without this the
// control would keep a subscriber that is gone.
VOVUVezoz::~VOVUVezoz() { Detach(); }

void VOVUVezoz::Detach() {
  if (!attached_) return;
  vcl::TWinControl* c = attached_;
  attached_ = nullptr;
  c->RemoveWindowSubscriber(this);
  // The free notification stays when the same control is also the FocusControl, because that link
  // still has to hear of its destruction.
  if (c != FocusControl()) c->RemoveFreeNotification(this);
}

void VOVUVezoz::AttachTo(vcl::TControl* control) {
  if (control && control == attached_) {
    Reposition();
    return;
  }
  if (!control) {
    Detach();
    return;
  }
  auto* target = vcl::ObjectAs<vcl::TWinControl>(control);
  if (!target) return;
  // The parents are compared only when another control is already attached; a first attachment
  // skips this test.
  if (attached_ && target->Parent() != Parent()) {
    std::string controlParent = target->Parent() ? target->Parent()->Name() : std::string();
    std::string labelParent = Parent() ? Parent()->Name() : std::string();
    vcl::ShowMessage(msg::kAttachSameParents + controlParent + "\r\n" + msg::kAttachLabelParent + labelParent);
    return;
  }
  // Must come before attached_ is overwritten, as Detach unsubscribes from whatever attached_
  // holds.
  Detach();
  attached_ = target;
  target->FreeNotification(this);
  target->AddWindowSubscriber(this);
  Reposition();
}

void VOVUVezoz::SetPosition(uint8_t value) {
  if (value == position_) return;
  position_ = value;
  Reposition();
}

void VOVUVezoz::SetSpacing(int value) {
  if (value == spacing_) return;
  spacing_ = value;
  Reposition();
}

void VOVUVezoz::Reposition() {
  if (!attached_) return;
  // Setting the bounds can call Resize, which would ask about attachment again; the flag stops
  // that, and the scope exit clears it even on an exception.
  updating_ = true;
  zel::ZScopeExit flag([&] { updating_ = false; });
  const vcl::TWinControl* c = attached_;
  int w = Width(), h = Height();
  switch (position_) {
    case kLeft:
      SetAlignment(vcl::taRightJustify);
      // With the control at Left 100, a label 40 wide and spacing 6, the label starts at 54 and
      // ends 6 pixels short of the control.
      SetBounds(c->Left() - w - spacing_, c->Top() + 3, w, h);
      break;
    case kAbove:
      SetAlignment(vcl::taLeftJustify);
      SetBounds(c->Left(), c->Top() - h - spacing_, w, h);
      break;
    case kBelow:
      SetAlignment(vcl::taLeftJustify);
      SetBounds(c->Left(), c->Top() + c->Height() + spacing_, w, h);
      break;
    case kRight:
      SetAlignment(vcl::taLeftJustify);
      SetBounds(c->Left() + c->Width() + spacing_, c->Top() + 3, w, h);
      break;
    default:
      break;
  }
}

void VOVUVezoz::ControlMessage(vcl::TWinControl* control, const vcl::TMessage& message) {
  // A move or a size change of the control's window ends in WM_WINDOWPOSCHANGED, after
  // which the control's bounds are those of its window.
  if (control == attached_ && message.Msg == WM_WINDOWPOSCHANGED) Reposition();
}

void VOVUVezoz::Notification(vcl::TComponent* component, vcl::TOperation operation) {
  vcl::TLabel::Notification(component, operation);
  if (operation == vcl::TOperation::opRemove && component == attached_) {
    attached_ = nullptr;
    static_cast<vcl::TWinControl*>(component)->RemoveWindowSubscriber(this);
  }
}

void VOVUVezoz::SetParent(vcl::TWinControl* parent) {
  vcl::TWinControl* old = Parent();
  vcl::TLabel::SetParent(parent);
  // Only the step from no parent to a parent makes an offer, not a later change of parent.
  if (!old && parent) OfferAttachment();
}

void VOVUVezoz::Resize() {
  vcl::TLabel::Resize();
  if (!updating_) OfferAttachment();
}

// At design time: the first windowed control of the owner, beside the label, under the
// label's area is offered for attachment.
void VOVUVezoz::OfferAttachment() {
  if (!HasState(vcl::csDesigning) || !Owner() || !Parent() || Top() <= 0) return;
  RECT mine = BoundsRect();
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* c = vcl::ObjectAs<vcl::TWinControl>(Owner()->Components(i));
    // Bounds are relative to the parent, so the rectangles compare only between siblings.
    if (!c || c->Parent() != Parent()) continue;
    RECT theirs = c->BoundsRect(), both;
    if (!IntersectRect(&both, &mine, &theirs)) continue;
    if (vcl::MessageDlg(msg::kAttachOffer + c->Name(), vcl::mtConfirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes) {
      AttachTo(c);
      SetFocusControl(c);
    }
    // The first overlapping control ends the search whatever the answer, so one call asks at most
    // once.
    return;
  }
}

}  // namespace base
