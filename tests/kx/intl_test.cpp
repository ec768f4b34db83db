// The texts and options object: defaults from the table of texts, published properties, a
// placed instance copying itself into the global one, the picture-error report.
#include <gtest/gtest.h>

#include <windows.h>

#include "Dialogs.h"
#include "FormReader.h"
#include "Forms.h"
#include "TypInfo.h"
#include "kxIntl.h"
#include "testSupport.h"

using namespace kx;

namespace {

// A placed instance on a form, freed with the test.
struct Placed {
  // Created without an owner, so nothing else frees it; the destructor below does, also when a
  // failed ASSERT leaves the test early.
  TkxIntl* intl = vcl::Create<TkxIntl>(nullptr);
  ~Placed() { intl->Free(); }
};

TEST(KxIntl, DefaultsAndPublishedProperties) {
  Placed p;
  TkxIntl* i = p.intl;
  EXPECT_EQ(i->UserMessages()->Text("PictureValidateError"), "Invalid characters. Field : ");
  EXPECT_EQ(i->UserMessages()->Text("MemoChangesWarning"), "Changes have been made!  Are you sure you wish to cancel?");
  EXPECT_EQ(i->Navigator()->Text("ConfirmDeleteMessage"), "Delete record?");
  EXPECT_EQ(i->Navigator()->Hints()->Text("PriorPageHint"), "Move backward %d records");
  EXPECT_EQ(i->RichEdit()->MenuLabels()->Text("SaveExitCaption"), "&Save and Exit");
  EXPECT_EQ(i->RichEdit()->MenuLabels()->Text("RedoCaption"), "");
  EXPECT_EQ(i->RichEdit()->TabDialog()->Text("ClearAllButtonHint"), "Clear all the tabs");
  EXPECT_EQ(i->FilterDialog()->Text("ViewSummaryNotText"), "NOT");
  EXPECT_EQ(i->BtnOKCaption(), "&OK");
  EXPECT_EQ(i->BtnCancelCaption(), "Cancel");
  EXPECT_TRUE(i->OKCancelBitmapped());
  EXPECT_TRUE(i->ADO()->UseLocateWhenFindingValue());
  EXPECT_EQ(i->DefaultEpochYear(), 1950);
  EXPECT_EQ(i->FilterMemoSize(), 65536);
  EXPECT_EQ(i->CheckBoxInGridStyle(), cbStyleAuto);

  // Every row of the table is a published text of its holder, read and written by name.
  const struct {
    // The holder picks the rows of the text table, the object is where their properties are read,
    // and the count is kept by hand: adding or removing a row for a holder means changing its
    // number here.
    kxIntlHolder holder;
    vcl::TObject* object;
    int count;
  } holders[] = {
      {kxhNavigator, i->Navigator(), 1},           {kxhNavigatorHints, i->Navigator()->Hints(), 18},
      {kxhSearchDialog, i->SearchDialog(), 7},     {kxhLocateDialog, i->LocateDialog(), 18},
      {kxhMonthCalendar, i->MonthCalendar(), 2},   {kxhUserMessages, i->UserMessages(), 11},
      {kxhFilterDialog, i->FilterDialog(), 41},    {kxhRichEdit, i->RichEdit(), 39},
      {kxhRichMenu, i->RichEdit()->MenuLabels(), 34}, {kxhRichPopup, i->RichEdit()->PopupMenuLabels(), 16},
      {kxhRichParagraph, i->RichEdit()->ParagraphDialog(), 24}, {kxhRichTab, i->RichEdit()->TabDialog(), 10},
  };
  for (const auto& h : holders) {
    int n = 0;
    for (const auto& row : kxIntlTextTable()) {
      if (row.holder != h.holder) continue;
      ++n;
      EXPECT_EQ(vcl::GetStrProp(h.object, row.property), row.text) << row.property;
    }
    // Without the count, a holder whose rows had all gone from the table would pass, since the
    // loop would compare nothing.
    EXPECT_EQ(n, h.count) << h.object->ClassName();
  }
  // Written by property name and read back through Text, which shows that both ways reach the same
  // stored string.
  vcl::SetPropValue(i->UserMessages(), "LocateNoMatches", vcl::Variant("Nada"));
  EXPECT_EQ(i->UserMessages()->Text("LocateNoMatches"), "Nada");
  EXPECT_EQ(vcl::GetOrdProp(i->RichEdit()->ParagraphDialog(), "HelpContext"), 0);
  EXPECT_EQ(vcl::GetObjectProp(i, "RichEdit"), i->RichEdit());
  // Writing the version by name raises nothing and changes nothing: the property takes the value,
  // as a form stream needs, and drops it.
  vcl::SetPropValue(i, "VersionKexaform", vcl::Variant("1.0"));
  EXPECT_EQ(vcl::GetStrProp(i, "VersionKexaform"), "2000.14");

  // Three options stay out of a form at their defaults; every other property goes with it.
  EXPECT_FALSE(vcl::IsStoredProp(i, "DefaultEpochYear"));
  EXPECT_FALSE(vcl::IsStoredProp(i, "UseLocateMethodForSearch"));
  EXPECT_FALSE(vcl::IsStoredProp(i->ADO(), "UseLocateWhenFindingValue"));
  EXPECT_TRUE(vcl::IsStoredProp(i, "FilterMemoSize"));
  // Storing depends on the current value, not on the property alone: moving the year from 1950 to
  // 1980 turns the answer from false to true.
  i->SetDefaultEpochYear(1980);
  i->SetUseLocateMethodForSearch(false);
  i->ADO()->SetUseLocateWhenFindingValue(false);
  EXPECT_TRUE(vcl::IsStoredProp(i, "DefaultEpochYear"));
  EXPECT_TRUE(vcl::IsStoredProp(i, "UseLocateMethodForSearch"));
  EXPECT_TRUE(vcl::IsStoredProp(i->ADO(), "UseLocateWhenFindingValue"));
}

TEST(KxIntl, PlacedInstanceCopiesItselfWhileConnected) {
  TkxIntl* g = kxIntl();
  EXPECT_EQ(kxIntl(), g);
  EXPECT_EQ(g->Owner(), vcl::Application());
  {
    Placed p;
    p.intl->UserMessages()->SetText("LocateNoMatches", "Nenhum registro");
    p.intl->RichEdit()->TabDialog()->SetText("TabDlgCaption", "Tabula\xe7\xe3o");
    p.intl->RichEdit()->ParagraphDialog()->SetHelpContext(42);
    p.intl->SetBtnOKCaption("&Sim");
    p.intl->SetDefaultEpochYear(1930);
    p.intl->SetCheckBoxInGridStyle(cbStyleXmark);
    EXPECT_EQ(g->UserMessages()->Text("LocateNoMatches"), "No matches found");
    EXPECT_EQ(g->CheckBoxInGridStyle(), cbStyleAuto);  // not connected

    // Connecting copies everything set so far in one go, the nested holders of the rich edit
    // included. Until this call the global instance still shows its defaults, as the two checks
    // above prove.
    p.intl->SetConnected(true);
    EXPECT_EQ(g->UserMessages()->Text("LocateNoMatches"), "Nenhum registro");
    EXPECT_EQ(g->RichEdit()->TabDialog()->Text("TabDlgCaption"), "Tabula\xe7\xe3o");
    EXPECT_EQ(g->RichEdit()->ParagraphDialog()->HelpContext(), 42);
    EXPECT_EQ(g->BtnOKCaption(), "&Sim");
    EXPECT_EQ(g->DefaultEpochYear(), 1930);
    EXPECT_EQ(g->CheckBoxInGridStyle(), cbStyleXmark);
    // The flag itself is not copied, so the global instance does not become a connected one.
    EXPECT_FALSE(g->Connected());
    // Once connected, this setter passes its change on at once, with no second SetConnected and no
    // explicit sync.
    p.intl->SetCheckBoxInGridStyle(cbStyleCheckmark);
    EXPECT_EQ(g->CheckBoxInGridStyle(), cbStyleCheckmark);

    // First the name given to the placed instance, then the one the global instance ends up with.
    // The extension is added to whatever name is there, even one that already has it, so a.ini
    // becomes a.ini.ini; an empty name and a bare .ini both come out empty.
    const std::pair<const char*, const char*> iniCases[] = {
        {"Layout", "Layout.ini"}, {"", ""}, {".ini", ""}, {"C:\\x\\grid", "C:\\x\\grid.ini"}, {"a.ini", "a.ini.ini"}};
    for (const auto& [placed, global] : iniCases) {
      p.intl->SetIniFileName(placed);
      kxSyncGlobalIntl(p.intl);
      EXPECT_EQ(g->IniFileName(), global) << placed;
    }
    // The last case left a.ini.ini. Copying the instance into itself by the same rule would add
    // the extension once more, so an unchanged name shows that the call returned without copying.
    kxSyncGlobalIntl(g);  // the global instance into itself: nothing
    EXPECT_EQ(g->IniFileName(), "a.ini.ini");
  }
  // Put the global texts back for the other tests of this program.
  Placed fresh;
  // A new instance holds the default texts, so connecting it overwrites the Portuguese ones copied
  // above.
  fresh.intl->SetConnected(true);
  EXPECT_EQ(g->UserMessages()->Text("LocateNoMatches"), "No matches found");
  EXPECT_EQ(kxIntlFilterMemoSize(), 65536);
}

TEST(KxIntl, GlobalInstanceGoesAwayWithItsLastReference) {
  TkxIntl* g = kxIntl();
  // The odd size marks this instance. Reading 65536 later proves that a new one was made, which
  // comparing pointers could not, because a new object may get the old address.
  g->SetFilterMemoSize(100);
  g->Free();
  // kxIntlIfMade only looks; calling kxIntl here would make the instance again and hide whether
  // Free had cleared the global pointer.
  EXPECT_EQ(kxIntlIfMade(), nullptr);
  EXPECT_EQ(kxIntl()->FilterMemoSize(), 65536);  // made again on first use
  kxFreeGlobalIntl();
  EXPECT_EQ(kxIntlIfMade(), nullptr);
}

TEST(KxIntl, PictureErrorReportBeepsAndRaisesUnlessTheHandlerDeclines) {
  int beeps = 0;
  vcl::TResponder r;
  r.Beep = [&](unsigned type) {
    EXPECT_EQ(type, 0u);
    ++beeps;
  };
  // The counter and the responder are declared before the scope, so they are destroyed after it
  // and the lambda never refers to a dead counter while it is installed.
  vcl::ResponderScope scope(r);
  TkxIntl* g = kxIntl();
  try {
    g->kxRaisePictureError(nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const vcl::EInvalidOperation& e) {
    // The literal is split because e is a hexadecimal digit: written together, the escape would
    // run on and swallow the first letter of the ending.
    EXPECT_EQ(e.Message(), "Valor digitado \xe9 inv\xe1lido. Use a tecla <Esc> para cancelar as altera\xe7\xf5" "es");
  }
  EXPECT_EQ(beeps, 1);

  vcl::TObject* seen = nullptr;
  g->OnValidationErrorUsingMask = [&](vcl::TObject* sender, vcl::TField*, std::string& msg, bool& doDefault) {
    seen = sender;
    msg = "Telefone incompleto";
    // The text was filled in just above, so this gives false: the handler declines the default
    // report, and neither the beep nor the exception follows. The count stays at 1.
    doDefault = msg.empty();
  };
  EXPECT_NO_THROW(g->kxRaisePictureError(g, nullptr));
  EXPECT_EQ(seen, g);
  EXPECT_EQ(beeps, 1);

  // This handler leaves the flag alone, and the report still goes ahead with the replaced text, so
  // the flag arrives as true.
  g->OnValidationErrorUsingMask = [](vcl::TObject*, vcl::TField*, std::string& msg, bool&) { msg = "Outro texto"; };
  try {
    g->kxRaisePictureError(nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const vcl::EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Outro texto");
  }
  EXPECT_EQ(beeps, 2);
  // The global instance outlives this test; a handler left on it would change the picture errors
  // of later ones.
  g->OnValidationErrorUsingMask = nullptr;
}

TEST(KxIntl, DialogButtonsFollowTheOptionsAndTheScreen) {
  // The expected sizes fit the 96 per inch ones scaled by 120/96 and cut down, not rounded: 77
  // gives 96.25, so 96, and 27 gives 33.75, so 33.
  vcl::Screen()->SetPixelsPerInch(120);
  vcl::TForm* form = vcl::Create<vcl::TForm>();
  TkxIntl* g = kxIntl();
  g->SetDialogFontStyle(vcl::fsBold);
  const struct {
    bool bitmapped;
    vcl::TBitBtnKind kind;
    const char* caption;
    int modal;
    bool cancel;
    int height;
  } cases[] = {
      {true, vcl::bkOK, "&OK", vcl::mrOk, false, 33},
      {true, vcl::bkCancel, "Cancel", vcl::mrCancel, true, 33},
      {true, vcl::bkHelp, "Help", vcl::mrNone, false, 33},
      {false, vcl::bkOK, "&OK", vcl::mrOk, false, 30},
      {false, vcl::bkCancel, "Cancel", vcl::mrCancel, true, 30},
  };
  for (const auto& c : cases) {
    g->SetOKCancelBitmapped(c.bitmapped);
    vcl::TButton* b = kxCreateDialogButton(form, c.kind);
    EXPECT_EQ(b->Owner(), form);
    EXPECT_EQ(b->Parent(), form);
    // The button arrives hidden, so the dialog that asks for it has to show it.
    EXPECT_FALSE(b->Visible());
    EXPECT_EQ(b->Width(), 96);
    EXPECT_EQ(b->Height(), c.height);
    EXPECT_EQ(b->Caption(), c.caption);
    EXPECT_EQ(b->ModalResult(), c.modal);
    EXPECT_EQ(b->Cancel(), c.cancel);
    // The option decides the class as well as the look: a TBitBtn when bitmapped, otherwise a
    // button that fails this cast.
    auto* bit = dynamic_cast<vcl::TBitBtn*>(b);
    EXPECT_EQ(bit != nullptr, c.bitmapped);
    if (bit) {
      EXPECT_EQ(bit->Kind(), c.kind);
      EXPECT_EQ(bit->Margin(), 2);
      EXPECT_EQ(bit->NumGlyphs(), 2);
      EXPECT_EQ(bit->Spacing(), -1);
      EXPECT_EQ(bit->Font().Name(), "MS Sans Serif");
      // The font is not scaled with the button: 8 points are -11 at 96 per inch and would be -13
      // at 120.
      EXPECT_EQ(bit->Font().Height(), -11);
      EXPECT_EQ(bit->Font().Style(), static_cast<unsigned>(vcl::fsBold));
    }
  }
  // The screen object is shared by the whole program, so the usual density is put back here; the
  // sizes checked below also rely on it.
  vcl::Screen()->SetPixelsPerInch(96);
  g->SetOKCancelBitmapped(false);
  EXPECT_EQ(kxCreateDialogButton(form, vcl::bkYes)->Caption(), "");  // other kinds: the library's own
  g->SetOKCancelBitmapped(true);
  vcl::TButton* yes = kxCreateDialogButton(form, vcl::bkYes);
  EXPECT_EQ(yes->Caption(), "&Sim");
  EXPECT_EQ(yes->Width(), 77);
  EXPECT_EQ(yes->Height(), 27);
  form->Free();
  // Drops the bold style set above along with the instance, so the next test starts from the
  // defaults.
  kxFreeGlobalIntl();
}

// Adds nothing to its base; it exists so that the class name at the root of the form stream can be
// registered and found.
class TdmTexts : public vcl::TComponent {
  VCL_CLASS(TdmTexts, vcl::TComponent)
 public:
  using vcl::TComponent::TComponent;
};

// Reads the form from the raw data resources of the running program. A missing resource gives an
// empty string, which the size checks in the tests turn into a failure. The length is passed
// explicitly because the binary data may hold zero bytes.
std::string FormBytes() {
  HRSRC r = FindResourceA(nullptr, "TKXINTLFORM", MAKEINTRESOURCEA(10));
  if (!r) return std::string();
  HGLOBAL g = LoadResource(nullptr, r);
  return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(nullptr, r));
}

TEST(KxIntl, PlacedInstanceReadFromAFormStreamSyncsInLoaded) {
  // The stream names its classes as text, so both must be registered before the read; an unknown
  // name raises a read error.
  vcl::RegisterComponentClass<TdmTexts>();
  vcl::RegisterComponentClass<TkxIntl>();
  std::string bytes = FormBytes();
  ASSERT_GT(bytes.size(), 100u);
  TkxIntl* g = kxIntl();
  vcl::TComponent owner(nullptr);
  vcl::TComponent* dm = vcl::ReadComponentStream(bytes, &owner);
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->ClassName(), "TdmTexts");
  EXPECT_EQ(dm->Name(), "dmTexts");
  auto* placed = dynamic_cast<TkxIntl*>(dm->FindComponent("kxIntl1"));
  ASSERT_NE(placed, nullptr);
  EXPECT_FALSE(placed->HasState(vcl::csLoading));
  EXPECT_TRUE(placed->Connected());
  EXPECT_EQ(placed->DialogFontStyle(), 5u);
  EXPECT_EQ(placed->RichEdit()->TabDialog()->HelpContext(), 7);
  EXPECT_EQ(placed->Navigator()->Hints()->Text("FirstHint"), "Primeiro registro");
  // What followed Connected in the stream reached the global instance through Loaded.
  EXPECT_EQ(g->BtnOKCaption(), "&Confirmar");
  EXPECT_EQ(g->IniFileName(), "Layout.ini");
  EXPECT_EQ(g->CheckBoxInGridStyle(), cbStyleXmark);
  EXPECT_EQ(g->DefaultEpochYear(), 1930);
  EXPECT_EQ(g->UserMessages()->Text("LocateNoMatches"), "Nenhum registro encontrado");
  EXPECT_EQ(g->UserMessages()->Text("PictureValidateError"), "Caracteres inv\xe1lidos. Campo : ");
  EXPECT_EQ(g->RichEdit()->MenuLabels()->Text("FileCaption"), "&Arquivo");
  EXPECT_EQ(g->RichEdit()->TabDialog()->HelpContext(), 7);
  dm->Free();
  kxFreeGlobalIntl();
}

TEST(KxIntl, CorruptFormStreamsRaiseTheReadErrorAndLeaveNothingOwned) {
  vcl::RegisterComponentClass<TdmTexts>();
  vcl::RegisterComponentClass<TkxIntl>();
  const std::string bytes = FormBytes();
  ASSERT_GT(bytes.size(), 100u);
  vcl::TComponent owner(nullptr);
  auto tryRead = [&](const std::string& data) {
    try {
      vcl::TComponent* c = vcl::ReadComponentStream(data, &owner);
      c->Free();
      // A copy with a changed byte may still be readable and keeps its length, so success is
      // accepted for it. A shortened copy must raise the read error. Another type of exception is
      // not caught here and fails the test.
      EXPECT_EQ(data.size(), bytes.size()) << "a cut stream was read";
    } catch (const vcl::EReadError& e) {
      EXPECT_NE(e.Message().find("deslocamento"), std::string::npos) << e.Message();
    }
    // Holds on both paths: a component that was read has been freed above, and a failed read must
    // itself free what it had half built.
    EXPECT_EQ(owner.ComponentCount(), 0);
  };
  testsupport::ForEachCutAndBentCopy(bytes, 3000, tryRead);
  // The offset named is where the reading stopped.
  try {
    // Offset 21 is just past the property name: 4 bytes of signature, 1 + 8 for the class, 1 + 2
    // for the name dm, 1 + 4 for Nope. The literal is split because d would otherwise join the
    // hexadecimal escape before it.
    vcl::ReadComponentStream("TPF0\x08TdmTexts\x02" "dm\x04Nope\x02\x01\x00\x00", &owner);
    ADD_FAILURE() << "no error";
  } catch (const vcl::EReadError& e) {
    EXPECT_EQ(e.Message(), "Erro de leitura do stream no deslocamento 21: dm: propriedade Nope n\xe3o existe");
  }
  try {
    // Here the offset is 4, where the component begins right after the signature, although the
    // message already gives the name x, which stands later in the stream.
    vcl::ReadComponentStream("TPF0\x07TNoSuch\x01x\x00\x00", &owner);
    ADD_FAILURE() << "no error";
  } catch (const vcl::EReadError& e) {
    EXPECT_EQ(e.Message(), "Erro de leitura do stream no deslocamento 4: x: classe TNoSuch n\xe3o encontrada");
  }
  // Altered copies that were still readable may have synced changed texts into the global
  // instance, so it is dropped.
  kxFreeGlobalIntl();
}

}  // namespace
