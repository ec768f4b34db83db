// String lists: text with CR LF, comma and delimited text, names and values, sorting,
// duplicates, objects and change events.
#include <gtest/gtest.h>

#include <functional>

#include "Classes.h"
#include "Streams.h"
#include "testSupport.h"

using namespace vcl;

namespace {

// Drives string lists, and then the memory, file and string streams, through their public calls
// and compares the items, the joined text or an event count with literal values. Each test builds
// its own objects, so no list or stream passes from one test to the next. Accented letters are
// written as one-byte escapes such as \xEA, so sizes, sort order and case rules are all checked on
// single-byte text. The list tests go from text and lookup to sorting, ownership, events and the
// revision number, and end with lists saved to and loaded from streams.
TEST(StringList, TextJoinsWithCrLfAndSplitsEveryLineEnd) {
  TStringList l;
  // Mixes CR LF, LF and a lone CR. The last CR LF ends the fourth line and does not begin a fifth,
  // so four items come back.
  l.SetText("um\r\ndois\nt\xEAs\rquatro\r\n");
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"um", "dois", "t\xEAs", "quatro"}));
  EXPECT_EQ(l.Text(), "um\r\ndois\r\nt\xEAs\r\nquatro\r\n");
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
  l.SetText("\r\n\r\n");
  EXPECT_EQ(l.Count(), 2) << "empty lines are lines";
}

TEST(StringList, CommaTextTable) {
  struct Case {
    std::vector<std::string> items;
    const char* text;
  };
  // An item is quoted when it holds a blank, a comma or a quote, and inner quotes are doubled. A
  // single empty item is written as two quotes, which keeps it apart from the empty list, whose
  // text is empty.
  const Case cases[] = {
      {{"a", "b", "c"}, "a,b,c"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"diz \"oi\""}, "\"diz \"\"oi\"\"\""},
      {{""}, "\"\""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    TStringList l;
    l.AddStrings(c.items);
    EXPECT_EQ(l.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(back.ToVector(), c.items) << c.text;
  }
  TStringList l;
  // The blank after a ends an item and the blanks around c are dropped, while the blank inside the
  // quotes stays.
  l.SetCommaText("a b, c ,\"d e\",");
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"a", "b", "c", "d e", ""})) << "blanks separate, a last comma adds an empty item";
  l.SetDelimiter(';');
  // With strict delimiting only the semicolon separates, so the blank in "a b" stays in the item.
  l.SetStrictDelimiter(true);
  l.SetDelimitedText("a b;c");
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"a b", "c"}));
}

TEST(StringList, NamesAndValuesIgnoreCase) {
  TStringList l;
  l.Add("USER NAME=sa");
  l.Add("Server=local");
  l.Add("semvalor");
  EXPECT_EQ(l.Values("user name"), "sa");
  EXPECT_EQ(l.Names(1), "Server");
  // A line without an equals sign has no name, so the result is empty and not the whole line.
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(1), "local");
  EXPECT_EQ(l.IndexOfName("SERVER"), 1);
  // The line is found without regard to case but rewritten with the name as passed, so
  // "Server=local" becomes "server=outro".
  l.SetValues("server", "outro");
  EXPECT_EQ(l[1], "server=outro");
  l.SetValues("novo", "1");
  EXPECT_EQ(l.Count(), 4);
  l.SetValues("USER NAME", "");
  EXPECT_EQ(l.Count(), 3) << "an empty value deletes the line";
  EXPECT_EQ(l.Values("nada"), "");
}

TEST(StringList, IndexOfIgnoresCaseIncludingAccents) {
  TStringList l;
  l.Add("Jo\xE3o");
  l.Add("ANDR\xC9");
  // \xC3 is the capital of \xE3. Case is folded but accents are not, so "andre" below does not
  // match "ANDR\xC9".
  EXPECT_EQ(l.IndexOf("JO\xC3O"), 0);
  EXPECT_EQ(l.IndexOf("andr\xE9"), 1);
  EXPECT_EQ(l.IndexOf("andre"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("andr\xE9"), -1);
}

TEST(StringList, SortedListsAndDuplicates) {
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"pera", "Abacate", "uva", "\xE1gua", "banana"}) l.Add(s);
  // By byte value \xE1gua would come last, after "uva".
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"Abacate", "\xE1gua", "banana", "pera", "uva"}))
      << "Portuguese order, accents beside their letters";
  int idx;
  EXPECT_TRUE(l.Find("PERA", idx));
  EXPECT_EQ(idx, 3);
  // On a miss idx receives the place where the text would go: "laranja" falls between "banana" at
  // 2 and "pera" at 3.
  EXPECT_FALSE(l.Find("laranja", idx));
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(l.Add("Pera"), 3) << "dupIgnore keeps the first";
  EXPECT_EQ(l.Count(), 5);
  l.SetDuplicates(TDuplicates::dupError);
  try {
    l.Add("UVA");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "A lista de strings n\xE3o permite duplicatas");
  }
  l.SetDuplicates(TDuplicates::dupAccept);
  l.Add("uva");
  EXPECT_EQ(l.Count(), 6);
  // A sorted list chooses the place itself, so an insert at a given index is refused.
  EXPECT_THROW(l.Insert(0, "z"), EStringListError);
}

TEST(StringList, IndexErrorsAndObjects) {
  TStringList l;
  try {
    l.Get(0);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "\xCDndice da lista fora dos limites (0)");
  }
  // The holder becomes the owner, so this pointer must be neither deleted here nor used after the
  // block.
  TStringList* owned = new TStringList;
  {
    TStringList holder;
    holder.SetOwnsObjects(true);
    holder.AddObject("x", owned);
    EXPECT_EQ(holder.Objects(0), owned);
    EXPECT_EQ(holder.IndexOfObject(owned), 0);
    holder.Move(0, 0);
  }  // the holder frees the object (checked by leak-free runs; nothing to see here)
  // No ownership is set on a, so it only refers to b, which is on the stack and is destroyed
  // before a.
  TStringList a, b;
  a.AddObject("k", &b);
  a.Exchange(0, 0);
  // The copy takes over the object pointer, not a copy of the object.
  TStringList c(a);
  EXPECT_EQ(c.Objects(0), &b);
  EXPECT_TRUE(c.Equals(a));
}

TEST(StringList, ChangeEventsRespectUpdates) {
  TStringList l;
  int changes = 0, changing = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  l.OnChanging = [&](TObject*) { ++changing; };
  l.Add("a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changing, 1);
  // The whole update counts as one more OnChanging and one more OnChange, the latter held back
  // until EndUpdate, however many edits lie between.
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.Delete(0);
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changing, 2);
  l.SetText("x\r\ny");
  EXPECT_EQ(changes, 3) << "SetText is one change";
}

// A query keeps the text it gave the engine while its SQL's revision stays the same: every
// change of the items must move the revision, also inside an update, and reads must not.
TEST(StringList, RevisionFollowsEveryChangeOfTheItems) {
  struct Case {
    const char* what;
    std::function<void(TStringList&)> act;
    bool changes;
  };
  // Each action starts from the items b, a, c, which are out of order so that Sort has something
  // to move. Putting "a" at index 1 writes the text already there and still counts as a change.
  const Case cases[] = {
      {"Add", [](TStringList& l) { l.Add("d"); }, true},
      {"Insert", [](TStringList& l) { l.Insert(0, "d"); }, true},
      {"Put", [](TStringList& l) { l.Put(1, "z"); }, true},
      {"Put of the same text", [](TStringList& l) { l.Put(1, "a"); }, true},
      {"Delete", [](TStringList& l) { l.Delete(2); }, true},
      {"Clear", [](TStringList& l) { l.Clear(); }, true},
      {"Exchange", [](TStringList& l) { l.Exchange(0, 2); }, true},
      {"Move", [](TStringList& l) { l.Move(0, 2); }, true},
      {"Sort", [](TStringList& l) { l.Sort(); }, true},
      {"SetText", [](TStringList& l) { l.SetText("x"); }, true},
      {"Assign", [](TStringList& l) { TStringList o("q\r\nr"); l.Assign(&o); }, true},
      {"SetValues", [](TStringList& l) { l.SetValues("k", "v"); }, true},
      {"SetCaseSensitive", [](TStringList& l) { l.SetCaseSensitive(true); }, true},
      {"Add inside an update", [](TStringList& l) { l.BeginUpdate(); l.Add("d"); }, true},
      {"reads", [](TStringList& l) { (void)l.Get(0); (void)l.At(1); (void)l.Text(); (void)l.IndexOf("c"); }, false},
      {"SetObject", [](TStringList& l) { l.SetObject(0, &l); }, false},
      {"Clear, then Clear of the empty list",
       [](TStringList& l) {
         l.Clear();
         const uint64_t cleared = l.Revision();
         l.Clear();
         EXPECT_EQ(l.Revision(), cleared) << "an empty list cleared again reads as it did";
       },
       true},
  };
  for (const Case& c : cases) {
    TStringList l("b\r\na\r\nc");
    const uint64_t before = l.Revision();
    c.act(l);
    EXPECT_EQ(l.Revision() != before, c.changes) << c.what;
    // One case leaves its update open so that the revision is compared before EndUpdate; the
    // update is closed here.
    if (l.UpdateCount() > 0) l.EndUpdate();
  }
}

TEST(StringList, FilesAndStreams) {
  testsupport::TempFolder tmp;
  std::string path = tmp.path() + "lista.txt";
  TStringList l;
  l.Add("linha 1");
  l.Add("a\xE7\xE3o");
  l.SaveToFile(path);
  EXPECT_EQ(testsupport::ReadFileBytes(path), "linha 1\r\na\xE7\xE3o\r\n");
  TStringList r;
  r.LoadFromFile(path);
  EXPECT_EQ(r.ToVector(), l.ToVector());
  TMemoryStream m;
  l.SaveToStream(m);
  // "linha 1" is 7 bytes and the second item 4, each followed by CR LF: 9 + 6 = 15.
  EXPECT_EQ(m.Size(), 15);
  // Saving leaves the position at the end, so loading needs it set back first.
  m.SetPosition(0);
  TStringList s;
  s.LoadFromStream(m);
  EXPECT_EQ(s.Count(), 2);
  EXPECT_THROW(r.LoadFromFile(tmp.path() + "nao-existe.txt"), EFOpenError);
}

TEST(Streams, MemoryAndFileStreams) {
  TMemoryStream m;
  m.WriteString("abcdef");
  EXPECT_EQ(m.Position(), 6);
  m.Seek(-2, soEnd);
  EXPECT_EQ(m.ReadString(10), "ef");
  // The size is 6, so writing at 10 leaves bytes 6 to 9 as the gap and makes the size 11.
  m.SetPosition(10);
  m.WriteString("z");
  EXPECT_EQ(m.Size(), 11) << "writing past the end fills with zeros";
  char buf[4];
  // Only two bytes remain from 9. ReadBuffer needs all four and throws, whereas ReadString above
  // returned the two it could get.
  m.SetPosition(9);
  EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
  testsupport::TempFolder tmp;
  {
    TFileStream f(tmp.path() + "b.bin", fmCreate);
    // A count of 0 copies the whole source from its start, although m does not stand at 0.
    f.CopyFrom(m, 0);
    EXPECT_EQ(f.Size(), 11);
  }
  TFileStream f(tmp.path() + "b.bin", fmOpenRead);
  EXPECT_EQ(f.ReadString(3), "abc");
  try {
    TFileStream missing(tmp.path() + "x.bin", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("x.bin"), std::string::npos);
  }
  TStringStream ss("123");
  // The seek makes the write append; at position 0 it would overwrite "12".
  ss.Seek(0, soEnd);
  ss.WriteString("45");
  EXPECT_EQ(ss.DataString(), "12345");
}

}  // namespace
