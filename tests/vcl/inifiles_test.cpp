// Ini files (profile calls and in-memory) and the registry with its ini-file interface.
#include <gtest/gtest.h>

#include "Registry.h"
#include "testSupport.h"

using namespace vcl;

namespace {

// The same contract for every ini-file kind.
void ExerciseIni(TCustomIniFile& ini) {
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
  std::string text = testsupport::ReadFileBytes(tmp.path() + "layout.ini");
  EXPECT_NE(text.find("[Grade]"), std::string::npos);
  EXPECT_NE(text.find("Largura=120"), std::string::npos);
}

TEST(IniFiles, MemoryFile) {
  testsupport::TempFolder tmp;
  std::string path = tmp.path() + "mem.ini";
  testsupport::WriteFileBytes(path, "; comment\r\n[A]\r\nk = v \r\n\r\n[B]\r\nn=1\r\n");
  {
    TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadString("a", "K", ""), "v");
    EXPECT_EQ(ini.ReadInteger("B", "n", 0), 1);
    ExerciseIni(ini);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "[A]\r\nk=v\r\n\r\n[B]\r\nn=1\r\n\r\n[Grade]\r\nTitulo=Pre\xE7o\r\nLargura=120\r\n");
}

TEST(Registry, KeysAndValues) {
  const std::string base = "Software\\VtxModTests\\Registry";
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  reg.DeleteKey("\\" + base);
  EXPECT_FALSE(reg.KeyExists("\\" + base));
  ASSERT_TRUE(reg.OpenKey("\\" + base, true));
  EXPECT_EQ(reg.CurrentPath(), base);
  reg.WriteString("Nome", "Jo\xE3o");
  reg.WriteInteger("Idade", 42);
  reg.WriteBool("Ativo", true);
  reg.WriteBinaryData("Bin", std::string("\x01\x00\x02", 3));
  EXPECT_EQ(reg.ReadString("Nome"), "Jo\xE3o");
  EXPECT_EQ(reg.ReadInteger("Idade"), 42);
  EXPECT_TRUE(reg.ReadBool("Ativo"));
  EXPECT_EQ(reg.ReadBinaryData("Bin"), std::string("\x01\x00\x02", 3));
  EXPECT_THROW(reg.ReadInteger("Nome"), ERegistryException);
  EXPECT_EQ(reg.ReadString("Falta"), "");
  ASSERT_TRUE(reg.OpenKey("Filho", true));
  EXPECT_EQ(reg.CurrentPath(), base + "\\Filho");
  ASSERT_TRUE(reg.OpenKey("\\" + base, false));
  EXPECT_TRUE(reg.HasSubKeys());
  TStringList names;
  reg.GetValueNames(names);
  EXPECT_EQ(names.Count(), 4);
  reg.GetKeyNames(names);
  EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"Filho"}));
  EXPECT_TRUE(reg.DeleteValue("Nome"));
  EXPECT_FALSE(reg.ValueExists("Nome"));
  reg.CloseKey();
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
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + key + "\\Grade"));
  EXPECT_EQ(reg.ReadInteger("Largura"), 120);
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("\\Software\\VtxModTests"));
}

}  // namespace
