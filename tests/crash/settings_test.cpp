// Settings: the built-in table, the settings stream, the process-wide block shared by
// the modules of a process, the lookup chain and the settings objects.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "testSupport.h"
#include "zelSettings.h"
#include "zelThreads.h"

using namespace zel;

namespace {

std::vector<std::string> g_errors;
void RecordError(const std::string& text) {
  g_errors.push_back(text);
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    SetInternalErrorBox(RecordError);
  }
  void TearDown() override { SetInternalErrorBox(nullptr); }
};

// A fixture module of the build (zelfix_<kind>.dll next to the test program).
HMODULE LoadFixture(const char* kind) {
  return LoadLibraryA((testsupport::ProgramFolder() + "zelfix_" + kind + ".dll").c_str());
}

// The use count of the process's settings block, or -1 when there is none.
int BlockUseCount() {
  HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, SettingsBlockName().c_str());
  if (!m) return -1;
  auto* b = static_cast<const SettingsBlock*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  int n = b ? int(b->useCount) : -1;
  if (b) UnmapViewOfFile(b);
  CloseHandle(m);
  return n;
}

// Settings stream builders.
std::string Name(const std::string& n) {
  return std::string(1, char(n.size())) + n;
}
std::string Signature() {
  return std::string("TPF0") + Name("TZelExcept") + Name("zelExcept");
}
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  memcpy(&s[0], &v, 4);
  return s;
}

TEST_F(Settings, DefaultTable) {
  const SettingItem* d = DefaultSettings();
  std::set<std::string> names;
  for (int i = 0; i < kDefaultSettingCount; ++i) names.insert(d[i].name);
  EXPECT_EQ(names.size(), 119u);
  EXPECT_STREQ(d[0].name, "Enabled");
  EXPECT_STREQ(d[118].name, "VersionVar");
  struct Row {
    const char* name;
    uint8_t kind;
    int value;  // flag or number
    const char* text;
  } rows[] = {
      {"Enabled", kSettingBool, 0, nullptr},        {"NoSettings", kSettingBool, 1, nullptr},
      {"FreezeTimeout", kSettingInt, 60, nullptr},  {"BugRepFileSize", kSettingInt, 100000, nullptr},
      {"SmtpPort", kSettingInt, 25, nullptr},       {"HttpPort", kSettingInt, 80, nullptr},
      {"DupFreezeDef", kSettingInt, 2, nullptr},    {"LimitDisAsm", kSettingInt, 5, nullptr},
      {"ShowDisAsm", kSettingBool, 1, nullptr},     {"SaveBtnVis", kSettingBool, 0, nullptr},
      {"BugRepFile", kSettingText, 0, "bugreport.txt"},
      {"Plugins", kSettingText, 0, "modules|processes|hardware"},
      {"TitleBar", kSettingText, 0, "%appname%"},
      {"FrozenMsg", kSettingText, 0, "The application seems to be frozen."},
      {"SendFailMsg", kSettingText, 0, "Sorry, sending the bug report didn't work."},
      {"OkBtnTxt", kSettingText, 0, "&OK"},
      {"MailAddr", kSettingText, 0, nullptr},
  };
  for (const Row& r : rows) {
    const SettingItem* item = FindDefaultSetting(r.name);
    ASSERT_NE(item, nullptr) << r.name;
    EXPECT_EQ(item->kind, r.kind) << r.name;
    if (r.kind == kSettingBool) {
      EXPECT_EQ(item->flag, r.value) << r.name;
    } else if (r.kind == kSettingInt) {
      EXPECT_EQ(item->number, r.value) << r.name;
    } else {
      EXPECT_STREQ(item->text, r.text) << r.name;
    }
  }
  EXPECT_EQ(FindDefaultSetting("MinDebugInfo"), nullptr);
  EXPECT_EQ(FindDefaultSetting("enabled"), nullptr);  // names are case-sensitive
}

TEST_F(Settings, StreamValueTypes) {
  std::string s = Signature();
  s += Name("I8") + "\x02" + "\xFB";
  s += Name("I16") + "\x03" + std::string("\x30\xF8", 2);  // -2000
  s += Name("I32") + "\x04" + Le32(250000);
  s += Name("Short") + "\x06" + "\x03" + "abc";
  s += Name("Off") + "\x08";
  s += Name("On") + "\x09";
  s += Name("Long") + "\x0C" + Le32(300) + std::string(300, 'x');
  s += Name("Empty") + "\x06" + std::string(1, '\0');
  s += Name("Wide") + "\x12" + Le32(3) + std::string("A\0\xE7\0\xAC\x20", 6);  // A, c-cedilla, euro
  s += std::string(1, '\0');
  int cap = 0, count = 0;
  SettingItem* items = ParseSettingsStream(s.data(), s.size(), &cap, &count);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(count, 9);
  EXPECT_EQ(cap, 131);
  EXPECT_EQ(items[0].number, -5);
  EXPECT_EQ(items[1].number, -2000);
  EXPECT_EQ(items[2].number, 250000);
  EXPECT_STREQ(items[3].text, "abc");
  EXPECT_EQ(items[4].kind, kSettingBool);
  EXPECT_EQ(items[4].flag, 0);
  EXPECT_EQ(items[5].flag, 1);
  EXPECT_EQ(std::string(items[6].text), std::string(300, 'x'));
  EXPECT_EQ(items[7].text, nullptr);
  // The 16-bit text reads as the same text in the ANSI code page. Where that is 1252, as on
  // the machines that run these tests, the bytes are those of 1252 too: the two part only
  // under another ANSI code page.
  const wchar_t wide[] = L"A\u00E7\u20AC";
  char ansi[16] = {};
  EXPECT_GT(WideCharToMultiByte(CP_ACP, 0, wide, 3, ansi, sizeof ansi - 1, nullptr, nullptr), 0);
  EXPECT_STREQ(items[8].text, ansi);
  if (GetACP() == 1252) {
    EXPECT_STREQ(items[8].text, "A\xE7\x80");
  }
  EXPECT_TRUE(g_errors.empty());
  FreeSettingItems(items, count);
}

TEST_F(Settings, SignatureOffByOneByteGivesNoItems) {
  const std::string good = Signature() + Name("Enabled") + "\x09" + std::string(1, '\0');
  for (size_t i = 0; i < 25; ++i) {
    std::string bad = good;
    bad[i] = char(bad[i] ^ 0x01);
    int cap = 7, count = 7;
    EXPECT_EQ(ParseSettingsStream(bad.data(), bad.size(), &cap, &count), nullptr) << i;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cap, 0);
  }
}

TEST_F(Settings, TableGrowsByTwenty) {
  std::string s = Signature();
  for (int i = 0; i < 132; ++i) s += Name("K" + std::to_string(i)) + "\x02" + std::string(1, char(i & 0x7F));
  s += std::string(1, '\0');
  int cap = 0, count = 0;
  SettingItem* items = ParseSettingsStream(s.data(), s.size(), &cap, &count);
  EXPECT_EQ(count, 132);
  EXPECT_EQ(cap, 151);
  EXPECT_STREQ(items[131].name, "K131");
  FreeSettingItems(items, count);
}

TEST_F(Settings, BadValueTypeAndCutStreams) {
  std::string s = Signature() + Name("A") + "\x09" + Name("B") + "\x07" + "xx" + Name("C") + "\x09";
  int cap = 0, count = 0;
  SettingItem* items = ParseSettingsStream(s.data(), s.size(), &cap, &count);
  EXPECT_EQ(count, 1);  // the items read so far stay
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], "Internal error: Invalid settings resource ($7).");
  FreeSettingItems(items, count);
  // A stream cut anywhere is read up to the cut, never beyond.
  const std::string full = Signature() + Name("Text") + "\x0C" + Le32(100) + std::string(100, 'y') + Name("N") +
                           "\x04" + Le32(7) + std::string(1, '\0');
  for (size_t cut = 25; cut < full.size(); ++cut) {
    std::string part = full.substr(0, cut);
    items = ParseSettingsStream(part.data(), part.size(), &cap, &count);
    EXPECT_LE(count, 2);
    FreeSettingItems(items, count);
  }
  std::string huge = Signature() + Name("T") + "\x0C" + Le32(0x7FFFFFF0) + "abc";
  items = ParseSettingsStream(huge.data(), huge.size(), &cap, &count);
  EXPECT_EQ(count, 0);
  FreeSettingItems(items, count);
}

TEST_F(Settings, ModuleWithoutResourceReadsDefaults) {
  ZRef<IZEModuleSettings> s = GetModuleSettings(GetModuleHandleA(nullptr));
  EXPECT_FALSE(s->Found());
  EXPECT_EQ(s->Module(), nullptr);
  EXPECT_FALSE(s->Enabled());
  EXPECT_EQ(s->FreezeTimeout(), 60);
  EXPECT_EQ(s->BugRepFile(), "bugreport.txt");
  EXPECT_FALSE(s->MinDebugInfo());
  EXPECT_EQ(s->GetSettingInt("NoSuchKey"), 0);
  EXPECT_EQ(s->GetSettingText("NoSuchKey"), "");
  EXPECT_FALSE(s->SetMailAddr("x@y"));  // nothing to store into
  EXPECT_EQ(s->MailAddr(), "");
  // Texts come back with their placeholders expanded.
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string name = exe;
  EXPECT_EQ(s->TitleBar(), name.substr(name.find_last_of('\\') + 1));
}

TEST_F(Settings, FixtureModuleReadsItsResource) {
  HMODULE m = LoadFixture("passive");
  ASSERT_NE(m, nullptr);
  {
    ZRef<IZEModuleSettings> s = GetModuleSettings(m);
    ASSERT_TRUE(s->Found());
    EXPECT_EQ(s->Module(), m);
    EXPECT_FALSE(s->Enabled());
    EXPECT_FALSE(s->NoSettings());
    EXPECT_EQ(s->FreezeTimeout(), 33);
    EXPECT_EQ(s->BugRepFileSize(), 250000);
    EXPECT_EQ(s->AutoDelay(), -5);
    EXPECT_EQ(s->SmtpPort(), 2525);
    EXPECT_EQ(s->MailAddr(), "bugs@example.com");
    EXPECT_EQ(s->PlWaitTitle(), "Informa\xE7\xE3o");
    EXPECT_EQ(s->MailBody(), "line one\r\nline two");
    EXPECT_EQ(s->GetSettingRawText("MailSubj"), "report of %appname%");
    EXPECT_EQ(s->MailSubj().find("report of "), 0u);
    EXPECT_EQ(s->MailSubj().find('%'), std::string::npos);
    EXPECT_EQ(s->HttpPort(), 80);  // not in the resource: the default
    // A setter on a key that is not in the resource makes the item; the table stays.
    EXPECT_TRUE(s->SetHttpServer("upload.example.com"));
    EXPECT_EQ(s->HttpServer(), "upload.example.com");
    EXPECT_EQ(FindDefaultSetting("HttpServer")->text, nullptr);
    EXPECT_EQ(GetModuleSettings(GetModuleHandleA(nullptr))->HttpServer(), "");
    // Setters store only into items of their kind.
    EXPECT_FALSE(s->SetSettingBool("SmtpPort", true));
    EXPECT_EQ(s->SmtpPort(), 2525);
    EXPECT_TRUE(s->SetSmtpPort(587));
    // Every settings object of the module shares the items.
    EXPECT_EQ(GetModuleSettings(m)->SmtpPort(), 587);
    s->Reload();
    EXPECT_EQ(s->SmtpPort(), 2525);
    EXPECT_EQ(s->HttpServer(), "");
  }
  FreeLibrary(m);
}

TEST_F(Settings, BrokenSignatureModuleReadsDefaults) {
  HMODULE m = LoadFixture("badsig");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(FindSettingsResource(m), nullptr);
  {
    ZRef<IZEModuleSettings> s = GetModuleSettings(m);
    EXPECT_TRUE(s->Found());  // the resource is there, with no items in it
    EXPECT_EQ(s->FreezeTimeout(), 60);
    EXPECT_EQ(s->MailAddr(), "");
    EXPECT_TRUE(s->NoSettings());
  }
  typedef int(__cdecl * IntFn)(const char*);
  auto get = reinterpret_cast<IntFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureSettingInt")));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get("FreezeTimeout"), 60);
  FreeLibrary(m);
}

TEST_F(Settings, TwoModulesShareOneBlock) {
  ASSERT_EQ(BlockUseCount(), -1);
  HMODULE passive = LoadFixture("passive");
  HMODULE active = LoadFixture("active");
  ASSERT_TRUE(passive && active);
  EXPECT_EQ(BlockUseCount(), 2);
  typedef int(__cdecl * FlagFn)();
  typedef int(__cdecl * IntFn)(const char*);
  typedef int(__cdecl * SetFn)(const char*, const char*);
  auto created = [](HMODULE m) {
    return reinterpret_cast<FlagFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureBlockCreatedHere")))();
  };
  auto intOf = [](HMODULE m, const char* key) {
    return reinterpret_cast<IntFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureSettingInt")))(key);
  };
  EXPECT_EQ(created(passive), 1);
  EXPECT_EQ(created(active), 0);  // the second module opened it: no second critical section
  EXPECT_EQ(intOf(passive, "FreezeTimeout"), 33);
  EXPECT_EQ(intOf(active, "FreezeTimeout"), 44);
  EXPECT_EQ(intOf(active, "Enabled"), 0);  // an integer getter on a boolean item reads 0
  auto boolOf = [](HMODULE m, const char* key) {
    return reinterpret_cast<IntFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureSettingBool")))(key);
  };
  EXPECT_EQ(boolOf(active, "Enabled"), 1);
  EXPECT_EQ(boolOf(passive, "Enabled"), 0);
  // The second module took the main thread from the first one's thread records.
  typedef DWORD(__cdecl * IdFn)();
  auto mainOf = [](HMODULE m) {
    return reinterpret_cast<IdFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureMainThreadId")))();
  };
  EXPECT_EQ(mainOf(passive), GetCurrentThreadId());
  EXPECT_EQ(mainOf(active), GetCurrentThreadId());
  {
    // This test program's own copy of the reporter joins the same block and cache.
    ZRef<IZEModuleSettings> s = GetModuleSettings(passive);
    EXPECT_EQ(BlockUseCount(), 3);
    auto set = reinterpret_cast<SetFn>(reinterpret_cast<void*>(GetProcAddress(passive, "FixtureSetSettingText")));
    EXPECT_EQ(set("MailAddr", "shared@example.com"), 1);
    EXPECT_EQ(s->MailAddr(), "shared@example.com");
    EXPECT_TRUE(s->SetMailAddr("bugs@example.com"));
  }
  EXPECT_EQ(BlockUseCount(), 2);
  FreeLibrary(active);
  EXPECT_EQ(BlockUseCount(), 1);
  FreeLibrary(passive);
  EXPECT_EQ(BlockUseCount(), -1);  // the last user removed it
}

// Stored forms written by the settings tool (tools/zelres.py password ACCOUNT SERVER).
TEST_F(Settings, StoredPasswordsDecodeWithTheirAccountAndServer) {
  struct Case {
    const char* stored;
    const char* account;
    const char* server;
    const char* plain;
  } cases[] = {
      {"BDBgUOp3NjNhbWUgNDI=", "ann", "smtp.example.com", "open sesame 42"},
      {"8HeKn/RCg2NoCRWBrrsUSRraP3qqHsAFIGNoYXJz", "ann", "smtp.example.com", "a long pass phrase of 30 chars"},
      {"Qh+1CNr92P55LCAyMDI2", "uploader", "127.0.0.1/upload", "up & away, 2026"},
      {"FXTnsAU4Dw0=", "", "", "12345678"},
      // Below one block of 8 bytes the cipher leaves the bytes as they are.
      {"c2VjcmV0", "ann", "smtp.example.com", "secret"},
      {"", "ann", "smtp.example.com", ""},
      // No Base64: a length that is not a multiple of 4 decodes to nothing; decoding stops
      // at a character outside the alphabet.
      {"not base64!", "ann", "smtp.example.com", ""},
      {"c2Vj!mV0", "ann", "smtp.example.com", "sec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string plain = "left over";
    EXPECT_TRUE(DecodeStoredPassword(c.stored, c.account, c.server, &plain));
    EXPECT_EQ(plain, c.plain);
  }
  // The account and the server are both part of the key.
  std::string plain;
  DecodeStoredPassword("BDBgUOp3NjNhbWUgNDI=", "bob", "smtp.example.com", &plain);
  EXPECT_NE(plain, "open sesame 42");
  DecodeStoredPassword("BDBgUOp3NjNhbWUgNDI=", "ann", "smtp.example.org", &plain);
  EXPECT_NE(plain, "open sesame 42");
}

bool DecodeForTest(const std::string& stored, const std::string& account, const std::string& server,
                   std::string* plain) {
  *plain = stored + " for " + account + "@" + server;
  return true;
}

TEST_F(Settings, StoredPasswordsAreDecodedWhenRead) {
  for (const char* kind : {"passive", "active"}) {
    SCOPED_TRACE(kind);
    HMODULE m = LoadFixture(kind);
    ASSERT_NE(m, nullptr);
    {
      // The module's own reporter filled the entry at its start-up.
      ZRef<IZEModuleSettings> s = GetModuleSettings(m);
      const bool passive = strcmp(kind, "passive") == 0;
      EXPECT_EQ(s->SmtpPassword(), passive ? "open sesame 42" : "");
      EXPECT_EQ(s->HttpPassword(), "");  // an empty password stays empty
      typedef int(__cdecl * TextFn)(const char*, char*, int);
      char buffer[64] = {};
      reinterpret_cast<TextFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureSettingText")))(
          "SmtpPassword", buffer, sizeof(buffer));
      EXPECT_EQ(std::string(buffer), passive ? "open sesame 42" : "");
      // A decoder of the application's own takes the place of the built-in one.
      SetPasswordDecoder(DecodeForTest);
      s->Reload();
      EXPECT_EQ(s->SmtpPassword(), passive ? "BDBgUOp3NjNhbWUgNDI= for ann@smtp.example.com"
                                           : "not base64! for ann@smtp.example.com");
      EXPECT_EQ(s->HttpPassword(), "");
      SetPasswordDecoder(nullptr);
      s->Reload();
      EXPECT_EQ(s->SmtpPassword(), passive ? "open sesame 42" : "");
    }
    FreeLibrary(m);
  }
}

TEST_F(Settings, LookupChainThroughProcessSettings) {
  HMODULE m = LoadFixture("passive");
  ASSERT_NE(m, nullptr);
  {
    SetProcessSettings(GetModuleSettings(m));
    // A module without resource reads through the process-wide settings.
    ZRef<IZEModuleSettings> own = GetModuleSettings(GetModuleHandleA(nullptr));
    EXPECT_FALSE(own->Found());
    EXPECT_EQ(own->FreezeTimeout(), 33);
    EXPECT_EQ(own->MailAddr(), "bugs@example.com");
    EXPECT_EQ(own->HttpPort(), 80);
    SetProcessSettings(ZRef<IZEModuleSettings>());
    EXPECT_EQ(own->FreezeTimeout(), 60);
  }
  FreeLibrary(m);
}

// A text that the process-wide settings answer has its placeholders filled in for their
// module; a text of the asking object's own items for the asking object's module.
TEST_F(Settings, InheritedTextsNameTheModuleThatAnswers) {
  HMODULE m = LoadFixture("passive");
  ASSERT_NE(m, nullptr);
  {
    SetProcessSettings(GetModuleSettings(m));
    const std::string app = ExtractFileName(ModuleFileName(GetModuleHandleA(nullptr)));
    HMODULE active = LoadFixture("active");
    ASSERT_NE(active, nullptr);
    const struct {
      const char* what;
      HMODULE asking;
      const char* key;
      std::string expected;
    } cases[] = {
        // This program has no resource: the process-wide settings answer.
        {"inherited", GetModuleHandleA(nullptr), "TitleBar", "zelfix_passive.dll of " + app},
        {"inherited, no placeholder", GetModuleHandleA(nullptr), "FrozenMsg", "Passive module frozen."},
        {"the process-wide settings themselves", m, "TitleBar", "zelfix_passive.dll of " + app},
        // A module with an item of its own: its own text, for its own module.
        {"own item", active, "TitleBar", "zelfix_active.dll of " + app},
    };
    GetModuleSettings(active)->SetTitleBar("%modname% of %appname%");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(GetModuleSettings(c.asking)->GetSettingText(c.key), c.expected);
    }
    GetModuleSettings(active)->Reload();
    SetProcessSettings(ZRef<IZEModuleSettings>());
    FreeLibrary(active);
  }
  FreeLibrary(m);
}

TEST_F(Settings, CallerAndFrameSettings) {
  // The reporter's own module (this program) has no resource: without any other module
  // carrying one, the callers read defaults.
  EXPECT_FALSE(SettingsOfCaller()->Found());
  HMODULE m = LoadFixture("passive");
  ASSERT_NE(m, nullptr);
  {
    // With a module whose settings have NoSettings off, the fallback search finds it.
    ZRef<IZEModuleSettings> s = SettingsOfCaller();
    EXPECT_TRUE(s->Found());
    EXPECT_EQ(s->FreezeTimeout(), 33);
    EXPECT_EQ(SettingsOfFrame(0)->FreezeTimeout(), 33);
    EXPECT_EQ(SettingsOfAddress(reinterpret_cast<const void*>(GetProcAddress(m, "FixtureFound")))->Module(), m);
    EXPECT_EQ(FindFallbackSettings()->Module(), m);
  }
  FreeLibrary(m);
}

TEST_F(Settings, PluginsAndAssistants) {
  HMODULE m = LoadFixture("passive");
  ASSERT_NE(m, nullptr);
  {
    ZRef<IZEModuleSettings> s = GetModuleSettings(m);
    EXPECT_TRUE(s->IsPluginEnabled("PROCESSES"));
    EXPECT_FALSE(s->IsPluginEnabled("process"));
    EXPECT_TRUE(s->SetPluginEnabled("processes", false));
    EXPECT_EQ(s->GetSettingRawText("Plugins"), "modules|hardware");
    EXPECT_TRUE(s->SetPluginEnabled("extra", true));
    EXPECT_EQ(s->GetSettingRawText("Plugins"), "modules|hardware|extra");
    std::string title;
    std::vector<std::string> pages;
    ASSERT_TRUE(s->AssistantDefinition("sendassistant", &title, &pages));
    EXPECT_EQ(title, "Send the report");
    // No screenshot (ScrShotDepth 0): its page is left out.
    EXPECT_EQ(pages, (std::vector<std::string>{"SendForm", "ContactForm"}));
    EXPECT_TRUE(s->SetScrShotDepth(24));
    ASSERT_TRUE(s->AssistantDefinition("SendAssistant", &title, &pages));
    EXPECT_EQ(pages.size(), 3u);
    EXPECT_FALSE(s->AssistantDefinition("Other", &title, &pages));
    s->Reload();
  }
  FreeLibrary(m);
}

TEST_F(Settings, FieldAndAttachmentTextsFollowTheLists) {
  HMODULE m = LoadFixture("passive");
  ASSERT_NE(m, nullptr);
  {
    ZRef<IZEModuleSettings> s = GetModuleSettings(m);
    ZRef<IZEFields> f = s->Fields();
    ASSERT_EQ(f->Count(), 2);
    EXPECT_EQ(f->Value("USER"), "ann");
    f->SetValue("ticket", "a=b|c");
    EXPECT_EQ(s->GetSettingRawText("AddFields"), "user=ann|dept=sales|ticket=a%3Db%7Cc");
    ZRef<IZEAttachments> a = s->Attachments();
    ASSERT_EQ(a->Count(), 2);
    AttachmentEntry e;
    ASSERT_TRUE(a->Get(0, &e));
    EXPECT_EQ(e.sendAs, "app.log");
    EXPECT_EQ(e.field, "app");
    EXPECT_TRUE(a->Delete("x.txt"));
    EXPECT_EQ(s->GetSettingRawText("AddAttachs"), "c:\\logs\\app.log>app.log>>app");
    s = ZRef<IZEModuleSettings>();
    // The lists outlive their settings object and no longer write back.
    f->SetValue("late", "1");
    EXPECT_EQ(GetModuleSettings(m)->GetSettingRawText("AddFields"), "user=ann|dept=sales|ticket=a%3Db%7Cc");
    GetModuleSettings(m)->Reload();
  }
  FreeLibrary(m);
}

// The internal-error boxes that a fixture module's reporter showed, one line each.
std::string FixtureBoxes(HMODULE m) {
  typedef int(__cdecl * BoxesFn)(char*, int);
  auto boxes = reinterpret_cast<BoxesFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureBoxes")));
  if (!boxes) return "no export";
  char text[512] = {};
  boxes(text, sizeof text);
  return text;
}

const char kBadTypeBox[] = "Internal error: Invalid settings resource ($7).\n";

// A module's start-up meets a value of an unknown type in its settings inside its entry
// point: the box waits there, and shows as soon as the loading thread takes its messages
// again, without any report. An error met after start-up shows at once.
TEST_F(Settings, InternalErrorsOfAStartUpShowOnceTheEntryPointHasReturned) {
  HMODULE m = LoadFixture("badtype");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FixtureBoxes(m), "");  // noted under the loader lock
  typedef int(__cdecl * IntFn)(const char*);
  auto intOf = reinterpret_cast<IntFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureSettingInt")));
  ASSERT_NE(intOf, nullptr);
  EXPECT_EQ(intOf("FreezeTimeout"), 55);  // what came before the value stays
  EXPECT_TRUE(testsupport::WaitUntil([&] { return FixtureBoxes(m) == kBadTypeBox; }, 10000)) << FixtureBoxes(m);
  // A host's call after start-up that reads the resource again: the box shows at once.
  typedef void(__cdecl * ReloadFn)();
  auto reload = reinterpret_cast<ReloadFn>(reinterpret_cast<void*>(GetProcAddress(m, "FixtureReload")));
  ASSERT_NE(reload, nullptr);
  reload();
  EXPECT_EQ(FixtureBoxes(m), std::string(kBadTypeBox) + kBadTypeBox);
  FreeLibrary(m);
  EXPECT_TRUE(g_errors.empty());  // this program's own reporter met nothing
}

// What the debugger's output received in this process while the recorder is set.
std::vector<std::string>* g_debugOutput = nullptr;
LONG CALLBACK RecordDebugOutput(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (g_debugOutput && r->NumberParameters >= 2) {
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_C) {
      g_debugOutput->push_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
    } else if (r->ExceptionCode == 0x4001000A) {  // the 16-bit form
      const auto* wide = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
      std::string text;
      for (; *wide; ++wide) text += char(*wide < 128 ? *wide : '?');
      g_debugOutput->push_back(text);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Unloaded before the loading thread took a message: the noted error cannot be shown under
// the loader lock of the unload, and goes to the debugger's output instead of being lost.
TEST_F(Settings, InternalErrorsStillNotedAtUnloadGoToTheDebuggerOutput) {
  std::vector<std::string> output;
  g_debugOutput = &output;
  void* handler = AddVectoredExceptionHandler(1, RecordDebugOutput);
  ASSERT_NE(handler, nullptr);
  HMODULE m = LoadFixture("badtype");
  ASSERT_NE(m, nullptr);
  FreeLibrary(m);
  RemoveVectoredExceptionHandler(handler);
  g_debugOutput = nullptr;
  size_t seen = 0;
  for (const std::string& line : output)
    if (line.find("zelExcept: Internal error: Invalid settings resource ($7).") == 0) ++seen;
  EXPECT_EQ(seen, 1u);
  // The module's timer went with it: this thread's next messages call into nothing gone.
  testsupport::PumpFor(100);
}

// Readers never see an item while a reload or a text setter frees it.
TEST_F(Settings, ReadsDuringReloadsAndWrites) {
  HMODULE m = LoadFixture("passive");
  ASSERT_NE(m, nullptr);
  {
    ZRef<IZEModuleSettings> s = GetModuleSettings(m);
    struct Shared {
      IZEModuleSettings* s;
      volatile LONG stop;
      volatile LONG bad;
    } shared = {s.get(), 0, 0};
    auto reader = [](void* p) WINAPI -> DWORD {
      auto* sh = static_cast<Shared*>(p);
      while (!sh->stop) {
        std::string v = sh->s->MailAddr();
        if (v != "bugs@example.com" && v != std::string(200, 'w')) InterlockedIncrement(&sh->bad);
      }
      return 0;
    };
    HANDLE threads[3];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, reader, &shared, 0, nullptr);
    for (int i = 0; i < 2000; ++i) {
      s->SetMailAddr(std::string(200, 'w'));
      if (i % 10 == 0) s->Reload();
    }
    InterlockedExchange(&shared.stop, 1);
    WaitForMultipleObjects(3, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_EQ(shared.bad, 0);
    s->Reload();
  }
  FreeLibrary(m);
}

}  // namespace
