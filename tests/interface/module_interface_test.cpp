// A program that uses the building blocks through the module, as a host does: compiled
// against the host folder's headers and linked against its import library only, so every
// class, record and global below is the module's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "DBTables.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxdbcomb.h"
#include "PerlRegEx.h"
#include "SysUtils.h"
#include "kxIntl.h"
#include "kxQBE.h"
#include "kxQuery.h"
#include "vtxmod.h"

namespace {

// Runs first, before anything of the component set is asked for.
TEST(ModuleInterface, TheTextsObjectIsMadeAtLoadOwnedByApplication) {
  vcl::TApplication* app = vcl::Application();
  ASSERT_NE(app, nullptr);
  vcl::TComponent* texts = nullptr;
  for (int i = 0; i < app->ComponentCount(); ++i)
    if (app->Components(i)->ClassName() == "TkxIntl") texts = app->Components(i);
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(texts, kx::kxIntl());
  EXPECT_EQ(texts->Owner(), app);
}

// The host's copies of the inline class records give way to the module's: a class has one
// record, whichever side asks first.
TEST(ModuleInterface, AClassHasOneRecordInTheProcess) {
  const vcl::TClassInfo& qbeFirstHere = kx::TkxQBE::StaticClass();  // the host asks first
  std::unique_ptr<kx::TkxQBE> qbe(new kx::TkxQBE(nullptr));
  EXPECT_EQ(&qbe->ClassType(), &qbeFirstHere);
  std::unique_ptr<kx::TkxQuery> query(new kx::TkxQuery(nullptr));  // the module makes it first
  EXPECT_EQ(&query->ClassType(), &kx::TkxQuery::StaticClass());
  EXPECT_TRUE(query->Is<kx::TkxQuery>());
  EXPECT_TRUE(query->Is<base::TDBQuery>());
  EXPECT_TRUE(query->Is<vcl::TDataSet>());
  EXPECT_FALSE(query->Is<vcl::TTable>());
  EXPECT_EQ(vcl::FindClass("TkxQuery"), &kx::TkxQuery::StaticClass());
  EXPECT_EQ(vcl::FindClass("TkxQBE"), &qbeFirstHere);
}

// The set's controls are the module's classes, and their bitmaps come from the module's own
// resources (this program carries none).
TEST(ModuleInterface, TheSetsControlsComeWithTheModulesBitmaps) {
  for (const char* name : {"TkxDBEdit", "TkxDBComboBox", "TkxDBDateTimePicker", "TkxMonthCalendar"})
    EXPECT_NE(vcl::FindClass(name), nullptr) << name;
  std::unique_ptr<kx::TkxDBComboBox> box(new kx::TkxDBComboBox(nullptr));
  EXPECT_EQ(box->GetButtonGlyphHandle(), nullptr);  // a plain button draws its arrow
  box->ButtonEffects()->SetFlat(true);
  EXPECT_NE(box->GetButtonGlyphHandle(), nullptr);  // a flat one shows the module's arrow bitmap
}

// The C export links through the import library with the declaration of the host folder,
// in both widths, and writes its report into the caller's mapping.
TEST(ModuleInterface, TheTraceExportLinksThroughTheImportLibrary) {
  constexpr int kSize = 1 << 20;
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, "zelTraceProcessMap");
  ASSERT_NE(map, nullptr);
  char* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(zelTraceProcess(kSize), 0);
  EXPECT_GT(strnlen(view, kSize), 0u);
  UnmapViewOfFile(view);
  CloseHandle(map);
}

std::string Raised(const std::function<void()>& step, std::string* className) {
  try {
    step();
  } catch (const vcl::Exception& e) {
    *className = e.ClassName();
    return e.Message();
  }
  return "(nothing raised)";
}

TEST(ModuleInterface, ExceptionsRaisedInTheModuleAreCaughtByTheHost) {
  struct Case {
    const char* what;
    std::function<void()> step;
    const char* className;
    std::string message;
  } cases[] = {
      {"conversion", [] { vcl::StrToInt("abc"); }, "EConvertError",
       "'abc' n\xE3o \xE9 um valor inteiro v\xE1lido"},
      {"database", [] {
         std::unique_ptr<kx::TkxQuery> q(new kx::TkxQuery(nullptr));
         q->SQL().SetText("select 1");
         q->Open();
       }, "EDatabaseError", "A propriedade DatabaseName n\xE3o foi informada"},
      {"record", [] {
         std::unique_ptr<base::TJnMemoryData> data(new base::TJnMemoryData(nullptr));
         data->FieldDefs().Add("NOME", vcl::ftString, 20);
         data->Open();
         data->FieldByName("NOME")->SetAsString("x");
       }, "EDatabaseError",
       "Conjunto de dados n\xE3o est\xE1 em modo de edi\xE7\xE3o ou inser\xE7\xE3o"},
  };
  for (const Case& c : cases) {
    std::string className;
    EXPECT_EQ(Raised(c.step, &className), c.message) << c.what;
    EXPECT_EQ(className, c.className) << c.what;
  }
}

// An exception of the host's own, raised in a handler that the module calls, unwinds
// through the module's frames back to the host.
TEST(ModuleInterface, AHostExceptionUnwindsThroughTheModule) {
  struct HostError {
    int code;
  };
  std::unique_ptr<base::TJnMemoryData> data(new base::TJnMemoryData(nullptr));
  data->FieldDefs().Add("NOME", vcl::ftString, 20);
  data->BeforeOpen = [](vcl::TDataSet*) { throw HostError{42}; };
  int caught = 0;
  try {
    data->Open();
  } catch (const HostError& e) {
    caught = e.code;
  }
  EXPECT_EQ(caught, 42);
  EXPECT_FALSE(data->Active());
  data->BeforeOpen = nullptr;
  data->Open();  // the dataset is still usable
  EXPECT_TRUE(data->Active());
}

TEST(ModuleInterface, TheRegularExpressionsOfTheModuleMatch) {
  std::unique_ptr<base::TPerlRegEx> re(new base::TPerlRegEx(nullptr));
  re->SetRegEx("(\\d+)-(\\d+)");
  re->SetSubject("pedido 12-345");
  ASSERT_TRUE(re->Match());
  EXPECT_EQ(re->Groups(2), "345");
}

}  // namespace
