// Ini files (profile calls and in-memory) and the registry with its ini-file interface.
#include <gtest/gtest.h>

#include "Registry.h"
#include "testSupport.h"

using namespace vcl;

namespace {

// The same contract for every ini-file kind.
void ExerciseIni(TCustomIniFile& ini) {
  // Runs before any write, so the store passed in must not hold this key yet; the default then
  // comes back as the text given.
  EXPECT_EQ(ini.ReadString("Grade", "Largura", "10"), "10");
  ini.WriteString("Grade", "Titulo", "Pre\xE7o");
  ini.WriteInteger("Grade", "Largura", 120);
  ini.WriteBool("Grade", "Visivel", true);
  ini.WriteString("Outra", "x", "1");
  EXPECT_EQ(ini.ReadString("grade", "titulo", ""), "Pre\xE7o");
  EXPECT_EQ(ini.ReadInteger("Grade", "Largura", 0), 120);
  EXPECT_TRUE(ini.ReadBool("Grade", "Visivel", false));
  EXPECT_EQ(ini.ReadInteger("Grade", "Titulo", -1), -1) << "not a number: the default";
  TStringList keys;
  ini.ReadSection("Grade", keys);
  // Titulo, Largura and Visivel; the x written to Outra belongs to another section. The order of
  // the keys is left open, only their presence is checked, and without case.
  EXPECT_EQ(keys.Count(), 3);
  EXPECT_GE(keys.IndexOf("largura"), 0);
  TStringList values;
  ini.ReadSectionValues("Grade", values);
  EXPECT_EQ(values.Values("Largura"), "120");
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_GE(sections.IndexOf("Grade"), 0);
  EXPECT_GE(sections.IndexOf("Outra"), 0);
  EXPECT_TRUE(ini.ValueExists("Grade", "Visivel"));
  ini.DeleteKey("Grade", "Visivel");
  EXPECT_FALSE(ini.ValueExists("Grade", "Visivel"));
  ini.EraseSection("Outra");
  EXPECT_FALSE(ini.SectionExists("Outra"));
  ini.UpdateFile();
}

TEST(IniFiles, ProfileFile) {
  testsupport::TempFolder tmp;
  TIniFile ini(tmp.path() + "layout.ini");
  ExerciseIni(ini);
  // Read while ini is still alive, so the text has to be on the disk once UpdateFile has returned.
  std::string text = testsupport::ReadFileBytes(tmp.path() + "layout.ini");
  EXPECT_NE(text.find("[Grade]"), std::string::npos);
  EXPECT_NE(text.find("Largura=120"), std::string::npos);
}

// The values of a section come in one read, each line as the read of its own key gives it:
// blanks around names and values dropped, one pair of enclosing quotes taken off, the first
// line's value for every line of a name (names without case), no comments nor lines without
// '='; the same list as a read of every key.
TEST(IniFiles, SectionValuesInOneReadAsKeyByKey) {
  // No expected lists are written out: each body is read in both ways and the two results are
  // compared. In the fourth body, for instance, three lines share the name dup in different case.
  const char* bodies[] = {
      "a=1\r\nB=two words\r\n",
      "  spaced  =  value with blanks  \r\nx= \r\n",
      "q=\"quoted\"\r\nr='single'\r\ns=\"half\r\nt=\"\r\nu=\"\"\r\nv='mixed\"\r\n",
      "dup=first\r\nDUP=second\r\nother=x\r\ndup=third\r\n",
      "; a comment\r\nkey=1\r\nnovalue\r\nk2=a=b=c\r\n",
      "w=10;;Title;;F\r\n\xE9t\xE9=Pre\xE7o\r\n",
      "",
  };
  testsupport::TempFolder tmp;
  const std::string file = tmp.path() + "section.ini";
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    // The sections before and after would show as z=0 or y=9 if a read ran past the bounds of
    // [Grade].
    ASSERT_TRUE(testsupport::WriteFileBytes(file, std::string("[Before]\r\nz=0\r\n[Grade]\r\n") + body +
                                                      "[After]\r\ny=9\r\n"));
    TIniFile ini(file);
    TStringList once, keyByKey;
    ini.ReadSectionValues("grade", once);
    // The qualified name bypasses the override, so the base class's own version runs and serves as
    // the reference for the one-read version.
    ini.TCustomIniFile::ReadSectionValues("grade", keyByKey);
    EXPECT_EQ(once.ToVector(), keyByKey.ToVector());
  }
  // A line without a name is none (the list of keys would end there).
  ASSERT_TRUE(testsupport::WriteFileBytes(file, "[Grade]\r\na=1\r\n=nameless\r\nb=2\r\n"));
  {
    TIniFile ini(file);
    TStringList values;
    ini.ReadSectionValues("Grade", values);
    EXPECT_EQ(values.ToVector(), (std::vector<std::string>{"a=1", "b=2"}));
  }
  // A section larger than the first buffer comes whole.
  std::string big = "[Grade]\r\n";
  // The last lines are 31 bytes long with their line ends, and all 5000 come to more than 150,000
  // bytes.
  for (int i = 0; i < 5000; ++i) big += "Field" + std::to_string(i) + "=" + std::to_string(i) + ";;Title " + std::to_string(i) + ";;F\r\n";
  ASSERT_TRUE(testsupport::WriteFileBytes(file, big));
  TIniFile ini(file);
  TStringList values;
  ini.ReadSectionValues("Grade", values);
  ASSERT_EQ(values.Count(), 5000);
  EXPECT_EQ(values.Get(4999), "Field4999=4999;;Title 4999;;F");
}

TEST(IniFiles, MemoryFile) {
  testsupport::TempFolder tmp;
  std::string path = tmp.path() + "mem.ini";
  testsupport::WriteFileBytes(path, "; comment\r\n[A]\r\nk = v \r\n\r\n[B]\r\nn=1\r\n");
  {
    // The scope ends the object before the file's bytes are compared.
    TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadString("a", "K", ""), "v");
    EXPECT_EQ(ini.ReadInteger("B", "n", 0), 1);
    ExerciseIni(ini);
  }
  // The whole file is written anew: the comment and the blanks around k and v are gone, and a
  // blank line closes each section. Grade keeps the order of its writes, without the deleted
  // Visivel, and the erased Outra leaves no header.
  EXPECT_EQ(testsupport::ReadFileBytes(path), "[A]\r\nk=v\r\n\r\n[B]\r\nn=1\r\n\r\n[Grade]\r\nTitulo=Pre\xE7o\r\nLargura=120\r\n");
}

TEST(Registry, KeysAndValues) {
  const std::string base = "Software\\VtxModTests\\Registry";
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  // Clears what an earlier run may have left. A path with a leading backslash starts at the root
  // key; one without, as Filho below, starts at the open key.
  reg.DeleteKey("\\" + base);
  EXPECT_FALSE(reg.KeyExists("\\" + base));
  ASSERT_TRUE(reg.OpenKey("\\" + base, true));
  EXPECT_EQ(reg.CurrentPath(), base);
  reg.WriteString("Nome", "Jo\xE3o");
  reg.WriteInteger("Idade", 42);
  reg.WriteBool("Ativo", true);
  // The length is given because the data holds a zero byte, at which a plain C string would end.
  reg.WriteBinaryData("Bin", std::string("\x01\x00\x02", 3));
  EXPECT_EQ(reg.ReadString("Nome"), "Jo\xE3o");
  EXPECT_EQ(reg.ReadInteger("Idade"), 42);
  EXPECT_TRUE(reg.ReadBool("Ativo"));
  EXPECT_EQ(reg.ReadBinaryData("Bin"), std::string("\x01\x00\x02", 3));
  EXPECT_THROW(reg.ReadInteger("Nome"), ERegistryException);
  EXPECT_EQ(reg.ReadString("Falta"), "");
  ASSERT_TRUE(reg.OpenKey("Filho", true));
  EXPECT_EQ(reg.CurrentPath(), base + "\\Filho");
  // Back from Filho to the base key, since the listings below speak of the key that is open.
  ASSERT_TRUE(reg.OpenKey("\\" + base, false));
  EXPECT_TRUE(reg.HasSubKeys());
  TStringList names;
  reg.GetValueNames(names);
  // The four values written above; reading the absent Falta did not create one.
  EXPECT_EQ(names.Count(), 4);
  // The same list is passed again: its old names must be replaced, not added to.
  reg.GetKeyNames(names);
  EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"Filho"}));
  EXPECT_TRUE(reg.DeleteValue("Nome"));
  EXPECT_FALSE(reg.ValueExists("Nome"));
  reg.CloseKey();
  // Filho still exists here, so the delete has to take the subkeys along.
  EXPECT_TRUE(reg.DeleteKey("\\" + base));
  EXPECT_FALSE(reg.KeyExists("\\" + base));
}

TEST(Registry, IniFileOverAKey) {
  const std::string key = "Software\\VtxModTests\\RegIni";
  TRegistry().DeleteKey("\\" + key);
  {
    TRegistryIniFile ini(key);
    ExerciseIni(ini);
  }
  TRegistry reg;
  // Each section is a subkey and each of its keys a value, so a plain TRegistry can read what the
  // ini interface wrote.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + key + "\\Grade"));
  EXPECT_EQ(reg.ReadInteger("Largura"), 120);
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("\\Software\\VtxModTests"));
}

}  // namespace
