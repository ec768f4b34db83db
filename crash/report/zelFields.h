// Report fields (name and value pairs) and attachments, kept in step with the settings
// texts `AddFields` and `AddAttachs`.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "zelExcept.h"
#include "zelScoped.h"

namespace zel {

// Entries are joined by "|", their parts by "=" (fields) or ">" (attachments). Those
// characters inside a name or value are written as "%7C", "%3D" and "%3E", and a "%" that
// would read as such a code as "%25", so every text survives the round trip; texts
// without them are stored unchanged.
std::string EscapeListPart(const std::string& part);
std::string UnescapeListPart(const std::string& part);

class TIZEFields : public TInterfacedObject, public virtual IZEFields {
 public:
  TIZEFields(IZEException* ownerException, IZESettings* ownerSettings);

  void Lock() override;
  void Unlock() override;
  int Count() override;
  std::string Name(int index) override;
  void SetName(int index, const std::string& name) override;
  int IndexOf(const std::string& name) override;
  std::string Value(const std::string& name) override;
  void SetValue(const std::string& name, const std::string& value) override;
  void Insert(int index, const std::string& name, const std::string& value) override;
  void Delete(int index) override;
  void Delete(const std::string& name) override;
  ZRef<IZEFields> Copy() override;
  std::string ValueAt(int index) override;
  void ForgetOwnerException() override;
  void ForgetOwnerSettings() override;
  void SetInsertPos(int pos) override;
  void Enable(bool enabled) override;

  // Adds the entries of an `AddFields` text (before an owner is set: nothing is written back).
  void LoadFromText(const std::string& text);
  std::string ToText();
  void SetOwnerSettings(IZESettings* settings);
  int InsertPos();
  // The report's own lists: appended or replaced as given (no trimming, empty texts kept).
  void AddRaw(const std::string& name, const std::string& value);
  // Replaces the value (and the name, when a new one is given) of the first entry of that
  // name; false when there is none.
  bool SetRaw(const std::string& name, const std::string& value, const std::string& newName = "");
  std::vector<std::pair<std::string, std::string>> Entries();

 protected:
  ~TIZEFields() override;

 private:
  struct Pair {
    std::string name, value;
  };
  int IndexOfCore(const std::string& name) const;
  void InsertCore(int index, const std::string& name, const std::string& value);
  void DeleteCore(int index);
  void Changed();
  std::string TextCore() const;

  IZEException* ownerException_;
  IZESettings* ownerSettings_;
  std::vector<IZEException*> lockedOwners_;  // owner taken by each open Lock, innermost last
  std::vector<Pair> items_;
  int insertPos_ = 0;
  bool enabled_ = false;
  ZLock lock_;
};

class TIZEAttachments : public TInterfacedObject, public virtual IZEAttachments {
 public:
  explicit TIZEAttachments(IZESettings* ownerSettings);

  void Lock() override;
  void Unlock() override;
  int Count() override;
  bool Get(int index, AttachmentEntry* entry) override;
  void Add(const std::string& file, const std::string& sendAs, const std::string& zip,
           const std::string& field) override;
  bool Delete(const std::string& file) override;
  void Clear() override;
  ZRef<IZEAttachments> Copy() override;
  void ForgetOwnerSettings() override;

  void LoadFromText(const std::string& text);
  std::string ToText();
  void SetOwnerSettings(IZESettings* settings);

 protected:
  ~TIZEAttachments() override;

 private:
  void Changed();
  std::string TextCore() const;

  IZESettings* ownerSettings_;
  std::vector<AttachmentEntry> items_;
  ZLock lock_;
};

}  // namespace zel
