/*
 * Keeps components in an ownership tree: an owner holds its components in a list, frees them,
 * keeps their names apart and tells them what comes and goes. The constructor makes the list link;
 * AfterConstruction then announces the finished object through the owner's Notification, which
 * passes the news down the tree. Destruction begins with Destroying, which marks the state and
 * empties the two-way free notification links. Owner pointer and owner's list, like the two sides
 * of a free notification link, have to change together, or a freed component stays reachable.
 */
#include "Components.h"

#include <algorithm>

#include "TypInfo.h"

namespace vcl {

namespace msg {
const char* const kDuplicateName = "J\xE1 existe um componente com o nome %s";
const char* const kInvalidName = "'%s' n\xE3o \xE9 um nome de componente v\xE1lido";
}  // namespace msg

// Letters are the plain A to Z in both cases and the underscore, with digits allowed after the
// first character: Edit_1 passes, while 1Edit, an empty string and a name with an accented letter
// fail.
bool IsValidIdent(const std::string& ident) {
  if (ident.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(ident[0])) return false;
  for (char c : ident)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

void TComponent::DeclareProperties(TClassInfo& info) {
  PublishProperty<TComponent>(
      info, "Name", TTypeKind::tkString, "TComponentName", [](const TComponent& c) { return c.Name(); },
      [](TComponent& c, const Variant& v) { c.SetName(v.AsString()); });
  PublishProperty<TComponent>(
      info, "Tag", TTypeKind::tkInteger, "Longint", [](const TComponent& c) { return c.Tag(); },
      [](TComponent& c, const Variant& v) { c.SetTag(v.AsInteger()); });
}

TComponent::TComponent(TComponent* owner) {
  // Only the list link here: the opInsert notifications wait for AfterConstruction.
  if (owner) owner->Insert(this);
}

// The owner's designing state is taken over before opInsert goes out, so the handlers already see
// it. constructed_ keeps a second call from announcing the component again, and InsertComponent
// reads it too.
void TComponent::AfterConstruction() {
  TPersistent::AfterConstruction();
  if (constructed_) return;
  constructed_ = true;
  if (owner_) {
    if (owner_->HasState(csDesigning)) SetDesigning(true);
    owner_->Notification(this, TOperation::opInsert);
  }
}

void TComponent::BeforeDestruction() {
  Destroying();
  TPersistent::BeforeDestruction();
}

void TComponent::Destroying() {
  state_ |= csDestroying;
  SendFreeNotifications();
}

// Each link is taken off both sides before the other component hears of the removal, so a handler
// may change the links meanwhile: the loop looks at the list afresh and ends when it is empty.
void TComponent::SendFreeNotifications() {
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    other->freeNotifies_.erase(std::remove(other->freeNotifies_.begin(), other->freeNotifies_.end(), this),
                               other->freeNotifies_.end());
    other->Notification(this, TOperation::opRemove);
  }
}

TComponent::~TComponent() {
  Destroying();
  SendFreeNotifications();  // links made by derived destructors, if any
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) ListIndexError(index);
  return components_[index];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  component->owner_ = nullptr;
}

// The name is checked before anything moves, so a clash throws while the component still belongs
// to its old owner. One that has not finished its construction is linked without a notification,
// which AfterConstruction sends later.
void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->owner_ == this) return;
  ValidateRename(component, std::string(), component->name_);
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  if (component->constructed_) Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->owner_ != this) return;
  // A dying owner frees its components without telling anyone (they all go).
  if (!(state_ & csDestroying)) Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // The link is cut before the component is freed, so its destructor finds no owner and does not
    // come back to RemoveComponent.
    Remove(c);
    c->Free();
  }
}

// An empty name clashes with nothing, and a change of letter case alone passes: Edit1 may become
// EDIT1.
void TComponent::ValidateRename(TComponent* component, const std::string& curName, const std::string& newName) {
  if (!component || newName.empty() || SameText(curName, newName)) return;
  TComponent* existing = FindComponent(newName);
  if (existing && existing != component) throw EComponentError(Fmt(msg::kDuplicateName, newName.c_str()));
}

void TComponent::SetName(const std::string& name) {
  if (name_ == name) return;
  if (!name.empty() && !IsValidIdent(name)) throw EComponentError(Fmt(msg::kInvalidName, name.c_str()));
  if (owner_) owner_->ValidateRename(this, name_, name);
  name_ = name;
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value) state_ |= csDesigning;
  else state_ &= ~static_cast<unsigned>(csDesigning);
  if (setChildren)
    for (TComponent* c : components_) c->SetDesigning(value, true);
}

void TComponent::Loaded() { state_ &= ~static_cast<unsigned>(csLoading); }

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
  state_ |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
  component->freeNotifies_.erase(std::remove(component->freeNotifies_.begin(), component->freeNotifies_.end(), this),
                                 component->freeNotifies_.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component) RemoveFreeNotification(component);
  // Every owned component hears it too, down the ownership tree (newest first; a copy,
  // since handlers may change the list).
  std::vector<TComponent*> list = components_;
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->Notification(component, operation);
}

}  // namespace vcl
