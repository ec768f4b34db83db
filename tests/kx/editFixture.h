// A shown form with a set's edit bound to a field of a small live query over SQLite, a plain
// edit to take the focus away, and the boxes and beeps of the code under test recorded.
// Row 1 of KXEDIT: ID 1, NOME 'Maria' (VARCHAR(20)), FONE '555-1234' (VARCHAR(10)), DATA
// 2024-03-15 (DATETIME), NOTA (TEXT) 'linha'. Dates read day first ("dd/mm/yyyy").
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "kxQuery.h"
#include "kxdbedit.h"
#include "testSupport.h"

namespace editfix {

inline vcl::TFormatSettings DayFirstSettings() {
  vcl::TFormatSettings fs = vcl::TFormatSettings::English();
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.DateSeparator = '/';
  fs.LongTimeFormat = "hh:nn:ss";
  fs.TimeSeparator = ':';
  return fs;
}

// E is the edit's class (a TkxDBCustomEdit); the edit is made unbound and not yet placed in
// a loaded state: Bind and Load do that.
template <class E = kx::TkxDBEdit>
class EditForm {
 public:
  EditForm() {
    auto raw = fx_.Open(bde::ServerKind::SqlServer);
    raw->Execute(
        "CREATE TABLE KXEDIT (ID INTEGER PRIMARY KEY, NOME VARCHAR(20), FONE VARCHAR(10), DATA DATETIME, NOTA TEXT);"
        "INSERT INTO KXEDIT VALUES (1, 'Maria', '555-1234', '2024-03-15 00:00:00', 'linha');"
        "INSERT INTO KXEDIT VALUES (2, 'Jo', NULL, NULL, NULL);");
    vcl::TStringList p;
    p.Add("DATABASE FILE=" + fx_.File());
    vcl::Session()->AddAlias("KX_EDITFIX", "MSSQL", p);
    db_ = std::make_unique<vcl::TDatabase>(nullptr);
    db_->SetDatabaseName("KXEDITFIX");
    db_->SetAliasName("KX_EDITFIX");
    form = vcl::Create<vcl::TForm>();
    form->SetBounds(60, 60, 420, 220);
    query = vcl::Create<kx::TkxQuery>(form);
    query->SetDatabaseName("KXEDITFIX");
    query->SQL().SetText("SELECT ID, NOME, FONE, DATA, NOTA FROM KXEDIT ORDER BY ID");
    query->SetRequestLive(true);
    source = vcl::Create<vcl::TDataSource>(form);
    source->SetDataSet(query);
    edit = vcl::Create<E>(form);
    edit->SetName("Edit1");
    edit->SetParent(form);
    edit->SetBounds(10, 10, 200, 24);
    other = vcl::Create<vcl::TEdit>(form);
    other->SetParent(form);
    other->SetBounds(10, 60, 200, 24);
    vcl::TResponder r;
    r.Message = [this](const vcl::TMessageRequest& m) {
      boxes.push_back(m.text);
      return static_cast<int>(vcl::mrOk);
    };
    r.Beep = [this](unsigned) { ++beeps; };
    responder_ = std::make_unique<vcl::ResponderScope>(r);
    vcl::Application()->OnException = [this](vcl::TObject*, const vcl::Exception& e) { errors.push_back(e.Message()); };
  }
  ~EditForm() {
    vcl::Application()->OnException = nullptr;
    form->Free();
    db_.reset();
    vcl::Session()->DeleteAlias("KX_EDITFIX");
  }
  EditForm(const EditForm&) = delete;
  EditForm& operator=(const EditForm&) = delete;

  // Opens the query and binds the edit to the field.
  void Bind(const std::string& field) {
    if (!query->Active()) query->Open();
    edit->SetDataSource(source);
    edit->SetDataField(field);
  }
  // Runs the edit through loading, as the form reader does.
  void Load() {
    edit->BeginLoading();
    edit->Loaded();
  }
  // Shows the form in front with the focus on the plain edit.
  bool Show() {
    form->Show();
    if (!testsupport::WaitInFront(form->Handle())) return false;
    other->SetFocus();
    return GetFocus() == other->Handle();
  }
  // Types the characters through the keyboard and waits until the form took them.
  void Type(const std::string& chars) {
    for (char c : chars) {
      SHORT vk = VkKeyScanA(c);
      if (HIBYTE(vk) & 1)
        testsupport::PressKeys({VK_SHIFT, WORD(LOBYTE(vk))});
      else
        testsupport::PressKeys({WORD(LOBYTE(vk))});
    }
    testsupport::WaitInputTaken(form->Handle());
  }
  void Enter() { edit->SetFocus(); }
  void Leave() { other->SetFocus(); }
  bool EditFocused() const { return GetFocus() == edit->Handle(); }
  vcl::TField* Field(const std::string& name) { return query->FieldByName(name); }

  std::vector<std::string> boxes;
  std::vector<std::string> errors;
  int beeps = 0;
  vcl::TForm* form = nullptr;
  kx::TkxQuery* query = nullptr;
  vcl::TDataSource* source = nullptr;
  E* edit = nullptr;
  vcl::TEdit* other = nullptr;

 private:
  vcl::FormatSettingsScope dates_{DayFirstSettings()};
  bdefix::FixtureDb fx_;
  std::unique_ptr<vcl::TDatabase> db_;
  std::unique_ptr<vcl::ResponderScope> responder_;
};

}  // namespace editfix
