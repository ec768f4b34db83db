/*
 * Keeps two lists, name and value pairs and attachment entries, and turns each into one escaped
 * line of text and back. A method that edits a list takes its lock, alters `items_` and then calls
 * `Changed()`, which rebuilds the whole text through `TextCore()` and passes it to the owning
 * settings, if there are any; the field list also tells its owning exception. Names and values are
 * escaped one by one before they are joined, so loading has to split at the separators first and
 * unescape afterwards.
 */
#include "zelFields.h"

#include "zelStrings.h"
#include "zelThreads.h"

namespace zel {

namespace {

// The codes written for the separators, and "%" itself.
struct EscapeCode {
  char plain;
  const char* code;
};
const EscapeCode kCodes[] = {{'|', "%7C"}, {'=', "%3D"}, {'>', "%3E"}, {'%', "%25"}};

// The code starting at position i, or nullptr.
const EscapeCode* CodeAt(const std::string& s, size_t i) {
  // A code needs three characters, so a "%" near the end of the text, as in "50%", is plain text.
  if (i + 3 > s.size() || s[i] != '%') return nullptr;
  // Case is ignored, so "%7c" counts as a code too, both when reading and when deciding whether a
  // "%" needs escaping.
  for (const EscapeCode& c : kCodes)
    if (EqualTextNoCase(s.substr(i, 3), c.code)) return &c;
  return nullptr;
}

std::string Trimmed(const std::string& value) {
  std::string v = value;
  TrimCharSet(v);
  return v;
}

// Splits at a separator; an empty text has no parts.
std::vector<std::string> Split(const std::string& s, char separator) {
  // Empty parts between or after separators are kept: "a||b" gives three parts and "a|" gives two.
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

std::string EscapeListPart(const std::string& part) {
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    // Only a "%" that starts a code is escaped: "50%" stays as it is, while a literal "%7C"
    // becomes "%257C".
    if (c == '%') out += CodeAt(part, i) ? "%25" : "%";
    else if (c == '|') out += "%7C";
    else if (c == '=') out += "%3D";
    else if (c == '>') out += "%3E";
    else out += c;
  }
  return out;
}

std::string UnescapeListPart(const std::string& part) {
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    if (const EscapeCode* c = CodeAt(part, i)) {
      out += c->plain;
      // Together with the loop's own step this skips the three characters of the code. The decoded
      // character is not looked at again, so "%257C" gives "%7C" and not "|".
      i += 2;
    } else {
      out += part[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------

TIZEFields::TIZEFields(IZEException* ownerException, IZESettings* ownerSettings)
    : ownerException_(ownerException), ownerSettings_(ownerSettings) {}

TIZEFields::~TIZEFields() = default;

void TIZEFields::Lock() {
  // The owner's lock always comes first; the lock opens an update on the owner.
  IZEException* owner = ownerException_;
  if (owner) {
    owner->BeginUpdate();
    owner->LockReport();
  }
  lock_.Enter();
  // Pushed after `Enter`, because `lock_` also guards this vector. Recording the owner lets the
  // matching `Unlock` release the one taken here, even if `ForgetOwnerException` clears the
  // pointer in between.
  lockedOwners_.push_back(owner);
}

// Releases in the reverse order of `Lock`. The owner is popped before `lock_` is left, since the
// vector must not be touched without it.
void TIZEFields::Unlock() {
  IZEException* owner = nullptr;
  if (!lockedOwners_.empty()) {
    owner = lockedOwners_.back();
    lockedOwners_.pop_back();
  }
  lock_.Leave();
  if (owner) {
    owner->UnlockReport();
    owner->EndUpdate();
  }
}

int TIZEFields::Count() {
  Lock();
  int n = int(items_.size());
  Unlock();
  return n;
}

std::string TIZEFields::Name(int index) {
  Lock();
  // An index out of range gives an empty text. The result is copied while the lock is held, so
  // later edits can't affect it.
  std::string r = index >= 0 && index < int(items_.size()) ? items_[size_t(index)].name : std::string();
  Unlock();
  return r;
}

std::string TIZEFields::ValueAt(int index) {
  Lock();
  std::string r = index >= 0 && index < int(items_.size()) ? items_[size_t(index)].value : std::string();
  Unlock();
  return r;
}

void TIZEFields::SetName(int index, const std::string& name) {
  Lock();
  // While the list is disabled the call is silently ignored. Other entries aren't checked for the
  // same name; lookups then find the first of them.
  if (enabled_ && index >= 0 && index < int(items_.size()) && items_[size_t(index)].name != name) {
    items_[size_t(index)].name = name;
    Changed();
  }
  Unlock();
}

// Finds the first match, ignoring case. The caller holds the lock.
int TIZEFields::IndexOfCore(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (EqualTextNoCase(items_[i].name, name)) return int(i);
  return -1;
}

int TIZEFields::IndexOf(const std::string& name) {
  Lock();
  int r = IndexOfCore(name);
  Unlock();
  return r;
}

std::string TIZEFields::Value(const std::string& name) {
  Lock();
  int i = IndexOfCore(name);
  std::string r = i >= 0 ? items_[size_t(i)].value : std::string();
  Unlock();
  return r;
}

void TIZEFields::InsertCore(int index, const std::string& name, const std::string& value) {
  if (index < 0) index = 0;
  if (index > int(items_.size())) index = int(items_.size());
  items_.insert(items_.begin() + index, Pair{name, value});
  // The insert mark moves along, so new names keep the order in which they were set: with the mark
  // at 2, the first goes to 2 and the next to 3. A mark below 1 means new names are appended.
  if (insertPos_ >= 1 && insertPos_ >= index) ++insertPos_;
}

// The index must be valid; callers check it. The mark moves back only for an entry before it: with
// the mark at 3, deleting entry 1 makes it 2, deleting entry 3 leaves it.
void TIZEFields::DeleteCore(int index) {
  items_.erase(items_.begin() + index);
  if (insertPos_ >= 1 && insertPos_ > index) --insertPos_;
}

void TIZEFields::SetValue(const std::string& name, const std::string& value) {
  Lock();
  if (enabled_) {
    const std::string v = Trimmed(value);
    const int i = IndexOfCore(name);
    // A value that is empty after trimming deletes the entry, so this method never stores an empty
    // value.
    if (v.empty()) {
      if (i >= 0) {
        DeleteCore(i);
        Changed();
      }
    } else if (i < 0) {
      if (insertPos_ >= 1) InsertCore(insertPos_, name, v);
      else items_.push_back(Pair{name, v});
      Changed();
    } else if (items_[size_t(i)].value != v || items_[size_t(i)].name != name) {
      items_[size_t(i)] = Pair{name, v};
      Changed();
    }
  }
  Unlock();
}

void TIZEFields::Insert(int index, const std::string& name, const std::string& value) {
  Lock();
  const std::string v = Trimmed(value);
  if (enabled_ && !v.empty()) {
    if (index < 0) index = 0;
    if (index > int(items_.size())) index = int(items_.size());
    const int old = IndexOfCore(name);
    if (!(old == index && items_[size_t(old)].value == v)) {
      if (old >= 0) {
        DeleteCore(old);
        // Removing the old entry shifts the later ones down. Moving A to 2 in A, B, C leaves B, C
        // with the index at 1, which gives B, A, C.
        if (old < index) --index;
      }
      InsertCore(index, name, v);
      Changed();
    }
  }
  Unlock();
}

void TIZEFields::Delete(int index) {
  Lock();
  if (enabled_ && index >= 0 && index < int(items_.size())) {
    DeleteCore(index);
    Changed();
  }
  Unlock();
}

void TIZEFields::Delete(const std::string& name) {
  Lock();
  int i = IndexOfCore(name);
  if (enabled_ && i >= 0) {
    DeleteCore(i);
    Changed();
  }
  Unlock();
}

// The copy has no owners, so editing it writes nothing back. It is enabled, and the insert mark is
// not taken over.
ZRef<IZEFields> TIZEFields::Copy() {
  ZRef<TIZEFields> copy(new TIZEFields(nullptr, nullptr));
  copy->Enable(true);
  Lock();
  copy->items_ = items_;
  Unlock();
  return copy;
}

void TIZEFields::ForgetOwnerException() {
  // Takes `lock_` alone, not `Lock()`, so no call is made into the owner.
  ZLockGuard lock(lock_);
  ownerException_ = nullptr;
}

void TIZEFields::ForgetOwnerSettings() {
  ZLockGuard lock(lock_);
  ownerSettings_ = nullptr;
}

void TIZEFields::SetOwnerSettings(IZESettings* settings) {
  ZLockGuard lock(lock_);
  ownerSettings_ = settings;
}

void TIZEFields::SetInsertPos(int pos) {
  Lock();
  insertPos_ = pos;
  Unlock();
}

int TIZEFields::InsertPos() {
  Lock();
  int r = insertPos_;
  Unlock();
  return r;
}

void TIZEFields::Enable(bool enabled) {
  Lock();
  enabled_ = enabled;
  Unlock();
}

// Works even while the list is disabled, ignores the insert mark and can add a second entry of the
// same name.
void TIZEFields::AddRaw(const std::string& name, const std::string& value) {
  Lock();
  items_.push_back(Pair{name, value});
  Changed();
  Unlock();
}

bool TIZEFields::SetRaw(const std::string& name, const std::string& value, const std::string& newName) {
  Lock();
  const int i = IndexOfCore(name);
  if (i >= 0) {
    Pair& p = items_[size_t(i)];
    if (!newName.empty()) p.name = newName;
    p.value = value;
    Changed();
  }
  Unlock();
  return i >= 0;
}

// Copies all pairs under one lock, so they belong together; separate calls by index could see
// edits in between.
std::vector<std::pair<std::string, std::string>> TIZEFields::Entries() {
  Lock();
  std::vector<std::pair<std::string, std::string>> r;
  r.reserve(items_.size());
  for (const Pair& p : items_) r.emplace_back(p.name, p.value);
  Unlock();
  return r;
}

void TIZEFields::LoadFromText(const std::string& text) {
  for (const std::string& entry : Split(text, '|')) {
    // The name ends at the first "="; the whole rest is the value.
    size_t eq = entry.find('=');
    std::string name = UnescapeListPart(entry.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : UnescapeListPart(entry.substr(eq + 1));
    // Going through `SetValue` means a disabled list loads nothing, entries without a value are
    // dropped and a repeated name overwrites: "a=1|b|A=2" leaves the single pair A=2.
    SetValue(name, value);
  }
}

std::string TIZEFields::TextCore() const {
  std::string text;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i) text += '|';
    text += EscapeListPart(items_[i].name) + "=" + EscapeListPart(items_[i].value);
  }
  return text;
}

std::string TIZEFields::ToText() {
  Lock();
  std::string text = TextCore();
  Unlock();
  return text;
}

// Runs under the list's lock.
void TIZEFields::Changed() {
  // The settings get the new text first, so it is already in place when `FieldsChanged` runs.
  if (ownerSettings_) ownerSettings_->SetSettingText("AddFields", TextCore());
  if (ownerException_) ownerException_->FieldsChanged();
}

// ---------------------------------------------------------------------------------------

TIZEAttachments::TIZEAttachments(IZESettings* ownerSettings) : ownerSettings_(ownerSettings) {}

TIZEAttachments::~TIZEAttachments() = default;

void TIZEAttachments::Lock() {
  lock_.Enter();
}

void TIZEAttachments::Unlock() {
  lock_.Leave();
}

int TIZEAttachments::Count() {
  Lock();
  int n = int(items_.size());
  Unlock();
  return n;
}

// Writes to `entry` only when it returns true.
bool TIZEAttachments::Get(int index, AttachmentEntry* entry) {
  Lock();
  bool ok = index >= 0 && index < int(items_.size());
  if (ok) *entry = items_[size_t(index)];
  Unlock();
  return ok;
}

void TIZEAttachments::Add(const std::string& file, const std::string& sendAs, const std::string& zip,
                          const std::string& field) {
  if (file.empty()) return;
  AttachmentEntry e{file, sendAs, zip, field};
  // Missing parts are derived in turn: the field name comes from the send name, without its last
  // extension, so "app.log.txt" gives "app.log".
  if (e.sendAs.empty()) e.sendAs = ExtractFileName(file);
  if (e.field.empty()) {
    size_t dot = e.sendAs.rfind('.');
    e.field = dot == std::string::npos ? e.sendAs : e.sendAs.substr(0, dot);
  }
  Lock();
  items_.push_back(e);
  Changed();
  Unlock();
}

bool TIZEAttachments::Delete(const std::string& file) {
  Lock();
  bool found = false;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (EqualTextNoCase(items_[i].file, file)) {
      items_.erase(items_.begin() + long(i));
      found = true;
      Changed();
      // Only the first entry for the file is removed, and the loop must end here because erasing
      // has shifted the rest.
      break;
    }
  }
  Unlock();
  return found;
}

void TIZEAttachments::Clear() {
  Lock();
  if (!items_.empty()) {
    items_.clear();
    Changed();
  }
  Unlock();
}

ZRef<IZEAttachments> TIZEAttachments::Copy() {
  ZRef<TIZEAttachments> copy(new TIZEAttachments(nullptr));
  Lock();
  copy->items_ = items_;
  Unlock();
  return copy;
}

void TIZEAttachments::ForgetOwnerSettings() {
  SetOwnerSettings(nullptr);
}

void TIZEAttachments::SetOwnerSettings(IZESettings* settings) {
  Lock();
  ownerSettings_ = settings;
  Unlock();
}

void TIZEAttachments::LoadFromText(const std::string& text) {
  for (const std::string& entry : Split(text, '|')) {
    std::vector<std::string> parts = Split(entry, '>');
    // Pads missing parts with empty texts and drops surplus ones. `Add` then fills the gaps, so
    // "a.txt" is written back as "a.txt>a.txt>>a"; an empty entry has no file name and is ignored.
    parts.resize(4);
    for (std::string& p : parts) p = UnescapeListPart(p);
    Add(parts[0], parts[1], parts[2], parts[3]);
  }
}

std::string TIZEAttachments::TextCore() const {
  std::string text;
  for (size_t i = 0; i < items_.size(); ++i) {
    const AttachmentEntry& e = items_[i];
    if (i) text += '|';
    text += EscapeListPart(e.file) + ">" + EscapeListPart(e.sendAs) + ">" + EscapeListPart(e.zip) + ">" +
            EscapeListPart(e.field);
  }
  return text;
}

std::string TIZEAttachments::ToText() {
  Lock();
  std::string text = TextCore();
  Unlock();
  return text;
}

// Runs under the list's lock.
void TIZEAttachments::Changed() {
  if (ownerSettings_) ownerSettings_->SetSettingText("AddAttachs", TextCore());
}

}  // namespace zel
