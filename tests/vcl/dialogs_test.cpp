// Message boxes, input boxes and beeps through the responder; the application object's
// exception handling and the screen cursor.
#include <gtest/gtest.h>

#include "Forms.h"

using namespace vcl;

namespace {

// Stands in for the user: the responder made here logs what the message, input and beep functions
// ask for and gives back preset answers. Its lambdas hold the Recorder's address, so a Recorder
// has to be declared before the ResponderScope that installs it and must outlive that scope. The
// tests call the library's dialog functions and then compare the logged requests. They also send
// exceptions through the application object and nest cursor scopes to see each one put back what
// it found.
struct Recorder {
  std::vector<TMessageRequest> messages;
  std::vector<unsigned> beeps;
  int answer = mrYes;
  std::string typed = "digitado";
  bool accept = true;
  TResponder Make() {
    TResponder r;
    r.Message = [this](const TMessageRequest& m) {
      messages.push_back(m);
      return answer;
    };
    // An input box shares the message log, so it also moves the indexes that tests read. The value
    // is overwritten only on acceptance; a refused box leaves the caller's string as it came in.
    r.Input = [this](const std::string&, const std::string& prompt, std::string& value) {
      messages.push_back(TMessageRequest{TMessageRequest::kDialog, prompt, value});
      if (accept) value = typed;
      return accept;
    };
    r.Beep = [this](unsigned t) { beeps.push_back(t); };
    return r;
  }
};

TEST(Responder, DialogsGoThroughTheResponder) {
  Recorder rec;
  ResponderScope scope(rec.Make());
  EXPECT_EQ(MessageDlg("Gravar?", mtConfirmation, mbYes | mbNo), mrYes);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].caption, "Confirma\xE7\xE3o");
  EXPECT_EQ(rec.messages[0].buttons, static_cast<TMsgDlgButtons>(mbYes | mbNo));
  EXPECT_EQ(rec.messages[0].kind, TMessageRequest::kDialog);
  rec.answer = IDNO;
  EXPECT_EQ(ShowMessageBox("Texto", "T\xEDtulo", MB_YESNO), IDNO);
  EXPECT_EQ(rec.messages[1].kind, TMessageRequest::kMessageBox);
  EXPECT_EQ(rec.messages[1].flags, static_cast<unsigned>(MB_YESNO));
  EXPECT_EQ(InputBox("C", "Nome:", "padr\xE3o"), "digitado");
  rec.accept = false;
  // On refusal InputBox gives back its default, while InputQuery returns false and leaves the
  // variable alone.
  EXPECT_EQ(InputBox("C", "Nome:", "padr\xE3o"), "padr\xE3o");
  std::string v = "x";
  EXPECT_FALSE(InputQuery("C", "P", v));
  EXPECT_EQ(v, "x");
  Beep();
  BeepTone(MB_ICONHAND);
  // The plain Beep arrives as type 0; BeepTone passes its argument through.
  EXPECT_EQ(rec.beeps, (std::vector<unsigned>{0u, static_cast<unsigned>(MB_ICONHAND)}));
  struct Caption {
    TMsgDlgType type;
    const char* text;
  };
  for (const Caption& c : {Caption{mtWarning, "Aviso"}, Caption{mtError, "Erro"},
                           Caption{mtInformation, "Informa\xE7\xE3o"}})
    EXPECT_EQ(MsgDlgCaption(c.type), c.text);
}

TEST(Responder, ScopeRestoresThePreviousResponder) {
  Recorder outer, inner;
  ResponderScope a(outer.Make());
  {
    ResponderScope b(inner.Make());
    ShowMessage("dentro");
  }
  ShowMessage("fora");
  EXPECT_EQ(inner.messages.size(), 1u);
  ASSERT_EQ(outer.messages.size(), 1u);
  EXPECT_EQ(outer.messages[0].text, "fora");
}

TEST(ApplicationObject, HandleExceptionShowsOrRoutes) {
  Recorder rec;
  ResponderScope scope(rec.Make());
  TApplication* app = Application();
  EXPECT_EQ(app, Application());
  app->SetTitle("Sistema");
  try {
    throw EDatabaseError("Falhou a grava\xE7\xE3o");
  } catch (...) {
    app->HandleException(app);
  }
  ASSERT_EQ(rec.messages.size(), 1u);
  // The shown text gains a closing full stop that the thrown message lacks.
  EXPECT_EQ(rec.messages[0].text, "Falhou a grava\xE7\xE3o.");
  EXPECT_EQ(rec.messages[0].caption, "Sistema");
  EXPECT_EQ(rec.messages[0].flags, static_cast<unsigned>(MB_OK | MB_ICONSTOP));
  try {
    Abort();
  } catch (...) {
    app->HandleException(app);
  }
  EXPECT_EQ(rec.messages.size(), 1u) << "EAbort is silent";
  std::string routed;
  app->OnException = [&](TObject*, const Exception& e) { routed = e.ClassName() + ":" + e.Message(); };
  try {
    throw std::runtime_error("de fora");
  } catch (...) {
    HandleApplicationException(nullptr);  // the library's callbacks reach the application
  }
  // The handler refers to a local string and the application object outlives this test, so a
  // handler left in place would write to a dead variable.
  app->OnException = nullptr;
  // A standard exception is presented to the handler as the base Exception class, with its what()
  // text as the message.
  EXPECT_EQ(routed, "Exception:de fora");
  ShowMessage("oi");
  EXPECT_EQ(rec.messages.back().caption, "Sistema") << "plain messages carry the title";
}

TEST(ScreenObject, CursorScopeRestores) {
  EXPECT_EQ(Screen()->Cursor(), crDefault);
  {
    CursorScope wait(crHourGlass);
    EXPECT_EQ(Screen()->Cursor(), crHourGlass);
    {
      CursorScope sql(crSQLWait);
      EXPECT_EQ(Screen()->Cursor(), crSQLWait);
    }
    // Leaving the inner scope brings back the hourglass, not the default cursor.
    EXPECT_EQ(Screen()->Cursor(), crHourGlass);
  }
  EXPECT_EQ(Screen()->Cursor(), crDefault);
  EXPECT_GT(Screen()->Width(), 0);
}

}  // namespace
