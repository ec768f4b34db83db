// The root of the class library's object model: TObject and its class metadata.
//
// Every class of the library names itself with VCL_CLASS(Self, Parent) at the top of its
// body; the macro gives it a static class record (name, parent) and the virtual ClassType
// that answers the record of the object's real class. Published properties are registered
// on the class record by name (see TypInfo.h); no compiler type information is involved.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vcl {

class TObject;
class Variant;
struct TPropInfo;

// One class of the library: its name, its parent and its published properties.
class TClassInfo {
 public:
  TClassInfo(const char* name, const TClassInfo* parent);
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const std::string& ClassName() const { return name_; }
  const TClassInfo* ClassParent() const { return parent_; }
  // True for this class and every descendant of it; names compared without case.
  bool InheritsFrom(const TClassInfo* other) const;
  bool InheritsFrom(const std::string& className) const;
  // The class name and those of all ancestors, this class first ("EConvertError",
  // "Exception", "TObject").
  std::vector<std::string> ParentChain() const;

  // Published properties declared by this class alone.
  const std::vector<std::shared_ptr<const TPropInfo>>& OwnProperties() const { return props_; }
  void AddProperty(std::shared_ptr<const TPropInfo> prop);
  // Looks the property up here and in the ancestors (names without case).
  const TPropInfo* FindProperty(const std::string& name) const;
  // Every published property, ancestors' first.
  std::vector<const TPropInfo*> Properties() const;

 private:
  std::string name_;
  const TClassInfo* parent_;
  std::vector<std::shared_ptr<const TPropInfo>> props_;
};

// Classes are registered by name when their record is first made; FindClass looks one up
// (without case) for readers that create objects by class name. RegisterVclClass answers
// the record to use: within one module each record stands for itself, but a host built
// with these headers makes its own copy of a library class's inline StaticClass, and the
// record that copy makes for a name another module registered first is dropped for the
// registered one, so that a class has one record in the process.
const TClassInfo* RegisterVclClass(const TClassInfo* info);
const TClassInfo* FindClass(const std::string& className);

#define VCL_CLASS_HEAD_(Self, Parent, Init)                                      \
 public:                                                                         \
  static const ::vcl::TClassInfo& StaticClass() {                                \
    static const ::vcl::TClassInfo& info = *[] {                                 \
      auto* ci = new ::vcl::TClassInfo(#Self, &Parent::StaticClass());           \
      Init;                                                                      \
      return ::vcl::RegisterVclClass(ci);                                        \
    }();                                                                         \
    return info;                                                                 \
  }                                                                              \
  const ::vcl::TClassInfo& ClassType() const override { return StaticClass(); } \
                                                                                 \
 private:

// A class of the library: name and parent.
#define VCL_CLASS(Self, Parent) VCL_CLASS_HEAD_(Self, Parent, (void)0)
// A class with published properties: Self must declare
// `static void DeclareProperties(::vcl::TClassInfo& info);` which adds them (TypInfo.h).
#define VCL_CLASS_PROPS(Self, Parent) VCL_CLASS_HEAD_(Self, Parent, Self::DeclareProperties(*ci))

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const;

  const std::string& ClassName() const { return ClassType().ClassName(); }
  bool InheritsFrom(const TClassInfo& info) const { return ClassType().InheritsFrom(&info); }
  bool InheritsFrom(const std::string& className) const { return ClassType().InheritsFrom(className); }
  template <class T>
  bool Is() const { return InheritsFrom(T::StaticClass()); }

  // Two-phase life: Create<T>() constructs and then calls AfterConstruction, so steps that
  // descendants override run on the finished object; Free() calls BeforeDestruction first.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  // True when the object must outlive its Free: Free then neither destroys nor frees it (a
  // thread whose body still runs). Asked after BeforeDestruction.
  virtual bool HeldAfterFree() const { return false; }
  void Free();
};

// Constructs T and runs its AfterConstruction.
template <class T, class... Args>
T* Create(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  try {
    obj->AfterConstruction();
  } catch (...) {
    delete obj;
    throw;
  }
  return obj;
}

// Frees the object (when not null) and clears the pointer.
template <class T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  if (tmp) tmp->Free();
}

// A checked cast: nullptr when the object is not a T (or is null).
template <class T>
T* ObjectAs(TObject* obj) {
  return dynamic_cast<T*>(obj);
}

}  // namespace vcl
