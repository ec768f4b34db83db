// Components: objects with an owner that frees them, a name unique among the owner's
// components, free notifications and a component state.
//
// Two-phase life: construct with Create<T>(owner) (or call AfterConstruction yourself) so
// that the owner's opInsert notifications reach a finished object; Free() (or delete)
// sends the opRemove notifications while the object is still whole.
#pragma once
#include <string>
#include <vector>

#include "Classes.h"

namespace vcl {

enum TComponentStateFlag : unsigned {
  csLoading = 0x0001,
  csReading = 0x0002,
  csWriting = 0x0004,
  csDestroying = 0x0008,
  csDesigning = 0x0010,
  csAncestor = 0x0020,
  csUpdating = 0x0040,
  csFixups = 0x0080,
  csFreeNotification = 0x0100,
  csInline = 0x0200,
  csDesignInstance = 0x0400,
};
using TComponentState = unsigned;

enum class TOperation { opInsert, opRemove };

bool IsValidIdent(const std::string& ident);

class TComponent : public TPersistent {
  VCL_CLASS_PROPS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  static void DeclareProperties(TClassInfo& info);

  void AfterConstruction() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  TComponent* FindComponent(const std::string& name) const;
  // Takes component into this owner's list (removing it from its old owner).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, newest first.
  void DestroyComponents();

  const std::string& Name() const { return name_; }
  // Raises EComponentError for a name that is not an identifier or that another component
  // of the same owner carries (compared without case).
  virtual void SetName(const std::string& name);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  // Where the form designer shows a component that is no control (its Left in the low and
  // its Top in the high 16 bits): read from the designer's forms and kept, with no effect.
  int32_t DesignInfo() const { return designInfo_; }
  void SetDesignInfo(int32_t value) { designInfo_ = value; }

  TComponentState ComponentState() const { return state_; }
  bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
  // Marks this component and its owned components as being designed.
  void SetDesigning(bool value, bool setChildren = true);
  // Loading: BeginLoading sets csLoading; Loaded (virtual) clears it.
  void BeginLoading() { state_ |= csLoading; }
  virtual void Loaded();
  // Reads the component's values from a form stream (the form reader's step for it); an
  // override may prepare before the inherited step and finish after it.
  virtual void ReadState(TReader& reader);
  // A form stream names a handler: sets the event at the address (an event property whose
  // type is named eventType) to this component's method of that name. False when there is
  // no such method (the base step knows none).
  virtual bool BindMethod(const std::string& /*methodName*/, const std::string& /*eventType*/, void* /*event*/) {
    return false;
  }
  // A form stream read a component of this root: the root's own member of that name (a form
  // class's published field) takes it. False when there is no such member (the base step
  // knows none).
  virtual bool BindComponent(const std::string& /*name*/, TComponent* /*component*/) { return false; }
  // A form stream holds this component inside parent's list (a field inside its dataset);
  // told once the component's own values are read. The base step takes any parent; an
  // override raises for a parent it cannot go under.
  virtual void SetParentComponent(TComponent* /*parent*/) {}
  // The component this one goes under when its form is written (null: the root).
  virtual TComponent* GetParentComponent() const { return nullptr; }

  // component asks to hear (Notification opRemove) when this one is destroyed; the link
  // goes both ways, so either side may go first.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Told about components inserted into or removed from this owner (the base step passes
  // the news on to every owned component, down the tree) and about freed components linked
  // by FreeNotification. Overrides call the inherited step.
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void ValidateRename(TComponent* component, const std::string& curName, const std::string& newName);
  void SetComponentState(TComponentState state) { state_ = state; }
  // Sets csDestroying and sends the free notifications (the start of destruction).
  void Destroying();

 private:
  int32_t designInfo_ = 0;
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void SendFreeNotifications();

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  int tag_ = 0;
  TComponentState state_ = 0;
  bool constructed_ = false;
};

namespace msg {
extern const char* const kDuplicateName;  // "Já existe um componente com o nome %s"
extern const char* const kInvalidName;    // "'%s' não é um nome de componente válido"
}  // namespace msg

}  // namespace vcl
