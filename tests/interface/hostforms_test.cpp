// A host's data form read through the module right at the host's start, before any form of
// the module's own was read: the class library's components it holds (data source, query
// with its persistent fields, update object, image list, pop-up menu with its items, speed
// button) are known to the reader from the module's start-up. Built as a host is, against the host folder alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "DB.h"
#include "DBTables.h"
#include "FormReader.h"
#include "Forms.h"
#include "HintCtrls.h"
#include "ImgList.h"
#include "Menus.h"
#include "kxQuery.h"

namespace {

// The host's own form class; the handlers its form names note their names when they run.
class TFormClassesHost : public vcl::TForm {
  VCL_CLASS(TFormClassesHost, vcl::TForm)
 public:
  using vcl::TForm::TForm;
  std::vector<std::string> heard;
  bool BindMethod(const std::string& method, const std::string& type, void* event) override {
    if (type == "TNotifyEvent") {
      *static_cast<vcl::TNotifyEvent*>(event) = [this, method](vcl::TObject*) { heard.push_back(method); };
      return true;
    }
    if (type == "TDataChangeEvent") {
      *static_cast<vcl::TDataChangeEvent*>(event) = [this, method](vcl::TObject*, vcl::TField*) {
        heard.push_back(method);
      };
      return true;
    }
    return vcl::TForm::BindMethod(method, type, event);
  }
  // The form's fields the host declares as members of its form class.
  vcl::TIntegerField* Query1COD = nullptr;
  vcl::TStringField* Query1NOME = nullptr;
  bool BindComponent(const std::string& name, vcl::TComponent* component) override {
    if (name == "Query1COD") return (Query1COD = dynamic_cast<vcl::TIntegerField*>(component)) != nullptr;
    if (name == "Query1NOME") return (Query1NOME = dynamic_cast<vcl::TStringField*>(component)) != nullptr;
    return vcl::TForm::BindComponent(name, component);
  }
};

TEST(HostForms, ADataFormLoadsAtTheHostsStart) {
  auto* form = vcl::Create<TFormClassesHost>(nullptr);
  form->SetName("Host");
  bool found = false;
  std::string error;
  try {
    found = vcl::ReadComponentResource(GetModuleHandleA(nullptr), "DATAFORM", form);
  } catch (const vcl::Exception& e) {
    error = e.Message();
  }
  ASSERT_EQ(error, "");
  ASSERT_TRUE(found);
  auto* query = dynamic_cast<kx::TkxQuery*>(form->FindComponent("Query1"));
  auto* update = dynamic_cast<vcl::TUpdateSQL*>(form->FindComponent("UpdateSQL1"));
  auto* source = dynamic_cast<vcl::TDataSource*>(form->FindComponent("DataSource1"));
  auto* images = dynamic_cast<vcl::TImageList*>(form->FindComponent("Images1"));
  auto* popup = dynamic_cast<vcl::TPopupMenu*>(form->FindComponent("Popup1"));
  auto* button = dynamic_cast<vcl::TSpeedButton*>(form->FindComponent("SpeedButton1"));
  ASSERT_TRUE(query && update && source && images && popup && button);
  EXPECT_EQ(source->DataSet(), query);
  EXPECT_EQ(query->UpdateObject(), update);
  ASSERT_TRUE(form->Query1COD && form->Query1NOME);
  ASSERT_EQ(query->Fields().Count(), 2);
  EXPECT_EQ(query->Fields()[0], form->Query1COD);
  EXPECT_EQ(query->Fields()[1], form->Query1NOME);
  EXPECT_EQ(form->Query1COD->DataSet(), query);
  EXPECT_EQ(form->Query1COD->Owner(), form);
  EXPECT_EQ(form->Query1COD->FieldName(), "COD");
  EXPECT_TRUE(form->Query1COD->Required());
  EXPECT_EQ(form->Query1NOME->DisplayLabel(), "Nome");
  EXPECT_EQ(form->Query1NOME->DisplayWidth(), 30);
  EXPECT_EQ(form->Query1NOME->Size(), 40);
  EXPECT_EQ(form->Query1NOME->EditMask(), ">ccccc;0;_");
  EXPECT_EQ(images->Width(), 32);
  EXPECT_EQ(images->Count(), 2);
  ASSERT_EQ(popup->Items()->Count(), 3);
  EXPECT_EQ(popup->Items()->Items(0)->Caption(), "&Abrir");
  popup->Items()->Items(0)->Click();
  ASSERT_EQ(form->heard.size(), 1u);
  EXPECT_EQ(form->heard[0], "OpenClick");
  EXPECT_EQ(button->Parent(), form);
  EXPECT_EQ(button->Caption(), "OK");
  EXPECT_EQ(button->Glyph().Width(), 8);
  EXPECT_TRUE(form->ShowHint());
  EXPECT_TRUE(button->ParentShowHint());
  EXPECT_TRUE(button->ShowHint());
  form->Free();
}

}  // namespace
