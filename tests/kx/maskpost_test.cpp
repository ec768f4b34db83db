// The mask check before post on a live query over SQLite, with a control bound to each
// field in a shown form; the extras lists that read the query's fields.
#include <gtest/gtest.h>

#include "../bde/bdeFixtures.h"
#include "DBTables.h"
#include "Forms.h"
#include "kxExtras.h"
#include "kxIntl.h"
#include "kxValidate.h"

using namespace vcl;
using namespace kx;

namespace {

// A query that checks its masked fields before post, as the set's datasets do.
class TMaskedQuery : public TQuery {
  VCL_CLASS_PROPS(TMaskedQuery, TQuery)
 public:
  using TQuery::TQuery;
  // The mask check and the list functions get the query as a dataset and not its members, so the
  // lists and the event reach them through these published names. Each getter hands out the
  // address of the query's own list, so a test can refill a list and the next call sees it.
  static void DeclareProperties(TClassInfo& info) {
    PublishObjectProperty<TMaskedQuery>(info, "PictureMasks", "TStrings", [](const TMaskedQuery& q) { return &q.masks; });
    PublishObjectProperty<TMaskedQuery>(info, "ControlType", "TStrings", [](const TMaskedQuery& q) { return &q.types; });
    PublishObjectProperty<TMaskedQuery>(info, "LookupFields", "TStrings", [](const TMaskedQuery& q) { return &q.lookups; });
    PublishObjectProperty<TMaskedQuery>(info, "LookupLinks", "TStrings", [](const TMaskedQuery& q) { return &q.links; });
    PublishEvent<TMaskedQuery>(info, "OnInvalidValue", "TkxInvalidValueEvent", &TMaskedQuery::onInvalid);
  }
  // The mask check comes last, after the inherited work. An error raised here leaves Post before
  // the record is written, which is why the query is still in dsEdit after a refusal.
  void DoBeforePost() override {
    TQuery::DoBeforePost();
    kxValidateFieldsWithMasks(this, kxGetOnInvalidValue(this));
  }
  // Mutable because the getters above receive a const query but must return a pointer through
  // which the list can be changed.
  mutable TStringList masks, types, lookups, links;
  TkxInvalidValueEvent onInvalid;
};

// SetUp links one panel to each of the first four fields, so the index given to Editor follows the
// select list: 0 is ID, 1 FONE, 2 FAX and 3 RAMAL. NOTA has neither an editor nor a mask.
class KxMaskPost : public ::testing::Test {
 protected:
  bdefix::FixtureDb fx;
  std::unique_ptr<TDatabase> db;
  TForm* form = nullptr;
  TMaskedQuery* q = nullptr;
  TDataSource* ds = nullptr;
  // The form owns the panels; the links belong to this vector and have to go before the form does.
  std::vector<std::pair<TPanel*, std::unique_ptr<TFieldDataLink>>> editors;

  void SetUp() override {
    // The single row starts with NULL in every field but the key, so the tests can edit it without
    // inserting first.
    fx.Open(bde::ServerKind::SqlServer)
        ->Execute("CREATE TABLE TGFTEL (ID INTEGER PRIMARY KEY, FONE VARCHAR(10), FAX VARCHAR(10), RAMAL VARCHAR(10),"
                  " NOTA TEXT);"
                  "INSERT INTO TGFTEL VALUES (1, NULL, NULL, NULL, NULL);");
    TStringList p;
    p.Add("DATABASE FILE=" + fx.File());
    p.Add("USER NAME=APP");
    Session()->AddAlias("KX_MASK", "MSSQL", p);
    db = std::make_unique<TDatabase>(nullptr);
    // The query finds its database by this name, so it must equal the one given to SetDatabaseName
    // on the query.
    db->SetDatabaseName("KXMASK");
    db->SetAliasName("KX_MASK");
    form = Create<TForm>();
    q = Create<TMaskedQuery>(form);
    q->SetDatabaseName("KXMASK");
    q->SQL().SetText("SELECT ID, FONE, FAX, RAMAL, NOTA FROM TGFTEL");
    q->SetRequestLive(true);
    // One line per field: the name, the picture and two flags, separated by tabs. The lower-case
    // "fax" still guards FAX, so names in this list match without regard to case.
    q->masks.SetText("FONE\t###-####\tT\tT\nfax\t###-####\tF\tF\nRAMAL\t####\tF\tF\n");
    ds = Create<TDataSource>(form);
    ds->SetDataSet(q);
    q->Open();
    for (const char* name : {"ID", "FONE", "FAX", "RAMAL"}) {
      TPanel* edit = Create<TPanel>(form);
      edit->SetParent(form);
      auto link = std::make_unique<TFieldDataLink>();
      link->SetControl(edit);
      link->SetDataSource(ds);
      link->SetFieldName(name);
      editors.emplace_back(edit, std::move(link));
    }
    // Only a shown control can take the focus, which the focus checks rely on.
    form->Show();
  }
  // The order matters: the links go while their panels and data source still exist, then the form
  // with the query it owns, then the database the query used, and last the alias.
  void TearDown() override {
    editors.clear();
    form->Free();
    db.reset();
    Session()->DeleteAlias("KX_MASK");
  }
  // Posts and returns the error text (empty when the post went through).
  std::string Post() {
    // Only database errors become text; any other exception leaves the helper and fails the test.
    try {
      q->Post();
      return std::string();
    } catch (const EDatabaseError& e) {
      return e.Message();
    }
  }
  TPanel* Editor(int i) { return editors[static_cast<size_t>(i)].first; }
};

TEST_F(KxMaskPost, EmptyFieldsPostAndAGoodValuePasses) {
  q->Edit();
  EXPECT_EQ(Post(), "");
  q->Edit();
  q->FieldByName("FONE")->SetAsString("555-1234");
  q->FieldByName("RAMAL")->SetAsString("12");  // incomplete: not a match
  q->FieldByName("RAMAL")->SetReadOnly(true);   // but read-only fields pass
  EXPECT_EQ(Post(), "");
  EXPECT_EQ(q->State(), dsBrowse);
}

TEST_F(KxMaskPost, TheFirstBadFieldIsReportedAndFocused) {
  std::vector<std::string> reported;
  // FONE and FAX are both bad below, yet one name is recorded: the check stops at the first field
  // it refuses.
  q->onInvalid = [&](TDataSet* d, TField* f) {
    EXPECT_EQ(d, q);
    reported.push_back(f->FieldName());
  };
  // The focus starts on the ID panel, so finding it on FONE's panel later shows that the check
  // moved it.
  Editor(0)->SetFocus();
  q->Edit();
  q->FieldByName("FONE")->SetAsString("555-12");
  q->FieldByName("FAX")->SetAsString("abc");
  EXPECT_EQ(Post(), "Invalid characters. Field : FONE");
  EXPECT_EQ(q->State(), dsEdit);
  EXPECT_EQ(reported, std::vector<std::string>({"FONE"}));
  EXPECT_TRUE(Editor(1)->Focused());

  // The refused post left the query in edit state, so the correction goes on without another Edit.
  q->FieldByName("FONE")->SetAsString("555-1234");
  q->FieldByName("FONE")->SetDisplayLabel("Telefone");
  EXPECT_EQ(Post(), "Invalid characters. Field : FAX");
  EXPECT_TRUE(Editor(2)->Focused());

  // The message is the texts object's.
  kxIntl()->UserMessages()->SetText("PictureValidateError", "Campo inv\xe1lido: ");
  // The hex escape ends at the l, which is no hex digit; a letter from a to f there would be read
  // as part of it.
  EXPECT_EQ(Post(), "Campo inv\xe1lido: FAX");
  // The texts object is shared by the whole program, so the text is put back for the tests that
  // follow.
  kxIntl()->UserMessages()->SetText("PictureValidateError", "Invalid characters. Field : ");
  q->FieldByName("FAX")->SetAsString("");
  EXPECT_EQ(Post(), "");
}

TEST_F(KxMaskPost, BrokenPictureRefusesEveryValue) {
  // The bracket is not closed. The two digits "12" would fit ##, but with a broken picture only an
  // empty value gets through.
  q->masks.SetText("FONE\t[##\tT\tT\n");
  q->Edit();
  EXPECT_EQ(Post(), "");  // empty values still match
  q->Edit();
  q->FieldByName("FONE")->SetAsString("12");
  EXPECT_EQ(Post(), "Invalid characters. Field : FONE");
  // The refused post leaves the edit open; it is dropped before the query is freed.
  q->Cancel();
}

TEST_F(KxMaskPost, MatchesAndFieldTests) {
  EXPECT_TRUE(kxTextMatchesMask("###-####", ""));
  EXPECT_TRUE(kxTextMatchesMask("###-####", "555-1234"));
  // A correct beginning is not enough, the text must fill the picture; the next line has one digit
  // too many.
  EXPECT_FALSE(kxTextMatchesMask("###-####", "555-12"));
  EXPECT_FALSE(kxTextMatchesMask("###-####", "555-12345"));
  EXPECT_TRUE(kxTextMatchesMask("*#", "12"));  // the matcher's ambiguous result is complete
  EXPECT_FALSE(kxTextMatchesMask("", "x"));

  TField* id = q->FieldByName("ID");
  EXPECT_FALSE(kxFieldNeedsScan(id));  // a data field of an engine dataset
  EXPECT_FALSE(kxIsCalcOrLookupField(id));
  EXPECT_FALSE(kxFieldNeedsScan(nullptr));
  TStringField loose(nullptr);
  EXPECT_FALSE(kxFieldNeedsScan(&loose));  // no dataset
  // Nothing but the kind changes here, and that alone turns both answers.
  loose.SetFieldKind(fkCalculated);
  EXPECT_TRUE(kxFieldNeedsScan(&loose));
  EXPECT_TRUE(kxIsCalcOrLookupField(&loose));
}

TEST_F(KxMaskPost, FieldListsFollowTheQuerysFields) {
  EXPECT_TRUE(kxFieldExists(q, "fone"));
  EXPECT_FALSE(kxFieldExists(q, "FONE2"));
  // Entry n of the links belongs to entry n of the lookups, so dropping GONE, the second, takes L2
  // along. The control types stand alone and are judged by the name before the first semicolon.
  q->lookups.SetText("FONE;DB;T;R;I\nGONE;DB;T;R;I\nRAMAL;DB;T;R;I\n");
  q->links.SetText("L1\nL2\nL3\n");
  q->types.SetText("FAX;CheckBox;S;N\nOLD;Combo;x\n");
  kxPruneFieldLists(q, &q->lookups, &q->links, &q->types);
  EXPECT_EQ(q->lookups.ToVector(), std::vector<std::string>({"FONE;DB;T;R;I", "RAMAL;DB;T;R;I"}));
  EXPECT_EQ(q->links.ToVector(), std::vector<std::string>({"L1", "L3"}));
  EXPECT_EQ(q->types.ToVector(), std::vector<std::string>({"FAX;CheckBox;S;N"}));

  q->lookups.SetText("GONE;DB;T;R;I\n");
  q->links.Clear();
  // The lookup to drop has no link at its index, which raises the list's index error. The null
  // list of types is accepted.
  EXPECT_THROW(kxPruneFieldLists(q, &q->lookups, &q->links, nullptr), EStringListError);

  TStringList selected;
  // Name, width and label, separated by tabs. NOPE is no field and is skipped. The list also sets
  // the order: read back, RAMAL stands before FONE, and the fields it leaves out are hidden.
  selected.SetText("RAMAL\t6\tRamal\nNOPE\t3\tx\nfone\t12\tTele~fone\n");
  kxApplySelectedToFields(q, &selected);
  EXPECT_FALSE(q->FieldByName("ID")->Visible());
  EXPECT_FALSE(q->FieldByName("FAX")->Visible());
  EXPECT_EQ(q->FieldByName("FONE")->DisplayLabel(), "Tele~fone");
  EXPECT_EQ(q->FieldByName("FONE")->DisplayWidth(), 12);
  TStringList back;
  kxFieldsToSelectedList(q, back);
  EXPECT_EQ(back.ToVector(), std::vector<std::string>({"RAMAL\t6\tRamal", "FONE\t12\tTele~fone"}));
  // A null list hides every field. The list read back then loses its two old lines, so it is
  // refilled and not appended to.
  kxApplySelectedToFields(q, nullptr);
  kxFieldsToSelectedList(q, back);
  EXPECT_EQ(back.Count(), 0);
  // The width must be a number, and in the next case a line without a label is refused as well.
  selected.SetText("FONE\tx\tTele\n");
  EXPECT_THROW(kxApplySelectedToFields(q, &selected), EConvertError);
  selected.SetText("FONE\t5\n");
  EXPECT_THROW(kxApplySelectedToFields(q, &selected), Exception);

  EXPECT_EQ(kxGetDatabaseName(q), "KXMASK");
  EXPECT_EQ(kxPictureMaskSource(Editor(0), q), q);
  EXPECT_TRUE(kxIsCompatibleDataSet(q));
  EXPECT_EQ(kxGetFilterOptions(q), 0u);
  q->SetFiltered(true);
  EXPECT_EQ(kxGetFilterOptions(q), static_cast<unsigned>(ofoEnabled));
  q->SetFiltered(false);
}

TEST_F(KxMaskPost, RichTextFieldsByControlTypeOrByTheirData) {
  TField* nota = q->FieldByName("NOTA");
  // The second argument lets the function look at the field's data when the control type does not
  // settle it; the column is still NULL here.
  EXPECT_FALSE(kxIsRichTextField(nota, true));  // no data yet
  q->Edit();
  nota->SetAsString("{\\rtf1\\ansi x}");
  EXPECT_EQ(Post(), "");
  EXPECT_FALSE(kxIsRichTextField(nota, false));
  EXPECT_TRUE(kxIsRichTextField(nota, true));
  q->types.SetText("nota;RichEdit\n");  // field names match with case
  EXPECT_FALSE(kxIsRichTextField(nota, false));
  // Whatever follows the type after another semicolon does not disturb the match.
  q->types.SetText("NOTA;RichEdit;x\n");
  EXPECT_TRUE(kxIsRichTextField(nota, false));
  EXPECT_FALSE(kxIsRichTextField(q->FieldByName("FONE"), true));  // not a blob field
  EXPECT_FALSE(kxIsRichTextField(nullptr, true));
}

}  // namespace
