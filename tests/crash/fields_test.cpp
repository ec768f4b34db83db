// Report fields and attachments, and their settings texts.
#include <windows.h>

#include <gtest/gtest.h>

#include "zelFields.h"

using namespace zel;

namespace {

// A list as the settings would build it from its text (no owner).
ZRef<TIZEFields> FieldsFrom(const std::string& text) {
  ZRef<TIZEFields> f(new TIZEFields(nullptr, nullptr));
  f->Enable(true);
  f->LoadFromText(text);
  return f;
}

std::string Dump(IZEFields* f) {
  std::string s;
  for (int i = 0; i < f->Count(); ++i) s += (i ? "," : "") + f->Name(i) + ":" + f->ValueAt(i);
  return s;
}

TEST(Fields, BuiltFromText) {
  struct Case {
    const char* text;
    const char* fields;
  } cases[] = {
      {"user=ann|dept=sales", "user:ann,dept:sales"},
      {"", ""},
      {"a=1||b=2", "a:1,b:2"},         // an empty entry adds nothing
      {"a=  1  |b=", "a:1"},           // values trimmed; an empty value adds nothing
      {"a=1|A=2", "A:2"},              // one name (without regard to case), last spelling
      // A value with "=" keeps all of it instead of being cut at its second "=".
      {"a=1|b=2=3", "a:1,b:2=3"},
      {"p%3Dq=x%7Cy", "p=q:x|y"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dump(FieldsFrom(c.text).get()), c.fields) << c.text;
}

TEST(Fields, ValueChanges) {
  ZRef<TIZEFields> f = FieldsFrom("user=ann|dept=sales");
  f->SetValue("User", "bob");  // replaces entry and spelling, in place
  EXPECT_EQ(Dump(f.get()), "User:bob,dept:sales");
  f->SetValue("dept", " \t ");  // blanks only deletes
  EXPECT_EQ(Dump(f.get()), "User:bob");
  EXPECT_EQ(f->IndexOf("USER"), 0);
  EXPECT_EQ(f->IndexOf("none"), -1);
  EXPECT_EQ(f->Value("user"), "bob");
  f->Enable(false);  // refused while disabled
  f->SetValue("x", "1");
  f->Insert(0, "y", "2");
  EXPECT_EQ(f->Count(), 1);
}

TEST(Fields, InsertKeepsOneEntryPerName) {
  ZRef<TIZEFields> f = FieldsFrom("a=1|b=2|c=3");
  f->Insert(2, "a", "9");  // a stood at 0 under another value: moved, index moves down
  EXPECT_EQ(Dump(f.get()), "b:2,a:9,c:3");
  f->Insert(1, "a", "9");  // same place, same value: nothing happens
  EXPECT_EQ(Dump(f.get()), "b:2,a:9,c:3");
  f->Insert(99, "d", "4");  // clamped to the end
  f->Insert(-5, "e", "5");  // clamped to the start
  EXPECT_EQ(Dump(f.get()), "e:5,b:2,a:9,c:3,d:4");
  f->Insert(0, "z", "  ");  // an empty value is refused
  EXPECT_EQ(f->Count(), 5);
}

TEST(Fields, InsertionPositionFollowsChanges) {
  ZRef<TIZEFields> f = FieldsFrom("a=1|b=2|c=3");
  f->SetInsertPos(1);
  f->SetValue("x", "new");  // inserted at the position, which then moves on
  EXPECT_EQ(Dump(f.get()), "a:1,x:new,b:2,c:3");
  EXPECT_EQ(f->InsertPos(), 2);
  f->SetValue("y", "next");
  EXPECT_EQ(Dump(f.get()), "a:1,x:new,y:next,b:2,c:3");
  f->Delete(0);  // before the position: it moves back
  EXPECT_EQ(f->InsertPos(), 2);
  f->Delete(3);  // behind it: unchanged
  EXPECT_EQ(f->InsertPos(), 2);
  f->Delete(99);  // a bad index changes nothing
  EXPECT_EQ(Dump(f.get()), "x:new,y:next,b:2");
  f->Delete(std::string("Y"));
  EXPECT_EQ(Dump(f.get()), "x:new,b:2");
}

TEST(Fields, CopyIsIndependent) {
  ZRef<TIZEFields> f = FieldsFrom("a=1|b=2");
  ZRef<IZEFields> c = f->Copy();
  f->SetValue("a", "changed");
  EXPECT_EQ(Dump(c.get()), "a:1,b:2");
  c->SetValue("c", "3");  // a copy is enabled
  EXPECT_EQ(c->Count(), 3);
}

TEST(Fields, TextRoundTripKeepsEverySeparator) {
  const char* values[] = {"plain", "a=b", "x|y", "100%", "%3D literally", "%7c%25", "=|>%", "c:\\logs\\a.txt"};
  ZRef<TIZEFields> f(new TIZEFields(nullptr, nullptr));
  f->Enable(true);
  int i = 0;
  for (const char* v : values) f->SetValue("n" + std::to_string(i++) + "=|", v);
  ZRef<TIZEFields> back = FieldsFrom(f->ToText());
  ASSERT_EQ(back->Count(), f->Count());
  for (int k = 0; k < f->Count(); ++k) {
    EXPECT_EQ(back->Name(k), f->Name(k));
    EXPECT_EQ(back->ValueAt(k), values[k]);
  }
  // Texts without separators or codes are stored as they are.
  EXPECT_EQ(EscapeListPart("100% plain c:\\x"), "100% plain c:\\x");
}

std::string DumpAttachments(IZEAttachments* a) {
  std::string s;
  AttachmentEntry e;
  for (int i = 0; a->Get(i, &e); ++i) s += (i ? "|" : "") + e.file + ">" + e.sendAs + ">" + e.zip + ">" + e.field;
  return s;
}

TEST(Attachments, BuiltFromText) {
  struct Case {
    const char* text;
    const char* entries;
  } cases[] = {
      {"c:\\logs\\app.log", "c:\\logs\\app.log>app.log>>app"},
      {"x.txt>>>", "x.txt>x.txt>>x"},
      {"a.txt>b.dat>z.zip>f", "a.txt>b.dat>z.zip>f"},
      {"noext>>>", "noext>noext>>noext"},
      {">b>c>d|", ""},  // an empty file name adds nothing
      {"a.b.c>>pack.zip", "a.b.c>a.b.c>pack.zip>a.b"},
  };
  for (const Case& c : cases) {
    ZRef<TIZEAttachments> a(new TIZEAttachments(nullptr));
    a->LoadFromText(c.text);
    EXPECT_EQ(DumpAttachments(a.get()), c.entries) << c.text;
  }
}

TEST(Attachments, DeleteClearCopy) {
  ZRef<TIZEAttachments> a(new TIZEAttachments(nullptr));
  a->LoadFromText("one.txt|two.txt|ONE.TXT");
  EXPECT_TRUE(a->Delete("One.Txt"));  // the first match only
  EXPECT_EQ(DumpAttachments(a.get()), "two.txt>two.txt>>two|ONE.TXT>ONE.TXT>>ONE");
  EXPECT_FALSE(a->Delete("none"));
  ZRef<IZEAttachments> c = a->Copy();
  a->Clear();
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(c->Count(), 2);
  AttachmentEntry e;
  EXPECT_FALSE(c->Get(2, &e));
  EXPECT_FALSE(c->Get(-1, &e));
}

TEST(Attachments, TextRoundTrip) {
  ZRef<TIZEAttachments> a(new TIZEAttachments(nullptr));
  a->Add("c:\\a>b.txt", "send|as.txt", "z=1.zip", "f%3E");
  ZRef<TIZEAttachments> back(new TIZEAttachments(nullptr));
  back->LoadFromText(a->ToText());
  EXPECT_EQ(DumpAttachments(back.get()), DumpAttachments(a.get()));
}

}  // namespace
