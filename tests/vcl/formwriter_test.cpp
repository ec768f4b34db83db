// The form-stream writer and the values components define for themselves: what the writer
// writes comes back through the reader; the values a component defines go where it puts
// them; a binary value that does not fit its stream is the reader's error with its offset.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Classes.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Menus.h"
#include "Streams.h"
#include "TypInfo.h"
#include "testSupport.h"

using namespace vcl;

namespace {

// Writes small component trees with the form writer, reads them back with the form reader, and
// compares values, bytes and error texts. TDefiner publishes properties of several kinds and also
// defines values of its own in DefineProperties, which serves reading and writing alike. Classes
// and enumeration names must be registered first, because the stream refers to them by name;
// MakeForm does that and builds the tree several tests share. Name makes the length-prefixed names
// with which tests search the output or put faulty streams together by hand. After a failed read
// the owner passed in must be left without components.
enum TTone { tnLow, tnMid, tnHigh };

// A nested object without a name or owner of its own. Its values go into the stream under dotted
// names, Knobs.Gain and Knobs.Label.
class TKnobs : public TPersistent {
  VCL_CLASS_PROPS(TKnobs, TPersistent)
 public:
  static void DeclareProperties(TClassInfo& info) {
    PublishProperty<TKnobs>(
        info, "Gain", TTypeKind::tkInteger, "Integer", [](const TKnobs& k) { return k.gain; },
        [](TKnobs& k, const Variant& v) { k.gain = v.AsInteger(); });
    PublishProperty<TKnobs>(
        info, "Label", TTypeKind::tkString, "string", [](const TKnobs& k) { return k.label; },
        [](TKnobs& k, const Variant& v) { k.label = v.AsString(); });
  }
  int gain = 0;
  std::string label;
};

// Defines "Version" before its published properties and "Blob" after them.
class TDefiner : public TComponent {
  VCL_CLASS_PROPS(TDefiner, TComponent)
 public:
  using TComponent::TComponent;
  // The order of these calls is the order in which the values are written, and a test below checks
  // it; a property moved here changes the stream.
  static void DeclareProperties(TClassInfo& info) {
    PublishProperty<TDefiner>(
        info, "Caption", TTypeKind::tkString, "string", [](const TDefiner& d) { return d.caption; },
        [](TDefiner& d, const Variant& v) { d.caption = v.AsString(); });
    PublishProperty<TDefiner>(
        info, "Count", TTypeKind::tkInt64, "Int64", [](const TDefiner& d) { return d.count; },
        [](TDefiner& d, const Variant& v) { d.count = v.AsInt64(); });
    PublishProperty<TDefiner>(
        info, "Ratio", TTypeKind::tkFloat, "Double", [](const TDefiner& d) { return d.ratio; },
        [](TDefiner& d, const Variant& v) { d.ratio = v.AsDouble(); });
    // A Boolean is published with the enumeration kind, but its accessors work with a bool.
    PublishProperty<TDefiner>(
        info, "Enabled", TTypeKind::tkEnumeration, "Boolean", [](const TDefiner& d) { return d.enabled; },
        [](TDefiner& d, const Variant& v) { d.enabled = v.AsBoolean(); });
    // The type name is the key under which RegisterEnumNames stores the value names. The getter
    // hands over the ordinal, and the writer looks up the name, so an ordinal without a name
    // cannot be written.
    PublishProperty<TDefiner>(
        info, "Tone", TTypeKind::tkEnumeration, "TTestTone", [](const TDefiner& d) { return static_cast<int>(d.tone); },
        [](TDefiner& d, const Variant& v) { d.tone = static_cast<TTone>(v.AsInteger()); });
    // A set travels as a bit mask, one bit for each ordinal: 0b101 holds tnLow and tnHigh.
    PublishProperty<TDefiner>(
        info, "Tones", TTypeKind::tkSet, "TTestTones", [](const TDefiner& d) { return d.tones; },
        [](TDefiner& d, const Variant& v) { d.tones = v.AsInteger(); });
    // There is a getter but no setter: the reader fills the object the component already has. The
    // cast is needed because the getter receives a const component.
    PublishObjectProperty<TDefiner>(info, "Lines", "TStrings",
                                    [](const TDefiner& d) -> TObject* { return const_cast<TStringList*>(&d.lines); });
    PublishObjectProperty<TDefiner>(info, "Knobs", "TTestKnobs",
                                    [](const TDefiner& d) -> TObject* { return const_cast<TKnobs*>(&d.knobs); });
    // The link needs a setter because the stream holds just the target's name, which is resolved
    // to a component once the whole stream has been read. A target that is no component becomes
    // null.
    PublishObjectProperty<TDefiner>(
        info, "Link", "TComponent", [](const TDefiner& d) -> TObject* { return d.link; },
        [](TDefiner& d, TObject* v) { d.link = dynamic_cast<TComponent*>(v); });
    // The tests leave this text empty, and the writer must still put it into the stream; the order
    // check looks for it between Knobs.Label and Blob.
    PublishProperty<TDefiner>(
        info, "Secret", TTypeKind::tkString, "string", [](const TDefiner& d) { return d.secret; },
        [](TDefiner& d, const Variant& v) { d.secret = v.AsString(); });
  }
  // The same method serves both directions: a reader uses the first callback, a writer the second.
  // The place of the inherited call matters, because the published properties go into the stream
  // there; a value defined before it comes first, one defined after it comes last.
  void DefineProperties(TFiler& filer) override {
    // The last argument says whether there is something to write, here unconditionally. The
    // written value is the constant 2 while the member starts at 0, so a 2 after reading proves
    // that the callback ran.
    filer.DefineProperty(
        "Version", [this](TReader& r) { version = r.ReadInteger(); }, [](TWriter& w) { w.WriteInteger(2); }, true);
    TComponent::DefineProperties(filer);
    filer.DefineBinaryProperty(
        "Blob",
        [this](TStream& s) {
          // The blob carries its own four-byte length inside the binary value. It is checked
          // against the bytes left before the string is made, because a negative or too large
          // count would otherwise ask for a huge buffer. A count of 9 with 2 bytes left is
          // refused.
          int32_t n = 0;
          s.ReadBuffer(&n, 4);
          if (n < 0 || n > s.Size() - s.Position()) throw EReadError("tamanho " + IntToStr(n) + " al\xe9m dos dados");
          blob = std::string(static_cast<size_t>(n), '\0');
          s.ReadBuffer(&blob[0], n);
        },
        [this](TStream& s) {
          // Writes the length first, as the reading callback expects. An empty blob is not
          // written, since the condition passed after this callback is then false.
          int32_t n = static_cast<int32_t>(blob.size());
          s.WriteBuffer(&n, 4);
          s.WriteString(blob);
        },
        !blob.empty());
    // Reads with a standard exception, as a reading that runs out of memory does.
    filer.DefineBinaryProperty(
        "Raw", [](TStream&) { throw std::length_error("grande demais"); }, nullptr, false);
  }
  std::string caption, secret;
  int64_t count = 0;
  double ratio = 0;
  bool enabled = false;
  TTone tone = tnLow;
  int tones = 0;
  TStringList lines;
  TKnobs knobs;
  TComponent* link = nullptr;
  int version = 0;
  std::string blob;
};

class TTestRoot : public TComponent {
  VCL_CLASS(TTestRoot, TComponent)
 public:
  using TComponent::TComponent;
};

void RegisterTestClasses() {
  RegisterComponentClass<TDefiner>();
  RegisterComponentClass<TTestRoot>();
  // The names stand in ordinal order, so tnLow is 0 and tnHigh is 2. The set type has its own
  // entry, in which the position of a name is the bit it stands for.
  RegisterEnumNames("TTestTone", {"tnLow", "tnMid", "tnHigh"});
  RegisterEnumNames("TTestTones", {"tnLow", "tnMid", "tnHigh"});
}

// A root with two definers, the second linked to the first and to the root.
TTestRoot* MakeForm(TComponent* owner) {
  RegisterTestClasses();
  auto* root = Create<TTestRoot>(owner);
  root->SetName("Root");
  auto* a = Create<TDefiner>(root);
  a->SetName("A");
  // More than 255 characters do not fit a one-byte length, so this takes the writer's long text
  // form.
  a->caption = std::string(300, 'x');  // a long text
  a->count = int64_t(1) << 40;
  a->ratio = -2.5e-7;
  a->enabled = true;
  a->tone = tnHigh;
  // Bits 0 and 2 are set and bit 1 is not, so a set that was shifted or filled up would be
  // noticed.
  a->tones = 0b101;
  // The blank line and the accented letter have to survive as well, since the text is compared
  // whole afterwards.
  a->lines.SetText("um\r\ndois\r\n\r\ntr\xeas\r\n");
  a->knobs.gain = -300;
  a->knobs.label = "g";
  // The length is given because the data starts with a zero byte, at which a plain literal would
  // end. The 11 covers the ten bytes written out and the literal's closing zero.
  a->blob = std::string("\x00\x01{\\rtf1}\xff", 11);
  auto* b = Create<TDefiner>(root);
  b->SetName("B");
  b->link = a;
  // One below the range of a single signed byte, so the value needs the two-byte form.
  b->count = -129;
  b->ratio = 45000.75;  // a date and time
  return root;
}

// A name in the stream is one length byte followed by the characters: "A" becomes 01 41. One byte
// limits it to 255 characters.
std::string Name(const std::string& n) { return std::string(1, static_cast<char>(n.size())) + n; }

TEST(FormWriter, WhatItWritesReadsBack) {
  TComponent owner(nullptr);
  TTestRoot* root = MakeForm(&owner);
  const std::string bytes = WriteComponentStream(root);
  // "TPF0" is the signature that opens a binary form stream; the root's class name and name follow
  // it.
  ASSERT_EQ(bytes.substr(0, 4), "TPF0");
  TComponent other(nullptr);  // names are unique per owner
  auto* back = dynamic_cast<TTestRoot*>(ReadComponentStream(bytes, &other));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Name(), "Root");
  ASSERT_EQ(back->ComponentCount(), 2);
  for (const char* name : {"A", "B"}) {
    auto* src = dynamic_cast<TDefiner*>(root->FindComponent(name));
    auto* got = dynamic_cast<TDefiner*>(back->FindComponent(name));
    ASSERT_NE(got, nullptr) << name;
    EXPECT_EQ(got->caption, src->caption);
    EXPECT_EQ(got->count, src->count);
    // Compared for exact equality: the stream's ten-byte float holds a double without loss.
    EXPECT_EQ(got->ratio, src->ratio);
    EXPECT_EQ(got->enabled, src->enabled);
    EXPECT_EQ(got->tone, src->tone);
    EXPECT_EQ(got->tones, src->tones);
    EXPECT_EQ(got->lines.Text(), src->lines.Text());
    EXPECT_EQ(got->knobs.gain, src->knobs.gain);
    EXPECT_EQ(got->knobs.label, src->knobs.label);
    EXPECT_EQ(got->blob, src->blob);
    EXPECT_EQ(got->version, 2) << "the defined value was read";
  }
  // The reference must lead to the A of the new tree, not to the one it was written from.
  EXPECT_EQ(dynamic_cast<TDefiner*>(back->FindComponent("B"))->link, back->FindComponent("A"));
  // Writing what was read gives the same bytes.
  EXPECT_EQ(WriteComponentStream(back), bytes);
  back->Free();
  root->Free();
}

TEST(FormWriter, DefinedValuesGoWhereTheComponentPutsThem) {
  TComponent owner(nullptr);
  TTestRoot* root = MakeForm(&owner);
  const std::string bytes = WriteComponentStream(root);
  // A's part: Version, then the published properties in declaration order, then Blob;
  // B has no blob, so none is written for it.
  const size_t a = bytes.find(Name("TDefiner") + Name("A"));
  const size_t b = bytes.find(Name("TDefiner") + Name("B"));
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  // The searches start at A's head, so they find A's own entries first. A name that is missing
  // gives npos, the largest value, and then fails the comparison with its successor.
  std::vector<size_t> at;
  for (const char* n : {"Version", "Tag", "Caption", "Count", "Lines", "Knobs.Gain", "Knobs.Label", "Secret", "Blob"})
    at.push_back(bytes.find(Name(n), a));
  for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << i;
  EXPECT_LT(at.back(), b);
  // B's empty blob must leave no trace: nothing named Blob may follow B's head.
  EXPECT_EQ(bytes.find(Name("Blob"), b), std::string::npos);
  EXPECT_EQ(bytes.find(Name("Name"), a), std::string::npos) << "the name goes in the head only";
  // Searching from A and from B gives the same place, so no Link entry lies between them.
  EXPECT_EQ(bytes.find(Name("Link"), a), bytes.find(Name("Link"), b)) << "A has no link";
  // The blob goes as binary data: its length, then the bytes the component wrote.
  const std::string blob = std::string("\x0b\x00\x00\x00", 4) + std::string("\x00\x01{\\rtf1}\xff", 11);
  // The 5 added to the position skips the length byte and the four letters of "Blob". What follows
  // is one type byte, the outer length of 15 and the data: 4 bytes of inner length plus 11 of
  // blob.
  EXPECT_EQ(bytes.substr(at.back() + 5, 5 + blob.size()),
            std::string(1, TFormValue::vaBinary) + std::string("\x0f\x00\x00\x00", 4) + blob);
  root->Free();
}

TEST(FormWriter, ValueEncodings) {
  // Integers take the shortest form that holds them, low byte first: type 02 has one byte, 03 two,
  // 04 four and 13 hex eight. 128 needs two bytes because 80 hex in one byte reads as -128, and
  // two to the power 31 is one too large for four signed bytes.
  const struct {
    int64_t value;
    std::string bytes;
  } ints[] = {
      {0, std::string("\x02\x00", 2)},
      {-128, "\x02\x80"},
      {127, "\x02\x7f"},
      {128, std::string("\x03\x80\x00", 3)},
      {-32769, std::string("\x04\xff\x7f\xff\xff", 5)},
      {int64_t(1) << 31, std::string("\x13\x00\x00\x00\x80\x00\x00\x00\x00", 9)},
  };
  for (const auto& c : ints) {
    TWriter w;
    w.WriteInteger(c.value);
    EXPECT_EQ(w.Bytes(), c.bytes) << c.value;
    // Decoding the same bytes shows that the reader widens a short form back to the full value,
    // with its sign.
    TFormValueDecoder d(w.Bytes().data(), w.Bytes().size());
    TReader r(d);
    EXPECT_EQ(r.ReadInt64(), c.value);
  }
  const struct {
    // The value is stored as an 80-bit extended: eight bytes of mantissa with its leading 1
    // written out, then two bytes of sign and exponent, biased by 3FFF hex. So 1.0 ends in FF 3F,
    // and -2.0, with exponent 4000 and the sign bit, in 00 C0.
    double value;
    std::string bytes;
  } floats[] = {
      {0.0, std::string(10, '\0')},
      {1.0, std::string("\0\0\0\0\0\0\0\x80\xff\x3f", 10)},
      {-2.0, std::string("\0\0\0\0\0\0\0\x80\x00\xc0", 10)},
      {45000.75, std::string()},
      {1e-310, std::string()},  // below double's normal range
      {1.7976931348623157e308, std::string()},
  };
  for (const auto& c : floats) {
    TWriter w;
    w.WriteFloat(c.value);
    // One type byte and ten bytes of value.
    ASSERT_EQ(w.Size(), 11u);
    EXPECT_EQ(w.Bytes()[0], TFormValue::vaExtended);
    // An empty expectation means that the bytes are not compared and the round trip alone counts.
    if (!c.bytes.empty()) {
      EXPECT_EQ(w.Bytes().substr(1), c.bytes) << c.value;
    }
    TFormValueDecoder d(w.Bytes().data(), w.Bytes().size());
    TReader r(d);
    EXPECT_EQ(r.ReadFloat(), c.value);
  }
  TWriter w;
  w.WriteString(std::string(256, 'a'));
  // 256 is the first length that one byte cannot hold, so the long form follows type 0C with a
  // four-byte length: 00 01 00 00.
  EXPECT_EQ(w.Bytes().substr(0, 5), std::string("\x0c\x00\x01\x00\x00", 5));
}

TEST(FormWriter, WhatTheStreamCannotCarryIsAClearError) {
  TComponent owner(nullptr);
  TTestRoot* root = MakeForm(&owner);
  auto* a = dynamic_cast<TDefiner*>(root->FindComponent("A"));
  // Three names are registered, for ordinals 0 to 2, so 7 has none. The writer must refuse it,
  // because a reader could not find the value again.
  a->tone = static_cast<TTone>(7);
  try {
    WriteComponentStream(root);
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Erro ao gravar Tone: valor 7 fora de TTestTone");
  }
  // The tone is made valid again so that the set is the one fault left: bit 5 has no name either.
  a->tone = tnLow;
  a->tones = 1 << 5;
  EXPECT_THROW(WriteComponentStream(root), EWriteError);
  root->Free();
}

// A binary value's length field and the component's own length inside it, cut and bent; a
// defined value of the wrong type.
TEST(FormWriter, DefinedValuesThatDoNotFitAreReadErrors) {
  TComponent owner(nullptr);
  RegisterTestClasses();
  const std::string head = "TPF0" + Name("TDefiner") + Name("D") + Name("Blob");
  // The offset where the value's type byte stands, which the messages must name: 4 for the
  // signature, 9 for "TDefiner", 2 for "D" and 5 for "Blob" give 20. Cases with another property
  // shift it by the difference in length, -1 for Raw and +3 for Version.
  const size_t valueAt = head.size();
  // Builds a binary value by hand. The outer length is passed as raw bytes, so a case can make it
  // disagree with the data that follows.
  auto blob = [](const std::string& lengthField, const std::string& inner) {
    return std::string(1, TFormValue::vaBinary) + lengthField + inner;
  };
  // The first zero ends the component's properties, the second its list of children.
  const std::string tail("\x00\x00", 2);
  // The first two cases bend the outer length, which the reader checks itself. In the next two the
  // outer length of 6 is right, 4 bytes of inner length and 2 of data, but the inner one says 9 or
  // -16, and the component's own check answers with its text after the property name.
  const struct {
    const char* what;
    std::string stream;
    std::string message;
  } cases[] = {
      {"negative length", head + blob("\xff\xff\xff\xff", "") + tail,
       "Erro de leitura do stream no deslocamento " + std::to_string(valueAt) + ": D: tamanho inv\xe1lido"},
      {"length beyond the stream", head + blob(std::string("\x40\x00\x00\x00", 4), "abc") + tail,
       "Erro de leitura do stream no deslocamento " + std::to_string(valueAt) + ": D: fim inesperado"},
      {"inner length beyond the value",
       head + blob(std::string("\x06\x00\x00\x00", 4), std::string("\x09\x00\x00\x00xy", 6)) + tail,
       "Erro de leitura do stream no deslocamento " + std::to_string(valueAt) + ": D: Blob: tamanho 9 al\xe9m dos dados"},
      {"inner length negative",
       head + blob(std::string("\x06\x00\x00\x00", 4), std::string("\xf0\xff\xff\xffxy", 6)) + tail,
       "Erro de leitura do stream no deslocamento " + std::to_string(valueAt) + ": D: Blob: tamanho -16 al\xe9m dos dados"},
      {"not binary", head + std::string("\x02\x05", 2) + tail,
       "Erro de leitura do stream no deslocamento " + std::to_string(valueAt) + ": D: valor inv\xe1lido para Blob"},
      {"a standard exception while reading", "TPF0" + Name("TDefiner") + Name("D") + Name("Raw") +
                                                    blob(std::string(4, '\0'), "") + tail,
       "Erro de leitura do stream no deslocamento " + std::to_string(valueAt - 1) + ": D: Raw: grande demais"},
      {"a text for an integer", "TPF0" + Name("TDefiner") + Name("D") + Name("Version") + "\x06\x01x" + tail,
       "Erro de leitura do stream no deslocamento " + std::to_string(valueAt + 3) + ": D: esperado inteiro"},
  };
  for (const auto& c : cases) {
    try {
      TComponent* got = ReadComponentStream(c.stream, &owner);
      got->Free();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EReadError& e) {
      // Just the beginning is compared, so a message may carry further detail after the expected
      // part.
      EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message) << c.what << ": " << e.Message();
    }
    // The component was created before the error came up, so the reader has to remove it from the
    // owner again.
    EXPECT_EQ(owner.ComponentCount(), 0) << c.what;
  }
  // The same with a good length reads.
  TComponent* good =
      ReadComponentStream(head + blob(std::string("\x06\x00\x00\x00", 4), std::string("\x02\x00\x00\x00xy", 6)) +
                              tail, &owner);
  // With an inner length of 2 the same frame reads well, which shows that the lengths caused the
  // errors above, not the way the streams are put together.
  EXPECT_EQ(dynamic_cast<TDefiner*>(good)->blob, "xy");
  good->Free();
}

// A component that refuses once everything is read, as a control bound to a field its
// dataset lacks does when the dataset opens.
class TLoadRefuser : public TComponent {
  VCL_CLASS(TLoadRefuser, TComponent)
 public:
  using TComponent::TComponent;
  // Called once reading is done, so the refusal comes when the whole tree exists. It is no read
  // error and must reach the caller unchanged, without an offset.
  void Loaded() override {
    TComponent::Loaded();
    throw EComponentError("recusado");
  }
};

// A form text's fault is found by the component it names: each error names the component
// whose values were being read, at the offset of the value at fault, also for a reference
// resolved once the whole stream is read. A refusal after reading leaves nothing behind.
TEST(FormWriter, ReadErrorsNameTheComponentAndTheValue) {
  RegisterTestClasses();
  RegisterComponentClass<TLoadRefuser>();
  // A single zero closes a list. Each component has two, its properties and then its children,
  // which explains the runs of three in the cases: A's properties, A's children and the root's
  // children.
  const std::string end("\x00", 1);
  // A component A with one good property, a one-letter Caption. Its property list is left open, so
  // a case can append the faulty entry behind something that read well.
  const std::string a = Name("TDefiner") + Name("A") + Name("Caption") + "\x06\x01x";
  const struct {
    const char* what;
    std::string stream;
    std::string marker;  // the offset named is where this text starts
    std::string message;
  } cases[] = {
      {"a property the class lacks", "TPF0" + Name("TTestRoot") + Name("Root") + end + a + Name("Nope") + "\x02\x01" + end + end + end,
       "\x02\x01", "A: propriedade Nope n\xe3o existe"},
      {"an enumeration value the type lacks",
       "TPF0" + Name("TTestRoot") + Name("Root") + end + a + Name("Tone") + "\x07" + Name("tnNone") + end + end + end,
       "\x07" + Name("tnNone"), "A: valor tnNone inv\xe1lido para Tone"},
      {"a class not registered",
       "TPF0" + Name("TTestRoot") + Name("Root") + end + a + end + end + Name("TNoSuch") + Name("C") + end + end + end,
       Name("TNoSuch"), "C: classe TNoSuch n\xe3o encontrada"},
      {"a reference to no component, named after its component",
       "TPF0" + Name("TTestRoot") + Name("Root") + end + a + Name("Link") + "\x07" + Name("Missing") + end + end +
           Name("TDefiner") + Name("B") + end + end + end,
       "\x07" + Name("Missing"), "A: componente 'Missing' n\xe3o encontrado"},
      {"a value that runs past the end of the stream", "TPF0" + Name("TTestRoot") + Name("Root") + end + a + Name("Count") + "\x03\x01",
       "\x03\x01", "A: fim inesperado"},
  };
  TComponent owner(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The offset is found in the assembled stream instead of being counted by hand. The last
    // occurrence is taken because the marker's bytes might also turn up earlier.
    const size_t at = c.stream.rfind(c.marker);
    ASSERT_NE(at, std::string::npos);
    try {
      ReadComponentStream(c.stream, &owner)->Free();
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      // The whole message is compared here, so the component named must be the right one: for the
      // missing reference that is A, although B was read after it.
      EXPECT_EQ(e.Message(), "Erro de leitura do stream no deslocamento " + std::to_string(at) + ": " + c.message);
    }
    EXPECT_EQ(owner.ComponentCount(), 0);
  }
  // A component that refuses once read: its error as raised, and the new root goes.
  try {
    ReadComponentStream("TPF0" + Name("TTestRoot") + Name("Root") + end + Name("TLoadRefuser") + Name("R") + end + end + end,
                        &owner)
        ->Free();
    ADD_FAILURE() << "no error";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "recusado");
  }
  EXPECT_EQ(owner.ComponentCount(), 0);
}

// A popup menu and a main menu with items and sub-items: the writer puts each item inside
// what holds it, in menu order, and the stream reads back into the same tree (items owned by
// the form, under their menu or item).
TEST(FormWriter, MenuItemsGoInsideTheirMenu) {
  RegisterTestClasses();
  RegisterComponentClass<TPopupMenu>();
  RegisterComponentClass<TMainMenu>();
  RegisterComponentClass<TMenuItem>();
  TComponent owner(nullptr);
  auto* root = Create<TTestRoot>(&owner);
  root->SetName("Root");
  // Ownership and place are separate: the root owns the item, while Add or Insert puts it under
  // its menu or parent item. A negative position appends.
  auto item = [&](const char* name, const char* caption, TMenuItem* under, int at = -1) {
    auto* i = Create<TMenuItem>(root);
    i->SetName(name);
    i->SetCaption(caption);
    if (at < 0) under->Add(i);
    else under->Insert(at, i);
    return i;
  };
  auto* popup = Create<TPopupMenu>(root);
  popup->SetName("Popup1");
  item("ItemOpen", "&Abrir", popup->Items());
  TMenuItem* more = item("ItemMore", "Mais", popup->Items());
  item("ItemLine", "-", popup->Items());
  item("ItemCopy", "Copiar", more);
  TMenuItem* send = item("ItemSend", "Enviar", more);
  item("ItemMail", "E-mail", send);
  // Made last, shown first: the menu's order is written, not the order of making.
  item("ItemFirst", "Primeiro", popup->Items(), 0);
  auto* menu = Create<TMainMenu>(root);
  menu->SetName("Menu1");
  TMenuItem* file = item("ItemFile", "&Arquivo", menu->Items());
  item("ItemExit", "Sai&r", file);
  // A component made after the menus, at form level.
  Create<TDefiner>(root)->SetName("After");

  // The tree as names: each item's name with its children in brackets.
  std::function<std::string(TMenuItem*)> tree = [&](TMenuItem* under) {
    // Siblings are parted by a space and children follow in brackets, found by calling the
    // function again, so one string shows names, captions, order and nesting.
    std::string out;
    for (int i = 0; i < under->Count(); ++i) {
      TMenuItem* it = under->Items(i);
      out += (i ? " " : "") + it->Name() + "=" + it->Caption();
      if (it->Count()) out += "[" + tree(it) + "]";
    }
    return out;
  };
  const std::string popupTree = "ItemFirst=Primeiro ItemOpen=&Abrir ItemMore=Mais[ItemCopy=Copiar ItemSend=Enviar"
                                "[ItemMail=E-mail]] ItemLine=-";
  const std::string menuTree = "ItemFile=&Arquivo[ItemExit=Sai&r]";
  // Checks the tree before it is written, so that a mistake in building it is not taken for one of
  // the writer.
  ASSERT_EQ(tree(popup->Items()), popupTree);

  std::string bytes;
  ASSERT_NO_THROW(bytes = WriteComponentStream(root));
  // Every item goes after its menu's head and before the next component of the form.
  const size_t popupAt = bytes.find(Name("TPopupMenu") + Name("Popup1"));
  const size_t menuAt = bytes.find(Name("TMainMenu") + Name("Menu1"));
  const size_t afterAt = bytes.find(Name("TDefiner") + Name("After"));
  // The heads must be found before their positions serve as limits, since npos as an upper limit
  // would let misplaced items pass.
  ASSERT_TRUE(popupAt != std::string::npos && menuAt != std::string::npos && afterAt != std::string::npos);
  // Items at any depth must lie between the popup's head and the main menu's, and none may stand
  // among the form's direct components.
  for (const char* name : {"ItemFirst", "ItemOpen", "ItemMore", "ItemCopy", "ItemSend", "ItemMail", "ItemLine"}) {
    const size_t at = bytes.find(Name("TMenuItem") + Name(name));
    EXPECT_GT(at, popupAt) << name;
    EXPECT_LT(at, menuAt) << name;
  }
  for (const char* name : {"ItemFile", "ItemExit"}) {
    const size_t at = bytes.find(Name("TMenuItem") + Name(name));
    EXPECT_GT(at, menuAt) << name;
    EXPECT_LT(at, afterAt) << name;
  }

  TComponent other(nullptr);
  TComponent* read = nullptr;
  try {
    read = ReadComponentStream(bytes, &other);
  } catch (const Exception& e) {
    // FAIL leaves the test, so the code below does not run with a null root.
    FAIL() << e.Message();
  }
  auto* popupBack = dynamic_cast<TPopupMenu*>(read->FindComponent("Popup1"));
  auto* menuBack = dynamic_cast<TMainMenu*>(read->FindComponent("Menu1"));
  ASSERT_TRUE(popupBack && menuBack);
  EXPECT_EQ(tree(popupBack->Items()), popupTree);
  EXPECT_EQ(tree(menuBack->Items()), menuTree);
  // One item from the top level and two from deeper down: in the read tree the root owns them,
  // whatever they hang under.
  for (const char* name : {"ItemFirst", "ItemMail", "ItemExit"}) {
    auto* it = dynamic_cast<TMenuItem*>(read->FindComponent(name));
    ASSERT_NE(it, nullptr) << name;
    EXPECT_EQ(it->Owner(), read) << name;
  }
  // For a top-level item the parent component is the menu itself, not the inner item that Items
  // returns; for a sub-item it is the item above it.
  EXPECT_EQ(dynamic_cast<TMenuItem*>(read->FindComponent("ItemFirst"))->GetParentComponent(), popupBack);
  EXPECT_EQ(dynamic_cast<TMenuItem*>(read->FindComponent("ItemMail"))->GetParentComponent(),
            read->FindComponent("ItemSend"));
  EXPECT_EQ(dynamic_cast<TMenuItem*>(read->FindComponent("ItemFile"))->GetParentComponent(), menuBack);
  EXPECT_EQ(dynamic_cast<TMenuItem*>(read->FindComponent("ItemExit"))->GetParentComponent(),
            read->FindComponent("ItemFile"));
  // Written again, the same bytes.
  EXPECT_EQ(WriteComponentStream(read), bytes);
  read->Free();
  root->Free();
}

TEST(FormWriter, CutAndBentStreamsAreReadErrorsOnly) {
  TComponent owner(nullptr);
  TTestRoot* root = MakeForm(&owner);
  const std::string bytes = WriteComponentStream(root);
  // Freed before the damaged copies are read, because the check that the owner holds no components
  // would otherwise count this tree.
  root->Free();
  auto tryRead = [&](const std::string& data) {
    try {
      // A bent copy keeps its length and may still happen to read, for instance when the change
      // falls inside a text. A shorter copy must not read, which the size comparison checks.
      ReadComponentStream(data, &owner)->Free();
      EXPECT_EQ(data.size(), bytes.size()) << "a cut stream was read";
    } catch (const EReadError& e) {
      // EReadError is the one exception caught here, so another type raised by damaged data would
      // end the test as a failure. The message must also say where reading stopped.
      EXPECT_NE(e.Message().find("deslocamento"), std::string::npos) << e.Message();
    }
    // Holds after success and failure alike: the tree was either freed above or removed by the
    // reader. The next copy is read with the same owner, where a leftover name could clash.
    ASSERT_EQ(owner.ComponentCount(), 0);
  };
  testsupport::ForEachCutAndBentCopy(bytes, 3000, tryRead);
}

}  // namespace
