/*
 * Builds live components from a binary form stream that starts with "TPF0", either as a new root
 * or into a root the caller supplies. The value decoder turns bytes into TFormValue, TReader adds
 * kind checks for code that reads its own values, and the internal Reader walks the nested
 * component lists and assigns properties. References to components and event handlers are queued
 * during the walk and resolved once the whole tree exists; then Loaded runs, and DoCreate for a
 * form. Class factories, enum names and named integers live in process-wide tables under one lock,
 * so a type has to be registered before a stream that uses it is read. Malformed input ends in an
 * EReadError with the byte offset and, where known, the component.
 */
#include "FormReader.h"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>

#include "Classes.h"
#include "Controls.h"
#include "Forms.h"
#include "Menus.h"
#include "Streams.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "zelScoped.h"

namespace vcl {

namespace {

// Guards the three tables below. Their accessor functions do not lock, so a caller takes this
// first and holds it for as long as it uses a reference or iterator into a table.
zel::ZLock gRegistryLock{zel::ZLockLife::Process};
// Created on first use and never deleted, so code still running while the process exits cannot
// find the table destroyed. The two tables below work the same way.
std::map<std::string, TComponentFactory>& Factories() {
  static auto* m = new std::map<std::string, TComponentFactory>;
  return *m;
}
std::map<std::string, std::vector<std::string>>& EnumNames() {
  static auto* m = new std::map<std::string, std::vector<std::string>>;
  return *m;
}
// The library's cursor names are known from the start: any component may publish a
// cursor-typed property.
std::map<std::string, std::vector<std::pair<std::string, int>>>& IdentValues() {
  // crSize and crSizeAll share one value. Reading accepts either name, while RegisteredIdentName
  // searches from the back and so answers "crSizeAll".
  static auto* m = new std::map<std::string, std::vector<std::pair<std::string, int>>>{
      {"TCURSOR",
       {{"crDefault", crDefault},     {"crNone", crNone},           {"crArrow", crArrow},
        {"crCross", crCross},         {"crIBeam", crIBeam},         {"crSize", crSizeAll},
        {"crSizeNESW", crSizeNESW},   {"crSizeNS", crSizeNS},       {"crSizeNWSE", crSizeNWSE},
        {"crSizeWE", crSizeWE},       {"crUpArrow", crUpArrow},     {"crHourGlass", crHourGlass},
        {"crDrag", crDrag},           {"crNoDrop", crNoDrop},       {"crHSplit", crHSplit},
        {"crVSplit", crVSplit},       {"crMultiDrag", crMultiDrag}, {"crSQLWait", crSQLWait},
        {"crNo", crNo},               {"crAppStart", crAppStart},   {"crHelp", crHelp},
        {"crHandPoint", crHandPoint}, {"crSizeAll", crSizeAll}}}};
  return *m;
}

// %d takes an int, so callers cast the size_t offset before formatting.
const char* const kStreamError = "Erro de leitura do stream no deslocamento %d: %s";

}  // namespace

// The upper-cased key makes class lookup ignore case. Registering the same name again replaces the
// earlier factory.
void RegisterComponentClass(const std::string& className, TComponentFactory factory) {
  zel::ZLockGuard lock(gRegistryLock);
  Factories()[UpperCase(className)] = std::move(factory);
}

// Returns a copy, so the caller can run the factory after the lock is released. An unknown class
// gives an empty function, which must be tested before it is called.
TComponentFactory FindComponentFactory(const std::string& className) {
  zel::ZLockGuard lock(gRegistryLock);
  auto it = Factories().find(UpperCase(className));
  return it == Factories().end() ? TComponentFactory() : it->second;
}

// A name's position is its ordinal: with {"a", "b", "c"}, "b" reads as 1. Registering the type
// again replaces the whole list, so order and completeness both matter.
void RegisterEnumNames(const std::string& typeName, std::vector<std::string> names) {
  zel::ZLockGuard lock(gRegistryLock);
  EnumNames()[UpperCase(typeName)] = std::move(names);
}

// Appends to the type's list instead of replacing it, so one type's names can be registered in
// several calls. If a name is repeated, EnumOrdinal takes the first entry.
void RegisterIdentValues(const std::string& typeName, std::vector<std::pair<std::string, int>> values) {
  zel::ZLockGuard lock(gRegistryLock);
  auto& list = IdentValues()[UpperCase(typeName)];
  list.insert(list.end(), values.begin(), values.end());
}

std::vector<std::string> RegisteredEnumNames(const std::string& typeName) {
  zel::ZLockGuard lock(gRegistryLock);
  auto it = EnumNames().find(UpperCase(typeName));
  return it == EnumNames().end() ? std::vector<std::string>() : it->second;
}

// Leaves *name untouched when it returns false.
bool RegisteredIdentName(const std::string& typeName, int value, std::string* name) {
  zel::ZLockGuard lock(gRegistryLock);
  auto it = IdentValues().find(UpperCase(typeName));
  if (it == IdentValues().end()) return false;
  // The name registered last wins where two name one value (the later is the current one).
  for (auto v = it->second.rbegin(); v != it->second.rend(); ++v)
    if (v->second == value) {
      *name = v->first;
      return true;
    }
  return false;
}

// ----- values -----

void TFormValueDecoder::Fail(const std::string& what) const {
  // The message carries the decoder's current offset, so a caller that has already read past the
  // faulty value seeks back before calling this.
  const std::string text = context_.empty() ? what : context_ + ": " + what;
  vcl::Raise(EReadError(Fmt(kStreamError, static_cast<int>(r_.Offset()), text.c_str())));
}

// Called after a low-level read has returned false. It reports the offset recorded with that
// error, which need not be the current position.
void TFormValueDecoder::RaiseError() const {
  std::string what;
  switch (r_.Error()) {
    case zel::StreamError::unknownType:
      what = "tipo de valor " + IntToStr(r_.ErrorType()) + " desconhecido";
      break;
    case zel::StreamError::badLength:
      what = "tamanho inv\xe1lido";
      break;
    case zel::StreamError::tooDeep:
      what = "listas aninhadas demais";
      break;
    default:
      what = "fim inesperado";
      break;
  }
  if (!context_.empty()) what = context_ + ": " + what;
  vcl::Raise(EReadError(Fmt(kStreamError, static_cast<int>(r_.ErrorOffset()), what.c_str())));
}

// Raises at the end of the data instead of returning 0, because ReadObject takes a zero byte as
// the end of a component list.
uint8_t TFormValueDecoder::PeekByte() {
  uint8_t b = 0;
  if (!r_.PeekByte(&b)) RaiseError();
  return b;
}

// An empty name is a valid result: the loops below use it as the end mark of a property list.
std::string TFormValueDecoder::ReadName() {
  std::string s;
  if (!r_.ReadName(&s)) RaiseError();
  return s;
}

namespace {
// The type code is cast straight to Kind, so the two enumerations must agree in number for the
// codes not remapped below. Nested list items are converted by recursion.
TFormValue FromStream(const zel::StreamValue& s) {
  TFormValue v;
  v.kind = static_cast<TFormValue::Kind>(s.type);
  v.integer = s.integer;
  v.text = s.text;
  v.names = s.names;
  // Variants of one kind are folded together, so later code tests a single integer-64 kind and a
  // single string kind.
  if (s.type == zel::svInt64Tool) v.kind = TFormValue::vaInt64;
  if (s.type == zel::svLString || s.type == zel::svWString) v.kind = TFormValue::vaString;
  // A boolean is carried by its kind alone; integer is cleared so that nobody reads a truth value
  // from it.
  if (s.type == zel::svFalse || s.type == zel::svTrue) v.integer = 0;
  for (const zel::StreamValue& item : s.items) v.items.push_back(FromStream(item));
  return v;
}
}  // namespace

// Decodes the 80-bit extended format: a 64-bit little-endian mantissa with an explicit leading
// bit, then 15 exponent bits biased by 16383 and a sign bit. For 1.0 the mantissa is 2^63 and the
// exponent 16383, so ldexp scales 2^63 by 2^-63. Mantissa bits beyond a double's 53 are rounded
// away.
double ExtendedToDouble(const uint8_t b[10]) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | b[i];
  const int exponent = ((b[9] & 0x7F) << 8) | b[8];
  const bool negative = (b[9] & 0x80) != 0;
  double v;
  // The top exponent marks infinity or NaN. Shifting out the explicit leading bit leaves the
  // fraction: zero means infinity, anything else NaN.
  if (exponent == 0x7FFF)
    v = (mantissa << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  else
    v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -v : v;
}

void DoubleToExtended(double value, uint8_t b[10]) {
  uint64_t mantissa = 0;
  int exponent = 0;
  if (std::isnan(value) || std::isinf(value)) {
    exponent = 0x7FFF;
    mantissa = std::isnan(value) ? 0xC000000000000000ull : 0x8000000000000000ull;
  } else if (value != 0) {
    int e = 0;
    const double f = std::frexp(std::fabs(value), &e);  // [0.5, 1) x 2^e
    // Since f is at least 0.5, the product lies in [2^63, 2^64): it fits in 64 bits and has the
    // explicit leading bit set.
    mantissa = static_cast<uint64_t>(std::ldexp(f, 64));
    exponent = e - 1 + 16383;
  }
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  b[8] = static_cast<uint8_t>(exponent);
  // signbit keeps the sign of -0.0, which a comparison with zero would lose. A NaN is written
  // without a sign.
  b[9] = static_cast<uint8_t>((exponent >> 8) | (std::signbit(value) && !std::isnan(value) ? 0x80 : 0));
}

TFormValue TFormValueDecoder::ReadValue() {
  if (PeekByte() == TFormValue::vaExtended) {
    const size_t at = r_.Offset();
    // One type byte and the ten bytes of the number, hence b + 1 below.
    uint8_t b[11];
    for (uint8_t& x : b)
      if (!r_.ReadByte(&x)) {
        // Back to the type byte, so the error names the start of the value and not the point where
        // the data ran out.
        r_.Seek(at);
        Fail("fim inesperado");
      }
    TFormValue v;
    v.kind = TFormValue::vaExtended;
    v.real = ExtendedToDouble(b + 1);
    return v;
  }
  zel::StreamValue s;
  if (!r_.ReadValue(&s)) RaiseError();
  return FromStream(s);
}

// ----- a component's own values -----

TFormValue TReader::Expect(bool (*accepts)(TFormValue::Kind), const char* what) {
  // Kept so that a value of the wrong kind is reported where it starts; after ReadValue the
  // decoder already stands behind it.
  const size_t at = d_.Offset();
  TFormValue v = d_.ReadValue();
  if (!accepts(v.kind)) {
    d_.Seek(at);
    d_.Fail(std::string("esperado ") + what);
  }
  return v;
}

int64_t TReader::ReadInt64() {
  return Expect(
             [](TFormValue::Kind k) {
               return k == TFormValue::vaInt8 || k == TFormValue::vaInt16 || k == TFormValue::vaInt32 ||
                      k == TFormValue::vaInt64;
             },
             "inteiro")
      .integer;
}

int TReader::ReadInteger() {
  const size_t at = d_.Offset();
  const int64_t v = ReadInt64();
  // ReadInt64 accepts 64-bit values too: 3000000000 passes there but is refused here, as it does
  // not fit an int.
  if (v < INT32_MIN || v > INT32_MAX) {
    d_.Seek(at);
    d_.Fail("inteiro fora da faixa");
  }
  return static_cast<int>(v);
}

bool TReader::ReadBoolean() {
  return Expect([](TFormValue::Kind k) { return k == TFormValue::vaTrue || k == TFormValue::vaFalse; }, "booleano")
             .kind == TFormValue::vaTrue;
}

// One kind is enough to test, because FromStream has already turned long and wide strings into
// vaString.
std::string TReader::ReadString() {
  return Expect([](TFormValue::Kind k) { return k == TFormValue::vaString; }, "texto").text;
}

std::string TReader::ReadIdent() {
  return Expect([](TFormValue::Kind k) { return k == TFormValue::vaIdent; }, "identificador").text;
}

// Whole numbers may be stored as integers, so those kinds are accepted as well. A 64-bit integer
// beyond 2^53 may be rounded.
double TReader::ReadFloat() {
  TFormValue v = Expect(
      [](TFormValue::Kind k) {
        return k == TFormValue::vaExtended || k == TFormValue::vaInt8 || k == TFormValue::vaInt16 ||
               k == TFormValue::vaInt32 || k == TFormValue::vaInt64;
      },
      "n\xfamero");
  return v.kind == TFormValue::vaExtended ? v.real : static_cast<double>(v.integer);
}

// ----- components -----

namespace {

// Serves a single ReadRoot call: the queues, the root and the depth are not reset, so each stream
// gets its own Reader. It holds a pointer into the caller's bytes, which must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& bytes)
      : data_(bytes.data()), size_(bytes.size()), d_(bytes.data(), bytes.size()) {}

  // Reads the stream's root component: a new one owned by owner, or (into not null) the
  // component given, whose class the stream must name; a new root is freed on failure.
  TComponent* ReadRoot(TComponent* owner, TComponent* into = nullptr) {
    if (size_ < 4 || memcmp(data_, "TPF0", 4) != 0) d_.Fail("assinatura inv\xe1lida");
    // Starts again behind the four signature bytes; offsets still count from the start of the
    // stream.
    d_ = TFormValueDecoder(data_, size_, 4);
    into_ = into;
    TComponent* root = into;
    // Frees only a root created here. A root supplied by the caller survives a failure, possibly
    // with part of its values already set.
    auto freeNew = [&] {
      if (root && root != into) root->Free();
    };
    try {
      // The slot receives a new root as soon as it is created, so freeNew can release it even when
      // ReadObject throws and returns nothing.
      root = ReadObject(owner, nullptr, &root);
      if (!d_.AtEnd()) d_.Fail("dados ap\xf3s o componente");
      // References wait until now because a component may name one that comes later in the stream.
      for (auto& fix : fixups_) {
        TComponent* target = root->FindComponent(fix.name);
        // FindComponent searches the components the root owns, so a reference to the root itself
        // needs this separate test.
        if (!target && SameText(root->Name(), fix.name)) target = root;
        if (!target) Bad(fix.at, "componente '" + fix.name + "' n\xe3o encontrado", fix.where);
        fix.info->WriteObject(*fix.object, target);
      }
      // The root's members named as the components are take them.
      for (TComponent* c : loaded_)
        if (c != root && !c->Name().empty()) root->BindComponent(c->Name(), c);
      for (auto& fix : methods_) {
        if (!root->BindMethod(fix.name, fix.info->TypeName, fix.info->Address(*fix.object)))
          Bad(fix.at, "m\xe9todo '" + fix.name + "' n\xe3o encontrado", fix.where);
        // Runs right after its own handler is bound, while handlers later in the queue are still
        // unbound.
        if (fix.info->AfterBind) fix.info->AfterBind(*fix.object);
      }
    } catch (const EReadError&) {
      freeNew();
      throw;
    } catch (const Exception& e) {
      // Other library exceptions carry no offset, so they are turned into an EReadError at the
      // decoder's present position.
      freeNew();
      d_.Fail(e.Message());
    } catch (...) {
      freeNew();
      throw;
    }
    // What a component does once everything is read may refuse (a control bound to a field
    // its dataset lacks, as the dataset opens): a new root goes, the error as it was raised.
    try {
      // Runs in stream order, a parent before its children, with references and handlers already
      // in place.
      for (TComponent* c : loaded_) c->Loaded();
    } catch (...) {
      freeNew();
      throw;
    }
    // A form's values are all in place: its OnCreate runs (once in its life).
    if (auto* form = dynamic_cast<TCustomForm*>(root)) form->DoCreate();
    return root;
  }

 private:
  // A reference or handler named in the stream, resolved once the root is read; where and
  // at say which component's value it was and where it stood, for the error.
  struct Fixup {
    // The object that holds the property; for a dotted name this is the sub-object, not the
    // component.
    TObject* object;
    const TPropInfo* info;
    std::string name;
    std::string where;
    size_t at;
  };

  // parent is the component whose list holds this one: a control goes under a windowed
  // parent, a menu item under its item or menu.
  TComponent* ReadObject(TComponent* owner, TComponent* parent, TComponent** rootSlot) {
    // An object is stored as class name, component name, properties up to an empty name, then
    // nested objects up to a zero byte. A form with one button reads: form names, form properties,
    // 0, button names, button properties, 0, then 0 for the button's empty child list and 0 for
    // the form's. The offset kept here is that of the class name, for errors about the component
    // itself.
    size_t at = d_.Offset();
    // Bounds the recursion on data from the stream: the root is level 1, so level 64 is read and
    // level 65 refused.
    if (++depth_ > 64) d_.Fail("componentes aninhados demais");
    std::string className = d_.ReadName();
    std::string name = d_.ReadName();
    // Errors from here to the end of its list name this component.
    const std::string outer = d_.Context();
    d_.SetContext(name.empty() ? className : name);
    TComponent* c = nullptr;
    if (rootSlot && into_) {
      // The root is the component given; the stream names its class.
      // The stream names the root's class or one it descends from (a form class read from
      // its designer's form of the base class).
      if (!SameText(className, into_->ClassName()) && !into_->InheritsFrom(className)) {
        Bad(at, "classe " + className + " n\xe3o \xe9 " + into_->ClassName());
      }
      c = into_;
    } else {
      // The factory is copied under the lock and called after its release, so a constructor may
      // use the registry functions itself.
      TComponentFactory factory;
      {
        zel::ZLockGuard lock(gRegistryLock);
        auto it = Factories().find(UpperCase(className));
        if (it != Factories().end()) factory = it->second;
      }
      if (!factory) {
        Bad(at, "classe " + className + " n\xe3o encontrada");
      }
      c = factory(owner);
    }
    // Done before any further step can throw, so that ReadRoot can free the new root. A supplied
    // root already fills the slot.
    if (rootSlot && !*rootSlot) *rootSlot = c;
    if (rootSlot) root_ = c;
    c->BeginLoading();
    // Joins the list before its children are read, which is what puts parents first when Loaded
    // runs.
    loaded_.push_back(c);
    if (!name.empty()) c->SetName(name);
    // Controls and menu items join their parent before their own values are read; other components
    // join after ReadState.
    if (parent) PutUnder(c, parent, at);
    // The component's ReadState controls the reading; TComponent's version calls back through this
    // lambda into ReadProperties. The property list has to be consumed up to and including its
    // empty name, because the child loop starts at the next byte.
    TReader state(d_, [this](TComponent& component) { ReadProperties(component); });
    c->ReadState(state);
    if (parent && !dynamic_cast<TControl*>(c) && !dynamic_cast<TMenuItem*>(c)) JoinParent(c, parent, at);
    // Every component below the root is owned by the root.
    TComponent* childOwner = root_ ? root_ : c;
    for (;;) {
      // A zero byte here is an empty class name, the end of the child list. ReadName consumes it
      // so that the enclosing list continues behind it.
      if (d_.PeekByte() == 0) {
        d_.ReadName();
        break;
      }
      ReadObject(childOwner, c, nullptr);
    }
    --depth_;
    // Reached only on success. After an exception the inner context stays set, so an error
    // converted in ReadRoot still names this component.
    d_.SetContext(outer);
    return c;
  }

  void PutUnder(TComponent* c, TComponent* parent, size_t at) {
    // A control whose parent in the stream is not windowed is left without a parent and raises no
    // error, whereas a menu item outside a menu does. Items placed directly in a popup or main
    // menu go under that menu's Items.
    if (auto* control = dynamic_cast<TControl*>(c)) {
      if (auto* win = dynamic_cast<TWinControl*>(parent)) control->SetParent(win);
      return;
    }
    if (auto* item = dynamic_cast<TMenuItem*>(c)) {
      TMenuItem* under = dynamic_cast<TMenuItem*>(parent);
      if (auto* popup = dynamic_cast<TPopupMenu*>(parent)) under = popup->Items();
      if (auto* menu = dynamic_cast<TMainMenu*>(parent)) under = menu->Items();
      if (!under) Bad(at, "item de menu " + item->Name() + " fora de um menu");
      under->Add(item);
    }
  }

  // Any other component inside another's list (a field inside its dataset) goes under it once
  // its own values are read; a parent it cannot go under stops the reading.
  void JoinParent(TComponent* c, TComponent* parent, size_t at) {
    try {
      c->SetParentComponent(parent);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      // Reported at the component's class name, since its own values have already been read by
      // now.
      Bad(at, e.Message());
    }
  }

  // The component's values, up to the end of its list.
  void ReadProperties(TComponent& c) {
    for (;;) {
      std::string prop = d_.ReadName();
      if (prop.empty()) break;
      size_t valueAt = d_.Offset();
      std::string name;
      TObject* target = PropertyOwner(&c, prop, valueAt, &name);
      // A published property takes precedence; only without one is the object asked whether it
      // defines the name itself.
      if (!GetPropInfo(target, name) && ReadDefined(target, prop, name, valueAt)) continue;
      // Applies only to the component's own Left and Top, not to those of a sub-object, and only
      // when it neither publishes nor defines them.
      if (target == &c && !dynamic_cast<TControl*>(&c) && !GetPropInfo(target, name) &&
          (SameText(name, "Left") || SameText(name, "Top"))) {
        ReadDesignPosition(c, SameText(name, "Top"), valueAt);
        continue;
      }
      ReadPropertyValue(target, prop, name, valueAt);
    }
  }

  void ReadPropertyValue(TObject* target, const std::string& path, const std::string& name, size_t at) {
    // Handled before ReadValue, because the property lists inside must be applied to live items as
    // they are created.
    if (d_.PeekByte() == TFormValue::vaCollection) {
      ReadCollection(target, path, name, at);
      return;
    }
    TFormValue v = d_.ReadValue();
    SetProperty(target, path, name, v, at);
  }

  // A collection: the property's items are replaced by those of the stream, each with its
  // values (an item may carry the designer's order number first; the stream's order wins).
  void ReadCollection(TObject* target, const std::string& path, const std::string& name, size_t at) {
    const TPropInfo* p = GetPropInfo(target, name);
    if (!p) Bad(at, "propriedade " + path + " n\xe3o existe");
    auto* collection = p->ReadObject ? dynamic_cast<TCollection*>(p->ReadObject(*target)) : nullptr;
    if (!collection) Bad(at, "propriedade " + path + " n\xe3o \xe9 uma cole\xe7\xe3o");
    // Steps over the vaCollection byte, which has only been peeked at so far.
    d_.Seek(d_.Offset() + 1);
    try {
      collection->Clear();
    } catch (const Exception& e) {
      Bad(at, path + ": " + e.Message());
    }
    for (;;) {
      uint8_t next = d_.PeekByte();
      if (next == TFormValue::vaNull) break;
      // The optional order number is read and dropped; items are added in the order they stand in
      // the stream.
      if (next == TFormValue::vaInt8 || next == TFormValue::vaInt16 || next == TFormValue::vaInt32) {
        d_.ReadValue();
        next = d_.PeekByte();
      }
      if (next != TFormValue::vaList) {
        const size_t itemAt = d_.Offset();
        Bad(itemAt, "item da cole\xe7\xe3o " + path + " inv\xe1lido");
      }
      d_.Seek(d_.Offset() + 1);
      TCollectionItem* item = nullptr;
      try {
        item = collection->AddItem();
      } catch (const Exception& e) {
        Bad(at, path + ": " + e.Message());
      }
      // An item's values follow the same rules as a component's and end with an empty name.
      // ReadPropertyValue may come back here for a collection inside the item.
      for (;;) {
        std::string prop = d_.ReadName();
        if (prop.empty()) break;
        const size_t valueAt = d_.Offset();
        std::string itemName;
        TObject* owner = PropertyOwner(item, prop, valueAt, &itemName);
        if (!GetPropInfo(owner, itemName) && ReadDefined(owner, prop, itemName, valueAt)) continue;
        ReadPropertyValue(owner, path + "." + prop, itemName, valueAt);
      }
    }
    // Consumes the closing vaNull byte, read as an empty name, so the next property starts behind
    // it.
    d_.ReadName();
  }

  // The designer's Left and Top of a component that is no control: kept in DesignInfo.
  void ReadDesignPosition(TComponent& c, bool top, size_t at) {
    TFormValue v = d_.ReadValue();
    if (v.kind != TFormValue::vaInt8 && v.kind != TFormValue::vaInt16 && v.kind != TFormValue::vaInt32)
      Bad(at, std::string("valor inv\xe1lido para ") + (top ? "Top" : "Left"));
    // Left occupies the low 16 bits and Top the high 16, and each call replaces only its own half.
    // Left 40 and Top 24 give 0x00180028; a negative position keeps its low 16 bits, so -1 becomes
    // 0xFFFF.
    const uint32_t info = static_cast<uint32_t>(c.DesignInfo());
    const uint32_t word = static_cast<uint32_t>(v.integer) & 0xFFFFu;
    c.SetDesignInfo(static_cast<int32_t>(top ? (info & 0xFFFFu) | (word << 16) : (info & 0xFFFF0000u) | word));
  }

  // The object a (dotted) property name reaches, and the last part of the name.
  TObject* PropertyOwner(TObject* obj, const std::string& path, size_t at, std::string* name) {
    // For "Font.Name" the loop looks up "Font", moves to the object it returns and leaves "Name"
    // in *name. A name without a dot returns obj itself. A part that is unknown or yields no
    // object fails with the full path.
    TObject* target = obj;
    *name = path;
    for (size_t dot; (dot = name->find('.')) != std::string::npos;) {
      std::string head = name->substr(0, dot);
      const TPropInfo* p = GetPropInfo(target, head);
      TObject* sub = p && p->ReadObject ? p->ReadObject(*target) : nullptr;
      if (!sub) Bad(at, "propriedade " + path + " n\xe3o existe");
      target = sub;
      *name = name->substr(dot + 1);
    }
    return target;
  }

  // A value the object defines itself (DefineProperties): read by its own procedure, a
  // binary one from a stream holding just its bytes. False when the object defines none of
  // that name.
  bool ReadDefined(TObject* target, const std::string& path, const std::string& name, size_t at) {
    auto* persistent = dynamic_cast<TPersistent*>(target);
    if (!persistent) return false;
    // The filler only collects what DefineProperties declares; nothing is read until the matching
    // entry is found.
    TFiler filer;
    persistent->DefineProperties(filer);
    const TFiler::TDefinedProperty* def = filer.Find(name);
    if (!def) return false;
    if (def->Binary()) {
      TFormValue v = d_.ReadValue();
      if (v.kind != TFormValue::vaBinary) Bad(at, "valor inv\xe1lido para " + path);
      if (!def->ReadData) Bad(at, "propriedade " + path + " somente de escrita");
      // The procedure sees just this value's bytes, so whatever it leaves unread does not shift
      // the main stream.
      TStringStream data(v.text);
      try {
        def->ReadData(data);
      } catch (const Exception& e) {
        // A read past the value's bytes, or any other refusal, names the value's offset.
        Bad(at, path + ": " + e.Message());
      } catch (const std::exception& e) {
        Bad(at, path + ": " + e.what());
      }
      return true;
    }
    if (!def->Read) Bad(at, "propriedade " + path + " somente de escrita");
    // Here the procedure works on the main decoder and must consume exactly its own value, or the
    // next property name would be read from the wrong place.
    TReader reader(d_);
    try {
      def->Read(reader);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Bad(at, path + ": " + e.Message());
    } catch (const std::exception& e) {
      Bad(at, path + ": " + e.what());
    }
    // A procedure that read nothing would leave the value's bytes to be taken as the next property
    // name, so it is stopped here.
    if (d_.Offset() == at) Bad(at, "propriedade " + path + " n\xe3o lida");
    return true;
  }

  void SetProperty(TObject* target, const std::string& path, const std::string& name, const TFormValue& v,
                   size_t at) {
    const TPropInfo* p = GetPropInfo(target, name);
    if (!p) {
      // A string list's lines as the designer writes them: "Lines.Strings = ( ... )".
      if (auto* list = dynamic_cast<TStrings*>(target); list && SameText(name, "Strings")) {
        ReadLines(list, path, v, at);
        return;
      }
      Bad(at, "propriedade " + path + " n\xe3o existe");
    }
    try {
      Assign(target, p, v, at);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Bad(at, path + ": " + e.Message());
    }
  }

  int EnumOrdinal(const TPropInfo* p, const std::string& ident, size_t at) {
    // Names are tried in order: True and False for a Boolean, then the type's registered named
    // values, then its enum list, where the index is the result. Comparison ignores case
    // throughout.
    if (SameText(p->TypeName, "Boolean")) {
      if (SameText(ident, "True")) return 1;
      if (SameText(ident, "False")) return 0;
    }
    zel::ZLockGuard lock(gRegistryLock);
    if (auto named = IdentValues().find(UpperCase(p->TypeName)); named != IdentValues().end())
      for (const auto& [name, value] : named->second)
        if (SameText(name, ident)) return value;
    auto it = EnumNames().find(UpperCase(p->TypeName));
    if (it != EnumNames().end())
      for (size_t i = 0; i < it->second.size(); ++i)
        if (SameText(it->second[i], ident)) return static_cast<int>(i);
    Bad(at, "valor " + ident + " inv\xe1lido para " + p->Name);
  }

  void Assign(TObject* target, const TPropInfo* p, const TFormValue& v, size_t at) {
    // The kind found in the stream picks the branch, not the property's declared type; Set
    // receives a Variant, and a library exception it raises is reported by SetProperty with the
    // property's path.
    switch (v.kind) {
      case TFormValue::vaInt8:
      case TFormValue::vaInt16:
      case TFormValue::vaInt32:
        if (!p->Set) Bad(at, "propriedade " + p->Name + " somente de leitura");
        p->Set(*target, Variant(static_cast<int>(v.integer)));
        return;
      case TFormValue::vaInt64:
        if (!p->Set) Bad(at, "propriedade " + p->Name + " somente de leitura");
        p->Set(*target, Variant(v.integer));
        return;
      case TFormValue::vaExtended:
        if (!p->Set) Bad(at, "propriedade " + p->Name + " somente de leitura");
        p->Set(*target, Variant(v.real));
        return;
      case TFormValue::vaTrue:
      case TFormValue::vaFalse:
        if (!p->Set) Bad(at, "propriedade " + p->Name + " somente de leitura");
        p->Set(*target, Variant(v.kind == TFormValue::vaTrue));
        return;
      case TFormValue::vaString:
        if (!p->Set) Bad(at, "propriedade " + p->Name + " somente de leitura");
        p->Set(*target, Variant(v.text));
        return;
      case TFormValue::vaIdent:
        // An identifier can mean three things, told apart by the property's kind: a handler name,
        // a component name, or an enum or named value. The first two are queued with the context
        // and offset of this moment, because both will have moved on when they are resolved.
        if (p->Kind == TTypeKind::tkMethod && p->Address) {
          // A handler: the root's method of that name, bound once the root is read.
          methods_.push_back({target, p, v.text, d_.Context(), at});
          return;
        }
        if (p->Kind == TTypeKind::tkClass) {
          if (!p->WriteObject) Bad(at, "propriedade " + p->Name + " somente de leitura");
          fixups_.push_back({target, p, v.text, d_.Context(), at});
          return;
        }
        if (!p->Set) Bad(at, "propriedade " + p->Name + " somente de leitura");
        p->Set(*target, Variant(EnumOrdinal(p, v.text, at)));
        return;
      case TFormValue::vaNil:
        if (!p->WriteObject) Bad(at, "propriedade " + p->Name + " n\xe3o aceita nil");
        // Nil needs no lookup, so it is written at once instead of being queued.
        p->WriteObject(*target, nullptr);
        return;
      case TFormValue::vaSet: {
        if (!p->Set) Bad(at, "propriedade " + p->Name + " somente de leitura");
        // Each element sets the bit of its ordinal: ordinals 0 and 2 give 1 | 4 = 5. The highest
        // ordinal accepted is 30, because bit 31 is the sign of an int. An empty set writes 0.
        int bits = 0;
        for (const auto& n : v.names) {
          int i = EnumOrdinal(p, n, at);
          if (i >= 31) Bad(at, "elemento " + n + " fora do conjunto");
          bits |= 1 << i;
        }
        p->Set(*target, Variant(bits));
        return;
      }
      case TFormValue::vaList: {
        auto* list = p->ReadObject ? dynamic_cast<TStrings*>(p->ReadObject(*target)) : nullptr;
        if (!list) Bad(at, "propriedade " + p->Name + " n\xe3o \xe9 uma lista");
        ReadLines(list, p->Name, v, at);
        return;
      }
      default:
        Bad(at, "valor inv\xe1lido para " + p->Name);
    }
  }

  void ReadLines(TStrings* list, const std::string& path, const TFormValue& v, size_t at) {
    if (v.kind != TFormValue::vaList) Bad(at, "valor inv\xe1lido para " + path);
    // Every item is checked before Clear, so a bad list leaves the old lines untouched.
    for (const auto& item : v.items)
      if (item.kind != TFormValue::vaString) Bad(at, "item da lista " + path + " n\xe3o \xe9 texto");
    list->Clear();
    for (const auto& item : v.items) list->Add(item.text);
  }

  // Fails at the offset given, naming the component being read (or the one given).
  [[noreturn]] void Bad(size_t at, const std::string& what) { Bad(at, what, d_.Context()); }
  [[noreturn]] void Bad(size_t at, const std::string& what, const std::string& where) {
    // A separate decoder placed at the wanted offset produces the message, so d_ does not move and
    // its context stays as it was.
    TFormValueDecoder here(data_, size_, at);
    here.SetContext(where);
    here.Fail(what);
  }

 private:
  const char* data_;
  size_t size_;
  TFormValueDecoder d_;
  std::vector<TComponent*> loaded_;
  // Kept apart from methods_ because component references are resolved first, and handlers only
  // after the root's members have been bound.
  std::vector<Fixup> fixups_;
  std::vector<Fixup> methods_;
  TComponent* into_ = nullptr;
  TComponent* root_ = nullptr;
  int depth_ = 0;
};

}  // namespace

void TComponent::ReadState(TReader& reader) { reader.ReadProperties(*this); }

// Never returns null: the result is the new root, and a failure raises instead.
TComponent* ReadComponentStream(const std::string& bytes, TComponent* Owner) {
  Reader r(bytes);
  return r.ReadRoot(Owner);
}

// Root must not be null. It keeps its identity and its owner; the stream only fills it and adds
// components below it.
void ReadComponentStreamInto(const std::string& bytes, TComponent* Root) {
  Reader r(bytes);
  r.ReadRoot(Root->Owner(), Root);
}

bool ReadComponentResource(HINSTANCE Instance, const std::string& ResName, TComponent* Root) {
  // Resource type 10 is RT_RCDATA, raw application data.
  HRSRC res = FindResourceA(Instance, ResName.c_str(), MAKEINTRESOURCEA(10));
  if (!res) return false;
  DWORD size = SizeofResource(Instance, res);
  HGLOBAL loaded = LoadResource(Instance, res);
  const void* p = loaded ? LockResource(loaded) : nullptr;
  // False means that the resource is missing or empty; a resource with malformed content raises
  // from the reader instead.
  if (!p || !size) return false;
  // The size is passed explicitly because the stream contains zero bytes that would otherwise end
  // the string early.
  ReadComponentStreamInto(std::string(static_cast<const char*>(p), size), Root);
  return true;
}

}  // namespace vcl
