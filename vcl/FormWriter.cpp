/*
 * Turns a component tree into the bytes of a form stream. Writer walks down from the root: a
 * component's class name and name come first, then its properties closed by an empty name, then
 * its children closed by another. The bytes are appended to one TWriter buffer, so the order of
 * calls is the order in the stream. Published properties are read through their TPropInfo, the
 * others come from DefineProperties. A value that cannot be written raises EWriteError and no
 * stream is returned.
 */
#include "FormWriter.h"

#include <cstring>

#include "Classes.h"
#include "Controls.h"
#include "FormReader.h"
#include "Menus.h"
#include "Streams.h"
#include "SysUtils.h"
#include "TypInfo.h"

namespace vcl {

namespace {
const char* const kWriteError = "Erro ao gravar %s: %s";

// Low byte first: 300 in two bytes goes as 2C 01. Negative numbers arrive cast to unsigned with
// their two's complement bits, so -2 in one byte is FE.
void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
}  // namespace

// ----- values -----

void TWriter::WriteInteger(int64_t v) {
  // The ranges are tried from the narrowest up: 127 takes one byte after its tag, 128 already
  // takes two.
  if (v >= INT8_MIN && v <= INT8_MAX) {
    out_.push_back(TFormValue::vaInt8);
    PutLE(out_, static_cast<uint64_t>(v), 1);
  } else if (v >= INT16_MIN && v <= INT16_MAX) {
    out_.push_back(TFormValue::vaInt16);
    PutLE(out_, static_cast<uint64_t>(v), 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    out_.push_back(TFormValue::vaInt32);
    PutLE(out_, static_cast<uint64_t>(v), 4);
  } else {
    out_.push_back(TFormValue::vaInt64);
    PutLE(out_, static_cast<uint64_t>(v), 8);
  }
}

void TWriter::WriteBoolean(bool v) { out_.push_back(v ? TFormValue::vaTrue : TFormValue::vaFalse); }

// Up to 255 bytes the length fits the one byte of vaString; a longer text needs vaLString with
// four. The bytes of the text go unchanged.
void TWriter::WriteString(const std::string& v) {
  if (v.size() <= 255) {
    out_.push_back(TFormValue::vaString);
    PutLE(out_, v.size(), 1);
  } else {
    // Keeps the four-byte length positive for a reader that takes it as a signed number.
    if (v.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError(Fmt(kWriteError, "texto", "longo demais"));
    out_.push_back(TFormValue::vaLString);
    PutLE(out_, v.size(), 4);
  }
  out_ += v;
}

void TWriter::WriteIdent(const std::string& ident) {
  out_.push_back(TFormValue::vaIdent);
  WriteName(ident);
}

void TWriter::WriteFloat(double v) {
  uint8_t b[10];
  DoubleToExtended(v, b);
  out_.push_back(TFormValue::vaExtended);
  WriteBytes(b, sizeof b);
}

void TWriter::WriteSet(const std::vector<std::string>& names) {
  out_.push_back(TFormValue::vaSet);
  for (const std::string& n : names) {
    // An empty name closes the set, so an empty element would end it early and leave the rest to
    // be read as something else.
    if (n.empty()) throw EWriteError(Fmt(kWriteError, "conjunto", "elemento sem nome"));
    WriteName(n);
  }
  WriteName("");
}

void TWriter::WriteBinary(const std::string& bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError(Fmt(kWriteError, "dados", "longos demais"));
  out_.push_back(TFormValue::vaBinary);
  PutLE(out_, bytes.size(), 4);
  out_ += bytes;
}

void TWriter::WriteNil() { out_.push_back(TFormValue::vaNil); }
void TWriter::WriteListBegin() { out_.push_back(TFormValue::vaList); }
// vaNull is the byte 0, the same byte an empty name leaves.
void TWriter::WriteListEnd() { out_.push_back(TFormValue::vaNull); }

void TWriter::WriteName(const std::string& name) {
  // The length has a single byte. The message quotes just the first 32 characters of the name.
  if (name.size() > 255) throw EWriteError(Fmt(kWriteError, name.substr(0, 32).c_str(), "nome longo demais"));
  out_.push_back(static_cast<char>(name.size()));
  out_ += name;
}

// ----- components -----

namespace {

// Serves one run: a second Run would append to the bytes of the first.
class Writer {
 public:
  explicit Writer(TComponent* root) : root_(root) {}

  std::string Run() {
    w_.WriteBytes("TPF0", 4);
    WriteComponent(root_);
    return w_.Bytes();
  }

 private:
  // A component without properties or children still ends in two zero bytes, one for each of its
  // lists.
  void WriteComponent(TComponent* c) {
    w_.WriteName(c->ClassName());
    w_.WriteName(c->Name());
    WriteProperties(c, "");
    w_.WriteName("");
    for (TComponent* child : Children(c)) WriteComponent(child);
    w_.WriteName("");
  }

  // What goes under c: for the root, the components it owns that are not controls and go
  // under no other component; under any component, those of the root that go under it (a
  // dataset's fields); under a menu or a menu item, its items of the root in menu order;
  // then, under any windowed control, its controls that belong to the root.
  std::vector<TComponent*> Children(TComponent* c) const {
    std::vector<TComponent*> out;
    for (int i = 0; i < root_->ComponentCount(); ++i) {
      TComponent* owned = root_->Components(i);
      // Items go with what holds them, where the reader puts them back.
      if (dynamic_cast<TControl*>(owned) || dynamic_cast<TMenuItem*>(owned)) continue;
      TComponent* under = owned->GetParentComponent();
      // A holder outside this form is never visited by the walk, so its component is put under the
      // root instead of being lost.
      if (under && under->Owner() != root_ && under != root_) under = nullptr;
      if (under ? under == c : c == root_) out.push_back(owned);
    }
    TMenuItem* items = dynamic_cast<TMenuItem*>(c);
    // A menu's items hang under a hidden top item. That item is replaced here by its children, so
    // it is not written as a component itself.
    if (auto* popup = dynamic_cast<TPopupMenu*>(c)) items = popup->Items();
    if (auto* menu = dynamic_cast<TMainMenu*>(c)) items = menu->Items();
    if (items)
      for (int i = 0; i < items->Count(); ++i)
        if (items->Items(i)->Owner() == root_) out.push_back(items->Items(i));
    if (auto* win = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < win->ControlCount(); ++i)
        if (win->Controls(i)->Owner() == root_) out.push_back(win->Controls(i));
    return out;
  }

  // PublishedAt splits the defined properties into those written before the published ones and
  // those written after. Sub-objects come through here too, with a prefix such as "Font.".
  void WriteProperties(TObject* obj, const std::string& prefix) {
    TFiler filer;
    if (auto* persistent = dynamic_cast<TPersistent*>(obj)) persistent->DefineProperties(filer);
    const auto& defined = filer.Defined();
    for (size_t i = 0; i < filer.PublishedAt(); ++i) WriteDefined(defined[i], prefix);
    WritePublished(obj, prefix);
    for (size_t i = filer.PublishedAt(); i < defined.size(); ++i) WriteDefined(defined[i], prefix);
  }

  void WriteDefined(const TFiler::TDefinedProperty& def, const std::string& prefix) {
    if (!def.HasData) return;
    const std::string path = prefix + def.Name;
    // A property without the writing procedure for its kind is dropped before its name goes out,
    // as a name must be followed by a value.
    if (def.Binary() ? !def.WriteData : !def.Write) return;
    w_.WriteName(path);
    // Taken after the name, so an unchanged size below means that the procedure wrote no value.
    // The reader would then take the next name for the value.
    const size_t at = w_.Size();
    try {
      if (def.Binary()) {
        TMemoryStream data;
        def.WriteData(data);
        w_.WriteBinary(data.Bytes());
      } else {
        def.Write(w_);
      }
    } catch (const Exception& e) {
      // Errors from the value procedure are raised again with the property's path, which the
      // procedure does not know.
      Fail(path, e.Message());
    }
    if (w_.Size() == at) Fail(path, "nenhum valor gravado");
  }

  void WritePublished(TObject* obj, const std::string& prefix) {
    for (const TPropInfo* p : obj->ClassType().Properties()) {
      // A property declared again further down goes once, as the reader finds it.
      if (GetPropInfo(obj, p->Name) != p) continue;
      // A property without a Stored test is written whatever its value.
      if (p->Stored && !p->Stored(*obj)) continue;
      // A component's name goes at its head.
      if (prefix.empty() && SameText(p->Name, "Name") && dynamic_cast<TComponent*>(obj)) continue;
      const std::string path = prefix + p->Name;
      switch (p->Kind) {
        case TTypeKind::tkClass:
          WriteObject(obj, p, path);
          break;
        case TTypeKind::tkUnknown:
        case TTypeKind::tkMethod:
        case TTypeKind::tkVariant:
          break;  // events and variants do not go with the form
        default:
          // A value that could not be set again on reading is left out.
          if (p->Get && p->Set) {
            w_.WriteName(path);
            WriteValue(p, p->Get(*obj), path);
          }
          break;
      }
    }
  }

  void WriteValue(const TPropInfo* p, const Variant& v, const std::string& path) {
    switch (p->Kind) {
      case TTypeKind::tkFloat:
        w_.WriteFloat(v.AsDouble());
        return;
      case TTypeKind::tkString:
        w_.WriteString(v.AsString());
        return;
      case TTypeKind::tkInt64:
        w_.WriteInteger(v.AsInt64());
        return;
      case TTypeKind::tkEnumeration: {
        // Boolean has the kind of an enumeration but its own two tags, so it needs no registered
        // names.
        if (SameText(p->TypeName, "Boolean")) {
          w_.WriteBoolean(v.AsBoolean());
          return;
        }
        const std::vector<std::string> names = Names(p, path);
        const int i = v.AsInteger();
        if (i < 0 || static_cast<size_t>(i) >= names.size())
          Fail(path, "valor " + IntToStr(i) + " fora de " + p->TypeName);
        w_.WriteIdent(names[i]);
        return;
      }
      case TTypeKind::tkSet: {
        const std::vector<std::string> names = Names(p, path);
        // Bit i stands for names[i]: with the names fsBold, fsItalic, fsUnderline the value 5
        // (bits 0 and 2) gives fsBold and fsUnderline.
        const uint32_t bits = static_cast<uint32_t>(v.AsInteger());
        std::vector<std::string> in;
        for (size_t i = 0; i < 32; ++i) {
          if (!(bits & (1u << i))) continue;
          // A bit without a name stops the writing instead of being dropped silently.
          if (i >= names.size()) Fail(path, "elemento " + IntToStr(static_cast<int>(i)) + " fora de " + p->TypeName);
          in.push_back(names[i]);
        }
        w_.WriteSet(in);
        return;
      }
      case TTypeKind::tkChar:
        // A character held as a string goes as text, otherwise as its ordinal number.
        if (v.VarType() == varString) {
          w_.WriteString(v.AsString());
          return;
        }
        w_.WriteInteger(v.AsInteger());
        return;
      default: {
        // A value that a registered identifier names (a cursor, a colour) goes by that name.
        std::string ident;
        if (p->Kind == TTypeKind::tkInteger && RegisteredIdentName(p->TypeName, v.AsInteger(), &ident)) {
          w_.WriteIdent(ident);
          return;
        }
        w_.WriteInteger(v.AsInteger());
        return;
      }
    }
  }

  std::vector<std::string> Names(const TPropInfo* p, const std::string& path) {
    std::vector<std::string> names = RegisteredEnumNames(p->TypeName);
    if (names.empty()) Fail(path, "o tipo " + p->TypeName + " n\xe3o tem nomes registrados");
    return names;
  }

  // String lists as lists of texts, other components of the form by name, other objects
  // by their own properties under dotted names.
  void WriteObject(TObject* obj, const TPropInfo* p, const std::string& path) {
    // Three cases, tested in this order: string list, component, other object. A null object
    // leaves nothing in the stream.
    if (!p->ReadObject) return;
    TObject* value = p->ReadObject(*obj);
    if (!value) return;
    if (auto* list = dynamic_cast<TStrings*>(value)) {
      w_.WriteName(path);
      w_.WriteListBegin();
      for (int i = 0; i < list->Count(); ++i) w_.WriteString(list->Get(i));
      w_.WriteListEnd();
      return;
    }
    if (auto* component = dynamic_cast<TComponent*>(value)) {
      // Only a component the reader can find again by name.
      if (!p->WriteObject || component->Name().empty()) return;
      // The root itself counts as a component of the form, though it does not own itself.
      if (component != root_ && component->Owner() != root_) return;
      w_.WriteName(path);
      w_.WriteIdent(component->Name());
      return;
    }
    // Bounds the nesting and ends a circle of objects that refer to each other. After a throw the
    // count is not wound back, as the run is over.
    if (++depth_ > 16) Fail(path, "objetos aninhados demais");
    WriteProperties(value, path + ".");
    --depth_;
  }

  [[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw EWriteError(Fmt(kWriteError, path.c_str(), what.c_str()));
  }

  TComponent* root_;
  TWriter w_;
  int depth_ = 0;
};

}  // namespace

std::string WriteComponentStream(TComponent* root) {
  if (!root) throw EWriteError(Fmt(kWriteError, "nil", "nenhum componente"));
  return Writer(root).Run();
}

}  // namespace vcl
